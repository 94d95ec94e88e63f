// The roster of the fixed network: every component of both kinds, named once, with its class, its
// role, its dual and its learning rule. Building, configuring, wiring, registering, tearing down,
// randomizing and resetting the network, the backward sweep, the dual chain's alignment and both
// kinds' weight-file sections walk these tables, so a component added or reordered is one line
// here. The network objects (VeskRecallNetwork.h, VeskLearningNetwork.h) own what it lists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "backprop/BackAxon.h"
#include "backprop/BackSynapse.h"
#include "backprop/BackTDNNAxon.h"
#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "network/DesignConstants.h"
#include "network/WeightFile.h"

namespace vesk::roster {

// What a position of the forward chain is. The role says how the component and its dual are
// configured, how the dual closes a backward sweep and what a learning network's file keeps of
// the dual.
enum class Role {
  kInputMemory,  // the input layer and its memory; its dual carries the memory's errors
  kWeights,      // a fully connected synapse; its dual sums the gradient of the weights
  kHiddenLayer,  // an activation layer between two synapses
  kOutputLayer,  // the last layer, which the criterion reads
};

using Factory = std::unique_ptr<Soma> (*)();
template <typename Component>
std::unique_ptr<Soma> make() {
  return std::make_unique<Component>();
}

struct Position {
  const char* instanceName;
  const char* className;
  Factory make;
  Role role;
  int32_t rows;        // layers: rows of processing elements (0 for synapses)
  double weightRange;  // synapses: half-width of the weight draw (0 for layers)
  // The learning kind's dual of the component and the rule that changes its weights.
  const char* dualName;
  const char* dualClassName;
  Factory makeDual;
  const char* ruleName;
  double momentum;
  double stepSize;
};

// The positions of the forward chain, in the order of kForwardChain's rows.
enum Index : int {
  kInputAxon,
  kHidden1Synapse,
  kHidden1Axon,
  kOutputSynapse,
  kOutputAxon,
  kForwardCount
};

// The forward chain from input to output: its firing order, and the order in which both kinds
// build, configure, register, randomize, reset, release and write their components.
constexpr Position kForwardChain[kForwardCount] = {
    {"inputAxon", "LaguarreAxon", &make<LaguarreAxon>, Role::kInputMemory, design::kInputRows, 0.0,
     "inputAxonBackprop", "BackLaguarreAxon", &make<BackLaguarreAxon>, "inputAxonBackpropGradient",
     design::kInputAxonMomentum, design::kInputAxonStepSize},
    {"hidden1Synapse", "FullSynapse", &make<FullSynapse>, Role::kWeights, 0,
     design::kHidden1WeightRange, "hidden1SynapseBackprop", "BackFullSynapse",
     &make<BackFullSynapse>, "hidden1SynapseBackpropGradient", design::kHidden1SynapseMomentum,
     design::kHidden1SynapseStepSize},
    {"hidden1Axon", "TanhAxon", &make<TanhAxon>, Role::kHiddenLayer, design::kHiddenRows, 0.0,
     "hidden1AxonBackprop", "BackTanhAxon", &make<BackTanhAxon>, "hidden1AxonBackpropGradient",
     design::kHidden1AxonMomentum, design::kHidden1AxonStepSize},
    {"outputSynapse", "FullSynapse", &make<FullSynapse>, Role::kWeights, 0,
     design::kOutputWeightRange, "outputSynapseBackprop", "BackFullSynapse", &make<BackFullSynapse>,
     "outputSynapseBackpropGradient", design::kOutputSynapseMomentum,
     design::kOutputSynapseStepSize},
    {"outputAxon", "BiasAxon", &make<BiasAxon>, Role::kOutputLayer, design::kOutputRows, 0.0,
     "outputAxonBackprop", "BackBiasAxon", &make<BackBiasAxon>, "outputAxonBackpropGradient",
     design::kOutputAxonMomentum, design::kOutputAxonStepSize},
};

// Every learning rule is one of these.
constexpr const char* kRuleClassName = "Momentum";

// The components outside the chain: the clock of both kinds, then the learning kind's criterion,
// the criterion's dual (which starts every backward sweep), the backprop control and the source
// of desired values. The learning kind builds, configures and registers them in this order,
// after the chain.
struct Single {
  const char* instanceName;
  const char* className;
};
constexpr Single kControl = {"control", "DynamicControl"};
constexpr Single kCriterion = {"criterion", "L2Criterion"};
constexpr Single kCriterionBackprop = {"criterionBackprop", "BackCriteriaControl"};
constexpr Single kBackpropControl = {"backpropControl", "BackDynamicControl"};
constexpr Single kDesiredIO = {"desiredIO", "FunctionIO"};

// The components the learning kind registers after the chain: each position's dual and rule, the
// criterion, its dual and the backprop control.
constexpr int kRegisteredAdditionCount = 2 * kForwardCount + 3;

// The sections a learning network's file adds after the recall ones, in the order it writes them.
// Position by position: a synapse's dual (the gradient it sums; back axons keep nothing a file
// holds), then the rule; the criterion last.
enum class SectionOwner { kDual, kRule, kTheCriterion };
struct LearningSection {
  const char* instanceName;
  const char* className;
  SectionBody body;
  SectionOwner owner;
  int position;  // the chain position of a dual's or a rule's section
};

constexpr int learningSectionCount() {
  int count = 1;
  for (const Position& position : kForwardChain) count += position.role == Role::kWeights ? 2 : 1;
  return count;
}
constexpr int kLearningSectionCount = learningSectionCount();

constexpr std::array<LearningSection, kLearningSectionCount> learningSections() {
  std::array<LearningSection, kLearningSectionCount> sections{};
  int n = 0;
  for (int k = 0; k < kForwardCount; ++k) {
    const Position& position = kForwardChain[k];
    if (position.role == Role::kWeights) {
      sections[n++] = {position.dualName, position.dualClassName, SectionBody::kWeightBlock,
                       SectionOwner::kDual, k};
    }
    sections[n++] = {position.ruleName, kRuleClassName, SectionBody::kVelocity, SectionOwner::kRule,
                     k};
  }
  sections[n] = {kCriterion.instanceName, kCriterion.className, SectionBody::kLayer,
                 SectionOwner::kTheCriterion, -1};
  return sections;
}
constexpr std::array<LearningSection, kLearningSectionCount> kLearningSections = learningSections();

}  // namespace vesk::roster
