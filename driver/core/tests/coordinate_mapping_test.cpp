#include "coordinate_mapping.h"

#include <gtest/gtest.h>

#include <limits>

namespace tpx::driver {
namespace {

TouchSample sample(int x, int y, ReportFormat f = ReportFormat::FiveByte) {
  TouchSample s;
  s.format = f;
  s.x = static_cast<uint16_t>(x);
  s.y = static_cast<uint16_t>(y);
  return s;
}

TEST(CalibrationTest, DefaultCalibrationMapsTheTargetsAndClamps) {
  const Calibration c;
  struct Case {
    int x, y;
    Point expected;
  };
  const Case cases[] = {
      {2048, 2048, {2048, 2047}}, {128, 128, {127, 128}}, {3968, 128, {3968, 128}},
      {3968, 3968, {3968, 3967}}, {0, 0, {0, 1}},         {4095, 4095, {4095, 4093}},
  };
  for (const auto& k : cases) EXPECT_EQ(calibrate(c, k.x, k.y), k.expected) << k.x << "," << k.y;
}

TEST(CalibrationTest, ReadingsMapExactlyToTheirTargets) {
  // A sensor mounted turned and offset: the three readings still land on the targets.
  Calibration c;
  c.cp1x = 3900;
  c.cp1y = 300;  // first target (4095 - BPX, BPY)
  c.cp2x = 250;
  c.cp2y = 3800;  // second target (BPX, 4095 - BPY)
  c.cp3x = 200;
  c.cp3y = 350;  // third target (BPX, BPY)
  c.bpx = 3500;
  c.bpy = 600;
  EXPECT_EQ(calibrate(c, c.cp3x, c.cp3y), (Point{3500, 600}));
  EXPECT_EQ(calibrate(c, c.cp1x, c.cp1y), (Point{595, 600}));
  EXPECT_EQ(calibrate(c, c.cp2x, c.cp2y), (Point{3500, 3495}));
}

TEST(CalibrationTest, CollinearReadingsMapWithTheDefaults) {
  Calibration line;
  line.cp1x = 100;
  line.cp1y = 100;
  line.cp2x = 200;
  line.cp2y = 200;
  line.cp3x = 300;
  line.cp3y = 300;
  ASSERT_TRUE(isDegenerate(line));
  EXPECT_FALSE(isDegenerate(Calibration{}));
  EXPECT_EQ(calibrate(line, 2048, 2048), calibrate(Calibration{}, 2048, 2048));
  // Wild values written unchecked do not make the arithmetic undefined.
  Calibration wild;
  wild.cp1x = std::numeric_limits<int32_t>::max();
  wild.cp2y = std::numeric_limits<int32_t>::min();
  wild.bpx = std::numeric_limits<int32_t>::min();
  const Point p = calibrate(wild, 4095, 0);
  EXPECT_GE(p.x, 0);
  EXPECT_LE(p.x, 4095);
}

TEST(RotationTest, FourRotationsAndTheTypeThreeTurnOver) {
  struct Case {
    uint8_t rotation;
    Point expected;
  };
  for (const auto& k :
       {Case{0, {100, 200}}, Case{1, {3895, 100}}, Case{2, {3995, 3895}}, Case{3, {200, 3995}}, Case{7, {100, 200}}})
    EXPECT_EQ(rotate({100, 200}, k.rotation), k.expected) << int(k.rotation);

  // Protocol type 3 with rotation 1: (100, 200) -> (3895, 100) -> Y turned over: (3895, 3995).
  // Identity calibration so the raw point is the calibrated point.
  MappingSettings m;
  m.calibration = {4095 - 3968, 128, 3968, 4095 - 128, 3968, 128, 3968, 128};
  m.rotation = 1;
  m.protocolType = 3;
  const DisplayArea unit{0, 0, 4095, 4095};
  EXPECT_EQ(mapToAbsolute(m, sample(100, 200), unit), (Point{3895, 3995}));
  // Ten-byte reports are never turned over here.
  EXPECT_EQ(mapToAbsolute(m, sample(100, 200, ReportFormat::TenByte), unit), (Point{3895, 100}));
}

TEST(ScalingTest, DisplayEntriesPlaceTouchesInTheAbsoluteSpace) {
  MappingSettings m;
  DisplayTable table{};
  EXPECT_EQ(mapToAbsolute(m, sample(2048, 2048), table[0]), (Point{32775, 32759}));

  // 0x05: layout 1 (side by side), position 1 -> entry 2 at origin (65535, 0).
  const auto side = placementFromParameter(0x05);
  EXPECT_EQ(side.layout, 1);
  EXPECT_EQ(side.position, 1);
  applyPlacement(table, side);
  EXPECT_EQ(table[1], (DisplayArea{65535, 0, 65535, 65535}));
  const Point left = mapToAbsolute(m, sample(0, 2048), table[side.position]);
  const Point right = mapToAbsolute(m, sample(4095, 2048), table[side.position]);
  EXPECT_EQ(left.x, 65535);
  EXPECT_EQ(right.x, 131070);

  // 0x0E: layout 3 (two by two), position 2 -> entry 3 at origin (0, 65535).
  applyPlacement(table, placementFromParameter(0x0E));
  EXPECT_EQ(table[2], (DisplayArea{0, 65535, 65535, 65535}));
  // Layout 2 stacks; layout 0 leaves the table alone.
  applyPlacement(table, placementFromParameter(0x0B));
  EXPECT_EQ(table[3], (DisplayArea{0, 3 * 65535, 65535, 65535}));
  const DisplayTable before = table;
  applyPlacement(table, placementFromParameter(0x03));
  EXPECT_EQ(table, before);
}

TEST(ScalingTest, LargeExtentsDoNotOverflow) {
  // 4095 * 1,000,000 overflows 32 bits; the result itself fits.
  EXPECT_EQ(scaleToDisplay({4095, 2048}, {10, 20, 1000000, 1000000}), (Point{1000010, 500142}));
  // Results beyond the 32-bit range are held at its ends.
  const int32_t max = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(scaleToDisplay({4095, 0}, {max, 0, max, -5}), (Point{max, 0}));
}

}  // namespace
}  // namespace tpx::driver
