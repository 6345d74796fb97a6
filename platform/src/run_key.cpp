/*
 * Goes through the string values of one registry key, splits each into program and arguments, and
 * starts those that pass the ownership checks. Each string value yields one Outcome, whether
 * started, refused or not found, so a failed entry does not stop the later ones. A key that cannot
 * be opened gives an empty list.
 */
#include "tpx/platform/run_key.h"

#include "tpx/platform/process.h"
#include "tpx/platform/trust.h"

namespace tpx::runkey {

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
    const auto argv = proc::splitCommandLine(o.command);
    const auto program = argv.empty() ? std::nullopt : proc::findProgram(argv[0]);
    // Started in every user's session: only what root wrote, only a program root keeps.
    if (!key.rootOnly(name, &o.error) || (program && !trust::trustedProgram(*program, &o.error))) {
      o.refused = true;
    } else if (!program) {
      o.error = "no such program";
    } else {
      // A program was found, so argv has at least its first element and begin() + 1 is valid.
      o.pid = proc::startProcess(*program, std::vector<std::string>(argv.begin() + 1, argv.end()), {}, &o.error);
    }
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

}  // namespace tpx::runkey
