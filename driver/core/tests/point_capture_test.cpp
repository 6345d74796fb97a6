#include <gtest/gtest.h>

#include "pointer_events.h"
#include "recording_sink.h"
#include "slot_pipeline.h"

namespace tpx::driver {
namespace {

using testing::fiveByteReport;
using testing::RecordingSink;

class CaptureTest : public ::testing::Test {
 protected:
  SlotCore slot;
  RecordingSink sink;

  void report(int x, int y, bool touching) { sink.feed(slot, fiveByteReport(x, y, touching)); }
  void touchAt(int n, int x = 1000, int y = 3000) {
    for (int i = 0; i < n; ++i) report(x, y, true);
  }
  ReportState& st() { return slot.report; }
};

TEST_F(CaptureTest, MultiPointTakesTheMeanOfSamples17To46AndEndsAtTheLift) {
  setMultiPointCapture(st(), 5, 2);
  // Samples 1-16 and 47-61 at one place, 17-46 at another: only the middle counts.
  touchAt(16, 100, 100);
  for (int i = 0; i < 30; ++i) report(i % 2 ? 1000 : 1010, 3000, true);
  touchAt(15, 100, 100);
  EXPECT_FALSE(st().pointReady);
  report(0, 0, false);
  EXPECT_TRUE(st().pointReady);
  EXPECT_TRUE(st().captureDone);
  EXPECT_FALSE(st().captureActive);
  EXPECT_TRUE(sink.log.empty());  // capture makes no pointer input, sound or query answer
  // Capture values: raw 1000 -> field 4000 -> 2*500+2048 = 3048; raw 1010 -> 3058;
  // raw 3000 -> field 12000 -> bits 13-3 = 1500, negative: 2*(1500-2048)+2048 = 952.
  EXPECT_EQ(st().points[2], (CapturedPoint{3053, 952}));
}

TEST_F(CaptureTest, MultiPointShortTouchRestartsAndCounter60LiftIsIgnored) {
  setMultiPointCapture(st(), 3, 0);
  touchAt(30);
  report(0, 0, false);
  EXPECT_EQ(st().sampleCounter, 0);
  EXPECT_EQ(st().points[0], (CapturedPoint{}));
  EXPECT_TRUE(st().captureActive);

  touchAt(60);
  report(0, 0, false);  // counter exactly 60
  EXPECT_TRUE(st().captureActive);
  EXPECT_FALSE(st().pointReady);
  touchAt(1);  // counter 61
  EXPECT_FALSE(st().pointReady);
  touchAt(1);
  EXPECT_TRUE(st().pointReady);
  EXPECT_EQ(st().points[0], (CapturedPoint{3048, 952}));
}

TEST_F(CaptureTest, MultiPointLongHoldNeverDisturbsAFinishedPoint) {
  setMultiPointCapture(st(), 9, 8);
  touchAt(61);
  touchAt(600, 3000, 100);  // far past 255 reports, somewhere else
  EXPECT_TRUE(st().pointReady);
  EXPECT_EQ(st().points[8], (CapturedPoint{3048, 952}));
  report(0, 0, false);
  EXPECT_TRUE(st().captureDone);
}

TEST_F(CaptureTest, StartingAndStoppingCapture) {
  setMultiPointCapture(st(), 5, 5);  // index not below the count: stops
  EXPECT_FALSE(st().captureActive);
  EXPECT_EQ(st().captureMode, 0);
  setMultiPointCapture(st(), 4, 0);
  EXPECT_FALSE(st().captureActive);
  setMultiPointCapture(st(), 9, 8);
  EXPECT_TRUE(st().captureActive);
  EXPECT_EQ(st().captureMode, 9);
  EXPECT_FALSE(setSinglePointCapture(st(), 3));
  EXPECT_FALSE(st().captureActive);
  EXPECT_TRUE(setSinglePointCapture(st(), 2));
  EXPECT_EQ(st().captureMode, kSinglePointCapture);

  // While capture is active, reports go to capture instead of the report stage.
  touchAt(1);
  EXPECT_TRUE(sink.records.empty());
}

TEST_F(CaptureTest, SinglePointNeedsTwentySteadySamples) {
  ASSERT_TRUE(setSinglePointCapture(st(), 1));
  // The first sample jumps from (0, 0): it only sets the previous position.
  touchAt(1, 2000, 2000);
  EXPECT_EQ(st().sampleCounter, 0);
  for (int i = 0; i < 19; ++i) report(2000 + (i % 3) * 10, 2000, true);
  EXPECT_EQ(st().sampleCounter, 19);
  // A jump of 50 restarts the count.
  report(2060, 2000, true);
  EXPECT_EQ(st().sampleCounter, 0);
  for (int i = 0; i < 20; ++i) report(2060, 2000, true);
  EXPECT_EQ(st().sampleCounter, 20);
  EXPECT_FALSE(st().pointReady);
  report(2060, 2000, true);
  EXPECT_TRUE(st().pointReady);
  EXPECT_EQ(st().points[1], (CapturedPoint{2060, 2000}));
  report(2060, 2000, false);
  EXPECT_TRUE(st().captureDone);
  EXPECT_FALSE(st().captureActive);
}

TEST_F(CaptureTest, SinglePointLiftAfterTwentySamplesCountsAsReady) {
  ASSERT_TRUE(setSinglePointCapture(st(), 0));
  touchAt(21, 500, 600);  // one to take the previous position, then 20 steady
  EXPECT_EQ(st().sampleCounter, 20);
  report(500, 600, false);
  EXPECT_TRUE(st().captureDone);
  EXPECT_TRUE(st().pointReady);
  EXPECT_EQ(st().points[0], (CapturedPoint{500, 600}));

  // A lift before 20 samples zeroes the point and capture goes on.
  ASSERT_TRUE(setSinglePointCapture(st(), 0));
  touchAt(10, 500, 600);
  report(500, 600, false);
  EXPECT_TRUE(st().captureActive);
  EXPECT_EQ(st().points[0], (CapturedPoint{}));
}

TEST_F(CaptureTest, SinglePointTurnsYOverForProtocolTypeThree) {
  slot.mapping.protocolType = 3;
  ASSERT_TRUE(setSinglePointCapture(st(), 0));
  touchAt(22, 500, 600);
  EXPECT_TRUE(st().pointReady);
  EXPECT_EQ(st().points[0], (CapturedPoint{500, 4095 - 600}));
}

}  // namespace
}  // namespace tpx::driver
