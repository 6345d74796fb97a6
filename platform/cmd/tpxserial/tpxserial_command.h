// The tpxserial command: the COM map of the machine store, listed, edited and filled
// from the machine's serial devices.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::tpxserial {

struct Roots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

// The command lines it takes and what they do.
void printUsage(std::ostream& out);

int run(const std::vector<std::string>& args, reg::Registry& registry, const Roots& roots, std::ostream& out,
        std::ostream& err);

}  // namespace tpx::tpxserial
