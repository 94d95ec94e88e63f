// A network handle of the public interface with its life cycle tied to a C++ scope, and the
// translation of result codes into the program's error lines.
#ifndef VESK_TOOLS_NETWORK_H
#define VESK_TOOLS_NETWORK_H

#include <string>

#include "vesk/vesk.h"

namespace vesk::tools {

class Network {
 public:
  explicit Network(int32_t kind);
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  VeskHandle handle() const { return handle_; }
  int32_t kind() const { return kind_; }

  // loadWeights with every failure as a CliError naming the file.
  void load(const std::string& path) const;
  // saveWeights likewise.
  void save(const std::string& path) const;

 private:
  VeskHandle handle_ = nullptr;
  int32_t kind_;
};

// Throws CliError("function: meaning of code") unless code is VESK_OK.
void check(int32_t code, const char* function);

}  // namespace vesk::tools

#endif
