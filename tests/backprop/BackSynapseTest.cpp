#include <gtest/gtest.h>

#include <vector>

#include "backprop/BackAxon.h"
#include "backprop/BackSynapse.h"
#include "components/Axon.h"
#include "core/Random.h"

namespace vesk {
namespace {

std::vector<double> values(const double* p, int n) { return std::vector<double>(p, p + n); }

// A forward synapse S of 2 outputs and 3 inputs (A -> S -> B) with W = [[1, 2, 3], [4, 5, 6]],
// and its dual wired the way the network wires it: B's back axon -> back S -> A's back axon.
class BackSynapseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seedRandom(5);
    a.setRows(3);
    b.setRows(2);
    s.connectInput(&a);
    s.connectOutput(&b);
    a.connectOutput(&s);
    b.connectInput(&s);
    for (int k = 0; k < 6; ++k) s.weights[k] = k + 1.0;

    backA.attachTwin(&a);
    backB.attachTwin(&b);
    back.attachTwin(&s);
    back.connectInput(&backB);
    back.connectOutput(&backA);
    backB.connectOutput(&back);
    backA.connectInput(&back);
  }

  // One backward step from backB with errors e, the twin's current inputs being x.
  void step(const double (&e)[2], const double (&x)[3]) {
    for (int k = 0; k < 3; ++k) s.currentFrame[k] = x[k];
    for (int k = 0; k < 2; ++k) backB.currentFrame[k] = e[k];
    backB.fire();
  }

  // The frame backA computed last (it advanced after firing).
  std::vector<double> lastOutput() {
    backA.frameBack();
    std::vector<double> out = values(backA.currentFrame, 3);
    backA.frameForward();
    return out;
  }

  Axon a, b;
  FullSynapse s;
  BackAxon backA, backB;
  BackFullSynapse back;
};

TEST(BackFullSynapse, BackwardProductSumsTheRowsInOrderWhateverTheWidth) {
  // Values of very different magnitudes, so that any other order of the additions into an input's
  // error rounds differently; twin widths on both sides of the groups the rows are taken in.
  const int inputs = 13;
  for (int outputs = 1; outputs <= 11; ++outputs) {
    seedRandom(5);
    Axon a, b;
    FullSynapse s;
    BackAxon backA, backB;
    BackFullSynapse back;
    a.setRows(inputs);
    b.setRows(outputs);
    s.connectInput(&a);
    s.connectOutput(&b);
    backA.attachTwin(&a);
    backB.attachTwin(&b);
    back.attachTwin(&s);
    back.connectInput(&backB);
    back.connectOutput(&backA);
    ASSERT_EQ(back.weightCount, inputs * outputs);
    for (int k = 0; k < s.weightCount; ++k) {
      s.weights[k] = (k % 3 == 0 ? 1e15 : 0.3) * (k % 2 ? -1.0 : 1.0) + 0.01 * k;
      back.weights[k] = 0.5 * k;
    }
    for (int i = 0; i < inputs; ++i) {
      s.currentFrame[i] = 1.0 + 0.37 * i;  // the twin's inputs x
      backA.currentFrame[i] = 0.125 * i;   // what the input side's errors already hold
    }
    for (int j = 0; j < outputs; ++j) backB.currentFrame[j] = (j % 2 ? -1.5 : 2.25) + j;
    // out[i] = W[j * inputs + i] * e[j] + out[i] for j increasing; g[j * inputs + i] += e[j] x[i]
    std::vector<double> out(static_cast<size_t>(inputs)), g(static_cast<size_t>(s.weightCount));
    for (int i = 0; i < inputs; ++i) {
      double sum = backA.currentFrame[i];
      for (int j = 0; j < outputs; ++j) {
        sum = s.weights[j * inputs + i] * backB.currentFrame[j] + sum;
        g[static_cast<size_t>(j * inputs + i)] =
            backB.currentFrame[j] * s.currentFrame[i] + back.weights[j * inputs + i];
      }
      out[static_cast<size_t>(i)] = sum;
    }
    back.forward();
    EXPECT_EQ(values(backA.currentFrame, inputs), out) << outputs << " outputs";
    EXPECT_EQ(values(back.weights, s.weightCount), g) << outputs << " outputs";
  }
}

TEST_F(BackSynapseTest, GradientHasTheTwinsCountAndIsClearedWhenSized) {
  EXPECT_EQ(back.weightCount, 6);
  EXPECT_EQ(back.peCount, 3);
  EXPECT_EQ(back.activityLength, 2);
  for (int k = 0; k < 6; ++k) back.weights[k] = 1.0;
  back.randomizeWeights();
  EXPECT_EQ(values(back.weights, 6), std::vector<double>(6, 0.0));
}

