#include <gtest/gtest.h>

#include <algorithm>

#include "components/Synapse.h"
#include "control/Control.h"
#include "core/Random.h"
#include "core/SpatialAccess.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"

namespace vesk {
namespace {

void supplyOne(double* window, int32_t, int32_t, void*) { window[0] = 1.0; }

// The end of the learning chain: output BiasAxon -> L2Criterion, and its dual
// BackCriteriaControl -> BackBiasAxon, all on one control.
class BackCriteriaControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seedRandom(13);
    backControl.setLearningMethodName("Momentum");
    output.setRows(1);
    criterion.setCostTracking(1);
    criterion.setRows(1);
    outputBack.setRows(1);
    criteriaControl.setRows(1);
    io.setCallback(&supplyOne, nullptr);
    outputBack.attachTwin(&output);
    criteriaControl.attachTwin(&criterion);
    criterion.connectInput(&output);
    output.connectOutput(&criterion);
    criteriaControl.connectOutput(&outputBack);
    outputBack.connectInput(&criteriaControl);
    criterion.attachDesiredSource(&io);
    control.setBackControl(&backControl);
    for (Engine* e :
         std::initializer_list<Engine*>{&output, &criterion, &outputBack, &criteriaControl}) {
      e->setControl(&control);
      e->attachToControl();
    }
    output.weights[0] = 0.0;  // bias 0: the output is the summed input
  }

  StaticControl control;
  BackStaticControl backControl;
  BiasAxon output;
  L2Criterion criterion;
  BackBiasAxon outputBack;
  BackCriteriaControl criteriaControl;
  FunctionIO io;
};

TEST_F(BackCriteriaControlTest, CopiesTheCriterionsErrorIntoTheOutputBackAxon) {
  // Forward: output 0.25 against desired 1.0 leaves the error 0.75 in the criterion's frame.
  output.currentFrame[0] = 0.25;
  output.fire();
  outputBack.randomizeWeights();
  outputBack.currentFrame[0] = 0.0;
  // Backward: the twin steps back to the frame of the sample; the fire notice copies the error,
  // adds it into the output back axon and fires it, which sums it into the bias gradient.
  criteriaControl.beginBackward();
  outputBack.beginBackward();
  criteriaControl.fire();
  EXPECT_EQ(outputBack.weights[0], 0.75);
  criteriaControl.frameBack();
  EXPECT_EQ(criteriaControl.currentFrame[0], 0.75);
  criteriaControl.frameForward();
  criteriaControl.restoreTwinFrame();
  outputBack.restoreTwinFrame();
}

TEST_F(BackCriteriaControlTest, RegistersInTheBackCriteriaListAndLeavesOnRelease) {
  ASSERT_EQ(control.backCriteriaControls.size(), 1u);
  EXPECT_EQ(control.backCriteriaControls[0], &criteriaControl);
  EXPECT_TRUE(criteriaControl.isKindOf("BackCriteriaControl"));
  EXPECT_TRUE(criteriaControl.isKindOf("Axon"));
  EXPECT_FALSE(criteriaControl.isKindOf(nullptr));
  EXPECT_STREQ(criteriaControl.className(), "Axon");
  criteriaControl.release();
  EXPECT_TRUE(control.backCriteriaControls.empty());
}

TEST_F(BackCriteriaControlTest, PrepareRunMarksTheFedAxonsOnly) {
  FullSynapse stray;  // a target that is not an axon
  criteriaControl.connectOutput(&stray);
  criteriaControl.prepareRun();
  EXPECT_EQ(criteriaControl.channelCount, 1);
  EXPECT_TRUE(criteriaControl.criteriaControlFed);
  EXPECT_TRUE(outputBack.criteriaControlFed);
  EXPECT_FALSE(stray.criteriaControlFed);
  // With the gradient rules nothing is registered along the chain.
  EXPECT_TRUE(outputBack.criteriaControls.empty());
  EXPECT_EQ(outputBack.channelCount, 0);
  EXPECT_EQ(outputBack.peCount, 1);
}

TEST_F(BackCriteriaControlTest, LevenbergMarquardtRegistersAlongTheDualChain) {
  backControl.setLearningMethodName("LevenbergMarquardt");
  criteriaControl.prepareRun();
  ASSERT_EQ(outputBack.criteriaControls.size(), 1u);
  EXPECT_EQ(outputBack.criteriaControls[0], &criteriaControl);
  EXPECT_EQ(outputBack.channelCount, 1);
  EXPECT_EQ(outputBack.peCount, 1);  // fed by the criteria control: one block
  criteriaControl.prepareRun();      // a second run adds nothing
  EXPECT_EQ(outputBack.criteriaControls.size(), 1u);
  EXPECT_EQ(outputBack.channelCount, 1);
}

}  // namespace
}  // namespace vesk
