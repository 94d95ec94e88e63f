// The roster against what the network builds from it: every component whose section a weight
// file holds is made as the class the roster names (the file's class word), and every instance
// name is used once. (Back axons keep no section and answer the class word of Axon.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/Control.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/Roster.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

TEST(Roster, EverySectionOwnerIsBuiltAsTheClassItsSectionNames) {
  VeskLearningNetwork network;
  network.initialize();
  for (int k = 0; k < roster::kForwardCount; ++k) {
    const roster::Position& position = roster::kForwardChain[k];
    EXPECT_STREQ(network.forward(k).className(), position.className) << position.instanceName;
    if (position.role == roster::Role::kWeights) {
      EXPECT_STREQ(network.dual(k).className(), position.dualClassName) << position.dualName;
    }
    EXPECT_STREQ(network.rule(k).className(), roster::kRuleClassName) << position.ruleName;
  }
  EXPECT_STREQ(network.control().className(), roster::kControl.className);
  EXPECT_STREQ(network.criterion().className(), roster::kCriterion.className);
  EXPECT_STREQ(network.backpropControl().className(), roster::kBackpropControl.className);
  network.destroyComponents();
}

TEST(Roster, EveryInstanceNameIsUsedOnce) {
  std::set<std::string> names;
  int count = 0;
  const auto add = [&](const char* name) {
    names.insert(name);
    ++count;
  };
  for (const roster::Position& position : roster::kForwardChain) {
    add(position.instanceName);
    add(position.dualName);
    add(position.ruleName);
  }
  for (const roster::Single& single :
       {roster::kControl, roster::kCriterion, roster::kCriterionBackprop, roster::kBackpropControl,
        roster::kDesiredIO}) {
    add(single.instanceName);
  }
  EXPECT_EQ(static_cast<int>(names.size()), count);
}

TEST(Roster, LearningSectionsAreTheSynapseDualsTheRulesAndTheCriterion) {
  // The order of a learning network's file after the recall sections.
  const char* const expected[] = {"inputAxonBackpropGradient",      "hidden1SynapseBackprop",
                                  "hidden1SynapseBackpropGradient", "hidden1AxonBackpropGradient",
                                  "outputSynapseBackprop",          "outputSynapseBackpropGradient",
                                  "outputAxonBackpropGradient",     "criterion"};
  ASSERT_EQ(roster::kLearningSectionCount, 8);
  for (int k = 0; k < roster::kLearningSectionCount; ++k) {
    EXPECT_STREQ(roster::kLearningSections[k].instanceName, expected[k]) << k;
  }
}

}  // namespace
}  // namespace vesk
