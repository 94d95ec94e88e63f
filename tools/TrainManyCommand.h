// vesk train-many: the fleet of the Python package (python3 -m vesk.fleet) under the program's
// name. The program hands its arguments to the package and adds nothing of its own.
#ifndef VESK_TOOLS_TRAINMANYCOMMAND_H
#define VESK_TOOLS_TRAINMANYCOMMAND_H

namespace vesk::tools {

// Replaces this process by python3 -m vesk.fleet with the arguments after "train-many"; returns
// only when that cannot start, with the exit status after printing why.
int runTrainMany(int argc, char** argv);

}  // namespace vesk::tools

#endif
