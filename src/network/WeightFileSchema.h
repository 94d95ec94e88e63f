// The weight file's schema: the versions, every section a network writes (instance name, class
// word, which kinds write it, the shape of its body) in the order it writes them, and the fields
// of each body shape with the version from which a file holds them. The library's section lists
// (network/Roster.h), its reading through the sections it skips (network/WeightFile.cpp) and the
// program's reading of a file's text (vesk info) derive from these tables. It includes nothing
// and declares only tables, so that any front end may include it.
#pragma once

#include <cstdint>

namespace vesk::schema {

// ---- Versions. ----
constexpr uint16_t kWrittenVersion = 243;         // written into every file
constexpr uint16_t kUnversionedVersion = 100;     // read for a file without a version line
constexpr uint16_t kFirstVersionWithState = 124;  // a memory's previous frame, a rule's velocities
constexpr uint16_t kFirstVersionWithActiveFlag = 224;   // an axon's active flag
constexpr uint16_t kFirstVersionWithControlBody = 242;  // the control's body

// Rows, columns and taps a file may hold.
constexpr int32_t kMaxGeometry = 1000000;

// ---- Body shapes. ----

// What one field of a body is, in words of the text.
enum class FieldKind {
  kInteger,           // one whole number
  kGeometry,          // one whole number from 1 to kMaxGeometry
  kReal,              // one number
  kValueBlock,        // a count, then that many numbers
  kPairBlock,         // a count, then that many pairs of numbers
  kSecondOrderBlock,  // the second-order state, there when the field before it is not 0
  kEndMark,           // a 0 the writer puts after the body, which no reader reads
};

struct Field {
  const char* name;
  FieldKind kind;
  uint16_t firstVersion;  // files older than this do not hold the field
};

enum class Body {
  kMemoryLayer,    // a memory axon: its taps, then a layer with the memory's previous frame
  kLayer,          // an axon: its rows and columns, the active flag, a value per element
  kWeights,        // a synapse and its dual: the weight block
  kControl,        // the control: the early-stopping state, the learning method and its state
  kVelocity,       // a learning rule: the velocities
  kNormalization,  // a normalization section: scale and offset per channel
};

constexpr Field kMemoryLayerFields[] = {
    {"taps", FieldKind::kGeometry, 0},
    {"rows", FieldKind::kGeometry, 0},
    {"columns", FieldKind::kGeometry, 0},
    {"active", FieldKind::kInteger, kFirstVersionWithActiveFlag},
    {"weights", FieldKind::kValueBlock, 0},
    {"memory", FieldKind::kValueBlock, kFirstVersionWithState},
};
constexpr Field kLayerFields[] = {
    {"rows", FieldKind::kGeometry, 0},
    {"columns", FieldKind::kGeometry, 0},
    {"active", FieldKind::kInteger, kFirstVersionWithActiveFlag},
    {"weights", FieldKind::kValueBlock, 0},
};
constexpr Field kWeightsFields[] = {
    {"weights", FieldKind::kValueBlock, 0},
};
constexpr Field kControlFields[] = {
    {"earlyStopBestEpoch", FieldKind::kInteger, kFirstVersionWithControlBody},
    {"earlyStopBestCost", FieldKind::kReal, kFirstVersionWithControlBody},
    {"learningMethod", FieldKind::kInteger, kFirstVersionWithControlBody},
    {"secondOrderPresent", FieldKind::kInteger, kFirstVersionWithControlBody},
    {"secondOrderState", FieldKind::kSecondOrderBlock, kFirstVersionWithControlBody},
    {"lsInitPending", FieldKind::kInteger, kFirstVersionWithControlBody},
};
constexpr Field kVelocityFields[] = {
    {"velocity", FieldKind::kValueBlock, kFirstVersionWithState},
};
constexpr Field kNormalizationFields[] = {
    {"coefficients", FieldKind::kPairBlock, 0},
    {"end", FieldKind::kEndMark, 0},
};

// The fields of a body shape, in the order a file holds them.
struct Fields {
  const Field* first;
  int count;
  constexpr const Field* begin() const { return first; }
  constexpr const Field* end() const { return first + count; }
};

template <int N>
constexpr Fields fieldsIn(const Field (&fields)[N]) {
  return {fields, N};
}

constexpr Fields fieldsOf(Body body) {
  switch (body) {
    case Body::kMemoryLayer:
      return fieldsIn(kMemoryLayerFields);
    case Body::kLayer:
      return fieldsIn(kLayerFields);
    case Body::kWeights:
      return fieldsIn(kWeightsFields);
    case Body::kControl:
      return fieldsIn(kControlFields);
    case Body::kVelocity:
      return fieldsIn(kVelocityFields);
    case Body::kNormalization:
      return fieldsIn(kNormalizationFields);
  }
  return {nullptr, 0};
}

constexpr bool sameName(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The word of a body of the given version at which a field starts (its count, for a block), when
// only single words stand before it; -1 when the version does not hold the field or a block comes
// first.
constexpr int fieldWord(Body body, const char* name, uint16_t version) {
  int word = 0;
  for (const Field& field : fieldsOf(body)) {
    if (version < field.firstVersion) continue;
    if (sameName(field.name, name)) return word;
    if (field.kind != FieldKind::kInteger && field.kind != FieldKind::kGeometry &&
        field.kind != FieldKind::kReal) {
      return -1;
    }
    ++word;
  }
  return -1;
}

// ---- Sections. ----

// Who writes a section: every network, the learning kind, or every network when it has the
// normalization.
enum class Group { kNetwork, kLearning, kNormalization };

struct Section {
  const char* instanceName;
  const char* className;
  Body body;
  Group group;
};

// Every section, in the order a network writes them: the forward chain and the control, the
// learning kind's sections, then the input and the output normalization.
constexpr Section kSections[] = {
    {"inputAxon", "LaguarreAxon", Body::kMemoryLayer, Group::kNetwork},
    {"hidden1Synapse", "FullSynapse", Body::kWeights, Group::kNetwork},
    {"hidden1Axon", "TanhAxon", Body::kLayer, Group::kNetwork},
    {"outputSynapse", "FullSynapse", Body::kWeights, Group::kNetwork},
    {"outputAxon", "BiasAxon", Body::kLayer, Group::kNetwork},
    {"control", "DynamicControl", Body::kControl, Group::kNetwork},
    {"inputAxonBackpropGradient", "Momentum", Body::kVelocity, Group::kLearning},
    {"hidden1SynapseBackprop", "BackFullSynapse", Body::kWeights, Group::kLearning},
    {"hidden1SynapseBackpropGradient", "Momentum", Body::kVelocity, Group::kLearning},
    {"hidden1AxonBackpropGradient", "Momentum", Body::kVelocity, Group::kLearning},
    {"outputSynapseBackprop", "BackFullSynapse", Body::kWeights, Group::kLearning},
    {"outputSynapseBackpropGradient", "Momentum", Body::kVelocity, Group::kLearning},
    {"outputAxonBackpropGradient", "Momentum", Body::kVelocity, Group::kLearning},
    {"criterion", "L2Criterion", Body::kLayer, Group::kLearning},
    {"inputFile", "File", Body::kNormalization, Group::kNormalization},
    {"desiredFile", "File", Body::kNormalization, Group::kNormalization},
};
constexpr int kSectionCount = static_cast<int>(sizeof kSections / sizeof kSections[0]);

constexpr int sectionsIn(Group group) {
  int count = 0;
  for (const Section& section : kSections) count += section.group == group ? 1 : 0;
  return count;
}
constexpr int kNetworkSectionCount = sectionsIn(Group::kNetwork);
constexpr int kLearningSectionCount = sectionsIn(Group::kLearning);

// The index of an instance's section in kSections, or -1.
constexpr int sectionIndex(const char* instanceName) {
  for (int k = 0; k < kSectionCount; ++k) {
    if (sameName(kSections[k].instanceName, instanceName)) return k;
  }
  return -1;
}

// The normalization sections' places in kSections.
constexpr int kInputNormalization = sectionIndex("inputFile");
constexpr int kOutputNormalization = sectionIndex("desiredFile");

}  // namespace vesk::schema
