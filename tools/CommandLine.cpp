// The vesk program: trains the library's network on CSV data and uses trained weight files, built
// on the public C interface alone.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

#include "CliError.h"
#include "Commands.h"
#include "TrainManyCommand.h"
#include "vesk/vesk.h"

namespace vesk::tools {

namespace {

using Action = std::function<int()>;

// The numbers in this text, such as the 20000 epochs and the five ranges, are typed by hand, so a
// change to the run's own values has to be repeated here. An example of the chunk rule: 150 rows
// give gcd(150,200) = 50, so chunks are multiples of 4 epochs, as 4 times 150 is 600 exemplars,
// three whole updates of 200.
const char* const kTrainHelp =
    "Input range:\n"
    "  The fixed step sizes of the learning rules suit some normalized input ranges and not\n"
    "  others; how wide a range works depends on how many inputs move together. Unless\n"
    "  --input-range LO HI is given (or --init keeps the coefficients of its file), a probe\n"
    "  picks the range: from the same start, and with the same seed, it trains the network\n"
    "  with each of the ranges +-0.9, +-0.5, +-0.2, +-0.1 and +-0.05 as the run itself would\n"
    "  (its epochs, its patience; side by side, one per processor), passes over any run whose\n"
    "  training cost rose above four times its first epoch's, and judges each by its cost at\n"
    "  its best epoch: the cross-validation cost with --cv or --cv-fraction, otherwise the\n"
    "  training cost. Costs within half a standard error of the lowest (measured over the\n"
    "  rows it is judged on) cannot tell their ranges apart; of those the probe takes the\n"
    "  narrowest, which keeps the hidden layer nearest its linear part (the narrowest range\n"
    "  when every run rose). The narrow ranges learn slowest and often end best, so they are\n"
    "  judged at the end, not after a few epochs. The chosen range's run is the run: the probe\n"
    "  costs processor time, not waiting time, on a machine with five processors. The summary\n"
    "  shows each range's cost and best epoch and how far above the lowest a cost still\n"
    "  counted; the comments of the weight files name the range; a rise of the cost later in\n"
    "  the run gets a note.\n"
    "\n"
    "Input memory:\n"
    "  Each input has a Laguerre memory of --taps taps, with a memory parameter MU between -1\n"
    "  and 1. Even the first tap is a filter: sqrt(1-MU^2) times the input plus MU times the\n"
    "  tap's value of the row before (a low-pass filter for MU above 0), so MU changes the\n"
    "  results with one tap too. With MU 0 (the default) tap k is the input k rows back, the\n"
    "  first tap the input itself; a parameter between 0 and 1 spreads the taps further back.\n"
    "  Training does not change MU (the network's learning rule for the memory has step size\n"
    "  0): choose it, or search it by training with a few values and comparing the\n"
    "  cross-validation costs. The taps are set by loading a weight file written for them\n"
    "  (the library has no setter), the weights are then drawn by the seeded reset, and\n"
    "  --memory is set through a second weight file. Rows must come in time order for the\n"
    "  memory to mean anything.\n"
    "\n"
    "Progress and chunks:\n"
    "  Unless --single-call is given, the epochs run as a series of train calls (chunks) so that\n"
    "  progress can be shown between them. The library updates the weights after every 200th\n"
    "  exemplar, and its count starts again in every call, so a chunk ends only where that count\n"
    "  is at an update: with R training rows every chunk but the last is a multiple of\n"
    "  200/gcd(R,200) epochs (about a hundredth of the run unless --chunk says otherwise). The\n"
    "  weight updates, and so the final weights, are exactly those of a single call.\n"
    "\n"
    "Epochs:\n"
    "  Without --epochs the run trains at most 20000 epochs and, with --cv or --cv-fraction,\n"
    "  stops after the first chunk that ends --patience epochs (default 2000) after the best\n"
    "  cross-validation cost; --epochs N trains N epochs (and stops early only with --patience).\n"
    "  When the best epoch is the last one, a note says that more epochs may help.\n"
    "\n"
    "Best weights:\n"
    "  The best weights are those of the epoch with the lowest cost among the epochs at which\n"
    "  the run can be split into calls without changing a weight update: every multiple of\n"
    "  200/gcd(R,200) and the last epoch. The cost judged is the cross-validation cost with\n"
    "  --cv or --cv-fraction, otherwise the training cost. The run keeps them in memory (as the\n"
    "  network at the start of that epoch's chunk, trained on to the epoch when they are\n"
    "  written) and --best writes them at the end, when the run is stopped, and at most every\n"
    "  5 seconds while it runs (with the probe, once its range has been chosen: at the end),\n"
    "  so no --chunk changes which weights are kept; the file's comment names the epoch,\n"
    "  counted from the start of the run.\n"
    "  With --single-call the library's own rule keeps them instead: it tests the best cost\n"
    "  only after an epoch whose cost did not fall and at the end of the call, and saves the\n"
    "  weights whenever a test accepts a new best cost (judged on cross-validation when it is\n"
    "  given). Costs are mean squared errors of the normalized desired values.\n";

// Declares the train command and returns the action that runs it later. CLI11 keeps references to
// the fields of *options and writes to them during the parse, after this function has returned.
// The action's copy of the shared pointer keeps the object alive until then, so the action must be
// kept through the parse and must not capture by reference. The other add functions work the same
// way.
Action addTrainCommand(CLI::App& parent) {
  auto options = std::make_shared<TrainOptions>();
  CLI::App* command = parent.add_subcommand(
      "train",
      "Train a network on DATA.csv and save its weights. A row holds the 44 inputs and then the "
      "desired value; a header line is optional.");
  command->add_option("DATA.csv", options->data, "training exemplars")->required()->type_name("");
  // Kept in a variable because the action has to ask whether the option was given: an omitted
  // --epochs and --epochs 0 both leave 0 in options->epochs.
  CLI::Option* epochs = command
                            ->add_option("--epochs", options->epochs,
                                         "epochs to train (default: at most 20000, stopping on the "
                                         "cross-validation cost; see Epochs below)")
                            ->type_name("N");
  command->add_option("--out", options->out, "where the final weights go")
      ->required()
      ->type_name("NET.wts");
  CLI::Option* cvFile = command->add_option("--cv", options->crossValidation,
                                            "cross-validation exemplars, run after every epoch");
  cvFile->type_name("CV.csv");
  // In CLI11 an exclusion works both ways, so --cv and --cv-fraction together fail the parse in
  // either order, and main returns status 2.
  command
      ->add_option("--cv-fraction", options->crossValidationFraction,
                   "cross-validate on this fraction of DATA's rows, taken from its end")
      ->type_name("F")
      ->excludes(cvFile);
  command
      ->add_option("--best", options->best,
                   "save the weights of the epoch with the best cost here (see below)")
      ->type_name("BEST.wts");
  command
      ->add_option("--seed", options->seed,
                   "seed for the initial weights (default: the clock; the summary shows it)")
      ->type_name("S");
  command
      ->add_option("--init", options->init,
                   "start from this weight file (its normalization is kept unless a range "
                   "option asks for new coefficients)")
      ->type_name("NET.wts");
  command->add_flag("--no-normalize", options->noNormalize,
                    "train on the raw values, without input and output normalization");
  // One or two words, held as text because the first may be auto. An empty list or auto asks for
  // the probe, two words are LO and HI. CLI11 checks just the count here, not that the words are
  // numbers.
  command
      ->add_option("--input-range", options->inputRange,
                   "normalized range of the inputs, or auto: chosen by a probe (default)")
      ->expected(1, 2)
      ->type_name("auto|LO HI");
  command
      ->add_option("--output-range", options->outputRange,
                   "normalized range of the desired values (default -0.9 0.9)")
      ->expected(2)
      ->option_text("LO HI");
  command->add_option("--costs", options->costs, "write the cost of every epoch as CSV")
      ->type_name("COSTS.csv");
  command->add_option("--plot", options->plot, "plot the costs per epoch as SVG (gnuplot)")
      ->type_name("COSTS.svg");
  command->add_flag("--single-call", options->singleCall,
                    "run all epochs in one train call, without progress; the library's own rule "
                    "keeps the best weights");
  command
      ->add_option("--taps", options->taps,
                   "memory taps per input (default 1: one filtered tap, the input itself with "
                   "memory parameter 0; see below)")
      ->type_name("K");
  // Text, since it may be a number or a file name. For MU 0.5 the first tap is 0.866 times the
  // input plus half the tap's earlier value, so from an empty memory the inputs 1, 0 give 0.866,
  // then 0.433.
  command
      ->add_option("--memory", options->memory,
                   "memory parameter of every input (above -1, below 1; default 0; training "
                   "keeps it), or a file of 44")
      ->type_name("MU|MU.txt");
  command->add_flag("--allow-constant-inputs", options->allowConstantInputs,
                    "train even when an input is constant over the training rows");
  command
      ->add_option("--chunk", options->chunk,
                   "epochs per train call (a multiple of 200/gcd(rows,200))")
      ->type_name("EPOCHS");
  command
      ->add_option("--progress", options->progress,
                   "bar, lines or none (default: bar on a terminal, else lines)")
      ->type_name("STYLE")
      ->check(CLI::IsMember({"auto", "bar", "lines", "none"}));
  // TrainOptions starts patience at -1 for not given, because 0 is a real choice that turns early
  // stopping off.
  command
      ->add_option("--patience", options->patience,
                   "with cross-validation, stop once the best cost is this many epochs old "
                   "(default: 2000 without --epochs; 0 trains every epoch)")
      ->type_name("EPOCHS");
  command->footer(kTrainHelp);
  // Runs after the parse. Until CLI11 has read the arguments count() is 0, so epochsGiven cannot
  // be set while the options are being declared.
  return [options, epochs] {
    options->epochsGiven = epochs->count() > 0;
    return runTrain(*options);
  };
}

Action addExemplarsCommand(CLI::App& parent) {
  auto options = std::make_shared<SeriesOptions>();
  CLI::App* command = parent.add_subcommand(
      "exemplars",
      "Turn a CSV file of time series (one row per time step, a header naming the columns) into "
      "exemplar files for train and predict: lags of the chosen columns as the 44 inputs, a "
      "column some steps ahead as the desired value, split in time.");
  command->add_option("SERIES.csv", options->series, "the series")->required()->type_name("");
  command
      ->add_option("--out-dir", options->outDir,
                   "directory for train.csv, cv.csv and test.csv (created when missing)")
      ->required()
      ->type_name("DIR");
  // The delimiter splits a single argument, so A,B,C gives three columns. Their order matters: the
  // first is the default target, and the first ones get the lags left over by the division.
  command
      ->add_option("--columns", options->columns,
                   "the columns whose lags fill the 44 inputs (names or numbers from 1; default "
                   "every column but the time)")
      ->delimiter(',')
      ->type_name("A,B,...");
  command
      ->add_option("--target", options->target,
                   "the column to predict (default the first of --columns)")
      ->type_name("COLUMN");
  // An empty value already means that the time column is to be looked for, so having none needs a
  // word of its own.
  command
      ->add_option("--time", options->time,
                   "the time column, or none (default: the first column when it is named time, "
                   "date, year, month, day, quarter, week or period, or holds text)")
      ->type_name("COLUMN");
  command
      ->add_option("--ahead", options->ahead,
                   "steps from the newest lag to the desired value (default 1: the next step)")
      ->type_name("H");
  // The stored default is 0, which stands for all the inputs; 44 appears just in the help.
  command
      ->add_option("--lags", options->lags,
                   "inputs that carry lags, at least one per column (default 44: all); the "
                   "others are written as columns unused1, unused2, ... of zeros, which train "
                   "holds at 0")
      ->type_name("N");
  // Kept as text because a count and a fraction share the option: 15 is a number of rows, 0.15 a
  // share of them. The default is written both in this help and in SeriesOptions, so change the
  // two together.
  command
      ->add_option("--cv", options->crossValidation,
                   "cross-validation rows after the training part: a count or a fraction "
                   "(default 0.15)")
      ->type_name("N|F");
  command
      ->add_option("--test", options->test,
                   "held-out test rows at the end: a count or a fraction (default 0.15)")
      ->type_name("N|F");
  command
      ->add_option("--changes", options->changes,
                   "inputs and desired value as changes from one row to the next: yes, no, or "
                   "auto (default): yes when most of the later target values lie outside the "
                   "training part's range")
      ->type_name("auto|yes|no");
  // Examples of the sharing: 3 columns get 15, 15 and 14 lags, as 44 is 3 times 14 with 2 left
  // over. With --lags 10 they get 4, 3 and 3, and unused1 to unused34 follow. With changes, a base
  // of 100 and a predicted change of 5 are shown as 105.
  command->footer(
      "With C columns each gets 44/C lags (the first 44 mod C columns one more), oldest first:\n"
      "the row of time t holds A(t-H-n+1) .. A(t-H) for every column A, then the target at t.\n"
      "With --lags N the N inputs are shared out so, and the 44-N others follow as columns\n"
      "unused1 .. unusedK holding 0: fewer weights for a short series. Training holds an\n"
      "unused input at 0 after normalization (its input scale and offset are 0), so it adds\n"
      "nothing to the hidden layer, its weights get no gradient, and it can neither move the\n"
      "output nor make training diverge; 'vesk info' lists the inputs that carry data.\n"
      "The first rows, whose lags would reach before the series, make no exemplar. The files\n"
      "keep the series' own text of every level (a change is written as the shortest text\n"
      "that reads back as it) and start with the time of each row in a column named time,\n"
      "which train skips and predict shows. A part of 0 rows is not written.\n"
      "A trend takes a series where its training part never was: the network maps the\n"
      "training range of each input and of the target onto its normalized range and learns\n"
      "nothing beyond it. With --changes (by default when more than half of the\n"
      "cross-validation and test targets lie outside the training targets' range), each\n"
      "input is A(t-k)-A(t-k-1), the change of its column into that row, the desired value\n"
      "T(t)-T(t-H), the target's change from the newest lag's row, and a last column named\n"
      "base holds T(t-H): train ignores it, and predict adds it back to the desired and\n"
      "predicted changes, so its predictions, figures and plot are levels again.\n");
  return [options] { return runExemplars(*options); };
}

Action addPredictCommand(CLI::App& parent) {
  auto options = std::make_shared<PredictOptions>();
  CLI::App* command = parent.add_subcommand(
      "predict",
      "Compute the network's response to every row of DATA.csv. A row holds the 44 inputs, "
      "optionally followed by the desired value; with it, the error figures are shown too.");
  // CLI11 fills positional arguments in the order they were added, so the weight file has to be
  // declared before the data.
  command->add_option("NET.wts", options->weights, "weight file")->required()->type_name("");
  command->add_option("DATA.csv", options->data, "exemplars")->required()->type_name("");
  command
      ->add_option("--out", options->out,
                   "write the predictions here as CSV (default: standard output)")
      ->type_name("PRED.csv");
  command->add_option("--plot", options->plot, "plot predicted and actual values as SVG")
      ->type_name("PRED.svg");
  // The formula follows from the mapping: the training span covers 2h of the normalized scale and
  // 1-h remains up to 1. For h = 0.9 that is 0.1/1.8, or 5.6%; for h = 0.1 it is 0.9/0.2, or 450%.
  command->footer(
      "Rows are fed in file order: the network's input memory carries over from row to row,\n"
      "starting from the memory saved in NET.wts. A warning counts the rows with an input\n"
      "whose normalized value lies beyond -1..1, outside the input range that training\n"
      "mapped the training minimum and maximum onto (the range its probe chose or\n"
      "--input-range set; 'vesk info NET.wts' shows it). With a range -h..h that is more than\n"
      "(1-h)/(2h) of the training span beyond the training minimum or maximum: 5.6% for\n"
      "+-0.9, 450% for +-0.1. Their predictions are extrapolations. A prediction that is not\n"
      "a finite number is an error, and nothing is written.\n");
  return [options] { return runPredict(*options); };
}

Action addSensitivityCommand(CLI::App& parent) {
  auto options = std::make_shared<SensitivityOptions>();
  CLI::App* command = parent.add_subcommand(
      "sensitivity",
      "Measure how strongly each of the 44 inputs moves the output over the rows of DATA.csv "
      "(44 inputs per row, an extra desired column is ignored).");
  command->add_option("NET.wts", options->weights, "weight file")->required()->type_name("");
  command->add_option("DATA.csv", options->data, "exemplars")->required()->type_name("");
  // The unit is that of the normalized input, so one dither is a different raw amount for each
  // scale: where a training span of 18 was mapped onto +-0.9, 0.1 is 1 raw unit.
  command
      ->add_option("--dither", options->dither,
                   "perturbation added to each normalized input in turn (default 0.1)")
      ->type_name("D");
  command->add_option("--out", options->out, "write the sensitivities here as CSV")
      ->type_name("SENS.csv");
  command->add_option("--plot", options->plot, "bar chart of the sensitivities as SVG")
      ->type_name("SENS.svg");
  // Being a sum, the figure grows with the number of rows: a change of 0.02 in each of 100 rows
  // gives 2. Compare two runs only at equal row counts and equal dither.
  command->footer(
      "The sensitivity of input i is the sum over all rows of |output change| when dither is\n"
      "added to input i (after normalization), in normalized output units; it is neither\n"
      "averaged nor divided by the dither. The table is sorted by size, the chart is in input\n"
      "order.\n");
  return [options] { return runSensitivity(*options); };
}

Action addInvertCommand(CLI::App& parent) {
  auto options = std::make_shared<InvertOptions>();
  CLI::App* command = parent.add_subcommand(
      "invert",
      "Search for an input row whose response is the desired value, starting from a row of "
      "ROW.csv, by gradient steps in input space.");
  command
      ->add_option("NET.wts", options->weights,
                   "weight file of a learning network, as vesk train writes")
      ->required()
      ->type_name("");
  command->add_option("--start", options->start, "CSV file with the starting row")
      ->required()
      ->type_name("ROW.csv");
  command->add_option("--desired", options->desired, "the output value to reach")
      ->required()
      ->type_name("Y");
  command
      ->add_option("--tolerance", options->tolerance,
                   "stop when the summed size of one step is at most this (default 1e-6)")
      ->type_name("T");
  // Rows count from 1, which leaves the initial 0 in InvertOptions free to mean that no row was
  // named.
  command
      ->add_option("--row", options->row,
                   "which row of ROW.csv to start from, counted from 1 (needed when it holds "
                   "more than one)")
      ->type_name("N");
  command
      ->add_option("--out", options->out,
                   "write the found row here as CSV (default: standard output)")
      ->type_name("OUT.csv");
  command->add_flag("--strict", options->strict,
                    "exit with status 1 when the desired value was not reached");
  // Stopping and reaching are separate tests. Small steps end the search, but the value counts as
  // reached by the response alone, so a search that stalls where little error flows back to the
  // inputs can meet the tolerance and still miss the value. That is the case --strict turns into
  // status 1.
  command->footer(
      "The search stops when the tolerance is reached or after 10000 steps. Each step moves\n"
      "every input by a tenth of the error that reaches it at the normalized inputs. The value\n"
      "counts as reached when the response lies within 0.001 of it in normalized output units;\n"
      "otherwise a note says so (with --strict, an error; the row is written all the same).\n");
  return [options] { return runInvert(*options); };
}

Action addInfoCommand(CLI::App& parent) {
  // A single string needs no options struct, but it is shared for the same reason: CLI11 writes to
  // it after this function has returned.
  auto path = std::make_shared<std::string>();
  CLI::App* command = parent.add_subcommand(
      "info",
      "Describe a weight file from its text: version, network kind, input memory taps, weight "
      "counts and ranges, normalization coefficients; and what the library answers when it "
      "loads the file into a recall and a learning network.");
  command->add_option("NET.wts", *path, "weight file")->required()->type_name("");
  return [path] { return runInfo(*path); };
}

// The interface number as the linked library reports it at run time, unlike VESK_PROJECT_VERSION,
// which is fixed when the program is built.
std::string libraryVersion() {
  int32_t version = 0;
  getVersionNumber(&version);
  return std::to_string(version);
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j]: distance between the first i characters of a and the first j of b.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // The borders of the table: i characters become the empty word by i deletions, and j characters
  // grow from it by j insertions. When one word is empty, they are the whole answer.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // A cell takes the cheapest last step: delete from a, insert from b, or substitute, which is
      // free for equal characters. The cells it reads lie above or to the left, so going row by
      // row has them ready.
      const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
      // A swap of neighbours costs one edit on top of the cell two back in both words; the tests
      // for i and j above 1 keep those indexes from wrapping below zero. For tarin and train, at i
      // = j = 3 the pair ar meets ra, so the cell is d[1][1] + 1 = 1 where substitutions would
      // give 2, and the equal ending keeps it at 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The message for a first argument that names no command, or "" when it names one (or is an
// option).
std::string unknownCommandMessage(const std::string& word, const std::vector<std::string>& names) {
  // Options are left to CLI11, so that --help and --version get past this check; an empty argument
  // is left to it too.
  if (word.empty() || word[0] == '-') return "";
  if (std::find(names.begin(), names.end(), word) != names.end()) return "";
  std::string closest;
  std::size_t best = 3;  // suggest only within two edits
  for (const std::string& name : names) {
    const std::size_t distance = editDistance(word, name);
    // The strict comparison rules out a distance of 3 and lets the earlier of two equally close
    // names win. trian is one swap from train and gets the suggestion; foo is 3 edits from info,
    // its nearest, and gets the list of commands.
    if (distance < best) {
      best = distance;
      closest = name;
    }
  }
  std::string message = "unknown command '" + word + "'";
  if (!closest.empty()) return message + "; did you mean '" + closest + "'?";
  message += "; the commands are";
  for (std::size_t i = 0; i < names.size(); ++i) message += (i == 0 ? " " : ", ") + names[i];
  return message;
}

}  // namespace

}  // namespace vesk::tools

