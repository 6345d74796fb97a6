/*
 * Presents the driver's pointer to Linux as a virtual absolute pointing device and writes pointer
 * records to it as input events. Opening the node creates no device yet: that happens when a
 * display table first gives axis ranges that differ from the stored ones. Records delivered before
 * then have no device to reach. Coordinates pass through unscaled, since the axes are declared in
 * the same units as the display areas.
 */
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "pointer_outputs.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::driver {
namespace {

class RealUinput final : public UinputDevice {
 public:
  explicit RealUinput(UniqueFd fd) : fd_(std::move(fd)) {}
  ~RealUinput() override {
    // The destructor body runs before fd_ closes, so the descriptor is still usable for this call.
    if (created_) ::ioctl(fd_.get(), UI_DEV_DESTROY);
  }

  // The kernel takes capabilities, axis ranges and identity only before UI_DEV_CREATE, so an
  // existing device is destroyed first. On false, created_ stays false and no later destroy is
  // attempted.
  bool create(const UinputAxis& x, const UinputAxis& y) override {
    if (created_) {
      ::ioctl(fd_.get(), UI_DEV_DESTROY);
      created_ = false;
    }
    if (!configured_) {
      ::ioctl(fd_.get(), UI_SET_EVBIT, EV_KEY);
      ::ioctl(fd_.get(), UI_SET_EVBIT, EV_ABS);
      ::ioctl(fd_.get(), UI_SET_EVBIT, EV_SYN);
      // A middle button too, so desktops add no middle-button emulation delay.
      for (int key : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) ::ioctl(fd_.get(), UI_SET_KEYBIT, key);
      ::ioctl(fd_.get(), UI_SET_ABSBIT, ABS_X);
      ::ioctl(fd_.get(), UI_SET_ABSBIT, ABS_Y);
      configured_ = true;
    }
    for (auto [code, axis] : {std::pair{ABS_X, x}, std::pair{ABS_Y, y}}) {
      uinput_abs_setup abs{};
      abs.code = static_cast<uint16_t>(code);
      abs.absinfo.minimum = axis.minimum;
      abs.absinfo.maximum = axis.maximum;
      if (::ioctl(fd_.get(), UI_ABS_SETUP, &abs) != 0) return false;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_RS232;
    setup.id.vendor = 0x7470;
    setup.id.product = 0x0232;
    setup.id.version = 0x0603;
    // The zeroed struct and the bound of one less than the field keep the name terminated.
    std::strncpy(setup.name, "tpx serial touch screen", UINPUT_MAX_NAME_SIZE - 1);
    if (::ioctl(fd_.get(), UI_DEV_SETUP, &setup) != 0 || ::ioctl(fd_.get(), UI_DEV_CREATE) != 0) return false;
    created_ = true;
    return true;
  }

  // A failed write loses that one event, and the caller is not told.
  void emit(uint16_t type, uint16_t code, int32_t value) override {
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    (void)!::write(fd_.get(), &ev, sizeof ev);
  }

 private:
  UniqueFd fd_;
  bool configured_ = false;
  bool created_ = false;
};

}  // namespace

std::unique_ptr<UinputDevice> openUinput(const std::string& path, std::string& error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    error = path + " cannot be opened for writing (" + std::strerror(errno) +
            "): load the uinput module (modprobe uinput) and give the tpx group write access to it";
    return nullptr;
  }
  return std::make_unique<RealUinput>(std::move(fd));
}

void UinputOutput::displayTableChanged(const DisplayTable& table) {
  // The axes span the bounding box of every display area (held to the 32-bit range).
  int64_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
  for (const auto& a : table) {
    x0 = std::min<int64_t>(x0, a.originX);
    // Widening before the addition keeps a far edge from overflowing 32 bits. Areas 0 to 65535 and
    // 65535 to 131070 give an axis of 0 to 131070.
    x1 = std::max<int64_t>(x1, int64_t{a.originX} + a.extentX);
    y0 = std::min<int64_t>(y0, a.originY);
    y1 = std::max<int64_t>(y1, int64_t{a.originY} + a.extentY);
  }
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const UinputAxis x{clamp32(x0), clamp32(x1)}, y{clamp32(y0), clamp32(y1)};
  // Creating the device anew makes it vanish and reappear for the desktop, so an unchanged box
  // leaves it alone.
  if (x.minimum == x_.minimum && x.maximum == x_.maximum && y.minimum == y_.minimum && y.maximum == y_.maximum) return;
  x_ = x;
  y_ = y;
  device_->create(x, y);
}

// Readers apply the events together at SYN_REPORT, so a press belongs to the position sent with
// it. A left press at (100, 200) becomes ABS_X 100, ABS_Y 200, BTN_LEFT 1, SYN_REPORT.
void UinputOutput::deliver(const PointerRecord& r) {
  device_->emit(EV_ABS, ABS_X, r.lastX);
  device_->emit(EV_ABS, ABS_Y, r.lastY);
  struct Button {
    uint16_t flag;
    uint16_t key;
    int32_t value;
  };
  static constexpr Button kButtons[] = {{kLeftButtonDown, BTN_LEFT, 1},
                                        {kLeftButtonUp, BTN_LEFT, 0},
                                        {kRightButtonDown, BTN_RIGHT, 1},
                                        {kRightButtonUp, BTN_RIGHT, 0}};
  // Flags are tested independently, so one record can change both buttons; the table order decides
  // which event goes first.
  for (const auto& b : kButtons)
    if (r.buttonFlags & b.flag) device_->emit(EV_KEY, b.key, b.value);
  device_->emit(EV_SYN, SYN_REPORT, 0);
}

}  // namespace tpx::driver
