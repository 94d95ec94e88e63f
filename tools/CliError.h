// The one error type of the vesk program: a complete, one-line message for the user. Commands
// throw it from anywhere; main prints it after "vesk: " and exits with its status.
#ifndef VESK_TOOLS_CLIERROR_H
#define VESK_TOOLS_CLIERROR_H

#include <stdexcept>
#include <string>

namespace vesk::tools {

// Exit status of a failed command: bad data or files (1), bad arguments (2).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Stopped by Ctrl-C (128 + SIGINT, as a shell reports it).
constexpr int kExitInterrupted = 130;

class CliError : public std::runtime_error {
 public:
  explicit CliError(const std::string& message, int exitStatus = kExitFailure)
      : std::runtime_error(message), exitStatus_(exitStatus) {}
  int exitStatus() const { return exitStatus_; }

 private:
  int exitStatus_;
};

}  // namespace vesk::tools

#endif
