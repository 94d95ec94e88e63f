// The weight file of both kinds: the sections of the forward chain and the control, the learning
// network's sections after them (both in roster order), the normalization coefficients, and the
// load and save routines around them. The envelope (version line, headers) is WeightFile.h; the
// disk is core/FileReplace.h.
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include "components/Axon.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/FileReplace.h"
#include "core/WeightText.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/LoadRollback.h"
#include "network/Roster.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"
#include "network/WeightFile.h"
#include "network/WeightFileSchema.h"

namespace vesk {

using roster::kForwardChain;
using roster::kForwardCount;
using roster::Role;
using roster::SectionOwner;

// Everything a load may replace fits in one rollback: both kinds' chains, the memory's tap stores,
// the criterion and its dual.
static_assert(2 * kForwardCount + 4 <= LoadRollback::kCapacity);

struct VeskRecallNetwork::NormalizationSections {
  // One section: whether the file has it, and its coefficients when it does.
  struct Coefficients {
    bool present = false;
    std::unique_ptr<double[]> scale;
    std::unique_ptr<double[]> offset;
  };
  Coefficients input;
  Coefficients output;
};

// ---- Loading and saving. ----

int32_t VeskRecallNetwork::saveWeightFile(const char* path, const char* comment) {
  if (path == nullptr) return VESK_CANNOT_OPEN;
  return replaceFile(path, weightFileText(comment));
}

std::string VeskRecallNetwork::weightFileText(const char* comment) {
  WeightWriter file;
  writeWeightFileVersion(file);
  if (comment != nullptr) file.put(comment);
  file.put("\n\n");
  writeWeightSections(file);
  writeNormalizationSections(file);
  return std::move(file.text());
}

int32_t VeskRecallNetwork::loadWeightFile(const char* path) {
  if (path == nullptr) return VESK_CANNOT_OPEN;
  std::string text;
  if (readWholeFile(path, text) != 0) return VESK_CANNOT_OPEN;
  return loadWeightText(text);
}

int32_t VeskRecallNetwork::loadWeightText(std::string_view text) {
  WeightReader file(text);
  // A file cut inside a header would only seem to lack that section.
  if (endsInsideHeader(file)) return VESK_BAD_SECTIONS;
  // Whatever fails from here on (a code other than 0, or running out of memory) leaves the
  // geometry the load found.
  LoadRollback rollback;
  keepForLoad(rollback);
  if (readWeightSections(file) != 0) return VESK_BAD_SECTIONS;
  NormalizationSections normalization;
  const int32_t consistent = readNormalizationSections(file, normalization);
  // The component sections were read whole: they stand, geometry included, whatever the
  // normalization sections hold. Inconsistent ones change no coefficient.
  rollback.commit();
  if (consistent != VESK_OK) return VESK_BAD_NORMALIZATION;
  applyNormalizationSections(normalization);
  return VESK_OK;
}

void VeskRecallNetwork::keepForLoad(LoadRollback& rollback) {
  for (const auto& component : forward_) rollback.keep(*component);
  rollback.keep(*inputAxon().tapStore);
}

void VeskLearningNetwork::keepForLoad(LoadRollback& rollback) {
  VeskRecallNetwork::keepForLoad(rollback);
  for (const auto& dual : dual_) rollback.keep(*dual);
  rollback.keep(*inputAxonBackprop().getTapStore());
  rollback.keep(*criterion_);
  rollback.keep(*criterionBackprop_);
  for (const auto& rule : rule_) rollback.keep(*rule);
}

// ---- The forward chain and the control: the sections both kinds read. ----

namespace {

// For the recall kind, which does not use them: a file that holds any of the learning sections
// holds all of them, each with a complete body of whole numbers.
bool learningSectionsWhole(WeightReader& file, uint16_t version) {
  int present = 0;
  for (const roster::LearningSection& section : roster::kLearningSections) {
    if (!findSection(file, section.className, section.instanceName)) continue;
    ++present;
    if (!sectionBodyWhole(file, section.body, version)) return false;
  }
  return present == 0 || present == roster::kLearningSectionCount;
}

}  // namespace

bool VeskRecallNetwork::sectionKeepsLayerSize(const Axon& layer, const WeightReader& file,
                                              bool anyShape) const {
  int32_t newRows = 0, newColumns = 0;
  // Out-of-range counts are refused by the layer itself, with its message.
  if (!layer.sectionGeometry(file, newRows, newColumns)) return true;
  if (anyShape) return int64_t{newRows} * newColumns == layer.peCount;
  return newRows == layer.rows && newColumns == layer.columns;
}

int32_t VeskRecallNetwork::readWeightSections(WeightReader& file) {
  const int32_t result = readRecallSections(file);
  if (result != 0) return result;
  // The sections of a learning network's file are never applied here, but a file cut short
  // inside them, or between them, is not whole.
  return learningSectionsWhole(file, weightFileVersion_) ? 0 : VESK_BAD_SECTIONS;
}

int32_t VeskRecallNetwork::readRecallSections(WeightReader& file) {
  weightFileVersion_ = readWeightFileVersion(file);
  int32_t result = 0;
  bool sizesDisagree = false;
  for (int k = 0; k < kForwardCount; ++k) {
    const roster::Position& position = kForwardChain[k];
    Soma& component = *forward_[k];
    if (component.isSynapse()) component.relinkInput();
    if (!findSection(file, position.className, position.instanceName)) {
      result = 1;
      continue;
    }
    // The layer sizes are those of the network: the input layer keeps its element count (its
    // memory may change), and the hidden and output layers keep their shape, since the synapse
    // read before each of them would otherwise be redrawn. A section that would resize one is
    // not applied, so nothing is allocated for a size the load refuses anyway.
    if (component.isAxon() && !sectionKeepsLayerSize(static_cast<const Axon&>(component), file,
                                                     position.role == Role::kInputMemory)) {
      sizesDisagree = true;
      continue;
    }
    component.readSection(file, weightFileVersion_);
    // A component that refused its section (geometry out of range) stops the load.
    if (file.failed()) return VESK_BAD_SECTIONS;
  }
  if (findSection(file, roster::kControl.className, roster::kControl.instanceName)) {
    control_->readSection(file, weightFileVersion_);
    if (file.failed()) return VESK_BAD_SECTIONS;
  } else {
    result = 1;
  }
  if (sizesDisagree || inputAxon().peCount != activeInputCount() ||
      outputAxon().activityLength != outputCount) {
    return VESK_BAD_SECTIONS;
  }
  return result;
}

int32_t VeskRecallNetwork::writeWeightSections(WeightWriter& file) {
  for (int k = 0; k < kForwardCount; ++k) {
    writeSectionHeader(file, kForwardChain[k].className, kForwardChain[k].instanceName);
    forward_[k]->writeSection(file, 1);
  }
  writeSectionHeader(file, roster::kControl.className, roster::kControl.instanceName);
  control_->writeSection(file, 1);
  return VESK_OK;
}

// ---- The learning sections. ----

int32_t VeskLearningNetwork::readWeightSections(WeightReader& file) {
  const int32_t recall = readRecallSections(file);
  if (recall != 0) return recall;
  // A file with another tap count resized the forward chain: size the duals and rules to it
  // first, so their sections are read whole.
  alignDualChain();
  int32_t result = 0;
  for (const roster::LearningSection& section : roster::kLearningSections) {
    if (section.owner == SectionOwner::kRule) {
      Gradient& rule = *rule_[section.position];
      if (!rule.hasSection()) continue;
      if (findSection(file, section.className, section.instanceName)) {
        rule.readSection(file, weightFileVersion_);
      } else {
        result = 1;
      }
    } else {
      Soma& component =
          section.owner == SectionOwner::kDual ? *dual_[section.position] : *criterion_;
      if (!findSection(file, section.className, section.instanceName)) {
        result = 1;
        continue;
      }
      // The criterion compares as many values as the network has outputs.
      if (section.owner == SectionOwner::kTheCriterion &&
          !sectionKeepsLayerSize(*criterion_, file, false)) {
        result = VESK_BAD_SECTIONS;
        continue;
      }
      component.readSection(file, weightFileVersion_);
    }
    if (file.failed()) return VESK_BAD_SECTIONS;
  }
  return result;
}

int32_t VeskLearningNetwork::writeWeightSections(WeightWriter& file) {
  VeskRecallNetwork::writeWeightSections(file);
  for (const roster::LearningSection& section : roster::kLearningSections) {
    writeSectionHeader(file, section.className, section.instanceName);
    switch (section.owner) {
      case SectionOwner::kRule:
        rule_[section.position]->writeSection(file);
        break;
      case SectionOwner::kDual:
        dual_[section.position]->writeSection(file, 1);
        break;
      case SectionOwner::kTheCriterion:
        criterion_->writeSection(file, 1);
        break;
      case SectionOwner::kNone:  // the roster checks that every section has its component
        break;
    }
  }
  return VESK_OK;
}

// ---- The normalization coefficients. ----

namespace {

// One normalization section: found, it must hold count pairs of finite numbers, and a section of
// output coefficients no scale of 0 (the outputs are divided by it); missing, the mapping is off.
// False when the section is not so.
bool readCoefficients(WeightReader& file, const schema::Section& normalization, int32_t count,
                      bool divides,
                      VeskRecallNetwork::NormalizationSections::Coefficients& section) {
  if (!findSection(file, normalization.className, normalization.instanceName)) {
    section.present = false;
    return true;
  }
  int32_t fileCount = 0;
  if (!file.requireInt(fileCount) || fileCount != count) return false;
  const std::size_t size = static_cast<std::size_t>(count);
  section.scale = std::make_unique<double[]>(size);
  section.offset = std::make_unique<double[]>(size);
  for (int32_t i = 0; i < count; ++i) {
    double& scale = section.scale[i];
    double& offset = section.offset[i];
    if (!file.requireReal(scale) || !file.requireReal(offset)) return false;
    if (!std::isfinite(scale) || !std::isfinite(offset)) return false;
    if (divides && scale == 0.0) return false;
  }
  section.present = true;
  return true;
}

void writeCoefficients(WeightWriter& file, const schema::Section& normalization, int32_t count,
                       const double* scale, const double* offset) {
  writeSectionHeader(file, normalization.className, normalization.instanceName);
  file.putInt(count);
  file.put("\n");
  for (int32_t i = 0; i < count; ++i) {
    file.putCoefficient(scale[i]);
    file.put(" ");
    file.putCoefficient(offset[i]);
    file.put("\n");
  }
  file.put("0\n");
}

}  // namespace

int32_t VeskRecallNetwork::readNormalizationSections(WeightReader& file,
                                                     NormalizationSections& sections) const {
  if (!readCoefficients(file, schema::kSections[schema::kInputNormalization], activeInputCount(),
                        false, sections.input) ||
      !readCoefficients(file, schema::kSections[schema::kOutputNormalization], outputCount, true,
                        sections.output)) {
    return 1;
  }
  return 0;
}

void VeskRecallNetwork::applyNormalizationSections(NormalizationSections& sections) {
  // A missing section switches its mapping off; the arrays stay but are no longer applied.
  hasInputNormalization_ = sections.input.present;
  if (sections.input.present) {
    inputScale_ = std::move(sections.input.scale);
    inputOffset_ = std::move(sections.input.offset);
  }
  hasOutputNormalization_ = sections.output.present;
  if (sections.output.present) {
    outputScale_ = std::move(sections.output.scale);
    outputOffset_ = std::move(sections.output.offset);
  }
}

int32_t VeskRecallNetwork::writeNormalizationSections(WeightWriter& file) {
  if (hasInputNormalization_) {
    writeCoefficients(file, schema::kSections[schema::kInputNormalization], activeInputCount(),
                      inputScale_.get(), inputOffset_.get());
  }
  if (hasOutputNormalization_) {
    writeCoefficients(file, schema::kSections[schema::kOutputNormalization], outputCount,
                      outputScale_.get(), outputOffset_.get());
  }
  return VESK_OK;
}

}  // namespace vesk
