#include "TrainManyCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "CliError.h"
#include "vesk/vesk.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace vesk::tools {

#ifndef _WIN32
namespace {

bool isFile(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The package installed beside this program, else the source tree's when run from a build.
std::string packageDirectory() {
  std::vector<std::string> candidates;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    candidates.push_back(directoryOf(std::string(self, static_cast<std::size_t>(length))) + "/" +
                         VESK_PYTHON_FROM_PROGRAM);
  }
  candidates.push_back(VESK_PYTHON_SOURCE_DIR);
  for (const std::string& candidate : candidates) {
    if (isFile(candidate + "/vesk/fleet/__main__.py")) return candidate;
  }
  return "";
}

// The library this program runs with, so the package loads the same one.
std::string loadedLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&getVersionNumber), &info) != 0 && info.dli_fname &&
      info.dli_fname[0] == '/') {
    return info.dli_fname;
  }
  return "";
}

}  // namespace

int runTrainMany(int argc, char** argv) {
  const std::string package = packageDirectory();
  if (!package.empty()) {
    const char* path = std::getenv("PYTHONPATH");
    const std::string joined = path && *path ? package + ":" + path : package;
    setenv("PYTHONPATH", joined.c_str(), 1);
  }
  const std::string library = loadedLibrary();
  if (!library.empty()) setenv("VESK_LIBRARY", library.c_str(), 0);
  setenv("VESK_FLEET_PROGRAM", "vesk train-many", 1);

  const char* chosen = std::getenv("VESK_PYTHON");
  std::string python = chosen && *chosen ? chosen : "python3";
  std::vector<char*> arguments = {python.data(), const_cast<char*>("-m"),
                                  const_cast<char*>("vesk.fleet")};
  for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  execvp(python.c_str(), arguments.data());
  std::cerr << "vesk train-many: cannot run " << python << " (" << std::strerror(errno)
            << "); it trains the fleet with the vesk Python package (VESK_PYTHON names another "
               "interpreter)\n";
  return kExitFailure;
}

#else

int runTrainMany(int, char**) {
  std::cerr << "vesk train-many: run 'python -m vesk.fleet' on this system\n";
  return kExitFailure;
}

#endif

}  // namespace vesk::tools
