// The service manager against real service processes (tpx_test_service).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "tpx/platform/process/services.h"
#include "tpx/platform/unique_fd.h"
#include "tpx/testing/sandbox.h"

namespace tpx::svc {
namespace {

namespace fs = std::filesystem;

// The helper program is looked up beside the running test executable, so the current folder does
// not matter.
std::string testService() { return (fs::read_symlink("/proc/self/exe").parent_path() / "tpx_test_service").string(); }

// Gives each test its own registry and an opened manager. The registry is built from the sandbox's
// paths, so the order of the members matters: sandbox first, then registry, then manager.
class ServiceTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  ServiceManager manager;

  void SetUp() override {
    // Services run with this folder as their current one and write service.log there, so it must
    // exist before the first start.
    fs::create_directories(sandbox.path("system"));
    ASSERT_EQ(ServiceManager::open(registry, reg::Access::All, manager), Error::Success);
  }
  void TearDown() override {
    // Leave no service process behind.
    std::vector<std::string> names;
    manager.list(names);
    for (const auto& n : names) {
      Service s;
      Status st;
      // The check for a process id of 0 is essential: kill with 0 would send SIGKILL to the test's
      // own process group.
      if (manager.openService(n, s) == Error::Success && s.queryStatus(st) == Error::Success && st.processId)
        ::kill(static_cast<pid_t>(st.processId), SIGKILL);
    }
  }
  std::string log() const { return tpx::testing::readFile(sandbox.path("system/service.log")); }
  Service create(const std::string& name, const std::string& image) {
    Config c;
    c.imagePath = image;
    Service s;
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a Service.
    EXPECT_EQ(manager.create(name, c, &s), Error::Success);
    return s;
  }
  // Waits until the service reads as `state`.
  static bool reaches(Service& s, State state) {
    // Up to 1000 tries 10 ms apart give a limit of roughly 10 s. A failed query counts as not
    // there yet.
    for (int i = 0; i < 1000; ++i) {
      Status st;
      if (s.queryStatus(st) == Error::Success && st.currentState == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(ServiceTest, ManagerErrorsAreTheOnesWindowsCallersSee) {
  create("Existing", testService());
  Config disabled;
  disabled.imagePath = testService();
  disabled.start = kDisabled;
  ASSERT_EQ(manager.create("Off", disabled), Error::Success);
  create("NoProgram", "\"" + sandbox.path("no such.exe") + "\" -x");
  Service existing, off, noProgram, dummy;
  // Lookup ignores case, and so does the check for duplicates: "existing" collides with "Existing"
  // below.
  ASSERT_EQ(manager.openService("EXISTING", existing), Error::Success);
  EXPECT_EQ(existing.name(), "Existing");  // the stored spelling
  ASSERT_EQ(manager.openService("Off", off), Error::Success);
  ASSERT_EQ(manager.openService("NoProgram", noProgram), Error::Success);
  Status st;
  // The calls run in the order of the rows while the array is built, so the services they use must
  // be open already. Codes 0 and 256 give InvalidParameter although the service is stopped, which
  // shows that the range is checked before the state.
  struct Case {
    const char* what;
    Error got, expected;
  } cases[] = {
      {"open missing", manager.openService("Missing", dummy), Error::DoesNotExist},
      {"create again", manager.create("existing", Config{}), Error::ServiceExists},
      {"empty name", manager.create("", Config{}), Error::InvalidName},
      {"slash", manager.create("a/b", Config{}), Error::InvalidName},
      {"backslash", manager.openService("a\\b", dummy), Error::InvalidName},
      {"too long", manager.create(std::string(257, 'x'), Config{}), Error::InvalidName},
      {"control stopped", existing.control(kControlInterrogate, st), Error::NotActive},
      {"control 0", existing.control(0, st), Error::InvalidParameter},
      {"control 256", existing.control(256, st), Error::InvalidParameter},
      {"start disabled", off.start(), Error::ServiceDisabled},
      {"start no program", noProgram.start(), Error::FileNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  ASSERT_EQ(existing.queryStatus(st), Error::Success);
  EXPECT_EQ(st.currentState, State::Stopped);
  ASSERT_EQ(existing.remove(), Error::Success);
  EXPECT_EQ(manager.openService("Existing", dummy), Error::DoesNotExist);
  // The handle was opened before the removal; it stays usable as an object but finds no service
  // behind it.
  EXPECT_EQ(existing.start(), Error::DoesNotExist);
}

TEST_F(ServiceTest, AStartedServiceGetsItsControlsAndReportsItsStatus) {
  // Quotes keep the blank in the service name, so the program receives the name as one argument.
  Service s = create("Halvane Service", "\"" + testService() + "\" \"Halvane Service\"");
  ASSERT_EQ(s.start(), Error::Success) << log();
  EXPECT_EQ(s.start(), Error::AlreadyRunning);
  ASSERT_TRUE(reaches(s, State::Running));
  // Started in the system folder with the starter's environment.
  EXPECT_NE(log().find("start Halvane Service cwd=" + fs::canonical(sandbox.path("system")).string() +
                       " registry=" + sandbox.machineRegistry()),
            std::string::npos)
      << log();
  Status st;
  // Codes 222 and 223 and the interrogation get through. Pause and continue are refused because
  // the service does not accept them, and 6 and 127 are refused as well.
  struct Case {
    uint32_t code;
    Error expected;
  } cases[] = {
      {222, Error::Success},
      {223, Error::Success},
      {kControlInterrogate, Error::Success},
      {kControlPause, Error::InvalidServiceControl},
      {kControlContinue, Error::InvalidServiceControl},
      {6, Error::InvalidServiceControl},
      {127, Error::InvalidServiceControl},
  };
  for (const auto& c : cases) EXPECT_EQ(s.control(c.code, st), c.expected) << c.code;
  EXPECT_EQ(st.currentState, State::Running);
  EXPECT_EQ(st.controlsAccepted, kAcceptStop | kAcceptShutdown);
  // Cutting off the first line leaves the controls that reached the handler. The four refused
  // codes left no trace, so they were stopped before it.
  EXPECT_EQ(log().substr(log().find('\n') + 1), "control 222\ncontrol 223\ncontrol 4\n");

  ASSERT_EQ(s.control(kControlShutdown, st), Error::Success);  // the system's shutdown, as control 5
  // The status after the handler: stopping, or stopped already if the service was quick.
  EXPECT_TRUE(st.currentState == State::StopPending || st.currentState == State::Stopped);
  EXPECT_TRUE(reaches(s, State::Stopped));
  EXPECT_NE(log().find("control 5\nstopped\n"), std::string::npos);
  // Once stopped, even a control that the service used to accept gets NotActive.
  EXPECT_EQ(s.control(kControlStop, st), Error::NotActive);
}

TEST_F(ServiceTest, AServiceWhoseProcessDiedReadsStoppedAndStartsAgain) {
  Service s = create("Crashy", "\"" + testService() + "\" Crashy");
  ASSERT_EQ(s.start(), Error::Success);
  ASSERT_TRUE(reaches(s, State::Running));
  Status st;
  // The result is ignored, because a process that dies while handling the control may not answer.
  s.control(200, st);  // the service ends without a word
  EXPECT_TRUE(reaches(s, State::Stopped));
  EXPECT_TRUE(fs::exists(controlSocketPath("Crashy")));  // its socket stayed behind
  // Binding a socket to a path that exists fails, so this start succeeds only if the socket left
  // by the dead process is dealt with.
  ASSERT_EQ(s.start(), Error::Success);
  ASSERT_TRUE(reaches(s, State::Running));
  ASSERT_EQ(s.control(kControlStop, st), Error::Success);
  EXPECT_TRUE(reaches(s, State::Stopped));
}

TEST_F(ServiceTest, AProgramThatEndsBeforeItsDispatcherIsUpIsReported) {
  Service s = create("Quick", "/bin/true");
  // The program exits with code 0, but a clean exit before the dispatcher is up still counts as
  // aborted.
  EXPECT_EQ(s.start(), Error::ProcessAborted);
  // A program started for another service name is not this service's dispatcher.
  Service other = create("Other", "\"" + testService() + "\" SomethingElse");
  EXPECT_EQ(other.start(), Error::ProcessAborted);
}

TEST_F(ServiceTest, TheDispatcherRefusesAProcessTheManagerDidNotStart) {
  ::unsetenv(kServiceNameVariable);
  const auto r = tpx::testing::runProgram(testService(), {"TpxTestService"});
  // A process exit status keeps the low 8 bits, so 1063 arrives as 1063 - 4 * 256 = 39.
  EXPECT_EQ(r.exitCode, 1063 % 256);
  EXPECT_NE(r.err.find("could not connect to the service controller"), std::string::npos);
}

TEST_F(ServiceTest, AMalformedControlIsAnsweredWithAnErrorAndTheServiceGoesOn) {
  Service s = create("Robust", "\"" + testService() + "\" Robust");
  ASSERT_EQ(s.start(), Error::Success);
  ASSERT_TRUE(reaches(s, State::Running));
  // The lengths are 0, 1, 7, 9 and 8 bytes, so the last message has to be turned down for its
  // contents and not by the length test that an 8-byte format would need.
  const std::vector<std::vector<uint8_t>> junk = {
      {}, {1}, {2, 0, 0, 0, 222, 0, 0}, std::vector<uint8_t>(9, 2), {9, 0, 0, 0, 1, 0, 0, 0}};
  for (const auto& message : junk) {
    // SOCK_SEQPACKET keeps message boundaries, so each send arrives as one message and each recv
    // returns one reply.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The structure starts zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(addr.sun_path, controlSocketPath("Robust").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd.get(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    // The buffer is larger than the 36 bytes expected, so a reply that is too long also fails the
    // check.
    uint8_t reply[64];
    ASSERT_EQ(::recv(fd.get(), reply, sizeof reply, 0), 36);
    EXPECT_EQ(reply[0], 87);
  }
  Status st;
  EXPECT_EQ(s.control(222, st), Error::Success);
  // Only the valid control shows in the log, so none of the junk reached the handler.
  EXPECT_EQ(log().substr(log().find('\n') + 1), "control 222\n");
}

// Connections that say nothing wait beside the others: a query and a control are answered
// while they are open (one after the other, they would hold the dispatcher 2 s each, and
// the query would time out and read STOPPED).
TEST_F(ServiceTest, SilentConnectionsDelayNobody) {
  Service s = create("Busy", "\"" + testService() + "\" Busy");
  ASSERT_EQ(s.start(), Error::Success);
  ASSERT_TRUE(reaches(s, State::Running));
  // Owns the sockets so that they stay open until the test ends; without the move below each would
  // close at the end of its round.
  std::vector<UniqueFd> silent;
  // Served in turn, 40 connections at 2 s each would block the dispatcher for 80 s.
  for (int i = 0; i < 40; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, controlSocketPath("Busy").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    silent.push_back(std::move(fd));
  }
  Status st;
  ASSERT_EQ(s.queryStatus(st), Error::Success);
  EXPECT_EQ(st.currentState, State::Running);
  EXPECT_EQ(s.control(222, st), Error::Success);
  EXPECT_EQ(st.currentState, State::Running);
}

TEST_F(ServiceTest, InProcessTheShutdownHookReachesTheHandlerOnTheDispatcherThread) {
  ::setenv(kServiceNameVariable, "Hooked", 1);
  // Plain variables are enough here: both are written on other threads, but the test reads them
  // only after the join.
  std::thread::id dispatcherThread, handledOn;
  std::promise<void> ready;
  // Atomic because the handler sets it while the service body polls it from another thread.
  std::atomic<bool> stop{false};
  std::thread dispatcher([&] {
    dispatcherThread = std::this_thread::get_id();
    // The body blocks until the handler has run on the dispatcher's thread, so the two must be on
    // different threads or this test would hang.
    runServiceDispatcher("Hooked", [&](const std::vector<std::string>&) {
      registerControlHandler("Hooked", [&](uint32_t code) {
        // The thread id is stored before stop is set, since stop lets the body return and the
        // dispatcher finish.
        if (code == kControlShutdown) handledOn = std::this_thread::get_id(), stop = true;
      });
      Status running;
      running.currentState = State::Running;
      running.controlsAccepted = kAcceptShutdown;
      setServiceStatus(running);
      // Signalled last, when the handler is registered and the accepted controls are known.
      ready.set_value();
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      setServiceStatus(Status{});
    });
  });
  // Without this wait a control could be delivered before there is a handler to take it.
  ready.get_future().wait();
  EXPECT_FALSE(deliverControl(kControlStop));  // not accepted
  EXPECT_TRUE(deliverControl(kControlShutdown));
  // Joining also keeps the captured locals alive for as long as the thread uses them.
  dispatcher.join();
  EXPECT_EQ(handledOn, dispatcherThread);
  EXPECT_FALSE(deliverControl(kControlShutdown));  // no dispatcher any more
  ::unsetenv(kServiceNameVariable);
}

// A slash becomes "-", so a real "-" has to be written as \x2d or "a/b" and "a-b" would give the
// same instance. A dot is escaped only at the start of the name, and a blank becomes \x20 after
// its character code.
TEST(SystemdInstanceName, EscapesAsSystemdDoes) {
  struct Case {
    const char* name;
    const char* instance;
  } cases[] = {
      {"Halvane Service", "Halvane\\x20Service"},
      {"a.b_c:d", "a.b_c:d"},
      {".x", "\\x2ex"},
      {"a/b", "a-b"},
      {"a-b\\c", "a\\x2db\\x5cc"},
  };
  for (const auto& c : cases) EXPECT_EQ(systemdInstanceName(c.name), c.instance);
}

}  // namespace
}  // namespace tpx::svc
