#include "pin_assignment.h"

namespace tpx::panel {

namespace {

// Marks, in order: five wires UR (X-), LR (Y-), centre, UL (Y+), LL (X+); four wires
// right (LL, X+), top (UL, Y+), left (UR, X-), bottom (LR, Y-). The two X electrodes:
struct XMarks {
  size_t first, second;
};
constexpr XMarks xMarks(SensorWires wires) { return wires == SensorWires::Five ? XMarks{0, 4} : XMarks{0, 2}; }

}  // namespace

PinMarks::PinMarks(SensorWires wires) : wires_(wires), pins_(wires == SensorWires::Five ? 5 : 4, kUnnumbered) {}

void PinMarks::reset() {
  for (int& p : pins_) p = kUnnumbered;
  next_ = 1;
}

std::optional<int> PinMarks::click(size_t index) {
  if (index >= pins_.size()) return std::nullopt;
  pins_[index] = next_++;
  return pins_[index];
}

int PinMarks::xSum() const {
  const auto x = xMarks(wires_);
  return pins_[x.first] + pins_[x.second];
}

std::optional<std::string> PinMarks::wiringSwitch() const { return panel::wiringSwitch(wires_, xSum()); }

std::optional<std::string> wiringSwitch(SensorWires wires, int xSum) {
  if (wires == SensorWires::Five) {
    switch (xSum) {
      case 6: return "-W1";
      case 3:
      case 9: return "-W2";
      case 5:
      case 7: return "-W0";
      default: return std::nullopt;
    }
  }
  switch (xSum) {
    case 5: return "-W4";
    case 3:
    case 7: return "-W5";
    case 4:
    case 6: return "-W3";
    default: return std::nullopt;
  }
}

}  // namespace tpx::panel
