/*
 * Drives axons directly, without a control, and checks how they pass notices on, size their
 * activity buffers, transform a frame and read or write their section text. Rows times columns
 * gives peCount, and the buffer holds historyLength + 1 frames of that many values, with
 * currentFrame as a cursor into it. A notice enters through fire or skip; once the fan-in is
 * complete the axon informs its targets, and a fire also moves the cursor. A refused section shows
 * up in reader.failed(), and the axon must then still have its earlier geometry, buffer and
 * biases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "core/Random.h"

namespace vesk {
namespace {

// A downstream component that counts the notices it receives.
class Probe : public Soma {
 public:
  // Neither override calls the base class, so a notice ends here and only the counters change.
  void fire() override { ++fires; }
  void skip() override { ++skips; }
  int fires = 0;
  int skips = 0;
};

class AxonTest : public ::testing::Test {
 protected:
  // A fixed seed gives each test the same random draws, whichever tests ran before it.
  void SetUp() override { seedRandom(11); }
};

TEST_F(AxonTest, FanInTwoPassesOneNoticeOnceBothArrived) {
  // An axon with two inputs acts on the second notice: a fire if either notice was a fire (its
  // frame then advances), a skip only if both were skips.
  const struct {
    const char* notices;  // 'f' fire, 's' skip, in order of arrival
    int fires;
    int skips;
  } cases[] = {{"ff", 1, 0}, {"fs", 1, 0}, {"sf", 1, 0}, {"ss", 0, 1}};
  for (const auto& c : cases) {
    Axon axon;
    axon.setRows(1);
    Probe probe;
    axon.connectOutput(&probe);
    // The null inputs serve only to raise fanIn to 2; the notices are then delivered by hand
    // below.
    axon.connectInput(nullptr);
    axon.connectInput(nullptr);
    ASSERT_EQ(axon.fanIn, 2);
    // Kept to detect an advance. The buffer has two frames, so a single advance cannot wrap round
    // to this address again.
    double* first = axon.currentFrame;
    c.notices[0] == 'f' ? axon.fire() : axon.skip();
    EXPECT_EQ(probe.fires + probe.skips, 0) << c.notices << ": acted on the first notice";
    EXPECT_EQ(axon.currentFrame, first) << c.notices;
    c.notices[1] == 'f' ? axon.fire() : axon.skip();
    EXPECT_EQ(probe.fires, c.fires) << c.notices;
    EXPECT_EQ(probe.skips, c.skips) << c.notices;
    EXPECT_EQ(axon.currentFrame != first, c.fires == 1) << c.notices;
    EXPECT_EQ(axon.firePending, 0) << c.notices;
    EXPECT_EQ(axon.skipCount, 0) << c.notices;
    // Acting on a fire starts the count of arrivals again.
    if (c.fires == 1) {
      EXPECT_EQ(axon.arrivalCount, 0) << c.notices;
    }
  }
}

// With targets a, b, c the order string must read "cba". The walk ends at index 0, which is why
// currentTarget is left pointing at a.
TEST_F(AxonTest, TargetsAreServedFromLastToFirst) {
  // Each target records the order in which it was fired.
  struct Recorder : Soma {
    void fire() override { order->push_back(id); }
    std::string* order = nullptr;
    char id = 0;
  };
  std::string order;
  Recorder a, b, c;
  a.order = b.order = c.order = &order;
  a.id = 'a';
  b.id = 'b';
  c.id = 'c';
  Axon axon;
  axon.setRows(1);
  axon.connectOutput(&a);
  axon.connectOutput(&b);
  axon.connectOutput(&c);
  axon.fire();
  EXPECT_EQ(order, "cba");
  EXPECT_EQ(axon.currentTarget, &a);
}

TEST_F(AxonTest, InactiveAxonPassesSkipsAndKeepsItsFrameZeroed) {
  Axon axon;
  axon.setRows(2);
  Probe probe;
  axon.connectOutput(&probe);
  // The body gives 2 rows and 1 column, then 0 for the active flag, then a weight block of 0
  // values. Version 243 is recent enough for the flag to be read.
  WeightReader reader("2 1\n0\n0 \n");
  axon.readSection(reader, 243);
  ASSERT_EQ(axon.active, 0);
  double* frame = axon.currentFrame;
  // A nonzero value makes the zeroing visible: the inactive axon must clear this frame, turn the
  // fire into a skip and leave the cursor where it is.
  frame[0] = 3.0;
  axon.fire();
  EXPECT_EQ(probe.skips, 1);
  EXPECT_EQ(probe.fires, 0);
  EXPECT_EQ(axon.currentFrame, frame);
  EXPECT_EQ(frame[0], 0.0);
  // Reset also sets the active flag back to 1, so the same call to fire now reaches the probe as a
  // fire.
  axon.reset();
  EXPECT_EQ(axon.active, 1);
  axon.fire();
  EXPECT_EQ(probe.fires, 1);
}

TEST_F(AxonTest, VersionBelow224LeavesActiveAsItWas) {
  Axon axon;
  axon.setRows(1);
  // Set to 0 beforehand so that a reader that falls back to 1 would be noticed.
  axon.active = 0;
  // This older body has no line for the flag: after the geometry comes the weight count at once.
  // Reading a flag here would consume that 0 and leave the block without its count.
  WeightReader reader("3 1\n0 \n");
  axon.readSection(reader, 223);
  EXPECT_EQ(axon.rows, 3);
  EXPECT_EQ(axon.active, 0);
  EXPECT_FALSE(reader.failed());
}

TEST_F(AxonTest, SetRowsWithTheCurrentValueChangesNothing) {
  BiasAxon axon;
  axon.setRows(3);
  // Equal pointers show that nothing was reallocated; the equal bias shows that nothing was drawn
  // again in place.
  const double* buffer = axon.bufferStart;
  const double* biases = axon.weights;
  const double bias = axon.weights[1];
  axon.setRows(3);
  EXPECT_EQ(axon.bufferStart, buffer);
  EXPECT_EQ(axon.weights, biases);
  EXPECT_EQ(axon.weights[1], bias);
  axon.setRows(0);  // stored as 1
  EXPECT_EQ(axon.rows, 1);
  EXPECT_EQ(axon.peCount, 1);
}

TEST_F(AxonTest, ReallocationKeepsTheLastFrameOnly) {
  Axon axon;
  axon.setHistoryLength(2);
  axon.setRows(2);  // three frames of two values
  // Fills the frames with 1 to 6, so that a value tells which frame it came from: (1, 2), (3, 4),
  // (5, 6).
  for (double* p = axon.bufferStart; p < axon.bufferEnd; ++p) *p = 1.0 + (p - axon.bufferStart);
  axon.setHistoryLength(3);  // same frame length: the old last frame (5, 6) moves to the new last
  ASSERT_EQ(axon.bufferEnd - axon.bufferStart, 8);
  const double expected[8] = {0, 0, 0, 0, 0, 0, 5, 6};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(axon.bufferStart[i], expected[i]) << i;
  EXPECT_EQ(axon.currentFrame, axon.bufferStart);

  for (double* p = axon.bufferStart; p < axon.bufferEnd; ++p) *p = 7.0;
  // The frame length goes from 2 to 3, so old values would no longer line up with their PEs; the
  // sevens must all be gone.
  axon.setRows(3);  // a new frame length keeps nothing
  for (double* p = axon.bufferStart; p < axon.bufferEnd; ++p) EXPECT_EQ(*p, 0.0);
}

TEST_F(AxonTest, Activations) {
  BiasAxon bias;
  bias.setRows(1);
  // The biases are set by hand so that the expected results do not depend on what setRows put
  // there.
  bias.weights[0] = 0.25;
  bias.currentFrame[0] = 1.5;
  bias.activate();
  EXPECT_EQ(bias.currentFrame[0], 1.75);

  LinearAxon linear;
  linear.setRows(1);
  linear.setSlope(2.0);
  linear.weights[0] = -1.0;
  linear.currentFrame[0] = 1.5;
  linear.activate();
  EXPECT_EQ(linear.currentFrame[0], 2.0);  // 1.5 * 2 - 1

  TanhAxon tanhAxon;
  tanhAxon.setRows(1);
  tanhAxon.weights[0] = 0.0;
  tanhAxon.currentFrame[0] = 0.5;
  tanhAxon.activate();
  // The true value tanh(0.5) = 0.46211715726000975850..., correctly rounded (the library's own
  // tangent, the same on every platform).
  EXPECT_EQ(tanhAxon.currentFrame[0], 0x1.d9353d7568af3p-2);

  Axon plain;
  plain.setRows(1);
  plain.currentFrame[0] = -4.0;
  plain.activate();
  EXPECT_EQ(plain.currentFrame[0], -4.0);
}

// className gives the concrete class, but isKindOf knows only the names shared by the four axons:
// a BiasAxon answers no to "BiasAxon". The comparison is exact, so "axon" and the empty string
// fail too. A caller that needs the concrete class has to use className or activationKind.
TEST_F(AxonTest, ClassIdentity) {
  struct Case {
    const Axon* axon;
    const char* name;
    int32_t kind;
    double slope;
  };
  Axon axon;
  BiasAxon bias;
  LinearAxon linear;
  TanhAxon tanhAxon;
  linear.setSlope(3.0);
  const Case cases[] = {{&axon, "Axon", 4, 1.0},
                        {&bias, "BiasAxon", 3, 1.0},
                        {&linear, "LinearAxon", 2, 3.0},
                        {&tanhAxon, "TanhAxon", 0, 1.0}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.axon->className(), c.name);
    EXPECT_EQ(c.axon->activationKind(), c.kind);
    EXPECT_EQ(c.axon->slope(), c.slope);
    EXPECT_EQ(c.axon->isAxon(), 1);
    EXPECT_EQ(c.axon->isSynapse(), 0);
    EXPECT_EQ(c.axon->tapCount(), 0);
    for (const char* yes : {"Axon", "Engine", "CoreObject"}) EXPECT_TRUE(c.axon->isKindOf(yes));
    for (const char* no : {"Soma", "BiasAxon", "TanhAxon", "Synapse", "", "axon"}) {
      EXPECT_FALSE(c.axon->isKindOf(no)) << c.name << " / " << no;
    }
  }
}

// Fixes the text layout: rows and columns, the active flag, then the count and the biases, closed
// by a blank line. Sixteen digits after the point make 17 significant ones, enough to bring any
// finite double back exactly.
TEST_F(AxonTest, SectionBodyOfATanhLayer) {
  TanhAxon axon;
  axon.setRows(2);
  axon.weights[0] = 0.5;
  axon.weights[1] = -0.25;
  WeightWriter file;
  axon.writeSection(file, 1);
  EXPECT_EQ(file.text(), "2 1\n1\n2 5.0000000000000000e-01 -2.5000000000000000e-01 \n\n");
  TanhAxon copy;
  WeightReader reader(file.text());
  copy.readSection(reader, 243);
  EXPECT_EQ(copy.rows, 2);
  EXPECT_EQ(copy.peCount, 2);
  EXPECT_EQ(copy.weights[0], 0.5);
  EXPECT_EQ(copy.weights[1], -0.25);
}

TEST_F(AxonTest, ACountThatDisagreesIsRefusedBeforeAnyValueIsTaken) {
  BiasAxon axon;
  axon.setRows(2);
  axon.weights[0] = 7.0;
  axon.weights[1] = 8.0;
  // The geometry and the flag are acceptable, but the block announces 5 values for 2 biases. The
  // count must be checked before storing, or 7 and 8 would be overwritten by 1 and 2.
  WeightReader reader("2 1\n1\n5 1 2 3 4 5\n");
  axon.readSection(reader, 243);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(axon.weightCount, 2);
  EXPECT_EQ(axon.weights[0], 7.0);
  EXPECT_EQ(axon.weights[1], 8.0);
}

// Both dimensions must lie in 1 to 1000000. Rows are checked first and the first failure ends the
// reading, so the body "0 0" yields one message, about the rows.
TEST_F(AxonTest, OutOfRangeGeometryIsRefusedAndTheAxonStaysUsable) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"2000000 1\n1\n",
       "Number of rows in axon out of range. Read 2000000, valid range is 1-1000000."},
      {"0 1\n1\n", "Number of rows in axon out of range. Read 0, valid range is 1-1000000."},
      {"0 0\n1\n", "Number of rows in axon out of range. Read 0, valid range is 1-1000000."},
      {"3 -4\n1\n", "Number of columns in axon out of range. Read -4, valid range is 1-1000000."},
      {"1 1000001\n1\n",
       "Number of columns in axon out of range. Read 1000001, valid range is 1-1000000."},
  };
  for (const Case& c : cases) {
    BiasAxon axon;
    axon.setRows(3);
    axon.weights[2] = 0.75;
    WeightReader reader(c.body);
    // The capture surrounds readSection alone, and comparing the whole text also catches a second
    // message or a missing line end.
    testing::internal::CaptureStderr();
    axon.readSection(reader, 243);
    // Every message is a line of its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
    EXPECT_TRUE(reader.failed()) << c.body;
    EXPECT_EQ(axon.rows, 3);
    EXPECT_EQ(axon.columns, 1);
    EXPECT_EQ(axon.peCount, 3);
    EXPECT_EQ(axon.weightCount, 3);
    EXPECT_EQ(axon.weights[2], 0.75);
    // Two frames of 3 values, as before the refused section.
    EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 6);
  }
}

// Each dimension is in range by itself, but 1000000 × 1000000 = 10^12 exceeds a 32-bit count, so
// the product needs its own check, made before any member changes.
TEST_F(AxonTest, GeometryWhoseProductDoesNotFitIsRefused) {
  Axon axon;
  axon.setRows(4);
  WeightReader reader("1000000 1000000\n1\n0 \n");
  testing::internal::CaptureStderr();
  axon.readSection(reader, 243);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(axon.rows, 4);
  EXPECT_EQ(axon.columns, 1);
  EXPECT_EQ(axon.peCount, 4);
  EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 8);
  // Direct calls with a product beyond 32 bits change nothing either.
  axon.setRows(1);
  // Brings the axon to 1 × 1000000, the state from which raising the rows alone would overflow.
  axon.setColumns(1000000);
  ASSERT_EQ(axon.peCount, 1000000);
  axon.setRows(1000000);  // 10^12 PEs: refused
  EXPECT_EQ(axon.rows, 1);
  EXPECT_EQ(axon.peCount, 1000000);
  EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 2000000);
}

TEST_F(AxonTest, GeometryIsAppliedInTheOrderThatFits) {
  // 1000000 columns now; the file asks for 1000000 rows of 1 column. Rows first would pass
  // through 10^12 PEs, so the columns go first.
  Axon axon;
  axon.setColumns(1000000);
  WeightReader reader("1000000 1\n1\n0 \n");
  axon.readSection(reader, 243);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(axon.rows, 1000000);
  EXPECT_EQ(axon.columns, 1);
  EXPECT_EQ(axon.peCount, 1000000);
}

TEST_F(AxonTest, A129thConnectionIsRefused) {
  Axon axon;
  axon.setRows(1);
  // One probe more than the lists can hold. The extra one must be left out of both lists, so it
  // receives no notice, while those already connected go on working.
  Probe probes[Axon::kMaxTargets + 1];
  for (Probe& p : probes) axon.connectOutput(&p);
  EXPECT_EQ(axon.fireTargetCount, Axon::kMaxTargets);
  EXPECT_EQ(axon.allTargetCount, Axon::kMaxTargets);
  EXPECT_EQ(axon.allTargets[Axon::kMaxTargets - 1], &probes[Axon::kMaxTargets - 1]);
  axon.fire();
  EXPECT_EQ(probes[0].fires, 1);
  EXPECT_EQ(probes[Axon::kMaxTargets].fires, 0);
}

TEST_F(AxonTest, DisconnectOutputRemovesTheFirstOccurrence) {
  Axon axon;
  axon.setRows(1);
  Probe a, b;
  axon.connectOutput(&a);
  axon.connectOutput(&b);
  axon.connectOutput(&a);
  // With 0 as second argument only the list of fire targets shrinks, from (a, b, a) to (b, a); the
  // list of all targets keeps its 3 entries.
  axon.disconnectOutput(&a, 0);
  ASSERT_EQ(axon.fireTargetCount, 2);
  EXPECT_EQ(axon.fireTargets[0], &b);
  EXPECT_EQ(axon.fireTargets[1], &a);
  EXPECT_EQ(axon.allTargetCount, 3);
  // With 1 the entry leaves both lists. The list of all targets goes from (a, b, a) to (b, a) and
  // then to (a), while the fire list becomes empty and currentTarget null.
  axon.disconnectOutput(&a, 1);
  axon.disconnectOutput(&b, 1);
  EXPECT_EQ(axon.fireTargetCount, 0);
  EXPECT_EQ(axon.allTargetCount, 1);
  EXPECT_EQ(axon.allTargets[0], &a);
  EXPECT_EQ(axon.currentTarget, nullptr);
}

TEST_F(AxonTest, DelayedSynapseGoesToTheListOfAllTargetsOnly) {
  Axon axon;
  axon.setRows(1);
  Synapse delayed;
  // Set before connecting, because connectOutput looks at the target's history length to choose
  // the lists. A delayed synapse in the fire list would be driven by this axon's notices.
  delayed.historyLength = 1;
  axon.connectOutput(&delayed);
  EXPECT_EQ(axon.fireTargetCount, 0);
  EXPECT_EQ(axon.allTargetCount, 1);
}

TEST_F(AxonTest, ResetZeroesTheBufferAndKeepsTheBiases) {
  BiasAxon axon;
  axon.setRows(2);
  const double bias = axon.weights[0];
  // Both frames are filled, not just the current one, so a reset that clears a single frame fails.
  for (double* p = axon.bufferStart; p < axon.bufferEnd; ++p) *p = 2.0;
  axon.reset();
  for (double* p = axon.bufferStart; p < axon.bufferEnd; ++p) EXPECT_EQ(*p, 0.0);
  EXPECT_EQ(axon.weights[0], bias);
}

}  // namespace
}  // namespace vesk
