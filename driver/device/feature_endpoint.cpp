/*
 * Turns feature reports into control requests on one slot and keeps each reply until the same
 * handle fetches it. A set report is parsed, carried out at once and its reply stored under the
 * handle's id; a get report takes that reply out. The set has to come first, since a get with
 * nothing stored receives an empty report. The stored replies are the state shared between
 * requests, guarded by one mutex that is not held while a function runs.
 */
#include "feature_endpoint.h"

#include <algorithm>

#include "request_events.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/hid/hid_feature.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/hid_feature_request.h"

namespace tpx::driver {
namespace {

namespace pc = tpx::protocol;
namespace report = tpx::protocol::hid;

// The output room of a request: what a reply report carries, within the code's limits.
constexpr uint32_t kAnswerRoom = report::kMaxReplyCount - 1u;

}  // namespace

void FeatureEndpointHandler::onRequest(const RequestPtr& r) {
  if (r->code() == hid::kSetFeatureCode) {
    const auto request = report::requestOf(r->input());
    if (!request) {
      r->complete(status::kInvalidParameter);
      return;
    }
    RequestEvents events(*r);
    const auto answer = carryOut(request->function, request->input, events);
    auto reply = answer ? report::replyReport(request->function, std::span<const uint8_t>(*answer))
                        : report::replyReport(request->function, std::nullopt);
    {
      MutexLock lock(mu_);
      // A second set on the same handle replaces a reply that was not fetched.
      replies_[r->handle().id] = std::move(reply);
    }
    // The set succeeds even when the function failed: the failure is told by the reply report,
    // built without an answer. Only an input that does not parse fails the set itself.
    r->complete(status::kSuccess);
    return;
  }
  if (r->code() == hid::kGetFeatureCode) {
    std::vector<uint8_t> reply;
    {
      MutexLock lock(mu_);
      const auto it = replies_.find(r->handle().id);
      if (it != replies_.end()) {
        reply = std::move(it->second);
        // A reply is read once; another get without a new set finds nothing.
        replies_.erase(it);
      }
    }
    // Nothing asked: a report with count 0, which answers no request.
    if (reply.empty()) reply = report::replyReport(0, std::nullopt);
    r->complete(status::kSuccess, reply);
    return;
  }
  r->complete(status::kInvalidDeviceRequest);
}

// Drops an unfetched reply, so the map does not keep entries for closed handles.
void FeatureEndpointHandler::onCleanup(const HandleInfo& h) {
  MutexLock lock(mu_);
  replies_.erase(h.id);
}

// An empty vector means success with no data, while nullopt means failure; the caller builds
// different replies from them.
std::optional<std::vector<uint8_t>> FeatureEndpointHandler::carryOut(uint8_t function, std::span<const uint8_t> input,
                                                                     EventSource& events) {
  if (dev_.pnpState() != PnpState::Started) return std::nullopt;
  if (function == report::kReleaseAllRequests) return std::vector<uint8_t>{};
  if (function == report::kSetWakeupEvent) {
    UniqueFd fd = events.takeEventFd(0);
    if (!isEventFd(fd.get())) return std::nullopt;
    dev_.setWakeupEvent(slot_, std::move(fd));
    return std::vector<uint8_t>{1};
  }
  const uint32_t code = pc::touchCode(function);
  const pc::ControlCode* row = pc::findControlCode(code);
  if (!row) return std::nullopt;
  // The smaller of the code's own limit and the report's room; a code without a limit gets the
  // report's room.
  const uint32_t room = row->maxOutput == pc::kNoLimit ? kAnswerRoom : std::min(kAnswerRoom, row->maxOutput);
  // A code whose smallest output cannot fit is refused before it runs, so it has no effect.
  if (room < row->minOutput) return std::nullopt;
  std::vector<uint8_t> in;
  if (!row->deviceWide) in.push_back(slot_);
  in.insert(in.end(), input.begin(), input.end());
  Completion c = dev_.execute(code, in, room, events);
  if (c.status != status::kSuccess) return std::nullopt;
  return std::move(c.output);
}

}  // namespace tpx::driver
