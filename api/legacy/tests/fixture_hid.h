// HID devices for the legacy build's tests: interfaces listed with chosen identifiers, and
// for each opened one a feature-report endpoint that records every request report and
// answers as the legacy USB driver does (the raw pass-through to a scripted controller, a
// table of fixed answers, or a reply report given as it is).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hid_access.h"

namespace tpx::api::legacy::testing {

struct FeatureRequest {
  std::vector<uint8_t> report;  // as written, report ID first
  size_t eventFds = 0;
  uint8_t function() const { return report.size() > 2 ? report[2] : 0; }
  std::vector<uint8_t> input() const;  // the input bytes the report carries
};

class FixtureHidEndpoint {
 public:
  using Controller = std::function<std::vector<uint8_t>(const std::string& frameText)>;

  explicit FixtureHidEndpoint(size_t featureLength = 17) : featureLength_(featureLength) {}
  // A fixed answer for a function (the answer bytes of its reply report).
  void answer(uint8_t function, std::vector<uint8_t> bytes);
  // The next reply report, byte for byte, whatever the request.
  void replyAsIs(std::vector<uint8_t> report);
  void setController(Controller controller);
  void failWrites(bool fail);

  std::vector<FeatureRequest> requests();
  std::vector<FeatureRequest> requestsOf(uint8_t function);
  std::vector<std::string> frames();
  size_t featureLength() const { return featureLength_; }
  int opens() const;

  bool setFeature(std::span<const uint8_t> report, std::span<const int> fds);
  std::optional<size_t> getFeature(std::span<uint8_t> report);
  void opened();
  void closed();

 private:
  std::vector<uint8_t> answerTo(const FeatureRequest& request);

  size_t featureLength_;
  mutable std::mutex mu_;
  std::map<uint8_t, std::vector<uint8_t>> table_;
  std::optional<std::vector<uint8_t>> asIs_;
  Controller controller_;
  bool failWrites_ = false;
  std::vector<FeatureRequest> requests_;
  std::vector<std::string> frames_;
  std::vector<uint8_t> replyBuffer_;
  std::vector<uint8_t> pendingReply_;
  int opens_ = 0;
};

// The system's HID devices as a test lists them; each path leads to its endpoint (null: the
// device is listed but does not open).
class FixtureHid final : public HidAccess {
 public:
  void add(HidInterface iface, std::shared_ptr<FixtureHidEndpoint> endpoint);
  void failEnumeration(bool fail) { failEnumeration_ = fail; }
  std::optional<std::vector<HidInterface>> enumerate() override;
  std::unique_ptr<HidDevice> open(const std::string& path) override;
  int enumerations() const { return enumerations_; }

 private:
  std::vector<std::pair<HidInterface, std::shared_ptr<FixtureHidEndpoint>>> devices_;
  bool failEnumeration_ = false;
  int enumerations_ = 0;
};

}  // namespace tpx::api::legacy::testing
