/*
 * Stands in for the real library by writing calls down as text and answering opens and reads from
 * tables the test fills.
 */
#include "fake_event_library.h"

#include <algorithm>

namespace tpx::eventhost::testing {

int32_t FakeEventLibrary::openController(const std::string& name) {
  calls.push_back("open " + name);
  const auto it = openable.find(name);
  return it == openable.end() ? kNoController : it->second;
}

void FakeEventLibrary::setUsbEvent(int32_t handle, UsbEvent which, int32_t event) {
  log(which == UsbEvent::Down ? "down" : which == UsbEvent::Up ? "up" : "wakeup", handle, event);
}

void FakeEventLibrary::writeBuffer(int32_t handle, std::span<const uint8_t> bytes) {
  calls.push_back("write " + std::to_string(handle) + " " + std::string(bytes.begin(), bytes.end()));
}

int32_t FakeEventLibrary::readBuffer(int32_t handle, std::span<uint8_t> buffer) {
  log("read", handle, static_cast<int64_t>(buffer.size()));
  if (replies.empty()) return 0;
  const std::vector<uint8_t> reply = std::move(replies.front());
  replies.pop_front();
  // A reply longer than the buffer loses its tail, as its entry has already left the queue: 5
  // bytes read into 3 give 3.
  const size_t n = std::min(reply.size(), buffer.size());
  std::copy_n(reply.begin(), n, buffer.begin());
  return static_cast<int32_t>(n);
}

void FakeEventLibrary::log(const std::string& what, int64_t a, int64_t b) {
  // A negative b means there is no second number: "close 100" against "mode 100 1".
  calls.push_back(what + " " + std::to_string(a) + (b < 0 ? "" : " " + std::to_string(b)));
}

}  // namespace tpx::eventhost::testing
