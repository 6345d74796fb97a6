// Random messages from a HID device through the HID link: each message is a report as the
// device sends it (any length, any ID, any count). What the slot reads must be exactly the
// stream bytes of the well-formed input reports, in order, in pieces of at most what it
// asked for, and the link must end with the hang-up.
//
// Input: a sequence of [length byte L][L bytes] messages; L = 255 stands for a message of
// 4096 bytes whose first bytes are the rest of the input (an oversized report); L = 0 is
// skipped.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "hid_link.h"
#include "tpx/protocol/hid_report.h"

namespace {

using namespace tpx;
namespace report = protocol::hid;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  UniqueFd far(pair[1]);
  driver::HidLink link(std::make_unique<hid::Device>(UniqueFd(pair[0]), "fuzz"), {});

  std::vector<uint8_t> expected;
  size_t sent = 0;
  for (size_t at = 0; at < size && sent < 64;) {
    const size_t declared = data[at++];
    std::vector<uint8_t> message(data + at, data + at + std::min(declared == 255 ? size - at : declared, size - at));
    at += message.size();
    if (declared == 255) message.resize(4096, 0);
    // An empty message on a socket whose peer has gone cannot be told from the end
    // (docs/usb.md); a hidraw node never delivers one.
    if (message.empty()) continue;
    if (::send(far.get(), message.data(), message.size(), MSG_DONTWAIT) != static_cast<ssize_t>(message.size())) break;
    ++sent;
    if (const auto payload = report::reportPayload(report::kInputReportId, message))
      expected.insert(expected.end(), payload->begin(), payload->end());
  }
  far.reset();

  std::vector<uint8_t> got;
  Event stop(true, false);
  const Event* wakeups[] = {&stop};
  for (size_t piece = 1;; piece = piece % 7 + 1) {
    uint8_t buf[7];
    const SerialRead r = link.read(std::span<uint8_t>(buf, piece), wakeups);
    if (r.status == SerialStatus::NotConnected) break;
    check(r.status == SerialStatus::Ok && r.count >= 1 && r.count <= piece);
    got.insert(got.end(), buf, buf + r.count);
  }
  check(got == expected);
  return 0;
}
