/*
 * Waits on the system D-Bus for logind's shutdown signal while holding a delay lock that makes
 * shutdown wait. A caller runs connect() first, takes the lock with inhibit(), then blocks in
 * next() until logind announces something, stop() is called or the bus is lost. Calling release()
 * gives the lock back so that shutdown can go on. These steps share one private connection, which
 * the destructor closes.
 */
#include "tpx/platform/process/shutdown_announcer.h"

#include <dbus/dbus.h>
#include <poll.h>

#include <optional>

#include "tpx/platform/events/event.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::shutdown {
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
  std::string text() const { return dbus_error_is_set(&error) ? error.message : "no answer"; }
  DBusError error;
};

class LogindAnnouncer final : public Announcer {
 public:
  explicit LogindAnnouncer(std::string address) : address_(std::move(address)) {}
  ~LogindAnnouncer() override {
    if (connection_) {
      // libdbus wants a private connection closed before its last reference is dropped; the unref
      // alone does not close it.
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }

  bool connect(std::string& why) override {
    DBusErrorHolder e;
    // With no address, libdbus opens the system bus and registers on it by itself. A connection
    // opened by address must be registered by hand before it can be used as a bus connection.
    if (address_.empty()) {
      connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &e.error);
    } else if ((connection_ = dbus_connection_open_private(address_.c_str(), &e.error)) &&
               !dbus_bus_register(connection_, &e.error)) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
      connection_ = nullptr;
    }
    if (!connection_) {
      why = "no system bus (" + e.text() + ")";
      return false;
    }
    // By default libdbus exits the process when a connection from dbus_bus_get_private is lost.
    // Turning that off lets next() report BusGone instead.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    // Passing an error makes this call wait for the bus's answer, so a refused match rule is
    // noticed here.
    dbus_bus_add_match(connection_, kMatch, &e.error);
    if (dbus_error_is_set(&e.error)) {
      why = "cannot listen to logind (" + e.text() + ")";
      return false;
    }
    return true;
  }

  bool inhibit(const std::string& who, std::string& why) override {
    DBusMessage* call = dbus_message_new_method_call(kLogin, kLoginPath, kManager, "Inhibit");
    if (!call) return false;
    const char* what = "shutdown";
    const char* holder = who.c_str();
    const char* reason = "Putting the touch controllers to rest";
    const char* mode = "delay";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &holder, DBUS_TYPE_STRING, &reason,
                             DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    DBusErrorHolder e;
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 5000, &e.error);
    dbus_message_unref(call);
    int fd = -1;
    if (reply) {
      // libdbus hands out a duplicate of the descriptor, so it outlives the reply and has to be
      // closed by its new owner, inhibitor_.
      dbus_message_get_args(reply, &e.error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);
      dbus_message_unref(reply);
    }
    if (fd < 0) {
      why = "no shutdown inhibitor from logind (" + e.text() + ")";
      return false;
    }
    inhibitor_.reset(fd);
    return true;
  }

  bool inhibited() const override { return inhibitor_.valid(); }
  void release() override { inhibitor_.reset(); }

  Announcement next() override {
    if (!connection_) return Announcement::BusGone;
    int fd = -1;
    dbus_connection_get_unix_fd(connection_, &fd);
    while (true) {
      // Empty the queue before polling: a signal may already have been read off the socket during
      // the blocking Inhibit call, and poll() would not wake for it.
      while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        const auto announced = read(message);
        dbus_message_unref(message);
        if (announced) return *announced;
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.handle(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) return Announcement::Stopped;
      if (!dbus_connection_read_write(connection_, 0) || (fds[0].revents & (POLLHUP | POLLERR)))
        return Announcement::BusGone;
    }
  }

  void stop() override { stop_.set(); }

 private:
  // Anything but a well-formed PrepareForShutdown yields nullopt, and next() keeps waiting. The
  // signal's flag is true when shutdown begins and false when it is called off.
  static std::optional<Announcement> read(DBusMessage* message) {
    if (!dbus_message_is_signal(message, kManager, "PrepareForShutdown")) return std::nullopt;
    dbus_bool_t starting = FALSE;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &starting, DBUS_TYPE_INVALID)) return std::nullopt;
    return starting ? Announcement::Starting : Announcement::Cancelled;
  }

  std::string address_;
  DBusConnection* connection_ = nullptr;
  UniqueFd inhibitor_;
  Event stop_{true, false};
};

}  // namespace

std::unique_ptr<Announcer> logindAnnouncer(const std::string& busAddress) {
  return std::make_unique<LogindAnnouncer>(busAddress);
}

}  // namespace tpx::shutdown
