// Calibration through the library against the fixture device: the requests sent, the grid
// taken from the driver's points, the grid written into the controller, and the base point
// with its reset of the three-point calibration.
#include "library_fixture.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api::testing {
namespace {

using protocol::TouchFunction;
using Bytes = std::vector<uint8_t>;

// Each value is cast to unsigned before it is written low byte first, so a negative one keeps its
// two's complement bits: 3968 (0x0F80) becomes 80 0F 00 00 and -5 becomes FB FF FF FF.
Bytes u32s(std::initializer_list<int32_t> values) {
  Bytes out;
  for (int32_t v : values) protocol::appendU32(out, static_cast<uint32_t>(v));
  return out;
}

// A whole answer is nine bytes: the ready byte, then two coordinates of four bytes each.
Bytes calPoint(uint8_t ready, int32_t x, int32_t y) {
  Bytes out{ready};
  const Bytes xy = u32s({x, y});
  out.insert(out.end(), xy.begin(), xy.end());
  return out;
}

class CalibrationTest : public LibraryTest {
 protected:
  // Handles are 100 plus the controller number, so controller 2 opens as 102 and the inputs
  // checked below begin with device byte 2. The empty answer is enough for setCalPoint to return
  // 1.
  void SetUp() override {
    ASSERT_EQ(h = openSerial(2), 102);
    serial.answer(TouchFunction::kSetCalPoint, {});
  }
  int32_t h = -1;
};

TEST_F(CalibrationTest, ALinearityRunTakesTheDriversPointsIntoTheGrid) {
  // The third x is 69436, whose low 16 bits are 3900, so the value handed to the caller and the
  // one kept in the grid differ.
  const std::vector<std::pair<int32_t, int32_t>> corners = {{100, 100}, {3900, 100}, {0x10000 + 3900, 3900}};
  for (uint8_t i = 0; i < corners.size(); ++i) {
    ASSERT_EQ(lib.setCalPoint(h, i, 3), 1);
    serial.answer(TouchFunction::kGetCalPoint, calPoint(1, corners[i].first, corners[i].second));
    int32_t point[2] = {-1, -1};
    EXPECT_EQ(lib.calCurrentPointReady(h, point), 1);
    EXPECT_EQ(point[0], corners[i].first);  // the caller gets all 32 bits, the grid the low 16
  }
  // The driver gets the device, the count and then the index, the reverse of the call's order:
  // setCalPoint(h, 2, 3) is sent as 2, 3, 2.
  EXPECT_EQ(serial.requestsOf(TouchFunction::kSetCalPoint).back().input, (Bytes{2, 3, 2}));
  const auto grid = lib.calibrationState().grid;
  // Only three corners were captured. Entry 8 combines the first corner's x with the third's y,
  // and entry 0 is the middle, (100 + 3900) / 2 = 2000 on both axes.
  EXPECT_EQ(grid[6], (GridPoint{3900, 3900}));
  EXPECT_EQ(grid[8], (GridPoint{100, 3900}));  // completed after the third corner
  EXPECT_EQ(grid[0], (GridPoint{2000, 2000}));
}

TEST_F(CalibrationTest, PointsThatDoNotCountForTheGrid) {
  ASSERT_EQ(lib.setCalPoint(h, 0, 9), 1);
  serial.answer(TouchFunction::kGetCalPoint, calPoint(1, 1500, 2500));
  // A null point: taken, but the grid is left as it was.
  EXPECT_EQ(lib.calCurrentPointReady(h, nullptr), 1);
  EXPECT_EQ(lib.calibrationState().grid[0], (GridPoint{}));
  // During a three-point run the point is copied and 0 returned.
  serial.answer(TouchFunction::kSetCalibrationPoint, {1});
  // This run replaces the nine-point run begun above, as the pointCount check confirms.
  ASSERT_EQ(lib.setCalibrationPoint(h, 1), 1);
  int32_t point[2] = {};
  EXPECT_EQ(lib.calCurrentPointReady(h, point), 0);
  EXPECT_EQ((std::pair{point[0], point[1]}), (std::pair{1500, 2500}));
  EXPECT_EQ(lib.calibrationState().pointCount, kThreePointRunCount);
  EXPECT_EQ(lib.calibrationState().grid[1], (GridPoint{}));
  // Not ready, or a failed request: the point reads (0, 0).
  for (const Bytes& answer : {calPoint(0, 7, 7), Bytes{1, 7, 0}}) {
    serial.answer(TouchFunction::kGetCalPoint, answer);
    int32_t p[2] = {9, 9};
    EXPECT_EQ(lib.calCurrentPointReady(h, p), 0);
    EXPECT_EQ((std::pair{p[0], p[1]}), (std::pair{0, 0}));
  }
  // Out of range: no request and no change of state.
  serial.clear();
  // Handles 108 and 99 are refused, and setLinearityPoint refuses a count of 3 although
  // setCalPoint takes it.
  EXPECT_EQ(lib.setCalPoint(108, 4, 5), 0);
  EXPECT_EQ(lib.setLinearityPoint(h, 0, 3), 0);
  EXPECT_EQ(lib.calCurrentPointReady(99, point), 0);
  EXPECT_EQ(serial.requests().size(), 0u);
  EXPECT_EQ(lib.calibrationState().pointCount, kThreePointRunCount);
}

TEST_F(CalibrationTest, LinearityDataNeedsTheTouchLifted) {
  ASSERT_EQ(lib.setLinearityPoint(h, 0, 5), 1);
  serial.answer(TouchFunction::kGetCalPoint, calPoint(1, 2000, 2000));
  // The same ready point is offered both times, so the pen state alone decides the result and
  // whether the caller sees 2000 or 0.
  for (uint8_t penUp : {uint8_t{0}, uint8_t{1}}) {
    serial.answer(TouchFunction::kIsPenUp, {penUp});
    int32_t point[2] = {};
    EXPECT_EQ(lib.getLinearityData(h, point), penUp);
    EXPECT_EQ(point[0], penUp ? 2000 : 0);
  }
  EXPECT_EQ(lib.calibrationState().grid[0], (GridPoint{2000, 2000}));  // kept although the pen was down once
}

// A controller that acknowledges every frame but `refused`.
struct StoringController {
  std::string refused;
  Bytes operator()(const std::string& text) {
    if (text == "Z") return {};
    // The literals are split after \x01 because a hex escape takes in every hex digit that
    // follows; joined, the digit would become part of the first character.
    return bytesOf(text == refused ? "\x01"
                                     "1\r"
                                   : "\x01"
                                     "0\r");
  }
};

TEST_F(CalibrationTest, StoreWritesEighteenParametersThenKeepsThem) {
  ASSERT_EQ(lib.setCalPoint(h, 0, 9), 1);
  serial.answer(TouchFunction::kGetCalPoint, calPoint(1, 0x07D0, 0x0FA0));
  // The temporary array lives until the end of the full expression, so its pointer stays valid
  // during the call.
  ASSERT_EQ(lib.calCurrentPointReady(h, std::array<int32_t, 2>{}.data()), 1);
  StoringController controller;
  serial.setController(std::ref(controller));
  serial.clear();
  EXPECT_EQ(lib.storeCalibrationData(h), 1);
  const auto frames = serial.frames();
  // "Z", eighteen "SP" frames and "PL" make twenty. The eighteen are x and y of nine grid entries,
  // numbered in hex from 10 to 21: entry 0 fills 10 and 11, and entry 8 ends at 21.
  ASSERT_EQ(frames.size(), 20u);
  EXPECT_EQ(frames.front(), "Z");
  EXPECT_EQ(frames[1], "SP1007D0");
  EXPECT_EQ(frames[2], "SP110FA0");
  // Parameter 12 is the x of entry 1, which was not captured and so goes out as zero.
  EXPECT_EQ(frames[3], "SP120000");
  EXPECT_EQ(frames[18], "SP210000");
  EXPECT_EQ(frames.back(), "PL");
  EXPECT_EQ(serial.requestsOf(TouchFunction::kWriteBuffer)[1].input,
            (Bytes{2, 0x01, 0x53, 0x50, 0x31, 0x30, 0x30, 0x37, 0x44, 0x30, 0x0D}));

  // A refused parameter is tried four times and ends the store; no "PL" follows.
  StoringController refusing{"SP120000"};
  serial.setController(std::ref(refusing));
  serial.clear();
  EXPECT_EQ(lib.storeCalibrationData(h), 0);
  const auto tried = serial.frames();
  // "Z", the two accepted parameters 10 and 11, and four tries of 12.
  EXPECT_EQ(tried.size(), 1u + 2u + 4u);
  EXPECT_EQ(tried.back(), "SP120000");
}

TEST_F(CalibrationTest, ThreePointCaptureAndRecordAreForwarded) {
  // This answer has no ready byte: eight bytes are a whole point, and an empty answer means
  // failure and a zeroed pair.
  serial.answer(TouchFunction::kGetCalibrationData, u32s({1500, 2500}));
  int32_t point[2] = {};
  EXPECT_EQ(lib.getCalibrationData(h, point), 1);
  EXPECT_EQ((std::pair{point[0], point[1]}), (std::pair{1500, 2500}));
  serial.answer(TouchFunction::kGetCalibrationData, {});
  EXPECT_EQ(lib.getCalibrationData(h, point), 0);
  EXPECT_EQ((std::pair{point[0], point[1]}), (std::pair{0, 0}));
  EXPECT_EQ(lib.getCalibrationData(h, nullptr), 0);

  // The driver ends a capture (target above 2) with no byte: 0, as the tools expect.
  serial.answer(TouchFunction::kSetCalibrationPoint, {});
  EXPECT_EQ(lib.setCalibrationPoint(h, 255), 0);
  EXPECT_EQ(serial.requestsOf(TouchFunction::kSetCalibrationPoint).back().input, (Bytes{2, 255}));

  serial.answer(TouchFunction::kSaveCalibrationData, {1});
  // Six values of four bytes make the 24 bytes the call insists on; a size of 20 or a null record
  // is turned away before the driver is asked.
  const int32_t record[6] = {3968, 3968, 128, 128, 128, 3968};
  serial.clear();
  EXPECT_EQ(lib.saveCalibrationData(h, record, 20), 0);
  EXPECT_EQ(lib.saveCalibrationData(h, nullptr, 24), 0);
  EXPECT_EQ(serial.requests().size(), 0u);
  EXPECT_EQ(lib.saveCalibrationData(h, record, 24), 1);
  Bytes expected{2};
  const Bytes body = u32s({3968, 3968, 128, 128, 128, 3968});
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(serial.requestsOf(TouchFunction::kSaveCalibrationData).back().input, expected);
}

TEST_F(CalibrationTest, BasePointSetResetsTheCalibrationToItsPlainMapping) {
  serial.answer(TouchFunction::kSetBasePoint, {1});
  serial.answer(TouchFunction::kSaveCalibrationData, {0});  // not looked at
  const int32_t pair[2] = {128, 3968};
  EXPECT_EQ(lib.setBasePoint(h, pair, 8), 1);
  const auto saves = serial.requestsOf(TouchFunction::kSaveCalibrationData);
  ASSERT_EQ(saves.size(), 1u);
  Bytes expected{2};
  const Bytes body = u32s({3968, 3968, 128, 128, 128, 3968});
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(saves[0].input, expected);
  // The pair follows the device byte as two 32-bit values, 3968 being 80 0F 00 00.
  EXPECT_EQ(serial.requestsOf(TouchFunction::kSetBasePoint)[0].input, (Bytes{2, 128, 0, 0, 0, 0x80, 0x0F, 0, 0}));

  // Refused, too short or null: 0 and no reset.
  serial.clear();
  serial.answer(TouchFunction::kSetBasePoint, {0});
  EXPECT_EQ(lib.setBasePoint(h, pair, 8), 0);
  EXPECT_EQ(lib.setBasePoint(h, pair, 7), 0);
  EXPECT_EQ(lib.setBasePoint(h, nullptr, 8), 0);
  EXPECT_EQ(serial.requestsOf(TouchFunction::kSaveCalibrationData).size(), 0u);
  // Only the refused call reached the driver; the short and the null pair were stopped before a
  // request.
  EXPECT_EQ(serial.requestsOf(TouchFunction::kSetBasePoint).size(), 1u);
}

TEST_F(CalibrationTest, BasePointGetFillsThePairOnlyWhenWhole) {
  struct Case {
    Bytes answer;
    uint8_t size;
    int32_t result;
    std::pair<int32_t, int32_t> pair;
  };
  // A size above 8 is accepted and still yields just the two values, while 7 fails even with a
  // whole answer. The -5 shows that the sign survives the trip through unsigned bytes.
  const std::vector<Case> cases = {{u32s({128, 3968}), 8, 1, {128, 3968}},
                                   {u32s({-5, 4096}), 200, 1, {-5, 4096}},
                                   {u32s({128, 3968}), 7, 0, {-1, -1}},
                                   {Bytes{1, 2, 3}, 8, 0, {-1, -1}}};
  for (const Case& c : cases) {
    serial.answer(TouchFunction::kGetBasePoint, c.answer);
    // The -1 values must survive a failure: unlike the point calls above, this one leaves the
    // caller's pair alone instead of zeroing it.
    int32_t pair[2] = {-1, -1};
    EXPECT_EQ(lib.getBasePoint(h, pair, c.size), c.result);
    EXPECT_EQ((std::pair{pair[0], pair[1]}), c.pair);
  }
  EXPECT_EQ(lib.getBasePoint(h, nullptr, 8), 0);
}

}  // namespace
}  // namespace tpx::api::testing
