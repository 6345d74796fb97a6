#include "tpx/platform/process/run_key.h"

#include "tpx/platform/process/process.h"
#include "tpx/platform/store/trust.h"

namespace tpx::runkey {
namespace {

struct Command {
  std::string program;
  std::vector<std::string> args;
};

// The program and arguments of a command line. A quoted program path, or a bare name, is
// the first word as the line splits. A path written without quotes may hold blanks: the
// longest run of words up to a blank that names a program is the program and the rest its
// arguments. Longest first, so a file placed at a shorter prefix never wins.
std::optional<Command> commandOf(const std::string& line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  if (line[start] == '/') {
    for (size_t end = line.size(); end != std::string::npos && end > start; end = line.find_last_of(" \t", end - 1)) {
      const std::string head = line.substr(start, end - start);
      if (head.find('"') != std::string::npos) continue;
      if (auto program = proc::findProgram(head)) return Command{*program, proc::splitCommandLine(line.substr(end))};
    }
    return std::nullopt;
  }
  const auto argv = proc::splitCommandLine(line);
  auto program = argv.empty() ? std::nullopt : proc::findProgram(argv[0]);
  if (!program) return std::nullopt;
  return Command{*program, std::vector<std::string>(argv.begin() + 1, argv.end())};
}

}  // namespace

std::vector<Outcome> startRunKeyCommands(reg::Registry& registry) {
  std::vector<Outcome> outcomes;
  reg::KeyPath path;
  reg::parseKeyPath(kRunKey, path);
  reg::Key key;
  if (reg::Key::open(registry, path, reg::Access::Read, key) != reg::Result::Success) return outcomes;
  std::string name;
  reg::Value value;
  for (uint32_t i = 0; key.enumValue(i, name, value) == reg::Result::Success; ++i) {
    if (value.type != reg::ValueType::String) continue;
    Outcome o;
    o.valueName = name;
    o.command.assign(value.data.begin(), value.data.end());
    while (!o.command.empty() && o.command.back() == '\0') o.command.pop_back();
    const auto command = commandOf(o.command);
    // Started in every user's session: only what root wrote, only a program root keeps.
    if (!key.rootOnly(name, &o.error) || (command && !trust::trustedProgram(command->program, &o.error))) {
      o.refused = true;
    } else if (!command) {
      o.error = "no such program";
    } else {
      o.pid = proc::startProcess(command->program, command->args, {}, &o.error);
    }
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

}  // namespace tpx::runkey
