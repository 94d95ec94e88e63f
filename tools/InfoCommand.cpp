// vesk info: what a weight file holds, read from its text: version, comment, network kind, input
// memory taps, weight counts and ranges, normalization coefficients and learning state; beside
// that, what the library answers when it loads the file into each kind of network, and what it
// says then.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CliError.h"
#include "Commands.h"
#include "Network.h"
#include "UnusedInputs.h"
#include "WeightFileText.h"
#include "network/WeightFileSchema.h"

namespace vesk::tools {

namespace {

// The sections, their bodies and the versions that change them are the library's weight-file
// schema; the words of a body are found where it says.
using schema::Body;
using schema::fieldWord;
// The version assumed for a file that has no version line; it decides where the words of each body
// are looked up.
constexpr unsigned kVersionWithoutLine = schema::kUnversionedVersion;

// A section of the schema by its instance name.
constexpr const schema::Section& sectionOf(const char* instance) {
  // The result refers into the schema's own table, so callers may keep the reference.
  return schema::kSections[schema::sectionIndex(instance)];
}

// Counts are read as doubles; beyond 2^53 they are no longer whole numbers one by one, and a
// conversion of a larger value (or of inf) to an integer is undefined.
constexpr double kLargestCount = 9007199254740992.0;
// The library reads an axon's rows, columns and taps only from 1 to this.
constexpr long long kMaxGeometry = schema::kMaxGeometry;

// a * b, or nullopt when it does not fit in a long long.
std::optional<long long> product(long long a, long long b) {
  long long result = 0;
  // The builtin reports overflow instead of running into the undefined behaviour of a signed
  // multiplication.
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

// A counted block of values inside a section body: "n v1 ... vn".
struct Block {
  long long count = 0;
  std::size_t present = 0;  // values that parse as numbers, up to count
  // The bounds start inverted, so the first value read replaces both. They mean nothing while
  // present is 0.
  double low = INFINITY;
  double high = -INFINITY;
  std::size_t next = 0;  // word index after the block
};

// Reads numbers out of a section and collects what is wrong with them. A reader that fails records
// the problem itself and returns nullopt, so a caller only has to skip what depends on the value,
// and one run can list several faults of a file. The problems keep the order in which they were
// found.
class Report {
 public:
  explicit Report(const WeightFileText& file) : file_(file) {}

  void problem(const std::string& text) { problems_.push_back(text); }
  const std::vector<std::string>& problems() const { return problems_; }

  // The integer at word index, or a problem and nullopt.
  std::optional<long long> integerAt(const WeightSection& section, std::size_t index,
                                     const char* what) {
    const std::optional<double> value = wordValue(section, index);
    // A NaN differs from its own floor and is refused here; an infinity equals its floor and is
    // caught by the size test below.
    if (!value || *value != std::floor(*value)) {
      problem(where(section) + ": " + what + " is missing or not a whole number");
      return std::nullopt;
    }
    // Written as a negated <= so that whatever does not compare as within the limit is refused
    // before the conversion to an integer.
    if (!(std::fabs(*value) <= kLargestCount)) {
      problem(where(section) + ": " + what + " " + std::string(section.word(index)) +
              " is too large");
      return std::nullopt;
    }
    return static_cast<long long>(*value);
  }

  // An axon geometry count: an integer the library accepts (1 to 1000000).
  std::optional<long long> geometryAt(const WeightSection& section, std::size_t index,
                                      const char* what) {
    const std::optional<long long> value = integerAt(section, index, what);
    if (!value) return std::nullopt;
    if (*value < 1 || *value > kMaxGeometry) {
      problem(where(section) + ": " + what + " " + std::to_string(*value) + " lies outside 1 to " +
              std::to_string(kMaxGeometry));
      return std::nullopt;
    }
    return value;
  }

  // Reads the count at index and then the numbers after it, until the count is met or a word is
  // not a number. With "3 0.5 -1 2" starting at word 4, the block has count 3, range -1 to 2 and
  // next 8. A negative or unreadable count gives nullopt, but a block that is too short is
  // reported and still returned, so its row can be printed.
  std::optional<Block> blockAt(const WeightSection& section, std::size_t index, const char* what) {
    const std::optional<long long> count = integerAt(section, index, what);
    if (!count) return std::nullopt;
    Block block;
    block.count = *count;
    if (block.count < 0) {
      problem(where(section) + ": negative " + what);
      return std::nullopt;
    }
    std::size_t i = index + 1;
    // Bounded by the words found, not by the count alone: an absurdly large count ends at the
    // first word without a number, and nothing is allocated for it.
    for (; block.present < static_cast<std::size_t>(block.count); ++i) {
      const std::optional<double> value = wordValue(section, i);
      if (!value) break;
      ++block.present;
      // The running bound comes first on purpose: min and max return their first argument when the
      // comparison with a NaN fails, so a NaN counts as present without spoiling the range.
      block.low = std::min(block.low, *value);
      block.high = std::max(block.high, *value);
    }
    if (block.present < static_cast<std::size_t>(block.count)) {
      problem(where(section) + ": " + what + " says " + std::to_string(block.count) + " but " +
              std::to_string(block.present) + " values follow");
    }
    block.next = i;
    return block;
  }

  // The "path:line: section" prefix of a problem, with the line the section has in the file.
  std::string where(const WeightSection& section) const {
    return file_.path + ":" + std::to_string(section.line) + ": " + section.instanceName;
  }

 private:
  // Held by reference, so the file must outlive the report.
  const WeightFileText& file_;
  std::vector<std::string> problems_;
};

std::string range(const Block& block) {
  // Without a single value the bounds are still infinite, so there is no range to show.
  if (block.present == 0) return "";
  char text[96];
  std::snprintf(text, sizeof text, "range %.4g .. %.4g", block.low, block.high);
  return text;
}

// Lays out one row of the section table: the instance starts at column 2, the class at 19, the
// count at 35 and the detail at 58. resize pads but also cuts, so an instance name beyond 17
// characters would lose its end.
void printRow(const char* instance, const char* className, const std::string& count,
              const std::string& detail) {
  std::string line = "  " + std::string(instance);
  line.resize(19, ' ');
  line += className;
  line.resize(35, ' ');
  line += count;
  if (!detail.empty()) {
    // Here the line only ever grows: a count that reaches past column 58 is followed by one blank
    // and then the detail.
    line.resize(std::max<std::size_t>(line.size() + 1, 58), ' ');
    line += detail;
  }
  std::printf("%s\n", line.c_str());
}

// Takes the plural as a word of its own because an added "s" does not serve for "bias" and
// "biases".
std::string counted(long long count, const char* singular, const char* pluralWord) {
  return std::to_string(count) + " " + (count == 1 ? singular : pluralWord);
}

// An axon body (a layer, or a memory layer after its taps): rows, columns, the active flag (newer
// files), then its weight block. Returns the element count and the block.
std::optional<std::pair<long long, Block>> readAxon(Report& report, const WeightSection& section,
                                                    Body body, uint16_t version) {
  // Both counts are read before either is tested, so a file with two bad ones gets two problems.
  const std::optional<long long> rows =
      report.geometryAt(section, fieldWord(body, "rows", version), "the row count");
  const std::optional<long long> columns =
      report.geometryAt(section, fieldWord(body, "columns", version), "the column count");
  if (!rows || !columns) return std::nullopt;
  const std::optional<Block> weights =
      report.blockAt(section, fieldWord(body, "weights", version), "the weight count");
  if (!weights) return std::nullopt;
  // The product cannot overflow, as geometryAt limits each factor to 1000000. A mismatch is
  // reported but does not stop the reading; the element count returned is the one from the
  // geometry, not the number of weights.
  if (weights->count != *rows * *columns) {
    report.problem(report.where(section) + ": " + std::to_string(weights->count) + " weights for " +
                   std::to_string(*rows * *columns) + " elements");
  }
  return std::make_pair(*rows * *columns, *weights);
}

// Prints one line on the scale and offset pairs of a normalization section and records what is
// wrong with them. A file without the section gets "none" and no problem; a section without a
// readable channel count gets a problem and no line. With divides set, a scale of 0 counts as a
// problem too.
void describeNormalization(Report& report, const WeightFileText& file, const char* instance,
                           const char* label, long long expected, bool divides) {
  const schema::Section& named = sectionOf(instance);
  const WeightSection* section = file.find(named.instanceName, named.className);
  if (section == nullptr) {
    std::printf("  %-9s none\n", label);
    return;
  }
  const std::optional<long long> count =
      report.integerAt(*section, fieldWord(named.body, "coefficients", schema::kWrittenVersion),
                       "the channel count");
  if (!count) return;
  double scaleLow = INFINITY, scaleHigh = -INFINITY, offsetLow = INFINITY, offsetHigh = -INFINITY;
  long long pairs = 0, notFinite = 0, zeroScales = 0;
  for (; pairs < *count; ++pairs) {
    // The pairs follow the count at word 0, scale first: pair 0 is at words 1 and 2, pair 3 at
    // words 7 and 8.
    const std::optional<double> scale =
        wordValue(*section, 1 + 2 * static_cast<std::size_t>(pairs));
    const std::optional<double> offset =
        wordValue(*section, 2 + 2 * static_cast<std::size_t>(pairs));
    // Ends at the first incomplete pair, so pairs then holds the number of complete ones, finite
    // or not.
    if (!scale || !offset) break;
    // The ranges are of the finite coefficients; the others are counted, as the library refuses
    // them (and an output scale of 0, which it divides by).
    if (!std::isfinite(*scale) || !std::isfinite(*offset)) {
      ++notFinite;
      continue;
    }
    if (divides && *scale == 0.0) ++zeroScales;
    scaleLow = std::min(scaleLow, *scale);
    scaleHigh = std::max(scaleHigh, *scale);
    offsetLow = std::min(offsetLow, *offset);
    offsetHigh = std::max(offsetHigh, *offset);
  }
  std::printf("  %-9s %s", label, counted(*count, "channel", "channels").c_str());
  // True when at least one pair was finite; otherwise the bounds are still at their infinite
  // starting values.
  if (pairs > notFinite) {
    std::printf(", scale %.6g .. %.6g, offset %.6g .. %.6g", scaleLow, scaleHigh, offsetLow,
                offsetHigh);
  }
  if (notFinite > 0) {
    std::printf(", %s not finite", counted(notFinite, "pair", "pairs").c_str());
  }
  std::printf("\n");
  if (notFinite > 0) {
    report.problem(report.where(*section) + ": " + counted(notFinite, "pair", "pairs") +
                   " with a coefficient that is not finite");
  }
  if (zeroScales > 0) {
    report.problem(report.where(*section) + ": " + counted(zeroScales, "scale", "scales") +
                   " of 0 (outputs are divided by it)");
  }
  // A wrong channel count is reported in place of missing pairs, not together with them.
  if (*count != expected) {
    report.problem(report.where(*section) + ": " + std::to_string(*count) +
                   " channels, the network has " + std::to_string(expected));
  } else if (pairs < *count) {
    report.problem(report.where(*section) + ": " + std::to_string(pairs) + " of " +
                   std::to_string(*count) + " coefficient pairs present");
  }
}

// What the library makes of the file: the code of loadWeights into a fresh network of a kind, and
// the messages it wrote to stderr meanwhile (empty when none).
struct LibraryReading {
  int32_t code = VESK_OK;
  std::string messages;
};

// Loads the file with stderr going to a temporary file, whose text becomes the reading's
// messages. Where stderr cannot be redirected the messages go to it as they come.
LibraryReading libraryReading(const std::string& path, int32_t kind) {
  // Redirects at the level of the descriptor, so text is caught whether it is written through
  // stdio or straight to descriptor 2. This holds for the whole process: anything another thread
  // wrote to stderr meanwhile would land in the messages as well. The network is created before
  // the redirection, so only loadWeights runs under it.
  LibraryReading reading;
  Network network(kind);
  std::FILE* capture = std::tmpfile();
  // Text already buffered for stderr must leave before the switch, or it would end up in the
  // capture.
  std::fflush(stderr);
  const int saved = capture != nullptr ? ::dup(STDERR_FILENO) : -1;
  const bool redirected = saved >= 0 && ::dup2(::fileno(capture), STDERR_FILENO) >= 0;
  reading.code = loadWeights(network.handle(), path.c_str());
  // Flushed again before the descriptor is put back, so buffered text of the load still reaches
  // the capture and not the terminal.
  std::fflush(stderr);
  if (redirected) ::dup2(saved, STDERR_FILENO);
  if (saved >= 0) ::close(saved);
  if (capture != nullptr) {
    // The duplicated descriptor shares its file position with capture, which stands at the end of
    // what was written; reading has to start from the beginning.
    std::rewind(capture);
    char piece[512];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, capture)) > 0;) {
      reading.messages.append(piece, n);
    }
    std::fclose(capture);
  }
  while (!reading.messages.empty() && reading.messages.back() == '\n') reading.messages.pop_back();
  return reading;
}

