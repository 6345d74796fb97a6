// A control device for tests: a socket server at $TPX_RUNTIME_DIR/<name> that records every
// request (code, input bytes, output size) and answers from a table. Frames written to it
// reach a scripted controller whose replies wait in a reply buffer, as the driver keeps them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tpx/platform/control/control_device.h"
#include "tpx/protocol/control_codes.h"

namespace tpx::api::testing {

struct RecordedRequest {
  uint32_t code = 0;
  std::vector<uint8_t> input;
  uint32_t outLength = 0;
  bool hadFd = false;
};

class FixtureDevice final : public ControlHandler {
 public:
  // The controller's answer to a frame (the text between SOH and CR): bytes queued in the
  // reply buffer. Default: nothing.
  using Controller = std::function<std::vector<uint8_t>(const std::string& frameText)>;

  // "TpxRs232D", "TpxUsbMgr"; "TPX232.VXD", whose inputs have no device byte.
  explicit FixtureDevice(const std::string& name, bool deviceByte = true);
  ~FixtureDevice();

  // A fixed answer for a function: status and output bytes (cut to the request's out size).
  void answer(protocol::TouchFunction function, std::vector<uint8_t> output, uint32_t status = 0);
  void setController(Controller controller);

  std::vector<RecordedRequest> requests();
  std::vector<RecordedRequest> requestsOf(protocol::TouchFunction function);
  // The frames written through WRITE_BUFFER, as text between SOH and CR.
  std::vector<std::string> frames();
  int openHandles();
  int mostOpenHandles();
  void clear();

  uint32_t onCreate(const HandleInfo& handle) override;
  void onRequest(const RequestPtr& request) override;
  void onCleanup(const HandleInfo& handle) override;

 private:
  struct Answer {
    uint32_t status;
    std::vector<uint8_t> output;
  };
  ControlServer server_;
  std::mutex mu_;
  std::map<uint32_t, Answer> table_;
  Controller controller_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> frames_;
  std::vector<uint8_t> replyBuffer_;
  int open_ = 0, mostOpen_ = 0;
  bool deviceByte_;
};

// Text between SOH and CR of a WRITE_BUFFER input (after its device byte, if it has one).
std::string frameText(const std::vector<uint8_t>& input, bool deviceByte = true);

}  // namespace tpx::api::testing
