#include "Network.h"

#include "CliError.h"

namespace vesk::tools {

namespace {

std::string commonMeaning(int32_t code) {
  switch (code) {
    case VESK_OUT_OF_MEMORY:
      return "out of memory";
    case VESK_INTERNAL_ERROR:
      return "internal error in the library";
    case VESK_PATH_TOO_LONG:
      return "the path is longer than " + std::to_string(VESK_MAX_PATH_LENGTH) + " bytes";
    default:
      return "result code " + std::to_string(code);
  }
}

}  // namespace

void check(int32_t code, const char* function) {
  if (code != VESK_OK) throw CliError(std::string(function) + ": " + commonMeaning(code));
}

Network::Network(int32_t kind) : kind_(kind) {
  VeskHandle created = nullptr;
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
      throw CliError(path + (kind_ == VESK_KIND_LEARNING
                                 ? ": a network section is missing or sized wrongly (this command "
                                   "needs a file saved by a learning network, as vesk train writes)"
                                 : ": a network section is missing or sized wrongly"));
    case VESK_BAD_NORMALIZATION:
      throw CliError(path +
                     ": a normalization section does not match the network's 44 inputs "
                     "and 1 output");
    default:
      throw CliError(path + ": " + commonMeaning(code));
  }
}

void Network::save(const std::string& path) const {
  const int32_t code = saveWeights(handle_, path.c_str());
  if (code == VESK_CANNOT_OPEN) throw CliError(path + ": cannot write the weight file");
  if (code != VESK_OK) throw CliError(path + ": " + commonMeaning(code));
}

}  // namespace vesk::tools
