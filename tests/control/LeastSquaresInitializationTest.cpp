// The control's least-squares initialization driven end to end on a small forward chain:
// input Axon -> FullSynapse -> TanhAxon -> FullSynapse -> BiasAxon, clocked by a StaticControl.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "control/Control.h"
#include "core/Random.h"

namespace vesk {
namespace {

constexpr int32_t kInputs = 3;
constexpr int32_t kHidden = 4;
constexpr int32_t kExemplars = 50;

// One network per test, owning its whole chain and the control by value. The engines hold raw
// pointers to each other and to the control, so the constructor wires them in a fixed order and
// the destructor has to undo that wiring explicitly.
struct Network {
  Axon input;
  FullSynapse firstSynapse;
  TanhAxon hidden;
  FullSynapse secondSynapse;
  BiasAxon output;
  StaticControl control;

  Network() {
    input.setRows(kInputs);
    hidden.setRows(kHidden);
    output.setRows(1);
    link(input, firstSynapse, hidden);
    link(hidden, secondSynapse, output);
    for (Engine* e : {static_cast<Engine*>(&input), static_cast<Engine*>(&firstSynapse),
                      static_cast<Engine*>(&hidden), static_cast<Engine*>(&secondSynapse),
                      static_cast<Engine*>(&output)}) {
      // attachToControl takes no argument, so the engine must already know its control when it is
      // called.
      e->setControl(&control);
      e->attachToControl();
    }
    control.addSource(&input, false);
    // Numbering comes after the links and the source are in place. The first test checks the
    // result at two points: level 2 for the first synapse and level 5 for the output.
    control.numberChains();
  }
  // Members are destroyed in reverse order of declaration, so the control goes before the engines.
  // Each engine therefore gives up its control pointer here, while the control still exists.
  ~Network() {
    for (Engine* e : {static_cast<Engine*>(&input), static_cast<Engine*>(&firstSynapse),
                      static_cast<Engine*>(&hidden), static_cast<Engine*>(&secondSynapse),
                      static_cast<Engine*>(&output)}) {
      e->setControl(nullptr);
    }
    control.clearLists();
    for (Engine* e : {static_cast<Engine*>(&firstSynapse), static_cast<Engine*>(&secondSynapse),
                      static_cast<Engine*>(&input), static_cast<Engine*>(&hidden),
                      static_cast<Engine*>(&output)}) {
      e->release();
    }
    control.release();
  }
  // Each connection is recorded at both of its ends, which takes four calls for one synapse
  // between two axons.
  static void link(Axon& from, FullSynapse& synapse, Axon& to) {
    from.connectOutput(&synapse);
    synapse.connectInput(&from);
    synapse.connectOutput(&to);
    to.connectInput(&synapse);
  }

  // Every weight of the chain: first synapse, hidden biases, second synapse, output bias.
  std::vector<double> allWeights() const {
    // The result is a copy, so a snapshot taken before a run stays as it was and can be compared
    // exactly afterwards.
    std::vector<double> w;
    for (const Soma* s :
         {static_cast<const Soma*>(&firstSynapse), static_cast<const Soma*>(&hidden),
          static_cast<const Soma*>(&secondSynapse), static_cast<const Soma*>(&output)}) {
      w.insert(w.end(), s->weights, s->weights + s->weightCount);
    }
    return w;
  }

  // Runs every exemplar through the components' own forward sweep; returns the relative squared
  // error of the outputs against the desired values.
  double sweepError(const std::vector<double>& x, const std::vector<double>& d) {
    // The sum of squared errors is divided by the sum of squared desired values: 0 is an exact
    // fit, and 1 is what a constant output of zero would score. With desired values 1 and 2 and
    // outputs 1 and 1, the result is 1 / 5 = 0.2. The desired values must not all be zero.
    double error = 0.0;
    double energy = 0.0;
    for (int32_t n = 0; n < kExemplars; ++n) {
      // Exemplars are rows of x, so input 1 of exemplar 2 is read from x[2 * 3 + 1] = x[7].
      for (int32_t i = 0; i < kInputs; ++i) *input.itemAt(i) = x[n * kInputs + i];
      control.fireSources();
      output.stepBack();  // the frame just computed
      const double y = *output.itemAt(0);
      // Undoes the step back, so that the next exemplar fires from the same frame position as if
      // nothing had been read.
      output.advance();
      error += (d[n] - y) * (d[n] - y);
      energy += d[n] * d[n];
    }
    return error / energy;
  }
};

class LeastSquaresInitializationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed repeats the same teacher and data for each test. The draws share one sequence,
    // so adding or reordering one changes the values that follow it.
    seedRandom(3);
    // A teacher of the same shape makes the desired values.
    auto draw = [](double range) { return drawRandom() * (2.0 * range / 32767.0) - range; };
    // draw maps 0 to -range and 32767 to +range, so a weight drawn with range 2.0 runs from -2 to
    // 2.
    std::vector<double> w1(kHidden * kInputs), b1(kHidden), w2(kHidden);
    for (double& w : w1) w = draw(2.0);
    for (double& w : b1) w = draw(2.0);
    for (double& w : w2) w = draw(4.0);
    const double b2 = 0.0;
    x.resize(kExemplars * kInputs);
    for (double& v : x) v = draw(1.0);
    d.resize(kExemplars);
    for (int32_t n = 0; n < kExemplars; ++n) {
      double y = b2;
      // The teacher applies tanh to the hidden sums only and leaves its output linear. The chain
      // can then represent these targets, and a poor fit cannot be blamed on its shape.
      for (int32_t h = 0; h < kHidden; ++h) {
        double z = b1[h];
        for (int32_t i = 0; i < kInputs; ++i) z += w1[h * kInputs + i] * x[n * kInputs + i];
        y += w2[h] * std::tanh(z);
      }
      d[n] = y;
    }
  }

