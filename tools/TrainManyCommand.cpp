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

// vesk train-many --help as the fleet's parser prints it, taken at build time.
const char kTrainManyHelp[] =
#include "TrainManyHelp.inc"
    ;

bool asksForHelp(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument == "-h" || argument == "--help") return true;
  }
  return false;
}

// Run by the interpreter before the fleet: an interpreter that cannot import the package (no
// numpy, too old) is named in one line instead of a traceback. Its first argument is the
// interpreter as the program named it.
const char kBootstrap[] =
    "import sys\n"
    "interpreter = sys.argv.pop(1)\n"
    "try:\n"
    "    import numpy, vesk.fleet\n"
    "except Exception as error:\n"
    "    reason = ('%s: %s' % (type(error).__name__, error)).replace('\\n', ' ')\n"
    "    sys.stderr.write('vesk train-many: %s cannot import the vesk package (%s); set '\n"
    "                     'VESK_PYTHON to an interpreter that has numpy\\n' % (interpreter, "
    "reason))\n"
    "    sys.exit(1)\n"
    "import runpy\n"
    "runpy.run_module('vesk.fleet', run_name='__main__', alter_sys=True)\n";

}  // namespace

int runTrainMany(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kTrainManyHelp;
    return std::cout.flush() ? 0 : kExitFailure;
  }
  const std::string package = packageDirectory();
  if (!package.empty()) {
    const char* path = std::getenv("PYTHONPATH");
    const std::string joined = path && *path ? package + ":" + path : package;
    setenv("PYTHONPATH", joined.c_str(), 1);
  }
  const std::string library = loadedLibrary();
  if (!library.empty()) setenv("VESK_LIBRARY", library.c_str(), 0);
  setenv("VESK_FLEET_PROGRAM", "vesk train-many", 1);

  // The interpreter the program was built for, unless VESK_PYTHON names another.
  const char* chosen = std::getenv("VESK_PYTHON");
  std::string python = chosen && *chosen ? chosen : VESK_FLEET_PYTHON;
  std::vector<char*> arguments = {python.data(), const_cast<char*>("-c"),
                                  const_cast<char*>(kBootstrap), python.data()};
  for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  execvp(python.c_str(), arguments.data());
  std::cerr << "vesk train-many: cannot run " << python << " (" << std::strerror(errno)
            << "); it trains the fleet with the vesk Python package (set VESK_PYTHON to the "
               "interpreter to use)\n";
  return kExitFailure;
}

#else

int runTrainMany(int, char**) {
  std::cerr << "vesk train-many: run 'python -m vesk.fleet' on this system\n";
  return kExitFailure;
}

#endif

}  // namespace vesk::tools
