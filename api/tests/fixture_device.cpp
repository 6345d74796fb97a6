/*
 * Plays the driver's side of the control socket and keeps a record for the tests. Each request is
 * logged first, then answered from a fixed table entry if there is one, else by a small model of
 * the reply buffer: a written frame goes to the scripted controller, whose bytes queue until they
 * are read or flushed. Server callbacks and test calls share this state under one mutex.
 */
#include "fixture_device.h"

#include <algorithm>
#include <stdexcept>

#include "tpx/platform/ntstatus.h"
#include "tpx/platform/process/locations.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api::testing {

using protocol::TouchFunction;

std::string frameText(const std::vector<uint8_t>& input, bool deviceByte) {
  // [0] device byte, [1] SOH, ..., [last] CR
  const size_t start = deviceByte ? 2 : 1;
  // Keeps the end of the range from falling before its start. With a device byte, 00 01 4F 49 0D
  // gives "OI", and an input of two bytes gives an empty text.
  if (input.size() < start + 1) return {};
  return std::string(input.begin() + static_cast<ptrdiff_t>(start), input.end() - 1);
}

FixtureDevice::FixtureDevice(const std::string& name, bool deviceByte)
    : server_(locations::runtimeDir() + "/" + name, *this), deviceByte_(deviceByte) {
  std::string error;
  if (!server_.start(error)) throw std::runtime_error("fixture device: " + error);
}

// Stopped explicitly, while the mutex, table and buffers that the handlers use still exist;
// server_ is declared first and so would be destroyed after them.
FixtureDevice::~FixtureDevice() { server_.stop(); }

void FixtureDevice::answer(TouchFunction function, std::vector<uint8_t> output, uint32_t status) {
  std::lock_guard lock(mu_);
  table_[protocol::touchCode(function)] = {status, std::move(output)};
}

void FixtureDevice::setController(Controller controller) {
  std::lock_guard lock(mu_);
  controller_ = std::move(controller);
}

std::vector<RecordedRequest> FixtureDevice::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<RecordedRequest> FixtureDevice::requestsOf(TouchFunction function) {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.code == protocol::touchCode(function)) out.push_back(r);
  return out;
}

std::vector<std::string> FixtureDevice::frames() {
  std::lock_guard lock(mu_);
  return frames_;
}

int FixtureDevice::openHandles() {
  std::lock_guard lock(mu_);
  return open_;
}

int FixtureDevice::mostOpenHandles() {
  std::lock_guard lock(mu_);
  return mostOpen_;
}

// Fixed answers, the controller and the handle counts stay as they are.
void FixtureDevice::clear() {
  std::lock_guard lock(mu_);
  requests_.clear();
  frames_.clear();
  replyBuffer_.clear();
}

uint32_t FixtureDevice::onCreate(const HandleInfo&) {
  std::lock_guard lock(mu_);
  // Counts the new handle before comparing, so the peak includes it; the peak does not fall on
  // cleanup.
  mostOpen_ = std::max(mostOpen_, ++open_);
  return status::kSuccess;
}

void FixtureDevice::onCleanup(const HandleInfo&) {
  std::lock_guard lock(mu_);
  --open_;
}

void FixtureDevice::onRequest(const RequestPtr& request) {
  std::unique_lock lock(mu_);
  requests_.push_back({request->code(), request->input(), request->outLength(), request->takeFd(0).valid()});
  // A fixed answer wins over the model: with one set for kWriteBuffer, the frame is neither listed
  // in frames_ nor passed to the controller.
  if (const auto it = table_.find(request->code()); it != table_.end()) {
    // A copy, since answer() may replace the entry once the lock is released.
    const Answer a = it->second;
    lock.unlock();
    request->complete(a.status, a.output);
    return;
  }
  // The reply buffer of one controller, as the driver keeps it.
  std::vector<uint8_t> out;
  switch (protocol::touchFunction(request->code()).value_or(0)) {
    case TouchFunction::kWriteBuffer: {
      const std::string text = frameText(request->input(), deviceByte_);
      frames_.push_back(text);
      if (controller_) {
        // Runs with mu_ held, so the controller must not call this object's locking methods, such
        // as frames() or setController().
        const auto reply = controller_(text);
        replyBuffer_.insert(replyBuffer_.end(), reply.begin(), reply.end());
      }
      break;
    }
    case TouchFunction::kReadLength:
      out.resize(4);
      protocol::writeU32(out, 0, static_cast<uint32_t>(replyBuffer_.size()));
      break;
    case TouchFunction::kReadBuffer: {
      // A short read takes the oldest bytes and leaves the rest: with 12 queued and room for 5, 7
      // remain.
      const size_t n = std::min<size_t>(request->outLength(), replyBuffer_.size());
      out.assign(replyBuffer_.begin(), replyBuffer_.begin() + static_cast<ptrdiff_t>(n));
      replyBuffer_.erase(replyBuffer_.begin(), replyBuffer_.begin() + static_cast<ptrdiff_t>(n));
      break;
    }
    case TouchFunction::kFlushReadBuffer: replyBuffer_.clear(); break;
    default:
      lock.unlock();
      request->complete(status::kInvalidDeviceRequest);
      return;
  }
  lock.unlock();
  request->complete(status::kSuccess, out);
}

}  // namespace tpx::api::testing
