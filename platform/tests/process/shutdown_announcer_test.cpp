// logind on a private bus: a dbus-daemon of the test's own and a stand-in for logind that
// hands out inhibitors (pipes) and announces shutdowns.
#include "tpx/platform/process/shutdown_announcer.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "tpx/testing/sandbox.h"

namespace tpx::shutdown {
namespace {

using tpx::testing::BackgroundProgram;

// logind's part: owns org.freedesktop.login1, answers Inhibit with the write end of a
// pipe (keeping the read end, which sees the hang-up when the inhibitor is let go), and
// sends PrepareForShutdown when told.
class FakeLogind {
 public:
  // A private connection is shared with nobody, so this class may close it, and its traffic stays
  // apart from the announcer's although both live in one process.
  explicit FakeLogind(const std::string& address) {
    DBusError e;
    dbus_error_init(&e);
    connection_ = dbus_connection_open_private(address.c_str(), &e);
    if (connection_ && dbus_bus_register(connection_, &e))
      dbus_bus_request_name(connection_, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
    dbus_error_free(&e);
    // Started last, so serve() finds connection_ already set and may test it without the lock.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the connection is closed, since serve() may be in the middle of a
  // pass over it. libdbus wants a private connection closed before its last reference goes.
  ~FakeLogind() {
    stop_ = true;
    thread_.join();
    if (connection_) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
    std::lock_guard lock(mu_);
    for (int fd : held_) ::close(fd);
  }
  bool connected() const { return connection_ != nullptr; }
  int inhibits() {
    std::lock_guard lock(mu_);
    return static_cast<int>(held_.size());
  }
  // Whether the inhibitor handed out as number i (from 0) has been let go.
  bool released(size_t i) {
    std::lock_guard lock(mu_);
    pollfd p{held_.at(i), POLLIN, 0};
    // The zero timeout makes this a look, not a wait. poll reports POLLHUP without being asked for
    // it, once no write end of the pipe is open any more, so a single copy left open keeps this
    // false.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
  }
  void announce(bool starting) {
    DBusMessage* signal =
        dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown");
    // libdbus reads a boolean argument through a pointer to dbus_bool_t, which is wider than bool,
    // so the address of starting would not do.
    dbus_bool_t value = starting;
    dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
    std::lock_guard lock(mu_);
    dbus_connection_send(connection_, signal, nullptr);
    dbus_connection_flush(connection_);
    dbus_message_unref(signal);
  }

 private:
  void serve() {
    while (!stop_ && connection_) {
      {
        // The lock ends with this block, before the sleep, so announce(), inhibits() and
        // released() get their turn between passes. The zero timeout below keeps a quiet bus from
        // holding it.
        std::lock_guard lock(mu_);
        dbus_connection_read_write(connection_, 0);
        while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
          if (dbus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit")) answerInhibit(m);
          dbus_message_unref(m);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void answerInhibit(DBusMessage* call) {  // under mu_
    int p[2];
    if (::pipe(p) != 0) return;
    DBusMessage* reply = dbus_message_new_method_return(call);
    // The message takes its own duplicate of the descriptor, so p[1] is closed below; left open,
    // it would keep the pipe from ever hanging up.
    dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &p[1], DBUS_TYPE_INVALID);
    dbus_connection_send(connection_, reply, nullptr);
    dbus_connection_flush(connection_);
    dbus_message_unref(reply);
    ::close(p[1]);
    // The caller may have its reply before this runs, but inhibits() waits for mu_ and so counts
    // the new entry.
    held_.push_back(p[0]);
  }

  DBusConnection* connection_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mu_;  // the connection's calls and held_
  std::vector<int> held_;
  std::thread thread_;
};

// Tests at once, then again every 10 ms, 500 times in all: about 5 s plus the condition's own
// time.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    if (condition()) return true;
  return false;
}

class LogindAnnouncerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
      GTEST_SKIP() << "no dbus-daemon (scripts/deps.sh installs it)";
    bus_ = std::make_unique<BackgroundProgram>(
        "/usr/bin/dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--address=" + address},
        sandbox.path("bus.out"), sandbox.path("bus.err"));
    // The socket file comes before the daemon listens: ready once a client gets through.
    ASSERT_TRUE(eventually([&] { return busAnswers(); }));
  }
  bool busAnswers() {
    DBusError e;
    dbus_error_init(&e);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &e);
    // Registering needs an answer from the daemon, so it proves more than an opened socket does.
    const bool ok = c && dbus_bus_register(c, &e);
    if (c) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
    dbus_error_free(&e);
    return ok;
  }

  tpx::testing::Sandbox sandbox;
  // Built from sandbox, so it must be declared after it. bus_ comes last and is therefore
  // destroyed before the sandbox that holds its socket.
  std::string address = "unix:path=" + sandbox.path("bus");
  std::unique_ptr<BackgroundProgram> bus_;
};

TEST_F(LogindAnnouncerTest, InhibitsHearsTheAnnouncementsAndLetsGo) {
  FakeLogind logind(address);
  ASSERT_TRUE(logind.connected());
  const auto announcer = logindAnnouncer(address);
  std::string why;
  ASSERT_TRUE(announcer->connect(why)) << why;
  ASSERT_TRUE(announcer->inhibit("Halvane Service", why)) << why;
  EXPECT_TRUE(announcer->inhibited());
  ASSERT_EQ(logind.inhibits(), 1);
  EXPECT_FALSE(logind.released(0));

  logind.announce(true);
  EXPECT_EQ(announcer->next(), Announcement::Starting);
  EXPECT_FALSE(logind.released(0)) << "held until let go";
  announcer->release();
  EXPECT_FALSE(announcer->inhibited());
  EXPECT_TRUE(eventually([&] { return logind.released(0); }));

  logind.announce(false);
  EXPECT_EQ(announcer->next(), Announcement::Cancelled);
}

TEST_F(LogindAnnouncerTest, StopEndsAWaitFromAnotherThread) {
  FakeLogind logind(address);
  const auto announcer = logindAnnouncer(address);
  std::string why;
  ASSERT_TRUE(announcer->connect(why)) << why;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    announcer->stop();
  });
  EXPECT_EQ(announcer->next(), Announcement::Stopped);
  stopper.join();
  // No second stop() comes, so the first has to be remembered, or this call would go on waiting.
  EXPECT_EQ(announcer->next(), Announcement::Stopped) << "and every later wait";
}

TEST_F(LogindAnnouncerTest, NoLogindOrNoBusSaysWhy) {
  std::string why;
  const auto withoutLogind = logindAnnouncer(address);
  // The bus runs but nobody owns logind's name, so connecting works and only inhibit() fails. The
  // rfind calls with position 0 are prefix tests, which leave the detail in the parentheses open.
  ASSERT_TRUE(withoutLogind->connect(why)) << why;
  EXPECT_FALSE(withoutLogind->inhibit("Halvane Service", why));
  EXPECT_EQ(why.rfind("no shutdown inhibitor from logind (", 0), 0u) << why;
  EXPECT_FALSE(withoutLogind->inhibited());

  const auto withoutBus = logindAnnouncer("unix:path=" + sandbox.path("nothing"));
  EXPECT_FALSE(withoutBus->connect(why));
  EXPECT_EQ(why.rfind("no system bus (", 0), 0u) << why;
  EXPECT_EQ(withoutBus->next(), Announcement::BusGone);
}

}  // namespace
}  // namespace tpx::shutdown
