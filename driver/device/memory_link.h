// The in-memory link: a controller's byte stream held in memory. The slot's tests feed
// it, answer the frames written on it and hang it up; it shows what a link kind takes.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "touch_link.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

class MemoryLink final : public TouchLink {
 public:
  // What the far end answers to a frame written on the link (nothing by default).
  using Answer = std::function<std::vector<uint8_t>(std::span<const uint8_t> frame)>;

  explicit MemoryLink(std::string where = "memory") : where_(std::move(where)) {}

  std::string where() const override { return where_; }
  uint32_t write(std::span<const uint8_t> bytes, std::chrono::milliseconds limit) override;
  SerialRead read(std::span<uint8_t> buf, std::span<const Event* const> wakeups) override;

  // The far end: bytes for the reader, the answer to frames, the hang-up.
  void feed(std::span<const uint8_t> bytes);
  void setAnswer(Answer answer);
  void hangUp();
  bool hungUp();
  // Every frame written so far, in order.
  std::vector<std::vector<uint8_t>> written();

 private:
  const std::string where_;
  Event incoming_{true, false};  // set while bytes wait or the link hung up
  Mutex mu_;
  std::deque<uint8_t> bytes_ TPX_GUARDED_BY(mu_);
  bool hungUp_ TPX_GUARDED_BY(mu_) = false;
  Answer answer_ TPX_GUARDED_BY(mu_);
  std::vector<std::vector<uint8_t>> written_ TPX_GUARDED_BY(mu_);
};

// An opener of memory links: the link last added for a COM port is opened for it, unless
// it hung up; a COM port without one is left to `otherwise` (or cannot be opened).
class MemoryLinks {
 public:
  MemoryLinks();
  // A new link, opened for comPort from now on.
  std::shared_ptr<MemoryLink> add(uint32_t comPort);
  LinkOpener opener(LinkOpener otherwise = {});

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tpx::driver