  // The views point into the fixture's vectors, and the control keeps that same pointer, so x and
  // d must not be resized while it holds them.
  matrix::ConstMatrixView inputs() const { return {x.data(), kExemplars, kInputs}; }
  matrix::ConstMatrixView desired() const { return {d.data(), kExemplars, 1}; }

  std::vector<double> x;  // kExemplars × kInputs
  std::vector<double> d;  // kExemplars × 1
};

TEST_F(LeastSquaresInitializationTest, EnabledControlFitsTheWeightsOnceAndClearsItsFlag) {
  Network net;
  ASSERT_EQ(net.firstSynapse.level, 2);
  ASSERT_EQ(net.output.level, 5);
  const std::vector<double> before = net.allWeights();
  const double errorBefore = net.sweepError(x, d);
  net.control.lsInitEnabled = true;
  net.control.setLeastSquaresData(inputs(), desired());
  ASSERT_TRUE(net.control.lsInitPending);

  net.control.runLeastSquaresInitialization();

  EXPECT_FALSE(net.control.lsInitPending);
  EXPECT_EQ(net.control.lsInputs.data, nullptr);
  EXPECT_EQ(net.control.lsDesired.data, nullptr);
  const std::vector<double> after = net.allWeights();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  // The components' own forward sweep now follows the teacher far more closely.
  const double errorAfter = net.sweepError(x, d);
  // Guards the next check: the untrained chain must start clearly wrong, or halving its error
  // would prove little. From 0.4, for instance, the fit has to get below 0.2.
  EXPECT_GT(errorBefore, 0.3);
  EXPECT_LT(errorAfter, 0.5 * errorBefore);

  // Once done it does not run again, even with new data.
  net.control.setLeastSquaresData(inputs(), desired());
  // The data are handed over again because the first run dropped them. Without them, unchanged
  // weights could merely mean that there was nothing to fit.
  net.control.runLeastSquaresInitialization();
  EXPECT_EQ(net.allWeights(), after);
}

TEST_F(LeastSquaresInitializationTest, ANetworkThatAlreadyFitsItsDataKeepsItsWeights) {
  // Desired values made by the chain itself: an exact fit keeps every weight.
  Network net;
  std::vector<double> own(kExemplars);
  for (int32_t n = 0; n < kExemplars; ++n) {
    for (int32_t i = 0; i < kInputs; ++i) *net.input.itemAt(i) = x[n * kInputs + i];
    net.control.fireSources();
    net.output.frameBack();
    own[n] = *net.output.itemAt(0);
    net.output.frameForward();
  }
  const std::vector<double> before = net.allWeights();
  net.control.lsInitEnabled = true;
  net.control.setLeastSquaresData(inputs(), matrix::ConstMatrixView(own.data(), kExemplars, 1));
  net.control.runLeastSquaresInitialization();
  // The comparison is exact, so even a refit that moved a weight by rounding alone would fail
  // here.
  EXPECT_EQ(net.allWeights(), before);
  EXPECT_EQ(net.sweepError(x, own), 0.0);
}

TEST_F(LeastSquaresInitializationTest, DisabledControlOnlyClearsItsFlag) {
  Network net;
  const std::vector<double> before = net.allWeights();
  // lsInitEnabled is left untouched, so this test also relies on it being off by default.
  net.control.setLeastSquaresData(inputs(), desired());
  net.control.runLeastSquaresInitialization();
  EXPECT_FALSE(net.control.lsInitPending);
  EXPECT_EQ(net.allWeights(), before);
  EXPECT_EQ(net.control.lsInputs.data, x.data());  // not in the running branch: kept
}

TEST_F(LeastSquaresInitializationTest, LaterEpochOrMissingDataRunsNothing) {
  Network net;
  const std::vector<double> before = net.allWeights();
  net.control.lsInitEnabled = true;
  // The switch is on and the data are valid, which leaves the epoch as the only reason not to run.
  net.control.setEpoch(1);
  net.control.setLeastSquaresData(inputs(), desired());
  net.control.runLeastSquaresInitialization();
  EXPECT_FALSE(net.control.lsInitPending);
  EXPECT_EQ(net.allWeights(), before);

  // A second network still at its starting epoch separates the missing desired values from the
  // epoch condition above.
  Network other;
  const std::vector<double> otherBefore = other.allWeights();
  other.control.lsInitEnabled = true;
  other.control.setLeastSquaresData(inputs(), matrix::ConstMatrixView());
  other.control.runLeastSquaresInitialization();
  EXPECT_FALSE(other.control.lsInitPending);
  EXPECT_EQ(other.allWeights(), otherBefore);
}

TEST_F(LeastSquaresInitializationTest, DataOfAnotherWidthIsRefusedAndDropped) {
  Network net;
  const std::vector<double> before = net.allWeights();
  net.control.lsInitEnabled = true;
  // Two columns for an input axon of three: reading it as three would run past the block.
  net.control.setLeastSquaresData(matrix::ConstMatrixView(x.data(), kExemplars, 2), desired());
  net.control.runLeastSquaresInitialization();
  EXPECT_FALSE(net.control.lsInitPending);
  // Unlike the disabled case, a refusal also drops the views, although no weight was changed.
  EXPECT_EQ(net.control.lsInputs.data, nullptr);
  EXPECT_EQ(net.allWeights(), before);
}

}  // namespace
}  // namespace vesk
