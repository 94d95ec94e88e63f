#include "Plot.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "CliError.h"
#include "Csv.h"
#include "Files.h"

extern char** environ;

namespace vesk::tools {

namespace {

bool isExecutable(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The gnuplot program, or "" when there is none.
std::string findGnuplot() {
  const char* configured = std::getenv("VESK_GNUPLOT");
  std::string name = configured != nullptr && *configured != '\0' ? configured : "gnuplot";
  if (name.find('/') != std::string::npos) return isExecutable(name) ? name : "";
  const char* searchPath = std::getenv("PATH");
  std::string directories = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(start, end - start);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + name;
    if (isExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

// The first non-empty line of gnuplot's messages, for the error line.
std::string firstMessageLine(const std::string& messages) {
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t^") != std::string::npos) return line;
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string gnuplotDataLabel(const std::string& text) {
  // Inside an inline data block a label is a double-quoted field on one line: a quote would end
  // it and a line break would end the line (and could end the block), so neither gets through.
  std::string label = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      label += '\'';
    } else if (byte < 0x20 || byte == 0x7f) {
      label += ' ';
    } else {
      label += c;
    }
  }
  return label + "\"";
}

std::string gnuplotTextBlock(const std::string& name, const std::string& text) {
  // gnuplot ends a data block at the first line that starts with its terminator.
  std::string line = text.compare(0, 3, "EOD") == 0 ? " " : "";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  return "$" + name + " << EOD\n" + line + "\nEOD\n";
}

std::string gnuplotDataBlock(const std::string& name,
                             const std::vector<std::vector<double>>& rows) {
  std::string block = "$" + name + " << EOD\n";
  for (const std::vector<double>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) block += ' ';
      block += formatNumber(row[i]);
    }
    block += '\n';
  }
  return block + "EOD\n";
}

PlotResult renderSvg(const std::string& path, const std::string& script, int width, int height) {
  const std::string gnuplot = findGnuplot();
  if (gnuplot.empty()) {
    std::cerr << "vesk: gnuplot not found (install gnuplot-nox); skipping the plot " << path
              << "\n";
    return PlotResult::skipped;
  }
  // gnuplot writes the SVG to its standard output and its messages to its standard error, both
  // straight into files opened here: no file name ever becomes part of the script.
  AtomicFile output(path);
  AtomicFile messages(path + " (gnuplot messages)");  // never committed

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw CliError(path + ": cannot start gnuplot: " + systemErrorText());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  posix_spawn_file_actions_adddup2(&actions, fileno(output.stream()), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(messages.stream()), STDERR_FILENO);
  char* const arguments[] = {const_cast<char*>(gnuplot.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, gnuplot.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[0]);
  if (spawned != 0) {
    close(pipeEnds[1]);
    throw CliError(path + ": cannot start " + gnuplot);
  }

  const std::string text = "set terminal svg size " + std::to_string(width) + "," +
                           std::to_string(height) +
                           " dynamic enhanced background rgb 'white' font 'sans,12'\n" + script +
                           "\nunset output\nexit\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(pipeEnds[1], text.data() + written, text.size() - written);
    if (count <= 0) break;  // gnuplot ended early; its status says why
    written += static_cast<std::size_t>(count);
  }
  close(pipeEnds[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || written < text.size()) {
    const std::string message = firstMessageLine(messages.content());
    throw CliError(path + ": gnuplot failed" + (message.empty() ? "" : ": " + message));
  }
  output.commit();
  return PlotResult::written;
}

}  // namespace vesk::tools
