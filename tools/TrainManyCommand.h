// vesk train-many: the fleet of the Python package (python3 -m vesk.fleet) under the program's
// name. The program hands its arguments to the package, run by the interpreter it was built for
// or the one VESK_PYTHON names; --help is answered without Python, from the fleet's own help
// taken at build time.
#ifndef VESK_TOOLS_TRAINMANYCOMMAND_H
#define VESK_TOOLS_TRAINMANYCOMMAND_H

namespace vesk::tools {

// Prints the help, or replaces this process by the interpreter running the fleet with the
// arguments after "train-many"; returns only when that cannot start, with the exit status after
// printing why.
int runTrainMany(int argc, char** argv);

}  // namespace vesk::tools

#endif
