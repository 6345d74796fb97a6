// Top-level windows between programs: a program registers a named window (class and
// title) in the user's private window directory ($XDG_RUNTIME_DIR/tpx/windows, mode 0700);
// others find it by title or class and send it messages. A message is a request and a
// reply, handled on the thread the registering program chooses: the one that calls
// dispatch() (a GUI program hands notifyFd() to its event loop).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tpx::win {

inline constexpr uint32_t kWmDestroy = 2;
inline constexpr uint32_t kWmClose = 0x10;

struct Message {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

// A window's procedure: the message's result. Runs on the thread that calls dispatch().
using WindowProc = std::function<int64_t(const Message&)>;

// The directory, created on first use with mode 0700 (it must belong to this user).
// $XDG_RUNTIME_DIR/tpx/windows, or /tmp/tpx-<uid>/windows without XDG_RUNTIME_DIR.
std::optional<std::string> windowDirectory(std::string* error = nullptr);

class Window {
 public:
  // Registers a window; null (and an error text) when it cannot.
  static std::unique_ptr<Window> create(std::string_view className, std::string_view title, WindowProc proc,
                                        std::string* error = nullptr);
  ~Window();  // unregisters; senders still waiting get an error
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Readable while messages are waiting (an eventfd).
  int notifyFd() const;
  // Handles every waiting message on the calling thread, in order of arrival.
  void dispatch();
  // Waits up to timeoutMs (-1: for ever) for messages and handles them; false on time-out.
  bool waitAndDispatch(int timeoutMs);

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What FindWindow returns: enough to reach the window.
struct WindowRef {
  std::string socketPath;
  std::string className, title;
};

// The first live window whose class and title match (ASCII case-insensitively, as window
// names compare); an absent criterion matches any. Stale entries are cleared on the way.
std::optional<WindowRef> findWindow(const std::optional<std::string>& className,
                                    const std::optional<std::string>& title);

enum class SendResult { Ok, NoWindow, Refused, TimedOut };
// Sends a message and waits for its result (-1: for ever). NoWindow when the window has
// gone, Refused when it answered the request as malformed.
SendResult sendMessage(const WindowRef& window, const Message& message, int64_t& result, int timeoutMs = -1);

}  // namespace tpx::win
