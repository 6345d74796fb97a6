#include "shutdown_watch.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "tpx/platform/event.h"
#include "tpx/platform/unique_fd.h"
#include "tpx/protocol/app_services.h"

namespace tpx::service {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForShutdown'";

struct DBusErrorHolder {
  DBusErrorHolder() { dbus_error_init(&error); }
  ~DBusErrorHolder() { dbus_error_free(&error); }
  const char* text() const { return dbus_error_is_set(&error) ? error.message : "no answer"; }
  DBusError error;
};

}  // namespace

struct ShutdownWatch::Impl {
  Impl(std::function<void()> f, const Tracer& t, std::string a)
      : onShutdown(std::move(f)), trace(t), address(std::move(a)) {}

  ~Impl() {
    if (thread.joinable()) {
      stop.set();
      thread.join();
    }
    if (connection) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
    }
  }

  bool connect() {
    DBusErrorHolder e;
    if (address.empty()) {
      connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &e.error);
    } else if ((connection = dbus_connection_open_private(address.c_str(), &e.error)) &&
               !dbus_bus_register(connection, &e.error)) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
      connection = nullptr;
    }
    if (!connection) {
      trace("No system bus (%s): shutdown arrives as control 5 only", e.text());
      return false;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    dbus_bus_add_match(connection, kMatch, &e.error);
    if (dbus_error_is_set(&e.error)) {
      trace("Cannot listen to logind (%s): shutdown arrives as control 5 only", e.text());
      return false;
    }
    return inhibit();
  }

  // Takes the delay inhibitor; false when logind does not give one.
  bool inhibit() {
    DBusMessage* call = dbus_message_new_method_call(kLogin, kLoginPath, kManager, "Inhibit");
    if (!call) return false;
    const char* what = "shutdown";
    const char* who = protocol::kEventServiceName;
    const char* why = "Putting the touch controllers to rest";
    const char* mode = "delay";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                             DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    DBusErrorHolder e;
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, &e.error);
    dbus_message_unref(call);
    int fd = -1;
    if (reply) {
      dbus_message_get_args(reply, &e.error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);
      dbus_message_unref(reply);
    }
    if (fd < 0) {
      trace("No shutdown inhibitor from logind (%s): shutdown arrives as control 5 only", e.text());
      return false;
    }
    inhibitor.reset(fd);
    return true;
  }

  void handle(DBusMessage* message) {
    if (!dbus_message_is_signal(message, kManager, "PrepareForShutdown")) return;
    dbus_bool_t starting = FALSE;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &starting, DBUS_TYPE_INVALID)) return;
    if (starting) {
      onShutdown();
      inhibitor.reset();  // logind may go on now
    } else if (!inhibitor.valid()) {
      inhibit();  // the shutdown was cancelled: hold it up again next time
    }
  }

  void run() {
    int fd = -1;
    dbus_connection_get_unix_fd(connection, &fd);
    while (true) {
      while (DBusMessage* message = dbus_connection_pop_message(connection)) {
        handle(message);
        dbus_message_unref(message);
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop.handle(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) return;
      if (!dbus_connection_read_write(connection, 0) || (fds[0].revents & (POLLHUP | POLLERR))) {
        trace("The system bus went away: shutdown arrives as control 5 only");
        return;
      }
    }
  }

  std::function<void()> onShutdown;
  const Tracer& trace;
  std::string address;
  DBusConnection* connection = nullptr;
  UniqueFd inhibitor;  // held while the service runs; the watch thread's own
  Event stop{true, false};
  std::thread thread;
};

ShutdownWatch::ShutdownWatch(std::function<void()> onShutdown, const Tracer& trace, std::string busAddress)
    : impl_(std::make_unique<Impl>(std::move(onShutdown), trace, std::move(busAddress))) {}

ShutdownWatch::~ShutdownWatch() = default;

bool ShutdownWatch::start() {
  if (!impl_->connect()) return false;
  try {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace tpx::service