// Builds the table of commands, parses the arguments and runs the action of the chosen command.
// The handlers at the end turn exceptions into one line on standard error and an exit status: 2
// for bad arguments, the error's own for CliError, 1 when memory runs out.
int main(int argc, char** argv) {
  using namespace vesk::tools;
  // A plot program that ends early must not end this one; writes report the failure instead.
  std::signal(SIGPIPE, SIG_IGN);
  // This has to come before the parse: the train-many entry added below declares no options of its
  // own, so CLI11 would reject the ones meant for the other program.
  if (argc > 1 && std::string(argv[1]) == "train-many") return runTrainMany(argc, argv);

  CLI::App app(
      "vesk: train the library's fixed network (44 inputs with a Laguerre memory each, 5 tanh "
      "hidden elements, one linear output) on CSV data and use the weight files it writes.",
      "vesk");
  const std::string version =
      "vesk " VESK_PROJECT_VERSION " (library interface " + libraryVersion() + ")";
  app.set_version_flag("--version", version);
  // Exactly one command is needed, so a bare vesk fails the parse and ends with status 2.
  app.require_subcommand(1);
  // Ties a subcommand to what runs it. The pointer does not own: app holds the subcommand and,
  // being declared earlier, outlives this table.
  struct Command {
    CLI::App* app;
    Action action;
  };
  std::vector<Command> commands;
  for (auto add : {addExemplarsCommand, addTrainCommand, addPredictCommand, addSensitivityCommand,
                   addInvertCommand, addInfoCommand}) {
    // The command must be added before it is looked up, hence two statements. With an empty filter
    // get_subcommands returns the commands declared so far, parsed or not, and back() is the
    // newest, so an add function has to add exactly one subcommand to app.
    Action action = add(app);
    commands.push_back({app.get_subcommands({}).back(), std::move(action)});
  }
  // Listed for --help only: main hands train-many to the Python package before parsing.
  app.add_subcommand("train-many",
                     "Train every job of a CSV manifest on all cores or a Dask cluster "
                     "(python3 -m vesk.fleet; see 'vesk train-many --help').");

  // Set after the commands were added, so that they do not inherit it.
  app.footer("Run 'vesk COMMAND --help' for the options of a command.");
  // Taken from the table, so a command added to the loop above is known to the spelling check as
  // well.
  std::vector<std::string> names;
  for (const Command& command : commands) names.push_back(command.app->get_name());
  if (argc > 1) {
    // Done before the parse so that a mistyped command gets a suggestion in place of CLI11's
    // general error. It looks at the first argument alone.
    const std::string message = unknownCommandMessage(argv[1], names);
    if (!message.empty()) {
      std::cerr << "vesk: " << message << " (see 'vesk --help')\n";
      return kExitUsage;
    }
  }
  // Declared outside the try block so that the handlers can name the command; it stays vesk until
  // the parse has succeeded and a command is found.
  std::string commandName = "vesk";
  try {
    app.parse(argc, argv);
    for (const Command& command : commands) {
      if (command.app->parsed()) {
        commandName = "vesk " + command.app->get_name();
        return command.action();
      }
    }
    // A successful parse has chosen a subcommand, so this is left for one without an entry in the
    // table, as train-many is.
    return kExitUsage;
  } catch (const CLI::CallForVersion&) {
    // The order of the handlers matters. In CLI11 CallForVersion derives from Success, and Success
    // from ParseError, so with ParseError first a request for help or the version would end as a
    // usage error with status 2.
    std::cout << version << "\n";
    return 0;
  } catch (const CLI::Success& success) {
    return app.exit(success);  // --help, of the chosen command
  } catch (const CLI::ParseError& error) {
    // Without a filter get_subcommands returns the commands the parse had reached. commandName
    // cannot serve here, as the exception left the try block before it was set. A train command
    // without --out is thus reported under vesk train and points to that command's help.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string name = chosen.empty() ? "vesk" : "vesk " + chosen.front()->get_name();
    std::cerr << name << ": " << error.what() << " (see '" << name << " --help')\n";
    return kExitUsage;
  } catch (const CliError& error) {
    // Standard output may be buffered; flushing it first puts results already printed ahead of the
    // error when both go to the same place.
    std::fflush(stdout);
    std::cerr << commandName << ": " << error.what() << "\n";
    return error.exitStatus();
  } catch (const std::bad_alloc&) {
    std::cerr << commandName << ": out of memory\n";
    return kExitFailure;
  }
}
