/*
 * Exercises windows that other threads and processes find by class or title and talk to through a
 * socket. A lookup yields a reference, a send through it blocks until the window's owner
 * dispatches the message and the handler's result comes back, and the owner may answer late,
 * never, or be dead. Because sending blocks, the tests that dispatch themselves send from a second
 * thread. The last test uses a separate helper program, so that an owner can really exit or be
 * killed.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/unique_fd.h"
#include "tpx/testing/sandbox.h"

namespace tpx::win {
namespace {

namespace fs = std::filesystem;

// Helper programs are expected in the folder of the running test binary, so the current directory
// does not matter.
std::string testProgram(const std::string& name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

class WindowDirectoryTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
};

TEST_F(WindowDirectoryTest, FindsWindowsByTitleOrClassAndNamesNeverBecomePaths) {
  auto rclick = Window::create("TRClickForm", "RClick", nullptr);
  auto other = Window::create("../../Evil/", "../../title", nullptr);
  ASSERT_TRUE(rclick && other);
  struct Case {
    std::optional<std::string> cls, title;
    // The table fixes the matching rules: case is ignored, the whole name must match (RClic does
    // not find RClick), an absent class or title matches anything, and when both are given both
    // must fit. Names with slashes and dots are compared as plain text.
    const char* found;  // title of the window found, or null
  } cases[] = {
      {std::nullopt, "RClick", "RClick"},
      {std::nullopt, "rclick", "RClick"},
      {"trclickform", std::nullopt, "RClick"},
      {"TRClickForm", "RClick", "RClick"},
      {"Other", "RClick", nullptr},
      {std::nullopt, "RClic", nullptr},
      {"../../Evil/", std::nullopt, "../../title"},
  };
  for (const auto& c : cases) {
    const auto w = findWindow(c.cls, c.title);
    const std::optional<std::string> title = w ? std::optional(w->title) : std::nullopt;
    const std::optional<std::string> expected = c.found ? std::optional<std::string>(c.found) : std::nullopt;
    EXPECT_EQ(title, expected) << c.cls.value_or("*") << " " << c.title.value_or("*");
  }
  const auto dir = windowDirectory();
  ASSERT_TRUE(dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  // Full access for the owner and none for others, as the folder holds the sockets through which
  // windows are reached.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& e : fs::directory_iterator(*dir))  // process id and counter only
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]))) << e.path();
  other.reset();
  EXPECT_FALSE(findWindow(std::nullopt, "../../title"));
}

TEST_F(WindowDirectoryTest, MessagesAreHandledOnTheDispatchingThreadAndAnswered) {
  std::thread::id handledOn;
  auto window = Window::create("C", "T", [&](const Message& m) -> int64_t {
    handledOn = std::this_thread::get_id();
    return static_cast<int64_t>(m.message) * 1000 + m.lParam + static_cast<int64_t>(m.wParam);
  });
  ASSERT_TRUE(window);
  const auto ref = findWindow(std::nullopt, "T");
  ASSERT_TRUE(ref);
  int64_t result = 0;
  SendResult sent{};
  // The message mixes a positive and a negative parameter, so a lost sign or swapped fields would
  // change the answer: 0x111 is 273, and 273000 - 7 + 5 = 272998.
  std::thread sender([&] { sent = sendMessage(*ref, {0x111, 5, -7}, result, 5000); });
  ASSERT_TRUE(window->waitAndDispatch(5000));
  // Joining comes before sent and result are read, since the other thread writes them.
  sender.join();
  EXPECT_EQ(sent, SendResult::Ok);
  EXPECT_EQ(result, 0x111 * 1000 - 7 + 5);
  EXPECT_EQ(handledOn, std::this_thread::get_id());

  // Nobody dispatching: the sender's time-out, not a hang.
  EXPECT_EQ(sendMessage(*ref, {1, 0, 0}, result, 100), SendResult::TimedOut);
}

TEST_F(WindowDirectoryTest, AMalformedMessageIsRefusedAndTheWindowGoesOn) {
  auto window = Window::create("C", "T", [](const Message&) -> int64_t { return 42; });
  ASSERT_TRUE(window);
  const auto ref = findWindow(std::nullopt, "T");
  ASSERT_TRUE(ref);
  // 19 and 21 lie just either side of 20 bytes, and the other two are far off, so a near miss is
  // refused like plain junk.
  for (const size_t size : {size_t{1}, size_t{19}, size_t{21}, size_t{200}}) {
    // A sequenced-packet socket keeps message boundaries: the receiver sees exactly the size sent,
    // and one recv gives one whole reply.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short of the array, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, ref->socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::vector<uint8_t> junk(size, 0xAB);
    ASSERT_EQ(::send(fd.get(), junk.data(), junk.size(), 0), static_cast<ssize_t>(size));
    uint8_t reply[16];
    // This thread has not dispatched anything, so the refusal must come without its help. The
    // buffer is larger than 12 bytes so that a longer reply would be noticed.
    ASSERT_EQ(::recv(fd.get(), reply, sizeof reply, 0), 12) << size;
    EXPECT_EQ(reply[0], 87) << size;  // invalid parameter
  }
  int64_t result = 0;
  SendResult sent{};
  std::thread sender([&] { sent = sendMessage(*ref, {kWmClose, 0, 0}, result, 5000); });
  // One dispatch is enough to serve the proper message, so the four refused ones left nothing
  // queued ahead of it.
  ASSERT_TRUE(window->waitAndDispatch(5000));
  sender.join();
  EXPECT_EQ(sent, SendResult::Ok);
  EXPECT_EQ(result, 42);
}

TEST_F(WindowDirectoryTest, TheRClickProgramEndsOnDestroyAndAKilledProgramLeavesNoWindow) {
  const std::string log = sandbox.path("messages");
  {
    tpx::testing::BackgroundProgram helper(testProgram("tpx_rclick_window"), {log}, sandbox.path("out"),
                                           sandbox.path("err"));
    // The window exists for certain once the helper has said it is ready; looking earlier would
    // race with its start.
    ASSERT_TRUE(tpx::testing::waitForText(sandbox.path("out"), "ready"));
    const auto ref = findWindow(std::nullopt, "RClick");
    ASSERT_TRUE(ref);
    int64_t result = -1;
    EXPECT_EQ(sendMessage(*ref, {kWmDestroy, 0, 0}, result, 5000), SendResult::Ok);
    EXPECT_EQ(helper.wait(), 0);
    // The helper logs the number of each message it handles, and WM_DESTROY is 2.
    EXPECT_EQ(tpx::testing::readFile(log), "2\n");
  }
  {
    tpx::testing::BackgroundProgram helper(testProgram("tpx_rclick_window"), {}, sandbox.path("out2"),
                                           sandbox.path("err2"));
    ASSERT_TRUE(tpx::testing::waitForText(sandbox.path("out2"), "ready"));
    const auto ref = findWindow(std::nullopt, "RClick");
    ASSERT_TRUE(ref);
    helper.signal(SIGKILL);
    // Waits for the process to be gone, as the kill signal is delivered asynchronously and an
    // early lookup could still find it alive.
    helper.wait();
    EXPECT_FALSE(findWindow(std::nullopt, "RClick"));
    // SIGKILL gives a program no chance to remove its own socket file, so the removal has to
    // happen on this side. The lookup comes first, then the check of the file.
    EXPECT_FALSE(fs::exists(ref->socketPath));
    int64_t result = 0;
    // A reference kept from before the kill reports a missing window and not a time-out.
    EXPECT_EQ(sendMessage(*ref, {kWmDestroy, 0, 0}, result, 1000), SendResult::NoWindow);
  }
}

}  // namespace
}  // namespace tpx::win
