/*
 * Decides whether a character device may serve as a serial port and finds out who else has it
 * open. describe gathers facts about a device number from sysfs, and refusal turns them into a
 * reason, or an empty string when the device may serve. otherHolders separately scans the process
 * list for descriptors on the same device.
 */
#include "tpx/platform/serial/serial_admission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tpx::serial_admission {
namespace fs = std::filesystem;
namespace {

// Unix98 pseudo-terminal slaves; /dev/tty and the console; virtual consoles 0 to 63.
constexpr unsigned kPtySlaveFirstMajor = 136, kPtySlaveLastMajor = 143;
constexpr unsigned kTtyAuxMajor = 5, kControllingTtyMinor = 0, kConsoleMinor = 1, kPtmxMinor = 2;
constexpr unsigned kVirtualConsoleMajor = 4, kVirtualConsoleMinors = 64;

bool isPtySlave(unsigned major) { return major >= kPtySlaveFirstMajor && major <= kPtySlaveLastMajor; }

// Each major covers 256 slaves, so 136:3 is index 3 and 137:5 is (137 - 136) * 256 + 5 = 261.
long ptyIndex(dev_t rdev) { return static_cast<long>((major(rdev) - kPtySlaveFirstMajor) * 256 + minor(rdev)); }

// The pseudo-terminal index of a master descriptor, from its fdinfo; -1 when none.
long masterIndex(const fs::path& fdinfo) {
  std::ifstream in(fdinfo);
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "tty-index:";
    if (line.rfind(kKey, 0) != 0) continue;
    const auto start = line.find_first_not_of(" \t", kKey.size());
    // Stays -1 when no number follows the key; ptyIndex of a slave is never negative, so that
    // cannot match.
    long index = -1;
    if (start != std::string::npos) std::from_chars(line.data() + start, line.data() + line.size(), index);
    return index;
  }
  return -1;
}

bool isNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The order matters: a pseudo-terminal is settled first, because it has no device behind it and
// would fail the last check even when allowed. The fixed numbers come next and need no sysfs. A
// device such as 4:64 lies just past the virtual consoles and goes on to the sysfs facts.
std::string refusal(const DeviceFacts& f, bool allowPty) {
  if (isPtySlave(f.major))
    return allowPty ? ""
                    : "is a pseudo-terminal, and pseudo-terminals are not allowed (--allow-pty or TPX_ALLOW_PTY=1 "
                      "allows them)";
  if (f.major == kVirtualConsoleMajor && f.minor < kVirtualConsoleMinors) return "is a virtual console";
  if (f.major == kTtyAuxMajor && f.minor == kControllingTtyMinor) return "is the controlling terminal";
  if (f.major == kTtyAuxMajor && f.minor == kConsoleMinor) return "is the kernel console";
  if (f.major == kTtyAuxMajor && f.minor == kPtmxMinor) return "is the pseudo-terminal multiplexer";
  if (!f.ttyClass) return "is not a terminal";
  if (f.kernelConsole) return "is the kernel console";
  if (!f.deviceBacked) return "is a terminal with no serial device behind it";
  return "";
}

std::vector<std::string> activeConsoles(const std::string& sysRoot) {
  std::ifstream in(fs::path(sysRoot) / "class" / "tty" / "console" / "active");
  std::vector<std::string> names;
  for (std::string name; in >> name;) names.push_back(name);
  return names;
}

DeviceFacts describe(dev_t rdev, const std::string& sysRoot) {
  DeviceFacts f{major(rdev), minor(rdev)};
  std::error_code ec;
  // The dev/char entry is a symbolic link; resolving it gives the device's own directory, whose
  // last component is the kernel name compared with the active consoles below.
  const fs::path dir =
      fs::canonical(fs::path(sysRoot) / "dev" / "char" / (std::to_string(f.major) + ":" + std::to_string(f.minor)), ec);
  if (ec) return f;  // no such device in sysfs: neither a tty nor backed by anything
  f.ttyClass = fs::read_symlink(dir / "subsystem", ec).filename() == "tty" && !ec;
  f.deviceBacked = fs::exists(dir / "device", ec);
  const auto consoles = activeConsoles(sysRoot);
  f.kernelConsole = std::find(consoles.begin(), consoles.end(), dir.filename().string()) != consoles.end();
  return f;
}

// An empty list means that no other holder was found, while nullopt means that the process list
// itself could not be read to its end, so callers must tell the two apart.
std::optional<std::vector<pid_t>> otherHolders(dev_t rdev, const std::string& procRoot) {
  const bool pty = isPtySlave(major(rdev));
  const dev_t ptmx = makedev(kTtyAuxMajor, kPtmxMinor);
  const std::string self = std::to_string(::getpid());
  std::vector<pid_t> holders;
  std::error_code ec;
  // Processes and descriptors come and go during the scan: advance without throwing.
  for (fs::directory_iterator process(procRoot, ec), end; !ec && process != end; process.increment(ec)) {
    const std::string pid = process->path().filename().string();
    // The caller usually has the device open itself, so its own process is left out.
    if (!isNumber(pid) || pid == self) continue;
    bool holds = false, holdsMaster = false;
    // Kept apart from ec, so that a process which exits or whose descriptors cannot be listed ends
    // only its own inner scan.
    std::error_code fdEc;
    for (fs::directory_iterator fd(process->path() / "fd", fdEc), none; !fdEc && fd != none; fd.increment(fdEc)) {
      // What the descriptor leads to, from the cache: a file on a dead network mount never
      // stalls the scan.
      struct statx sx {};
      if (::statx(AT_FDCWD, fd->path().c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &sx) != 0 || !S_ISCHR(sx.stx_mode))
        continue;
      const dev_t dev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
      if (dev == rdev)
        holds = true;
      else if (pty && dev == ptmx && masterIndex(process->path() / "fdinfo" / fd->path().filename()) == ptyIndex(rdev))
        holdsMaster = true;
    }
    // A process that also has the master of this very pair is its other end, such as a terminal
    // emulator keeping the slave open, and does not count as a competing user.
    if (holds && !holdsMaster) holders.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  if (ec) return std::nullopt;
  return holders;
}

}  // namespace tpx::serial_admission
