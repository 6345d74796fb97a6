/*
 * Plays the driver's side of the feature-report exchange for tests. A write records the request,
 * works out an answer and leaves a framed reply pending; the following read copies that reply out.
 * Bytes from a scripted controller collect in a separate buffer, which later read requests drain.
 * One mutex guards the state that requests and test settings change, so a test may inspect it from
 * another thread.
 */
#include "fixture_hid.h"

#include <algorithm>

#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/hid_feature_request.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api::legacy::testing {

using protocol::TouchFunction;

std::vector<uint8_t> FeatureRequest::input() const {
  // Input starts after four header bytes, and byte 3 holds its length. The length is cut to the
  // bytes present: a count of 200 in a 20-byte report gives 16 bytes, and a report under four
  // bytes gives none.
  if (report.size() < 4) return {};
  const size_t n = std::min<size_t>(report[3], report.size() - 4);
  return {report.begin() + 4, report.begin() + 4 + static_cast<ptrdiff_t>(n)};
}

void FixtureHidEndpoint::answer(uint8_t function, std::vector<uint8_t> bytes) {
  std::lock_guard lock(mu_);
  table_[function] = std::move(bytes);
}

void FixtureHidEndpoint::replyAsIs(std::vector<uint8_t> report) {
  std::lock_guard lock(mu_);
  asIs_ = std::move(report);
}

void FixtureHidEndpoint::setController(Controller controller) {
  std::lock_guard lock(mu_);
  controller_ = std::move(controller);
}

void FixtureHidEndpoint::failWrites(bool fail) {
  std::lock_guard lock(mu_);
  failWrites_ = fail;
}

std::vector<FeatureRequest> FixtureHidEndpoint::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<FeatureRequest> FixtureHidEndpoint::requestsOf(uint8_t function) {
  std::lock_guard lock(mu_);
  std::vector<FeatureRequest> out;
  for (const auto& r : requests_)
    if (r.function() == function) out.push_back(r);
  return out;
}

std::vector<std::string> FixtureHidEndpoint::frames() {
  std::lock_guard lock(mu_);
  return frames_;
}

int FixtureHidEndpoint::opens() const {
  std::lock_guard lock(mu_);
  return opens_;
}

void FixtureHidEndpoint::opened() {
  std::lock_guard lock(mu_);
  ++opens_;
}

void FixtureHidEndpoint::closed() {
  std::lock_guard lock(mu_);
  --opens_;
}

// The caller must hold mu_, since this reads and changes shared state without locking. A fixed
// answer in the table wins over the built-in behaviour, so a table entry for the write function
// also keeps frames from being recorded.
std::vector<uint8_t> FixtureHidEndpoint::answerTo(const FeatureRequest& request) {
  const uint8_t function = request.function();
  if (const auto it = table_.find(function); it != table_.end()) return it->second;
  const auto in = request.input();
  switch (function) {
    case TouchFunction::kWriteBuffer: {
      // The frame between SOH and CR reaches the controller; its reply waits.
      const std::string text = in.size() >= 2 ? std::string(in.begin() + 1, in.end() - 1) : std::string();
      // The input {1, 'Z', 13} is recorded as "Z"; input under two bytes is recorded as an empty
      // frame.
      frames_.push_back(text);
      if (controller_) {
        // The controller runs with mu_ held, so it must not call back into this endpoint.
        const auto reply = controller_(text);
        replyBuffer_.insert(replyBuffer_.end(), reply.begin(), reply.end());
      }
      return {};
    }
    case TouchFunction::kReadLength: {
      std::vector<uint8_t> out(4);
      protocol::writeU32(out, 0, static_cast<uint32_t>(replyBuffer_.size()));
      return out;
    }
    case TouchFunction::kReadBuffer: {
      // Takes from the front at most the number of bytes asked for: with 40 waiting and 14 asked,
      // 26 stay for the next request. Empty input asks for none.
      const size_t asked = in.empty() ? 0 : in[0];
      const size_t n = std::min(asked, replyBuffer_.size());
      std::vector<uint8_t> out(replyBuffer_.begin(), replyBuffer_.begin() + static_cast<ptrdiff_t>(n));
      replyBuffer_.erase(replyBuffer_.begin(), replyBuffer_.begin() + static_cast<ptrdiff_t>(n));
      return out;
    }
    case TouchFunction::kFlushReadBuffer: replyBuffer_.clear(); return {};
    default: return {};
  }
}

bool FixtureHidEndpoint::setFeature(std::span<const uint8_t> report, std::span<const int> fds) {
  std::lock_guard lock(mu_);
  // A failed write is not recorded and leaves the earlier pending reply in place.
  if (failWrites_) return false;
  FeatureRequest request{{report.begin(), report.end()}, fds.size()};
  requests_.push_back(request);
  const auto answer = answerTo(request);
  pendingReply_.assign(featureLength_, 0);
  // The count includes the echoed function byte. An answer {0x11, 0x22} to function 7 becomes 0,
  // 3, 7, 0x11, 0x22, then zeros up to the feature length, which must be at least 3.
  pendingReply_[1] = static_cast<uint8_t>(answer.size() + 1);
  pendingReply_[2] = request.function();
  std::copy_n(answer.begin(), std::min(answer.size(), featureLength_ - 3), pendingReply_.begin() + 3);
  return true;
}

std::optional<size_t> FixtureHidEndpoint::getFeature(std::span<uint8_t> report) {
  std::lock_guard lock(mu_);
  // A reply set through replyAsIs stays in force for later reads too, until another replaces it.
  const auto& reply = asIs_ ? *asIs_ : pendingReply_;
  const size_t n = std::min(reply.size(), report.size());
  std::copy_n(reply.begin(), n, report.begin());
  return n;
}

namespace {

class FixtureHidDevice final : public HidDevice {
 public:
  explicit FixtureHidDevice(std::shared_ptr<FixtureHidEndpoint> endpoint) : endpoint_(std::move(endpoint)) {
    // Counted here and uncounted in the destructor, so opens() gives the devices now alive.
    endpoint_->opened();
  }
  ~FixtureHidDevice() override { endpoint_->closed(); }
  size_t featureLength() const override { return endpoint_->featureLength(); }
  bool setFeature(std::span<const uint8_t> report, std::span<const int> fds) override {
    return endpoint_->setFeature(report, fds);
  }
  std::optional<size_t> getFeature(std::span<uint8_t> report) override { return endpoint_->getFeature(report); }

 private:
  std::shared_ptr<FixtureHidEndpoint> endpoint_;
};

}  // namespace

void FixtureHid::add(HidInterface iface, std::shared_ptr<FixtureHidEndpoint> endpoint) {
  devices_.emplace_back(std::move(iface), std::move(endpoint));
}

std::optional<std::vector<HidInterface>> FixtureHid::enumerate() {
  ++enumerations_;
  if (failEnumeration_) return std::nullopt;
  std::vector<HidInterface> out;
  for (const auto& d : devices_) out.push_back(d.first);
  return out;
}

std::unique_ptr<HidDevice> FixtureHid::open(const std::string& path) {
  // The first entry with this path decides, even when its endpoint is null.
  for (const auto& d : devices_)
    if (d.first.path == path) return d.second ? std::make_unique<FixtureHidDevice>(d.second) : nullptr;
  return nullptr;
}

}  // namespace tpx::api::legacy::testing
