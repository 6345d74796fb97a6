// A pseudo-terminal for serial-port tests: the test plays the controller on the master.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <vector>

#include "tpx/platform/serial/pseudo_terminal.h"

namespace tpx::testing {

struct PtyPair : PseudoTerminal {
  PtyPair() { open(); }
  void send(const std::vector<uint8_t>& bytes) const { (void)!::write(master.get(), bytes.data(), bytes.size()); }
  // Reads what the port side wrote, waiting up to timeoutMs for the first byte.
  std::vector<uint8_t> receive(int timeoutMs = 1000) const {
    std::vector<uint8_t> out;
    pollfd p{master.get(), POLLIN, 0};
    while (::poll(&p, 1, out.empty() ? timeoutMs : 50) == 1 && (p.revents & POLLIN)) {
      uint8_t buf[256];
      const ssize_t n = ::read(master.get(), buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
};

}  // namespace tpx::testing