// Prints the result code with its text and, if the library said something, its messages with the
// further lines indented below the first.
void printReading(const char* label, const LibraryReading& reading) {
  std::printf("  %-9s loadWeights %d (%s)\n", label, reading.code,
              veskResultText("loadWeights", reading.code));
  std::string messages = reading.messages;
  if (messages.empty()) return;
  for (std::size_t at = messages.find('\n'); at != std::string::npos;
       at = messages.find('\n', at + 1)) {
    // The search resumes just behind the newline and passes over the inserted blanks, which hold
    // no newline, so the loop ends.
    messages.insert(at + 1, "              ");
  }
  std::printf("            says: %s\n", messages.c_str());
}

}  // namespace

// Prints the report from top to bottom while problems gather in one Report, and lists them only at
// the end. Returns 0 for a file without problems and otherwise throws a CliError with their
// number. A file with none of the three sections tested first is refused before anything is
// printed. The sections are read before the checks that compare them, because those use the sizes
// gathered on the way.
int runInfo(const std::string& path) {
  // The library reads the file first, one kind at a time, before this reading holds its text.
  const LibraryReading recallReading = libraryReading(path, VESK_KIND_RECALL);
  const LibraryReading learningReading = libraryReading(path, VESK_KIND_LEARNING);
  const WeightFileText file = readWeightFileText(path);
  const schema::Section& inputSection = sectionOf("inputAxon");
  if (file.find(inputSection.instanceName, inputSection.className) == nullptr &&
      file.find("hidden1Synapse", sectionOf("hidden1Synapse").className) == nullptr &&
      file.find("outputAxon", sectionOf("outputAxon").className) == nullptr) {
    throw CliError(path + ": not a vesk weight file (no '#" + inputSection.instanceName + " " +
                   inputSection.className + "' section)");
  }
  Report report(file);
  const NetworkSize network = librarySize();
  // Every lookup of a word position below goes by this version, except those of the normalization,
  // which use the schema's written version.
  const uint16_t version = static_cast<uint16_t>(file.version.value_or(kVersionWithoutLine));

  std::printf("weight file:   %s\n", path.c_str());
  // When the version's spelling differs from the plain number, both are shown: the text as it
  // stands and the value taken from it.
  if (file.version && file.versionText != std::to_string(*file.version)) {
    std::printf("version:       %s (the library reads it as %u)\n", file.versionText.c_str(),
                *file.version);
  } else if (file.version) {
    std::printf("version:       %u\n", *file.version);
  } else {
    std::printf("version:       none (read as %u)\n", kVersionWithoutLine);
  }
  if (file.comment.empty()) {
    std::printf("comment:       none\n");
  } else {
    std::string comment = file.comment;
    for (std::size_t at = comment.find('\n'); at != std::string::npos;
         at = comment.find('\n', at + 1)) {
      // 15 blanks, the width of "comment:       ", line the further lines up with the first.
      comment.insert(at + 1, "               ");
    }
    std::printf("comment:       %s\n", comment.c_str());
  }
  // vesk train records the normalized input range in a comment line of its own.
  const std::string rangeKey = "// input range ";
  const std::size_t rangeAt = file.comment.find(rangeKey);
  if (rangeAt != std::string::npos) {
    // When the range is on the last line end is npos; the length computed from it is still larger
    // than the rest, and substr stops at the end of the comment.
    const std::size_t end = file.comment.find('\n', rangeAt);
    std::printf(
        "input range:   %s\n",
        file.comment.substr(rangeAt + rangeKey.size(), end - rangeAt - rangeKey.size()).c_str());
  }

  // The network's kind is derived from how many learning sections are missing: none means a
  // learning network, all of them a recall network, and anything between is shown with the first
  // missing one as an example.
  std::vector<std::string> missingLearning;
  for (const schema::Section& learning : schema::kSections) {
    if (learning.group != schema::Group::kLearning) continue;
    if (file.find(learning.instanceName, learning.className) == nullptr) {
      missingLearning.push_back(std::string(learning.instanceName) + " " + learning.className);
    }
  }
  const std::size_t learningCount = schema::kLearningSectionCount;
  if (missingLearning.empty()) {
    std::printf("network:       learning network (all %zu learning sections present)\n",
                learningCount);
  } else if (missingLearning.size() == learningCount) {
    std::printf("network:       recall network (no learning sections)\n");
  } else {
    std::printf("network:       recall sections and %zu of %zu learning sections (missing: %s)\n",
                learningCount - missingLearning.size(), learningCount,
                missingLearning.front().c_str());
  }

  // The forward chain and the control.
  std::printf("sections:\n");
  // A size stays 0 when its section is missing or unreadable, and the comparisons further down
  // skip sizes of 0, so one broken section does not bring a train of follow-up problems.
  long long taps = 0, inputs = 0, hidden = 0, outputs = 0, trainable = 0, memoryParameters = 0;
  std::optional<Block> memoryBlock;
  // Optional rather than 0, since a weight count of 0 can really stand in a file and must then be
  // compared.
  std::optional<long long> hiddenWeights, outputWeights;
  // Finds a section or records it as missing, in the table as well as among the problems. The null
  // result lets each caller skip the body.
  const auto section = [&](const schema::Section& named) {
    const WeightSection* found = file.find(named.instanceName, named.className);
    if (found == nullptr) {
      report.problem(path + ": no '#" + std::string(named.instanceName) + " " + named.className +
                     "' section");
      printRow(named.instanceName, named.className, "missing", "");
    }
    return found;
  };
  if (const WeightSection* input = section(inputSection)) {
    const Body body = inputSection.body;
    if (const auto tapCount =
            report.geometryAt(*input, fieldWord(body, "taps", version), "the tap count")) {
      taps = *tapCount;
      if (const auto axon = readAxon(report, *input, body, version)) {
        inputs = axon->first;
        // Kept apart from the trainable total, which takes in only the synapses' weights and the
        // biases of the two later axons.
        memoryParameters = axon->second.count;
        memoryBlock = axon->second;
        std::string detail = range(axon->second);
        // The memory block follows the weights.
        if (version >= schema::kFirstVersionWithState) {
          // This block has no fixed word: it begins where the weights ended, which is why blockAt
          // hands back next.
          if (const auto memory = report.blockAt(*input, axon->second.next, "the memory length")) {
            detail += (detail.empty() ? "" : "; ") + std::string("memory of ") +
                      std::to_string(memory->count) + " values";
          }
        }
        printRow(inputSection.instanceName, inputSection.className,
                 counted(axon->second.count, "memory parameter", "memory parameters"), detail);
      }
    }
  }
  // Reads a synapse's weight block, adds it to the trainable total and leaves its count for the
  // comparison with the layer sizes. When the body cannot be read, count stays empty and no row is
  // printed.
  const auto synapse = [&](const schema::Section& named, std::optional<long long>* count) {
    if (const WeightSection* found = section(named)) {
      const int first = fieldWord(named.body, "weights", version);
      if (const auto weights = report.blockAt(*found, first, "the weight count")) {
        *count = weights->count;
        trainable += weights->count;
        printRow(named.instanceName, named.className, counted(weights->count, "weight", "weights"),
                 range(*weights));
      }
    }
  };
  // The counterpart for a layer: elements receives rows times columns, while the trainable total
  // grows by the number of biases the file really declares.
  const auto axon = [&](const schema::Section& named, long long* elements) {
    if (const WeightSection* found = section(named)) {
      if (const auto body = readAxon(report, *found, named.body, version)) {
        *elements = body->first;
        trainable += body->second.count;
        printRow(named.instanceName, named.className, counted(body->second.count, "bias", "biases"),
                 range(body->second));
      }
    }
  };
  // Called in the order of the forward chain, which is also the order of the printed rows.
  synapse(sectionOf("hidden1Synapse"), &hiddenWeights);
  axon(sectionOf("hidden1Axon"), &hidden);
  synapse(sectionOf("outputSynapse"), &outputWeights);
  axon(sectionOf("outputAxon"), &outputs);
  const schema::Section& controlSection = sectionOf("control");
  if (const WeightSection* control = section(controlSection)) {
    const Body body = controlSection.body;
    if (version >= schema::kFirstVersionWithControlBody) {
      const auto method = report.integerAt(*control, fieldWord(body, "learningMethod", version),
                                           "the learning method");
      const auto secondOrder = report.integerAt(
          *control, fieldWord(body, "secondOrderPresent", version), "the second-order flag");
      if (method && secondOrder) {
        const char* names[] = {"momentum", "conjugate gradient", "Levenberg-Marquardt"};
        // The range test guards the array, as the number comes from the file: 1 gives "conjugate
        // gradient", 3 gives "unknown". The number itself is printed either way.
        const std::string methodName = *method >= 0 && *method <= 2 ? names[*method] : "unknown";
        printRow(controlSection.instanceName, controlSection.className,
                 "learning method " + std::to_string(*method),
                 "(" + methodName + (*secondOrder != 0 ? "), with second-order state" : ")"));
      }
    } else {
      printRow(
          controlSection.instanceName, controlSection.className, "body not read",
          "(files before version " + std::to_string(schema::kFirstVersionWithControlBody) + ")");
    }
  }

  // Rows, columns and taps are at most 1000000 each: inputs * taps fits, a third factor may not.
  if (taps > 0 && inputs > 0) {
    std::string parameters;
    if (memoryBlock && memoryBlock->present > 0) {
      char text[96];
      // One value is enough when all parameters read are equal; otherwise the row shows their
      // range.
      if (memoryBlock->low == memoryBlock->high) {
        std::snprintf(text, sizeof text, "; memory parameter %.6g", memoryBlock->low);
      } else {
        std::snprintf(text, sizeof text, "; memory parameters %.6g .. %.6g", memoryBlock->low,
                      memoryBlock->high);
      }
      parameters = text;
    }
    // Each input reaches the hidden synapse once per tap, so 44 inputs with 3 taps make 132
    // values.
    std::printf("input memory:  %s per input (%lld inputs, %lld values into hidden1Synapse)%s\n",
                counted(taps, "tap", "taps").c_str(), inputs, inputs * taps, parameters.c_str());
  }
  std::printf("weights:       %lld trainable (+%lld memory parameters)\n", trainable,
              memoryParameters);
  if (inputs > 0 && inputs != network.inputs) {
    report.problem(path + ": inputAxon has " + std::to_string(inputs) + " elements, the network " +
                   std::to_string(network.inputs));
  }
  if (outputs > 0 && outputs != network.outputs) {
    report.problem(path + ": outputAxon has " + std::to_string(outputs) +
                   " elements, the network " + std::to_string(network.outputs));
  }
  if (hiddenWeights && taps > 0 && inputs > 0 && hidden > 0) {
    // inputs is itself rows times columns, up to 10^12, and with 10^6 taps reaches 10^18, which
    // still fits; only the factor hidden needs the checked product.
    const std::optional<long long> needed = product(inputs * taps, hidden);
    // An overflowed product is an empty optional, which differs from any count read, so it too is
    // reported as a mismatch.
    if (needed != hiddenWeights) {
      report.problem(path + ": hidden1Synapse has " + std::to_string(*hiddenWeights) +
                     " weights, its layers need " +
                     (needed ? std::to_string(*needed) : "more than 2^63"));
    }
  }
  if (outputWeights && hidden > 0 && outputs > 0) {
    // Both factors may be as large as 10^12, so this product is checked as well.
    const std::optional<long long> needed = product(hidden, outputs);
    if (needed != outputWeights) {
      report.problem(path + ": outputSynapse has " + std::to_string(*outputWeights) +
                     " weights, its layers need " +
                     (needed ? std::to_string(*needed) : "more than 2^63"));
    }
  }

  std::printf("normalization:\n");
  describeNormalization(report, file, "inputFile", "inputs", network.inputs, false);
  const std::vector<int> held = inputsHeldAtZero(file);
  if (!held.empty()) {
    // The inputs of the library's network that are not in held, so that the line names both
    // groups.
    std::vector<int> carrying;
    for (int i = 0; i < network.inputs; ++i) {
      if (std::find(held.begin(), held.end(), i) == held.end()) carrying.push_back(i);
    }
    std::printf("  data in   inputs %s; inputs %s held at 0 (scale 0: unused)\n",
                carrying.empty() ? "none" : inputList(carrying).c_str(), inputList(held).c_str());
  }
  describeNormalization(report, file, "desiredFile", "desired", network.outputs, true);

  // The library's own reading. A recall network reads every vesk file, a learning network only
  // those with the learning sections: a refusal the file's kind should not meet is a problem.
  std::printf("library:\n");
  printReading("recall", recallReading);
  printReading("learning", learningReading);
  // One learning section is enough to expect that a learning network can load the file. With none,
  // its refusal is printed above but not counted as a problem.
  const bool hasLearningSections = missingLearning.size() < learningCount;
  // Adds a problem with the result code, its text and whatever the library wrote during that load.
  const auto refused = [&](const char* kind, const LibraryReading& reading) {
    report.problem(path + ": the library's " + kind + " network refuses it: loadWeights " +
                   std::to_string(reading.code) + " (" +
                   veskResultText("loadWeights", reading.code) + ")" +
                   (reading.messages.empty() ? "" : ": " + reading.messages));
  };
  if (recallReading.code != VESK_OK) refused("recall", recallReading);
  if (hasLearningSections && learningReading.code != VESK_OK) refused("learning", learningReading);

  if (report.problems().empty()) return 0;
  std::printf("problems:\n");
  for (const std::string& text : report.problems()) std::printf("  %s\n", text.c_str());
  // The exception's message points to the list above, so the buffered list has to be out before
  // the exception leaves.
  std::fflush(stdout);
  throw CliError(path + ": " +
                 counted(static_cast<long long>(report.problems().size()), "problem", "problems") +
                 " (listed above); the library would not read this file as intended");
}

}  // namespace vesk::tools