TEST_F(BackSynapseTest, BackwardProductIsTransposedWeightsAndOuterProduct) {
  back.randomizeWeights();
  // e = (1, 1), x = (1, 0, 2): out = W^T e = (1 + 4, 2 + 5, 3 + 6) = (5, 7, 9);
  // g[j * 3 + i] = e[j] * x[i] = [[1, 0, 2], [1, 0, 2]].
  step({1.0, 1.0}, {1.0, 0.0, 2.0});
  EXPECT_EQ(lastOutput(), (std::vector<double>{5.0, 7.0, 9.0}));
  EXPECT_EQ(values(back.weights, 6), (std::vector<double>{1, 0, 2, 1, 0, 2}));
  // The same step again doubles g and puts (5, 7, 9) into the back axon's new frame.
  step({1.0, 1.0}, {1.0, 0.0, 2.0});
  EXPECT_EQ(lastOutput(), (std::vector<double>{5.0, 7.0, 9.0}));
  EXPECT_EQ(values(back.weights, 6), (std::vector<double>{2, 0, 4, 2, 0, 4}));
}

TEST_F(BackSynapseTest, ProductAddsOntoWhatTheOutputFrameHolds) {
  back.randomizeWeights();
  for (int k = 0; k < 2; ++k) backB.currentFrame[k] = k == 0 ? 2.0 : -1.0;
  for (int k = 0; k < 3; ++k) s.currentFrame[k] = 0.0;
  for (int k = 0; k < 3; ++k) backA.currentFrame[k] = 10.0;
  back.forward();
  // W^T (2, -1) = (2 - 4, 4 - 5, 6 - 6) = (-2, -1, 0), added onto 10.
  EXPECT_EQ(values(backA.currentFrame, 3), (std::vector<double>{8.0, 9.0, 10.0}));
}

TEST_F(BackSynapseTest, BackwardStepsMoveTheTwinAndEndBackwardRestoresIt) {
  // Forward samples leave x = (1, 1, 1) then (2, 2, 2) one frame behind the cursor of A.
  for (int sample = 1; sample <= 2; ++sample) {
    for (int k = 0; k < 3; ++k) a.currentFrame[k] = sample;
    a.fire();  // fires S, which fires B
  }
  double* const leftByForward = s.currentFrame;
  EXPECT_EQ(s.currentFrame, a.currentFrame);
  back.beginBackward();
  EXPECT_EQ(s.currentFrame[0], 2.0);  // the most recent sample's inputs
  backB.currentFrame[0] = 1.0;
  backB.currentFrame[1] = 0.0;
  backB.fire();
  back.endBackward();
  EXPECT_EQ(s.currentFrame, leftByForward);
}

TEST_F(BackSynapseTest, MismatchedGeometryRefusesTheStep) {
  back.randomizeWeights();
  // The twin's input grows to 4 values behind the back synapse's back.
  a.setRows(4);
  s.relinkInput();
  for (int k = 0; k < 2; ++k) backB.currentFrame[k] = 1.0;
  back.forward();  // gradient sized for 3 inputs: nothing is touched
  EXPECT_EQ(values(back.weights, 6), std::vector<double>(6, 0.0));
}

TEST_F(BackSynapseTest, GradientSectionRoundTripsRowByRow) {
  const double g[6] = {1.0 / 3.0, -2.0, 0.0, 4.5e-17, 1e300, -7.25};
  for (int k = 0; k < 6; ++k) back.weights[k] = g[k];
  WeightWriter file;
  back.writeSection(file, 1);
  EXPECT_EQ(file.text().substr(0, 2), "6 ");
  EXPECT_EQ(file.text().substr(file.text().size() - 3), " \n\n");
  back.randomizeWeights();
  WeightReader reader(file.text());
  back.readSection(reader, 243);
  EXPECT_EQ(values(back.weights, 6), std::vector<double>(g, g + 6));
}

TEST(BackSynapse, ClassNames) {
  BackSynapse plain;
  BackFullSynapse full;
  EXPECT_STREQ(plain.className(), "BackSynapse");
  EXPECT_STREQ(full.className(), "BackFullSynapse");
  EXPECT_TRUE(full.isKindOf("Synapse"));
  EXPECT_EQ(full.isSynapse(), 1);
}

}  // namespace
}  // namespace vesk
