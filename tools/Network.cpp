/*
 * Ties a library network to a C++ object and turns result codes into CliError. The constructor
 * creates the handle and the destructor releases it, while load and save pass that handle to the
 * library. Failures with a likely cause in the user's file get their own wording; the others fall
 * back on the library's text and the number.
 */
#include "Network.h"

#include "CliError.h"

namespace vesk::tools {

namespace {

// The library's text for code, and the number for anyone who looks it up.
std::string meaning(const char* function, int32_t code) {
  return std::string(veskResultText(function, code)) + " (result " + std::to_string(code) + ")";
}

}  // namespace

void check(int32_t code, const char* function) {
  if (code == VESK_OK) return;
  // A label may add words after the export's name: "loadWeights (probe start)".
  const std::string label(function);
  // The library is asked about the bare export name, here "loadWeights", while the error shows the
  // full label. Without a space, find returns npos and substr keeps the whole label.
  const std::string name = label.substr(0, label.find(' '));
  throw CliError(label + ": " + meaning(name.c_str(), code));
}

Network::Network(int32_t kind) : kind_(kind) {
  VeskHandle created = nullptr;
  // If this throws, the destructor does not run, as the object was never fully constructed.
  check(createNetwork(&created, kind), "createNetwork");
  handle_ = created;
}

Network::~Network() { destroyNetwork(handle_); }

void Network::load(const std::string& path) const {
  const int32_t code = loadWeights(handle_, path.c_str());
  switch (code) {
    case VESK_OK:
      return;
    case VESK_CANNOT_OPEN:
      throw CliError(path + ": cannot open the weight file");
    case VESK_BAD_SECTIONS:
      // The kind changes only the wording: a learning network adds a hint about which files fit.
      throw CliError(path + (kind_ == VESK_KIND_LEARNING
                                 ? ": a network section is missing or sized wrongly (this command "
                                   "needs a file saved by a learning network, as vesk train writes)"
                                 : ": a network section is missing or sized wrongly"));
    case VESK_BAD_NORMALIZATION:
      throw CliError(path +
                     ": a normalization section does not match the network's 44 inputs "
                     "and 1 output");
    default:
      throw CliError(path + ": " + meaning("loadWeights", code));
  }
}

void Network::save(const std::string& path) const {
  const int32_t code = saveWeights(handle_, path.c_str());
  if (code == VESK_CANNOT_OPEN) throw CliError(path + ": cannot write the weight file");
  if (code != VESK_OK) throw CliError(path + ": " + meaning("saveWeights", code));
}

}  // namespace vesk::tools
