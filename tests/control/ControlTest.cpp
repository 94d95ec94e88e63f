/*
 * Exercises the control objects through their public state: the default clock, the choice of
 * learning method, the lists of registered components, the saved text section and the second-order
 * state. Each test builds its own controls, so nothing carries over from one to the next. A
 * component joins in two steps, setControl for the link and attachToControl for the list entry,
 * and either side can undo part of that through release. The section tests pass text through
 * WeightWriter and WeightReader, where the version number given to readSection decides whether a
 * body is read at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "control/Control.h"
#include "learning/LearningGlobals.h"

namespace vesk {
namespace {

// Epoch 0 with cost 1e9 is the state before a best epoch has been recorded; setEpoch returns to
// the same pair when it discards one.
TEST(StaticControl, DefaultsOfTheClock) {
  DynamicControl control;
  EXPECT_EQ(control.epochs, 1);
  EXPECT_EQ(control.exemplarsPerEpoch, 1);
  EXPECT_EQ(control.passesPerEpoch, 1);
  EXPECT_TRUE(control.learning);
  EXPECT_EQ(control.earlyStopBestCost, 1e9);
  EXPECT_EQ(control.earlyStopBestEpoch, 0);
  EXPECT_EQ(control.learningMethod, LearningMethod::kRules);
  EXPECT_EQ(control.initialDamping, 0.01);
  EXPECT_FALSE(control.lsInitEnabled);
  EXPECT_TRUE(control.lsInitPending);
}

TEST(StaticControl, BackControlNameSelectsTheMethodAndEmptiesTheLists) {
  struct Case {
    const char* name;
    LearningMethod method;
  };
  // Names are matched exactly, including case: the two lower-case spellings fall back to kRules,
  // just as an empty name or one without a method of its own does.
  const Case cases[] = {{"LevenbergMarquardt", LearningMethod::kLevenbergMarquardt},
                        {"ConjugateGradient", LearningMethod::kConjugateGradient},
                        {"Momentum", LearningMethod::kRules},
                        {"levenbergmarquardt", LearningMethod::kRules},
                        {"conjugategradient", LearningMethod::kRules},
                        {"", LearningMethod::kRules}};
  for (const Case& c : cases) {
    DynamicControl control;
    // Replaces the default kRules, so the rows expecting kRules pass only if setBackControl really
    // assigns the method.
    control.learningMethod = static_cast<LearningMethod>(5);
    Axon axon;
    FullSynapse synapse;
    control.axons.push_back(&axon);
    control.synapses.push_back(&synapse);
    // Null entries are enough here, since only emptiness is checked afterwards; clearing the lists
    // must therefore not dereference what they hold.
    control.criteria.push_back(nullptr);
    control.backCriteriaControls.push_back(nullptr);
    control.learningRules.push_back(nullptr);
    BackDynamicControl back;
    back.setLearningMethodName(c.name);
    control.setBackControl(&back);
    EXPECT_EQ(control.learningMethod, c.method) << c.name;
    EXPECT_EQ(control.backControl, &back);
    EXPECT_TRUE(control.axons.empty() && control.synapses.empty() && control.criteria.empty() &&
                control.backCriteriaControls.empty() && control.learningRules.empty());
  }
}

// A null back control still empties the lists but supplies no name to choose by. The method starts
// at a value other than the default, so a reset to kRules would show.
TEST(StaticControl, NullBackControlKeepsTheMethod) {
  DynamicControl control;
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  Axon axon;
  control.axons.push_back(&axon);
  control.setBackControl(nullptr);
  EXPECT_EQ(control.learningMethod, LearningMethod::kLevenbergMarquardt);
  EXPECT_TRUE(control.axons.empty());
}

TEST(StaticControl, MethodNameCanChangeBetweenSetUps) {
  DynamicControl control;
  BackDynamicControl back;
  back.setLearningMethodName("Momentum");
  control.setBackControl(&back);
  EXPECT_EQ(control.learningMethod, LearningMethod::kRules);
  back.setLearningMethodName("LevenbergMarquardt");
  // The same pointer is passed a second time: the name has to be read again on each call, not
  // skipped because the back control is unchanged.
  control.setBackControl(&back);
  EXPECT_EQ(control.learningMethod, LearningMethod::kLevenbergMarquardt);
}

TEST(StaticControl, AddSourceKeepsOneEntryAndHonoursTheFront) {
  DynamicControl control;
  Axon c;
  Axon c2;
  // Adding the same pointer twice leaves one entry. With true, a new source goes to index 0 and c
  // moves to index 1.
  control.addSource(&c, false);
  control.addSource(&c, false);
  ASSERT_EQ(control.sources.size(), 1u);
  control.addSource(&c2, true);
  ASSERT_EQ(control.sources.size(), 2u);
  EXPECT_EQ(control.sources[0], &c2);
  EXPECT_EQ(control.sources[1], &c);
  control.clearSources();
  EXPECT_TRUE(control.sources.empty());
}

// A best epoch beyond the new epoch is dropped together with its cost: 7 is later than 5, so the
// pair returns to 0 and 1e9.
TEST(StaticControl, SetEpochForgetsALaterBestEpoch) {
  DynamicControl control;
  control.earlyStopBestEpoch = 7;
  control.earlyStopBestCost = 0.25;
  control.setEpoch(5);
  EXPECT_EQ(control.epoch, 5);
  EXPECT_EQ(control.earlyStopBestEpoch, 0);
  EXPECT_EQ(control.earlyStopBestCost, 1e9);

  // Epoch 3 lies before 5, so both the epoch and its cost survive the same call.
  control.earlyStopBestEpoch = 3;
  control.earlyStopBestCost = 0.25;
  control.setEpoch(5);
  EXPECT_EQ(control.earlyStopBestEpoch, 3);
  EXPECT_EQ(control.earlyStopBestCost, 0.25);
}

TEST(StaticControl, SectionHasFiveLinesAndReadsBack) {
  DynamicControl control;
  control.earlyStopBestEpoch = 12;
  control.earlyStopBestCost = 0.125;
  // The default is true, so finding false in the copy shows that the flag came from the text.
  control.lsInitPending = false;
  WeightWriter file;
  control.writeSection(file, 0);
  EXPECT_EQ(file.text(), "12\n1.2500000000000000e-01\n0\n0\n0\n");
  // The second argument adds an empty line after the body when it is 1; the five value lines stay
  // the same.
  WeightWriter withBlank;
  control.writeSection(withBlank, 1);
  EXPECT_EQ(withBlank.text(), file.text() + "\n");

  DynamicControl copy;
  WeightReader reader(withBlank.text());
  copy.readSection(reader, 243);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(copy.earlyStopBestEpoch, 12);
  EXPECT_EQ(copy.earlyStopBestCost, 0.125);
  EXPECT_EQ(copy.learningMethod, LearningMethod::kRules);
  EXPECT_FALSE(copy.lsInitPending);
}

// The body starts with version 242. At 241 the fields keep their defaults and the reader does not
// move, so the text stays available to whatever is read next. The cost 0.25 is exact in binary,
// which allows the equality check.
TEST(StaticControl, OlderVersionsCarryNoBody) {
  const std::string body = "4\n2.5e-01\n0\n0\n0\n";
  DynamicControl old;
  WeightReader oldReader(body);
  old.readSection(oldReader, 241);
  EXPECT_EQ(old.earlyStopBestEpoch, 0);
  EXPECT_EQ(old.earlyStopBestCost, 1e9);
  EXPECT_TRUE(old.lsInitPending);
  EXPECT_EQ(oldReader.position(), 0u);

  DynamicControl current;
  WeightReader reader(body);
  current.readSection(reader, 242);
  EXPECT_EQ(current.earlyStopBestEpoch, 4);
  EXPECT_EQ(current.earlyStopBestCost, 0.25);
  EXPECT_FALSE(current.lsInitPending);
}

TEST(StaticControl, ASecondOrderBlockLargerThanTheTextIsRefused) {
  // Method 2 with a state whose n = 3 needs 3 × (4 × 3 + 3 + 4) = 57 values after the scalars.
  DynamicControl control;
  // The whole text holds 16 values, so the 57 that the block calls for cannot follow.
  WeightReader reader("1\n2.5e-01\n2\n1\n0\n1\n0\n1e-2\n1e-2\n9999.9\n3\n1\n0\n0\n0\n0\n");
  control.readSection(reader, 243);
  EXPECT_TRUE(reader.failed());
  EXPECT_TRUE(control.lsInitPending);  // reading stopped at the block
  // A refused block leaves no partly filled copy behind.
  EXPECT_EQ(control.storedLMCopy, nullptr);
}

TEST(StaticControl, PrepareLearningInMethodZeroDropsTheSecondOrderState) {
  DynamicControl control;
  // The method is still the default kRules, under which a second-order state has no use. The
  // argument of prepareLearning ends up in the learning flag.
  control.secondOrderState = std::make_unique<LearningGlobals>();
  control.prepareLearning(false);
  EXPECT_FALSE(control.learning);
  EXPECT_EQ(control.secondOrderState, nullptr);
}

TEST(StaticControl, ChangingTheMethodDropsTheSecondOrderState) {
  DynamicControl control;
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.secondOrderState = std::make_unique<LearningGlobals>();
  // Setting the method already in force must keep the accumulated state; only a real change, as in
  // the next call, destroys it.
  control.setLearningMethod(LearningMethod::kLevenbergMarquardt);
  EXPECT_NE(control.secondOrderState, nullptr);
  control.setLearningMethod(LearningMethod::kConjugateGradient);
  EXPECT_EQ(control.secondOrderState, nullptr);
  EXPECT_EQ(control.learningMethod, LearningMethod::kConjugateGradient);
}

TEST(StaticControl, LeastSquaresInitializationOnlyClearsThePendingFlag) {
  DynamicControl control;
  control.runLeastSquaresInitialization();
  EXPECT_FALSE(control.lsInitPending);
}

TEST(StaticControl, ReleaseUnlinksTheComponentsAndKeepsTheLists) {
  DynamicControl control;
  Axon axon;
  FullSynapse synapse;
  // The casts give both elements one type, which the braced list needs. The link is set first
  // because attachToControl takes no argument naming the control.
  for (Engine* e : {static_cast<Engine*>(&axon), static_cast<Engine*>(&synapse)}) {
    e->setControl(&control);
    e->attachToControl();
  }
  control.addSource(&axon, false);
  // Release from the control's side clears each component's link and the sources, but the entries
  // in axons and synapses remain.
  control.release();
  EXPECT_EQ(axon.controlLink, nullptr);
  EXPECT_EQ(synapse.controlLink, nullptr);
  EXPECT_TRUE(control.sources.empty());
  EXPECT_EQ(control.axons.size(), 1u);
  EXPECT_EQ(control.synapses.size(), 1u);
}

TEST(StaticControl, SetControlNullLeavesTheRegistration) {
  DynamicControl control;
  Axon axon;
  axon.setControl(&control);
  axon.attachToControl();
  // Clearing the link does not touch the list, so the entry stays until clearLists removes it.
  axon.setControl(nullptr);
  ASSERT_EQ(control.axons.size(), 1u);
  EXPECT_EQ(control.axons[0], &axon);
  control.clearLists();
  EXPECT_TRUE(control.axons.empty());
}

TEST(StaticControl, ReleaseOfAComponentRemovesItsEntry) {
  DynamicControl control;
  TanhAxon axon;
  FullSynapse synapse;
  axon.setControl(&control);
  axon.attachToControl();
  synapse.setControl(&control);
  synapse.attachToControl();
  // Release from the component's side, with its link still set, takes its own entry out of the
  // control's list.
  axon.release();
  synapse.release();
  EXPECT_TRUE(control.axons.empty());
  EXPECT_TRUE(control.synapses.empty());
}

TEST(Control, IdentityFollowsTheDefiningClasses) {
  DynamicControl dynamicControl;
  StaticControl staticControl;
  BackDynamicControl backDynamic;
  BackStaticControl backStatic;
  EXPECT_STREQ(dynamicControl.className(), "DynamicControl");
  EXPECT_STREQ(staticControl.className(), "StaticControl");
  EXPECT_STREQ(backDynamic.className(), "BackDynamicControl");
  EXPECT_STREQ(backStatic.className(), "BackStaticControl");

  struct Case {
    const CoreObject* object;
    const char* name;
    bool expected;
  };
  // A dynamic class also counts as its static counterpart, but not the reverse. The forward and
  // back families share Control and its bases without being kinds of each other. Names are
  // case-sensitive, and an empty or null name matches nothing.
  const Case cases[] = {
      {&staticControl, "Engine", true},
      {&staticControl, "CoreObject", true},
      {&staticControl, "Control", true},
      {&staticControl, "StaticControl", true},
      {&staticControl, "DynamicControl", false},
      {&dynamicControl, "DynamicControl", true},
      {&dynamicControl, "StaticControl", true},
      {&dynamicControl, "Control", true},
      {&dynamicControl, "staticcontrol", false},
      {&backDynamic, "StaticControl", false},
      {&backDynamic, "Control", true},
      {&backDynamic, "BackStaticControl", true},
      {&backDynamic, "BackDynamicControl", true},
      {&backStatic, "BackDynamicControl", false},
      {&backStatic, "Engine", true},
      {&dynamicControl, "", false},
      {&backStatic, "", false},
      {&dynamicControl, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.object->isKindOf(c.name), c.expected)
        << c.object->className() << " / " << (c.name ? c.name : "(null)");
  }
}

}  // namespace
}  // namespace vesk
