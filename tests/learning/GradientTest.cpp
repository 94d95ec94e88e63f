#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "control/Control.h"
#include "core/FpuControl.h"
#include "core/Random.h"
#include "core/Soma.h"
#include "learning/Gradient.h"

namespace vesk {
namespace {

// A forward component with n weights and its dual with n accumulators, linked by a rule the way
// the network links them: attachDual, attachForward, setPerWeightStepSizes(0).
class RuleTest : public ::testing::Test {
 protected:
  void SetUp() override { seedRandom(7); }

  void size(int32_t n) {
    forward.resizeWeights(n, true);
    forward.setPECount(n);
    forward.setActivityLength(n);
    dual.resizeWeights(n, true);
    dual.setPECount(n);
    dual.setActivityLength(n);
    for (int32_t k = 0; k < n; ++k) dual.weights[k] = 0.0;
  }

  void link(Gradient& rule) {
    rule.attachDual(&dual);
    rule.attachForward(&forward);
    rule.setPerWeightStepSizes(0);
  }

  Soma forward;
  Soma dual;
};

TEST_F(RuleTest, MomentumStepFollowsTheWorkedExample) {
  // eta 0.5, D 2, mu 0.5, v 0.2, g 1.0, w 1.0: c = 0.25, v = 0.5 * 0.2 + 0.25 * 1 = 0.35,
  // w = 1.0 + 0.35 = 1.35, g = 0.
  size(1);
  Momentum rule;
  link(rule);
  rule.setMomentum(0.5);
  rule.setStepSize(0.5);
  rule.setUpdateDivisor(2);
  rule.getVelocity()[0] = 0.2;
  forward.weights[0] = 1.0;
  dual.weights[0] = 1.0;
  rule.applyUpdate(&forward);
  EXPECT_EQ(rule.getVelocity()[0], 0.35);
  EXPECT_EQ(forward.weights[0], 1.35);
  EXPECT_EQ(dual.weights[0], 0.0);
}

TEST_F(RuleTest, TwoSuccessiveMomentumUpdatesCarryTheVelocity) {
  // mu 0.5, eta 1, D 1, w = (0, 0).
  // First:  g = (1, -2):     v = (1, -2),                          w = (1, -2).
  // Second: g = (0.5, 0.5):  v = 0.5 * (1, -2) + (0.5, 0.5) = (1, -0.5), w = (2, -2.5).
  size(2);
  Momentum rule;
  link(rule);
  rule.setMomentum(0.5);
  rule.setStepSize(1.0);
  rule.setUpdateDivisor(1);
  forward.weights[0] = 0.0;
  forward.weights[1] = 0.0;
  dual.weights[0] = 1.0;
  dual.weights[1] = -2.0;
  rule.applyUpdate(&forward);
  EXPECT_EQ(std::vector<double>(forward.weights, forward.weights + 2),
            (std::vector<double>{1.0, -2.0}));
  dual.weights[0] = 0.5;
  dual.weights[1] = 0.5;
  rule.applyUpdate(&forward);
  EXPECT_EQ(std::vector<double>(forward.weights, forward.weights + 2),
            (std::vector<double>{2.0, -2.5}));
  EXPECT_EQ(std::vector<double>(rule.getVelocity(), rule.getVelocity() + 2),
            (std::vector<double>{1.0, -0.5}));
  EXPECT_EQ(std::vector<double>(dual.weights, dual.weights + 2), (std::vector<double>{0.0, 0.0}));
}

TEST_F(RuleTest, MomentumSumIsFormedInExtendedPrecision) {
  // mu = double(1/3) = (2^54 - 1) / (3 * 2^54), v = 3: mu * v = 1 - 2^-54 exactly. With
  // c * g = -2^-60 the exact sum 1 - 2^-54 - 2^-60 lies below the midpoint of 1 - 2^-53 and 1, so
  // it rounds to 1 - 2^-53. Formed in double, mu * v would round to 1 first and the sum stay 1.
  size(1);
  Momentum rule;
  link(rule);
  rule.setMomentum(1.0 / 3.0);
  rule.setStepSize(1.0);
  rule.setUpdateDivisor(1);
  rule.getVelocity()[0] = 3.0;
  forward.weights[0] = 0.0;
  dual.weights[0] = -std::ldexp(1.0, -60);
  rule.update(&forward);
  EXPECT_EQ(rule.getVelocity()[0], 1.0 - std::ldexp(1.0, -53));
}

TEST_F(RuleTest, MomentumSumIsRoundedTwiceAsTheX87UnitRoundsIt) {
  // mu 1, v 1, eta 2^-53 + 2^-70, D 1, g 1: the exact sum 1 + 2^-53 + 2^-70 rounds to 1 + 2^-53
  // at 64 bits, a tie between the doubles 1 and 1 + 2^-52 that goes to the even 1. Rounded
  // once to double (or from a wider long double) it would give 1 + 2^-52.
  size(1);
  Momentum rule;
  link(rule);
  rule.setMomentum(1.0);
  rule.setStepSize(std::ldexp(1.0, -53) + std::ldexp(1.0, -70));
  rule.setUpdateDivisor(1);
  rule.getVelocity()[0] = 1.0;
  forward.weights[0] = 0.0;
  dual.weights[0] = 1.0;
  rule.update(&forward);
  EXPECT_EQ(rule.getVelocity()[0], 1.0);
}

TEST_F(RuleTest, MomentumSumStaysExtendedWhenTheHostRunsTheFpuAtDoublePrecision) {
#if VESK_TEST_HAS_X87
  // The case above with the x87 precision control at 53 bits, as 32-bit Windows hosts set it:
  // there mu * v would round to 1 (a tie, to even) and the sum stay 1.
  size(1);
  Momentum rule;
  link(rule);
  rule.setMomentum(1.0 / 3.0);
  rule.setStepSize(1.0);
  rule.setUpdateDivisor(1);
  rule.getVelocity()[0] = 3.0;
  forward.weights[0] = 0.0;
  dual.weights[0] = -std::ldexp(1.0, -60);
  {
    const fpu::HostSetting host(fpu::kX87DoublePrecision);
    rule.update(&forward);
    EXPECT_EQ(fpu::x87ControlWord(), host.hostWord());  // the host's setting is given back
  }
  EXPECT_EQ(rule.getVelocity()[0], 1.0 - std::ldexp(1.0, -53));
#else
  GTEST_SKIP() << "no x87 unit on this processor";
#endif
}

TEST_F(RuleTest, PlainStepAddsScaledGradientAndClearsIt) {
  // eta 0.5, D 4: c = 0.125; w = 0.125 * (8, -4, 2) + (1, 1, 1) = (2, 0.5, 1.25).
  size(3);
  Step rule;
  link(rule);
  rule.setStepSize(0.5);
  rule.setUpdateDivisor(4);
  const double g[3] = {8.0, -4.0, 2.0};
  for (int k = 0; k < 3; ++k) {
    forward.weights[k] = 1.0;
    dual.weights[k] = g[k];
  }
  rule.applyUpdate(&forward);
  EXPECT_EQ(std::vector<double>(forward.weights, forward.weights + 3),
            (std::vector<double>{2.0, 0.5, 1.25}));
  EXPECT_EQ(std::vector<double>(dual.weights, dual.weights + 3),
            (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST_F(RuleTest, PerWeightStepSizesScaleEachWeight) {
  size(2);
  Step rule;
  link(rule);
  rule.setPerWeightStepSizes(1);
  rule.setUpdateDivisor(2);
  EXPECT_EQ(rule.getStepSizeCount(), 2);
  *rule.stepSizeFor(0) = 1.0;
  *rule.stepSizeFor(1) = 4.0;
  EXPECT_EQ(rule.stepSizeFor(5), rule.stepSizeFor(0));  // beyond the entries: entry 0
  forward.weights[0] = forward.weights[1] = 0.0;
  dual.weights[0] = dual.weights[1] = 1.0;
  rule.update(&forward);
  // c = (1 / 2, 4 / 2)
  EXPECT_EQ(forward.weights[0], 0.5);
  EXPECT_EQ(forward.weights[1], 2.0);
}

TEST_F(RuleTest, ZeroRateRuleKeepsWeightsAndStillClearsAccumulators) {
  size(2);
  Momentum rule;
  link(rule);
  rule.setMomentum(0.0);
  rule.setStepSize(0.0);
  rule.setUpdateDivisor(200);
  forward.weights[0] = 0.25;
  forward.weights[1] = -0.75;
  dual.weights[0] = 3.0;
  dual.weights[1] = -5.0;
  rule.applyUpdate(&forward);
  EXPECT_EQ(forward.weights[0], 0.25);
  EXPECT_EQ(forward.weights[1], -0.75);
  EXPECT_EQ(dual.weights[0], 0.0);
  EXPECT_EQ(dual.weights[1], 0.0);
}

TEST_F(RuleTest, ApplyUpdateReplacesNonFiniteWeightsByZero) {
  size(2);
  Step rule;
  link(rule);
  rule.setStepSize(1.0);
  rule.setUpdateDivisor(1);
  // A finite plain step of 1.5e308 carries weight 0 past the largest double: 3e308 is infinite.
  forward.weights[0] = 1.5e308;
  forward.weights[1] = 1.0;
  dual.weights[0] = 1.5e308;
  dual.weights[1] = 0.5;
  rule.applyUpdate(&forward);
  EXPECT_EQ(forward.weights[0], 0.0);
  EXPECT_EQ(forward.weights[1], 1.5);
}

TEST_F(RuleTest, ANonFiniteStepKeepsTheWeightAndRestartsTheVelocity) {
  size(3);
  Momentum rule;
  link(rule);
  rule.setStepSize(1.0);
  rule.setMomentum(0.5);
  rule.setUpdateDivisor(1);
  forward.weights[0] = forward.weights[1] = forward.weights[2] = 1.0;
  rule.getVelocity()[0] = rule.getVelocity()[1] = rule.getVelocity()[2] = 0.25;
  dual.weights[0] = std::numeric_limits<double>::infinity();
  dual.weights[1] = std::numeric_limits<double>::quiet_NaN();
  dual.weights[2] = 0.5;
  rule.applyUpdate(&forward);
  // Weights 0 and 1 keep their value; weight 2 steps by 0.5 * 0.25 + 0.5 = 0.625.
  EXPECT_EQ(forward.weights[0], 1.0);
  EXPECT_EQ(forward.weights[1], 1.0);
  EXPECT_EQ(forward.weights[2], 1.625);
  EXPECT_EQ(rule.getVelocity()[0], 0.0);
  EXPECT_EQ(rule.getVelocity()[1], 0.0);
  EXPECT_EQ(rule.getVelocity()[2], 0.625);
  // The next finite accumulators step from a velocity of 0: 1 + 0.5 * 0 + 0.75 = 1.75.
  dual.weights[0] = dual.weights[1] = 0.75;
  dual.weights[2] = 0.0;
  rule.applyUpdate(&forward);
  EXPECT_EQ(forward.weights[0], 1.75);
  EXPECT_EQ(forward.weights[1], 1.75);
}

// Whether the velocity itself is not finite or a finite velocity carries the weight past the
// largest double, the step is not taken: the weight keeps its value and the velocity starts again,
// so the next accumulator of 0.75 steps by 0.5 × 0 + 1 × 0.75.
TEST_F(RuleTest, AStepThatWouldMakeTheWeightNonFiniteIsNotTaken) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double weight;
    double accumulator;  // velocity = 0.5 × 0.25 + 1 × accumulator
  };
  const Case cases[] = {
      {"infinite velocity", 1.0, inf},
      {"NaN velocity", 1.0, std::numeric_limits<double>::quiet_NaN()},
      {"finite velocity, sum above the largest double", 1.5e308, 1.5e308},
      {"finite velocity, sum below the lowest double", -1.5e308, -1.5e308},
  };
  for (const Case& c : cases) {
    size(1);
    Momentum rule;
    link(rule);
    rule.setStepSize(1.0);
    rule.setMomentum(0.5);
    rule.setUpdateDivisor(1);
    forward.weights[0] = c.weight;
    rule.getVelocity()[0] = 0.25;
    dual.weights[0] = c.accumulator;
    rule.applyUpdate(&forward);
    EXPECT_EQ(forward.weights[0], c.weight) << c.what;
    EXPECT_EQ(rule.getVelocity()[0], 0.0) << c.what;
    EXPECT_EQ(dual.weights[0], 0.0) << c.what;
    dual.weights[0] = 0.75;
    rule.applyUpdate(&forward);
    EXPECT_EQ(rule.getVelocity()[0], 0.75) << c.what;
    EXPECT_EQ(forward.weights[0], c.weight + 0.75) << c.what;
  }
}

TEST_F(RuleTest, VelocitySurvivesUnchangedSyncsAndIsForgottenOnResize) {
  size(3);
  Momentum rule;
  link(rule);
  rule.getVelocity()[1] = 0.5;
  rule.syncWithDual();  // unchanged count
  EXPECT_EQ(rule.getVelocity()[1], 0.5);
  rule.setPerWeightStepSizes(0);  // reallocates every per-weight array
  EXPECT_EQ(rule.getVelocity()[1], 0.0);
  rule.getVelocity()[1] = 0.5;
  dual.resizeWeights(4, true);
  rule.syncWithDual();
  EXPECT_EQ(rule.getRuleWeightCount(), 4);
  EXPECT_EQ(rule.getVelocityCount(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rule.getVelocity()[k], 0.0);
  // Without a dual the rule still serves one weight.
  Momentum lonely;
  lonely.syncWithDual();
  EXPECT_EQ(lonely.getRuleWeightCount(), 1);
}

TEST_F(RuleTest, ClearRuleAndRestartForgetGradientAndVelocity) {
  size(2);
  Momentum rule;
  link(rule);
  rule.setStepSize(0.3);
  rule.getVelocity()[0] = 1.0;
  dual.weights[0] = 2.0;
  dual.weights[1] = 3.0;
  rule.restart();
  EXPECT_EQ(rule.getVelocity()[0], 0.0);
  EXPECT_EQ(dual.weights[0], 0.0);
  EXPECT_EQ(dual.weights[1], 0.0);
  EXPECT_EQ(rule.getStepSize(), 0.3);
  EXPECT_EQ(rule.getMomentum(), 0.5);
}

TEST(Gradient, BaseAnswersAndDefaults) {
  Gradient gradient;
  Step step;
  Momentum momentum;
  EXPECT_EQ(gradient.getStepSize(), 1.0);
  EXPECT_EQ(gradient.getMomentum(), 0.5);
  EXPECT_EQ(step.getMomentum(), 0.5);
  EXPECT_EQ(step.getStepSize(), 0.1);
  EXPECT_EQ(step.getUpdateDivisor(), 1);
  EXPECT_EQ(gradient.hasSection(), 1);
  EXPECT_EQ(step.hasSection(), 0);
  EXPECT_EQ(momentum.hasSection(), 1);
  EXPECT_STREQ(gradient.className(), "Gradient");
  EXPECT_STREQ(step.className(), "Step");
  EXPECT_STREQ(momentum.className(), "Momentum");
  // A Gradient writes only the closing line.
  WeightWriter file;
  gradient.writeSection(file);
  step.writeSection(file);
  EXPECT_EQ(file.text(), "\n\n");
}

TEST(Gradient, BlockCountIsDualPEsOverForwardActivity) {
  Soma forward, dual;
  forward.setActivityLength(3);
  dual.setPECount(6);
  Gradient rule;
  EXPECT_EQ(rule.blockCount(), 1);  // no links
  rule.attachDual(&dual);
  rule.attachForward(&forward);
  EXPECT_EQ(rule.blockCount(), 2);
}

TEST_F(RuleTest, RulesRegisterWithTheControlAndLeaveOnRelease) {
  size(1);
  StaticControl control;
  Momentum rule;
  link(rule);
  rule.setControl(&control);
  rule.attachToControl();
  ASSERT_EQ(control.learningRules.size(), 1u);
  EXPECT_EQ(control.learningRules[0], &rule);
  rule.release();
  EXPECT_TRUE(control.learningRules.empty());
}

// ---- Weight-file section ----

TEST_F(RuleTest, MomentumSectionRoundTripsTheVelocityExactly) {
  size(3);
  Momentum rule;
  link(rule);
  const double v[3] = {1.0 / 3.0, -2.5e-300, 12345.678901234567};
  for (int k = 0; k < 3; ++k) rule.getVelocity()[k] = v[k];
  WeightWriter file;
  rule.writeSection(file);
  // count, three values each followed by a blank, the line end and the empty line
  EXPECT_EQ(file.text().substr(0, 2), "3 ");
  EXPECT_EQ(file.text().substr(file.text().size() - 3), " \n\n");

  Soma otherDual;
  otherDual.resizeWeights(3, true);
  Momentum reread;
  reread.attachDual(&otherDual);
  WeightReader reader(file.text());
  reread.readSection(reader, 243);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(reread.getVelocity()[k], v[k]);
}

TEST_F(RuleTest, MomentumSectionMustHoldOneVelocityPerAccumulator) {
  size(2);
  Momentum rule;
  link(rule);
  // Rows of {text, velocities afterwards, reader failed}; each case starts from 0.5, 0.75.
  const struct {
    const char* text;
    double v0, v1;
    bool failed;
  } cases[] = {
      {"2 1.5 2.5\n\n", 1.5, 2.5, false},
      {"3 1.5 2.5 3.5\n\n", 0.5, 0.75, true},  // more than the dual holds: refused whole
      {"1 9.0\n\n", 0.5, 0.75, true},          // fewer
      {"2 9.0 #next", 9.0, 0.75, true},        // the values run out: those read stay
      {"2 9.0 1e\n", 9.0, 0.75, true},         // a value that is not wholly a number
      {"2147483647 4.0\n", 0.5, 0.75, true},
  };
  for (const auto& c : cases) {
    rule.getVelocity()[0] = 0.5;
    rule.getVelocity()[1] = 0.75;
    WeightReader reader(c.text);
    rule.readSection(reader, 243);
    EXPECT_EQ(rule.getVelocity()[0], c.v0) << c.text;
    EXPECT_EQ(rule.getVelocity()[1], c.v1) << c.text;
    EXPECT_EQ(reader.failed(), c.failed) << c.text;
  }
  // Version 123 and older carry no velocity.
  WeightReader reader("2 7.0 7.0\n\n");
  rule.readSection(reader, 123);
  EXPECT_EQ(rule.getVelocity()[0], 0.5);
  EXPECT_EQ(reader.position(), 0u);
  EXPECT_FALSE(reader.failed());
}

TEST_F(RuleTest, MomentumSectionNeverWritesPastTheVelocity) {
  // The dual grew since the rule last synced: only the velocity the rule holds is written.
  size(2);
  Momentum rule;
  link(rule);
  rule.getVelocity()[0] = 1.0;
  rule.getVelocity()[1] = 2.0;
  dual.resizeWeights(5, true);
  WeightWriter file;
  rule.writeSection(file);
  WeightReader reader(file.text());
  int32_t count = 0;
  ASSERT_TRUE(reader.readInt(count));
  EXPECT_EQ(count, 2);
  double value = 0.0;
  ASSERT_TRUE(reader.readReal(value));
  EXPECT_EQ(value, 1.0);
  ASSERT_TRUE(reader.readReal(value));
  EXPECT_EQ(value, 2.0);
  EXPECT_FALSE(reader.readReal(value));
  // A shrunken dual writes the dual's count.
  dual.resizeWeights(1, true);
  WeightWriter shorter;
  rule.writeSection(shorter);
  EXPECT_EQ(shorter.text().substr(0, 2), "1 ");
}

}  // namespace
}  // namespace vesk
