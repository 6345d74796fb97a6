// The pin assignment of a resistive sensor: the engineer numbers the electrodes' marks in
// the order of the connector's pins; the sum of the two X electrodes' numbers chooses the
// wiring switch handed to the outside program "sensor".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tpx::panel {

enum class SensorWires { Five, Four };

// A mark that has been given no number counts as this.
inline constexpr int kUnnumbered = 1000;

class PinMarks {
 public:
  explicit PinMarks(SensorWires wires);

  size_t count() const { return pins_.size(); }
  // Every mark back to unnumbered; the next number is 1.
  void reset();
  // Mark `index` (0-based) takes the next number, which then grows by one; a mark clicked
  // again takes the next number too. The number given, or nothing for an index out of range.
  std::optional<int> click(size_t index);
  int pin(size_t index) const { return index < pins_.size() ? pins_[index] : kUnnumbered; }
  // The X- number plus the X+ number.
  int xSum() const;
  // The switch for "sensor" ("-W0" to "-W5"), nothing when the numbers give no wiring.
  std::optional<std::string> wiringSwitch() const;

 private:
  SensorWires wires_;
  std::vector<int> pins_;
  int next_ = 1;
};

// The switch for a sum of the X electrodes' numbers.
std::optional<std::string> wiringSwitch(SensorWires wires, int xSum);

}  // namespace tpx::panel
