// The vesk program: trains the library's network on CSV data and uses trained weight files, built
// on the public C interface alone.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "CliError.h"
#include "Commands.h"
#include "vesk/vesk.h"

namespace {

std::string libraryVersion() {
  int32_t version = 0;
  getVersionNumber(&version);
  return std::to_string(version);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vesk::tools;
  // A plot program that ends early must not end this one; writes report the failure instead.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app(
      "vesk: train the library's fixed network (44 inputs with a Laguerre memory each, 5 tanh "
      "hidden elements, one linear output) on CSV data and use the weight files it writes.",
      "vesk");
  const std::string version = "vesk library interface " + libraryVersion();
  app.set_version_flag("--version", version);
  app.require_subcommand(1);
  struct Command {
    CLI::App* app;
    Action action;
  };
  std::vector<Command> commands;
  for (auto add : {addTrainCommand, addPredictCommand, addSensitivityCommand, addInvertCommand,
                   addInfoCommand}) {
    Action action = add(app);
    commands.push_back({app.get_subcommands({}).back(), std::move(action)});
  }

  app.footer("Run 'vesk COMMAND --help' for the options of a command.");  // after the commands:
                                                                          // they inherit it
  std::string commandName = "vesk";
  try {
    app.parse(argc, argv);
    for (const Command& command : commands) {
      if (command.app->parsed()) {
        commandName = "vesk " + command.app->get_name();
        return command.action();
      }
    }
    return kExitUsage;
  } catch (const CLI::CallForVersion&) {
    std::cout << version << "\n";
    return 0;
  } catch (const CLI::Success& success) {
    return app.exit(success);  // --help, of the chosen command
  } catch (const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string name = chosen.empty() ? "vesk" : "vesk " + chosen.front()->get_name();
    std::cerr << name << ": " << error.what() << " (see '" << name << " --help')\n";
    return kExitUsage;
  } catch (const CliError& error) {
    std::fflush(stdout);
    std::cerr << commandName << ": " << error.what() << "\n";
    return error.exitStatus();
  } catch (const std::bad_alloc&) {
    std::cerr << commandName << ": out of memory\n";
    return kExitFailure;
  }
}
