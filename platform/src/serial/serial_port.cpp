/*
 * Opens a serial line for exclusive use, sets it to raw 8-bit mode and moves bytes with bounded or
 * interruptible waits. open must succeed before the other calls can do anything useful, and
 * configure normally follows it. The descriptor is non-blocking, so the waiting is done in poll
 * and readReady merely collects what is there. The commap functions keep the registry table from
 * COM numbers to device paths, which openCom consults before handing the path to open.
 */
#include "tpx/platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tpx/platform/ntstatus.h"
#include "tpx/platform/serial/serial_admission.h"

namespace tpx {
namespace {

// Leaves `out` untouched for a rate outside the table; configure relies on that to keep the
// current speed.
bool toSpeed(uint32_t baud, speed_t& out) {
  struct Pair {
    uint32_t baud;
    speed_t speed;
  };
  static constexpr Pair kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                                     {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  for (const auto& p : kSpeeds)
    if (p.baud == baud) {
      out = p.speed;
      return true;
    }
  return false;
}

// poll reports these three conditions even though the callers ask only for POLLIN or POLLOUT.
bool hungUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

}  // namespace

bool ptyAllowedByEnvironment() {
  const char* value = std::getenv(kAllowPtyVariable);
  return value != nullptr && std::string_view(value) == "1";
}

// A port that was open is closed first, even if the new open then fails. The new descriptor stays
// in a local until every check has passed, so an early return closes it and leaves the object
// closed, with the reason in openError_.
uint32_t SerialPort::open(const std::string& path, SerialOpenOptions options) {
  close();
  openError_.clear();
  auto refuse = [&](uint32_t status, const std::string& why) {
    openError_ = path + " " + why;
    return status;
  };
  auto failed = [&](const char* what) {
    // Saved at once, because building the message may change errno.
    const int e = errno;
    const uint32_t st = e == ENOENT || e == ENXIO || e == ENODEV  ? status::kObjectNameNotFound
                        : e == EACCES || e == EBUSY || e == EPERM ? status::kAccessDenied
                                                                  : status::kUnsuccessful;
    return refuse(st, std::string(what) + ": " + std::strerror(e));
  };

  // Judged before it is opened, so that nothing but a tty that may serve is ever opened
  // (opening some devices does something), and again on the descriptor, which is what
  // counts: the path may have changed in between.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return failed("cannot be found");
  if (!S_ISCHR(named.st_mode)) return refuse(status::kObjectNameNotFound, "is not a terminal");
  const std::string why = serial_admission::refusal(serial_admission::describe(named.st_rdev), options.allowPty);
  if (!why.empty()) return refuse(status::kObjectNameNotFound, why);

  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return failed("cannot be opened");
  struct stat opened {};
  // A different device number means that the facts judged above belong to another device.
  if (::fstat(fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != named.st_rdev)
    return refuse(status::kObjectNameNotFound, "changed while it was being opened");
  if (!::isatty(fd.get())) return refuse(status::kObjectNameNotFound, "is not a terminal");
  auto heldElsewhere = [&] {
    const auto holders = serial_admission::otherHolders(opened.st_rdev);
    if (!holders) return std::string("cannot be checked for other users (no process list)");
    return holders->empty() ? std::string() : "is open in process " + std::to_string(holders->front());
  };
  if (const std::string held = heldElsewhere(); !held.empty()) return refuse(status::kAccessDenied, held);

  // Exclusive, as a COM port is: flock holds against every opener (root too), TIOCEXCL
  // also against programs that do not take the lock. Checked once more after that: a
  // process that opened the tty in between is seen now, and later ones are kept out.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return refuse(status::kAccessDenied, "is in use");
  ::ioctl(fd.get(), TIOCEXCL);
  if (const std::string held = heldElsewhere(); !held.empty()) {
    ::ioctl(fd.get(), TIOCNXCL);
    // The exclusive mark belongs to the tty and not to this descriptor, so it has to be cleared
    // while the other process keeps the tty open; the flock goes away with fd.
    return refuse(status::kAccessDenied, held);
  }
  fd_ = std::move(fd);
  path_ = path;
  return status::kSuccess;
}

// An unmapped number returns before open is reached, so a port that is already open stays open.
uint32_t SerialPort::openCom(reg::Registry& registry, int comNumber, SerialOpenOptions options) {
  const std::string path = commap::pathOf(registry, comNumber);
  if (path.empty()) {
    openError_ = "COM" + std::to_string(comNumber) + " is not in the COM map";
    return status::kObjectNameNotFound;
  }
  return open(path, options);
}

void SerialPort::close() {
  if (fd_.valid()) ::ioctl(fd_.get(), TIOCNXCL);  // the tty may outlive us (a pty slave)
  fd_.reset();
  path_.clear();
}

bool SerialPort::knowsSpeed(uint32_t baud) {
  speed_t speed;
  return toSpeed(baud, speed);
}

// Sets 8 data bits, no parity, one stop bit and no flow control. An unknown rate is not a failure:
// 250000 keeps the line's present speed and can still return true, so ask knowsSpeed first where
// the rate matters.
bool SerialPort::configure(uint32_t baud) {
  termios t{};
  if (!fd_.valid() || ::tcgetattr(fd_.get(), &t) != 0) return false;
  speed_t speed = ::cfgetospeed(&t);  // a rate the table does not know keeps the line's own
  toSpeed(baud, speed);
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // With software flow control on, the XON and XOFF bytes would be swallowed instead of passing as
  // data.
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return ::tcsetattr(fd_.get(), TCSANOW, &t) == 0;
}

// Call this only after poll has reported POLLIN. With VMIN and VTIME at 0, a read that finds
// nothing waiting can also return 0, which is taken here for a lost line.
SerialRead SerialPort::readReady(std::span<uint8_t> buf) {
  const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
  if (n > 0) return {SerialStatus::Ok, static_cast<size_t>(n)};
  if (n == 0 || errno == EIO) return {SerialStatus::NotConnected, 0};
  if (errno == EAGAIN || errno == EINTR) return {SerialStatus::Timeout, 0};
  return {SerialStatus::Error, 0};
}

// Waits without a time limit for data, a hang-up or one of at most four wakeups. The line takes
// the slot after the wakeups: with two of them it is fds[2] and poll watches three entries.
SerialRead SerialPort::readAvailable(std::span<uint8_t> buf, std::span<const Event* const> wakeups) {
  if (!fd_.valid() || wakeups.size() > 4) return {SerialStatus::Error, 0};
  pollfd fds[5];
  const size_t line = wakeups.size();
  for (size_t i = 0; i < line; ++i) fds[i] = {wakeups[i]->handle(), POLLIN, 0};
  fds[line] = {fd_.get(), POLLIN, 0};
  while (true) {
    if (::poll(fds, line + 1, -1) < 0) {
      if (errno == EINTR) continue;
      return {SerialStatus::Error, 0};
    }
    // Wakeups are looked at before the line, so a stop request wins over steady input. The result
    // carries the index of the event, which is not reset here.
    for (size_t i = 0; i < line; ++i)
      if (fds[i].revents & POLLIN) return {SerialStatus::Stopped, 0, static_cast<int>(i)};
    // POLLIN is tested before the hang-up, so bytes that arrived before the line dropped are still
    // delivered.
    if (fds[line].revents & POLLIN) {
      const SerialRead r = readReady(buf);
      if (r.status != SerialStatus::Timeout) return r;
    } else if (hungUp(fds[line].revents)) {
      return {SerialStatus::NotConnected, 0};
    }
  }
}

// The timeout covers only the wait for the first byte; the call then returns what has arrived,
// which may be less than buf holds. A negative timeout waits indefinitely.
SerialRead SerialPort::readWithin(std::span<uint8_t> buf, int firstByteTimeoutMs) {
  if (!fd_.valid()) return {SerialStatus::Error, 0};
  pollfd p{fd_.get(), POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, firstByteTimeoutMs);
  while (rc < 0 && errno == EINTR);
  if (rc == 0) return {SerialStatus::Timeout, 0};
  if (p.revents & POLLIN) return readReady(buf);
  return hungUp(p.revents) ? SerialRead{SerialStatus::NotConnected, 0} : SerialRead{SerialStatus::Error, 0};
}

// One deadline covers the whole buffer, however many partial writes it takes. It is checked only
// when the line has no room, so even a limit of 0 sends what fits at once. Success means that the
// kernel has accepted the bytes, not that they have left the line.
uint32_t SerialPort::write(std::span<const uint8_t> bytes, std::chrono::milliseconds limit) {
  if (!fd_.valid()) return status::kUnsuccessful;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and time out early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return status::kIoTimeout;
      pollfd p{fd_.get(), POLLOUT, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
      if (rc == 1 && hungUp(p.revents)) return status::kDeviceNotConnected;
      if (rc < 0 && errno != EINTR) return status::kUnsuccessful;
      continue;  // room, or time left to wait for it
    }
    return errno == EIO ? status::kDeviceNotConnected : status::kUnsuccessful;
  }
  return status::kSuccess;
}

void SerialPort::discardInput() {
  if (fd_.valid()) ::tcflush(fd_.get(), TCIFLUSH);
}

namespace commap {
namespace {

reg::KeyPath keyPath() {
  reg::KeyPath p;
  reg::parseKeyPath(kKey, p);
  return p;
}

}  // namespace

// Gives 1 to 255, or -1 for anything else. "com12" gives 12, while "COM0", "COM01", "COM256" and
// "COM1x" are rejected, the last because from_chars must use up every digit position.
int parseComName(std::string_view text) {
  if (text.size() < 4 || text.size() > 6) return -1;
  for (size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return -1;
  int n = 0;
  const auto digits = text.substr(3);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits[0] == '0') return -1;
  return n >= 1 && n <= 255 ? n : -1;
}

// Each value's name is a device path and its data the COM name. Values of another type or with an
// invalid COM name are skipped, and a key that cannot be opened gives an empty list.
std::vector<Entry> list(reg::Registry& registry) {
  std::vector<Entry> out;
  reg::Key key;
  if (reg::Key::open(registry, keyPath(), reg::Access::Read, key) != reg::Result::Success) return out;
  std::string name;
  reg::Value value;
  for (uint32_t i = 0; key.enumValue(i, name, value) == reg::Result::Success; ++i) {
    if (value.type != reg::ValueType::String) continue;
    std::string data(value.data.begin(), value.data.end());
    data = data.substr(0, data.find('\0'));
    const int n = parseComName(data);
    if (n > 0) out.push_back({n, name});
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
  return out;
}

std::string pathOf(reg::Registry& registry, int number) {
  for (const auto& e : list(registry))
    if (e.number == number) return e.path;
  return {};
}

reg::Result assign(reg::Registry& registry, const std::string& path, int number) {
  reg::Key key;
  const reg::Result r = reg::Key::create(registry, keyPath(), reg::Access::All, key);
  return r == reg::Result::Success ? key.setString(path, "COM" + std::to_string(number)) : r;
}

// Deletes each path listed under the number and returns the result of the last deletion, or
// FileNotFound when there was none. list has finished its enumeration by then, so deleting cannot
// shift the indexes it walks.
reg::Result remove(reg::Registry& registry, int number) {
  reg::Key key;
  reg::Result r = reg::Key::open(registry, keyPath(), reg::Access::All, key);
  if (r != reg::Result::Success) return r;
  r = reg::Result::FileNotFound;
  for (const auto& e : list(registry))
    if (e.number == number) r = key.deleteValue(e.path);
  return r;
}

}  // namespace commap
}  // namespace tpx
