// The roster of the fixed network: every component of both kinds, named once, with its class, its
// role, its dual and its learning rule. Building, configuring, wiring, registering, tearing down,
// randomizing and resetting the network, the backward sweep, the dual chain's alignment and both
// kinds' weight-file sections walk these tables, so a component added or reordered is one line
// here (and, when the file holds it, one line of the weight-file schema, which this checks). The
// network objects (VeskRecallNetwork.h, VeskLearningNetwork.h) own what it lists.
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
#include "network/WeightFileSchema.h"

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

// The sections a learning network's file adds after the recall ones, in the order it writes them:
// the schema's learning sections (network/WeightFileSchema.h), each with the component it holds,
// found by instance name: a synapse's dual (the gradient it sums; back axons keep nothing a file
// holds), a rule, or the criterion.
enum class SectionOwner { kNone, kDual, kRule, kTheCriterion };
struct LearningSection {
  const char* instanceName;
  const char* className;
  schema::Body body;
  SectionOwner owner;
  int position;  // the chain position of a dual's or a rule's section
};

constexpr LearningSection learningSection(const schema::Section& section) {
  LearningSection found = {section.instanceName, section.className, section.body,
                           SectionOwner::kNone, -1};
  if (schema::sameName(section.instanceName, kCriterion.instanceName)) {
    found.owner = SectionOwner::kTheCriterion;
  }
  for (int k = 0; k < kForwardCount; ++k) {
    if (schema::sameName(section.instanceName, kForwardChain[k].dualName)) {
      found.owner = SectionOwner::kDual;
      found.position = k;
    } else if (schema::sameName(section.instanceName, kForwardChain[k].ruleName)) {
      found.owner = SectionOwner::kRule;
      found.position = k;
    }
  }
  return found;
}

constexpr int kLearningSectionCount = schema::kLearningSectionCount;

constexpr std::array<LearningSection, kLearningSectionCount> learningSections() {
  std::array<LearningSection, kLearningSectionCount> sections{};
  int n = 0;
  for (const schema::Section& section : schema::kSections) {
    if (section.group == schema::Group::kLearning) sections[n++] = learningSection(section);
  }
  return sections;
}
constexpr std::array<LearningSection, kLearningSectionCount> kLearningSections = learningSections();

// The schema and the roster name the same components: the chain and the control are the schema's
// first sections, in order, and every learning section is a component of the learning kind with
// the class the roster builds it as. Every rule and every synapse's dual has a section.
constexpr bool schemaNamesTheRoster() {
  for (int k = 0; k < kForwardCount; ++k) {
    const schema::Section& section = schema::kSections[k];
    if (section.group != schema::Group::kNetwork ||
        !schema::sameName(section.instanceName, kForwardChain[k].instanceName) ||
        !schema::sameName(section.className, kForwardChain[k].className)) {
      return false;
    }
  }
  const schema::Section& control = schema::kSections[kForwardCount];
  if (schema::kNetworkSectionCount != kForwardCount + 1 ||
      !schema::sameName(control.instanceName, kControl.instanceName) ||
      !schema::sameName(control.className, kControl.className)) {
    return false;
  }
  int rules = 0, duals = 0, criteria = 0;
  for (const LearningSection& section : kLearningSections) {
    const char* className = nullptr;
    switch (section.owner) {
      case SectionOwner::kNone:
        return false;
      case SectionOwner::kDual:
        if (kForwardChain[section.position].role != Role::kWeights) return false;
        className = kForwardChain[section.position].dualClassName;
        ++duals;
        break;
      case SectionOwner::kRule:
        className = kRuleClassName;
        ++rules;
        break;
      case SectionOwner::kTheCriterion:
        className = kCriterion.className;
        ++criteria;
        break;
    }
    if (!schema::sameName(section.className, className)) return false;
  }
  int synapses = 0;
  for (const Position& position : kForwardChain) synapses += position.role == Role::kWeights;
  return rules == kForwardCount && duals == synapses && criteria == 1;
}
static_assert(schemaNamesTheRoster(), "the weight-file schema and the roster disagree");

}  // namespace vesk::roster
