/*
 * Runs services as processes of their own, with settings in registry keys and live status behind
 * one control socket per service. On the manager side, ServiceManager hands out Service objects
 * that reopen their key when used, start the program and talk to it through exchange(). On the
 * service side, runServiceDispatcher owns the socket and answers requests on its calling thread
 * while the service's main function runs on another. Both threads share the state in self();
 * registerControlHandler, setServiceStatus and deliverControl fail unless the dispatcher has
 * marked it active.
 */
#include "tpx/platform/process/services.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tpx/platform/process/locations.h"
#include "tpx/platform/process/process.h"
#include "tpx/platform/safe_name.h"
#include "tpx/platform/store/trust.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/platform/unique_fd.h"

#include "control/seqpacket.h"
#include "tpx/protocol/little_endian.h"

namespace le = tpx::protocol;

namespace tpx::svc {
namespace fs = std::filesystem;
namespace {

// One SOCK_SEQPACKET message each way, little-endian. Request: u32 operation, u32 code.
// Reply: u32 error, then the status (type, state, accepted, exit code, service exit code,
// check point, wait hint, process id).
constexpr uint32_t kOpQuery = 1, kOpControl = 2;
// Two u32 fields make 8 bytes and nine make 36. exchange() and reply() must agree on their number
// and order.
constexpr size_t kRequestSize = 8, kReplySize = 36;
constexpr int kAnswerMs = 30000;      // a control's answer, a start's dispatcher
constexpr int kRequestWaitMs = 2000;  // a peer that connects and says nothing
constexpr size_t kMaxNameChars = 256;

// A name becomes a single registry key component, and openService cuts it out of the full key name
// after the last backslash, so a backslash inside it would break that. The length is counted in
// bytes.
bool validName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameChars && name.find_first_of("/\\") == std::string_view::npos;
}

// Asks the service's dispatcher; NotActive when nothing answers on its socket.
Error exchange(const std::string& path, uint32_t op, uint32_t code, Status& status, int timeoutMs = kAnswerMs) {
  UniqueFd fd = seqpacket::connect(path);
  if (!fd.valid()) return Error::NotActive;
  uint8_t request[kRequestSize];
  le::writeU32(request, 0, op);
  le::writeU32(request, 4, code);
  uint8_t reply[kReplySize];
  // Without an answer status is left as it was. With one it is filled even if the service refused
  // the request, so callers must look at the returned error as well.
  switch (seqpacket::exchange(fd.get(), request, reply, timeoutMs)) {
    case seqpacket::Exchange::NoPeer: return Error::NotActive;
    case seqpacket::Exchange::TimedOut: return Error::RequestTimeout;
    case seqpacket::Exchange::Ok: break;
  }
  // Field 0 is the error and fields 1 to 8 are the status, in the order reply() writes them:
  // at(2), the state, is read from byte 8.
  const auto at = [&](size_t i) { return le::readU32(reply, 4 * i); };
  status = {at(1), static_cast<State>(at(2)), at(3), at(4), at(5), at(6), at(7), at(8)};
  return static_cast<Error>(at(0));
}

// Results without a case of their own are reported as AccessDenied.
Error fromRegistry(reg::Result r) {
  switch (r) {
    case reg::Result::Success: return Error::Success;
    case reg::Result::FileNotFound: return Error::DoesNotExist;
    case reg::Result::AccessDenied: return Error::AccessDenied;
    case reg::Result::InvalidParameter: return Error::InvalidName;
    default: return Error::AccessDenied;
  }
}

}  // namespace

const char* describe(Error e) {
  switch (e) {
    case Error::Success: return "The operation completed successfully.";
    case Error::FileNotFound: return "The system cannot find the file specified.";
    case Error::AccessDenied: return "Access is denied.";
    case Error::InvalidParameter: return "The parameter is incorrect.";
    case Error::InvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case Error::InvalidServiceControl: return "The requested control is not valid for this service.";
    case Error::RequestTimeout:
      return "The service did not respond to the start or control request in a timely fashion.";
    case Error::AlreadyRunning: return "An instance of the service is already running.";
    case Error::ServiceDisabled:
      return "The service cannot be started, either because it is disabled or because it has no enabled devices "
             "associated with it.";
    case Error::DoesNotExist: return "The specified service does not exist as an installed service.";
    case Error::CannotAcceptControl: return "The service cannot accept control messages at this time.";
    case Error::NotActive: return "The service has not been started.";
    case Error::FailedControllerConnect: return "The service process could not connect to the service controller.";
    case Error::ProcessAborted: return "The process terminated unexpectedly.";
    case Error::ServiceExists: return "The specified service already exists.";
  }
  // Reached for numbers without a case, which exchange() can produce, as it casts what arrives on
  // the socket.
  return "Unknown error.";
}

std::string controlSocketPath(std::string_view name) {
  return locations::runtimeDir() + "/services/" + safeFileName(name);
}

// ---- Manager side ----

Error ServiceManager::open(reg::Registry& registry, reg::Access access, ServiceManager& out) {
  reg::KeyPath path;
  reg::parseKeyPath(kServicesKey, path);
  reg::Key key;
  const auto r = reg::Key::open(registry, path, access, key);
  // A missing services key is accepted, since create() makes it with the first service. The key
  // opened here only tests the access; later operations open their own.
  if (r != reg::Result::Success && r != reg::Result::FileNotFound) return fromRegistry(r);
  // Only the address is kept, here and in each Service opened from this manager, so the registry
  // must outlive them.
  out.registry_ = &registry;
  out.access_ = access;
  return Error::Success;
}

Error ServiceManager::create(std::string_view name, const Config& config, Service* out) {
  if (!validName(name)) return Error::InvalidName;
  reg::KeyPath path;
  reg::parseKeyPath(kServicesKey, path);
  path.components.emplace_back(name);
  reg::Key key;
  bool created = false;
  if (const auto r = reg::Key::create(*registry_, path, reg::Access::All, key, &created); r != reg::Result::Success)
    return fromRegistry(r);
  // Key::create succeeds for an existing key too; only this flag tells a new service from one
  // already there, whose settings must not be overwritten.
  if (!created) return Error::ServiceExists;
  // All five values are written before the results are examined, and the first failure in this
  // order is the one returned.
  const reg::Result writes[] = {
      key.setDword("Type", config.type),
      key.setDword("Start", config.start),
      key.setDword("ErrorControl", config.errorControl),
      key.setString("ImagePath", config.imagePath),
      key.setString("DisplayName", config.displayName.empty() ? std::string(name) : config.displayName),
  };
  for (const auto r : writes)
    if (r != reg::Result::Success) return fromRegistry(r);
  if (out) return openService(name, *out);
  return Error::Success;
}

Error ServiceManager::openService(std::string_view name, Service& out) {
  if (!validName(name)) return Error::InvalidName;
  Service s;
  s.registry_ = registry_;
  s.access_ = access_;
  s.name_ = std::string(name);
  reg::Key key;
  if (const auto e = s.openKey(reg::Access::Read, key); e != Error::Success) return e;
  // Takes the name as the key reports it instead of as the caller typed it: a full name ending in
  // \Spooler gives Spooler. The socket path and the name passed to the service process are built
  // from this spelling.
  s.name_ = key.fullName().substr(key.fullName().rfind('\\') + 1);
  out = std::move(s);
  return Error::Success;
}

Error ServiceManager::list(std::vector<std::string>& names) {
  names.clear();
  reg::KeyPath path;
  reg::parseKeyPath(kServicesKey, path);
  reg::Key key;
  const auto r = reg::Key::open(*registry_, path, reg::Access::Read, key);
  // No services key means that no service was ever created, which is an empty list and not an
  // error.
  if (r == reg::Result::FileNotFound) return Error::Success;
  if (r != reg::Result::Success) return fromRegistry(r);
  std::string name;
  for (uint32_t i = 0; key.enumSubkey(i, name) == reg::Result::Success; ++i) names.push_back(name);
  return Error::Success;
}

Error Service::openKey(reg::Access access, reg::Key& key) const {
  // A Service not filled in by openService has no registry and counts as one that does not exist.
  if (!registry_) return Error::DoesNotExist;
  reg::KeyPath path;
  reg::parseKeyPath(kServicesKey, path);
  path.components.push_back(name_);
  return fromRegistry(reg::Key::open(*registry_, path, access, key));
}

Error Service::queryConfig(Config& config) {
  reg::Key key;
  if (const auto e = openKey(reg::Access::Read, key); e != Error::Success) return e;
  Config c;
  // A value that cannot be read does not make the query fail; only a key that cannot be opened
  // does, and config is then left unchanged.
  key.queryDword("Type", c.type);
  key.queryDword("Start", c.start);
  key.queryDword("ErrorControl", c.errorControl);
  key.queryString("ImagePath", c.imagePath);
  key.queryString("DisplayName", c.displayName);
  config = std::move(c);
  return Error::Success;
}

Error Service::queryStatus(Status& status) {
  reg::Key key;
  if (const auto e = openKey(reg::Access::Read, key); e != Error::Success) return e;
  // An installed service that gives no successful answer is not an error: the caller gets Success
  // and a default Status.
  if (exchange(controlSocketPath(name_), kOpQuery, 0, status) != Error::Success) status = Status{};
  return Error::Success;
}

Error Service::control(uint32_t code, Status& status) {
  reg::Key key;
  // Opening the key first lets a service that is not installed give DoesNotExist instead of the
  // NotActive its missing socket would give.
  if (const auto e = openKey(reg::Access::Read, key); e != Error::Success) return e;
  if (code == 0 || code > 255) return Error::InvalidParameter;
  return exchange(controlSocketPath(name_), kOpControl, code, status);
}

Error Service::remove() {
  reg::Key key;
  // Opened only to report a missing service before the parent key is touched. The deletion goes
  // through the parent, and a running process of the service is not told to stop.
  if (const auto e = openKey(reg::Access::Read, key); e != Error::Success) return e;
  reg::KeyPath path;
  reg::parseKeyPath(kServicesKey, path);
  reg::Key services;
  if (const auto r = reg::Key::open(*registry_, path, reg::Access::All, services); r != reg::Result::Success)
    return fromRegistry(r);
  return fromRegistry(services.deleteTree(name_));
}

// Checks who can change the command before using it: first the ImagePath value, then the program
// it names. On success argv is ready to start; on a refusal why is handed to the check that
// refused.
Error Service::trustedCommand(std::vector<std::string>& argv, std::string* why) {
  reg::Key key;
  if (const auto e = openKey(reg::Access::Read, key); e != Error::Success) return e;
  std::string imagePath;
  if (key.queryString("ImagePath", imagePath) != reg::Result::Success) return Error::FileNotFound;
  if (!key.rootOnly("ImagePath", why)) return Error::AccessDenied;
  argv = proc::splitCommandLine(imagePath);
  const auto program = argv.empty() ? std::nullopt : proc::findProgram(argv[0]);
  if (!program) return Error::FileNotFound;
  if (!trust::trustedProgram(*program, why)) return Error::AccessDenied;
  // The path that passed the check replaces the name, so start() runs that path without a second
  // search that could end elsewhere.
  argv[0] = *program;
  return Error::Success;
}

Error Service::start() {
  Config config;
  if (const auto e = queryConfig(config); e != Error::Success) return e;
  if (config.start == kDisabled) return Error::ServiceDisabled;
  const std::string socket = controlSocketPath(name_);
  Status status;
  // A process that still answers but reports Stopped is on its way out and does not prevent a new
  // start.
  if (exchange(socket, kOpQuery, 0, status) == Error::Success && status.currentState != State::Stopped)
    return Error::AlreadyRunning;
  std::vector<std::string> argv;
  std::string why;
  if (const auto e = trustedCommand(argv, &why); e != Error::Success) {
    // Only refusals are logged; a missing program is just returned to the caller.
    if (e == Error::AccessDenied) trust::logRefusal("service " + name_, why);
    return e;
  }

  proc::StartOptions options;
  // A session of its own detaches the service from the terminal and process group of whoever
  // starts it.
  options.newSession = true;
  options.quietStdio = true;
  std::error_code ec;
  options.workingDir = fs::is_directory(locations::systemDir(), ec) ? locations::systemDir() : "/";
  // runServiceDispatcher refuses to run unless this variable matches the name it is given.
  options.extraEnv = {std::string(kServiceNameVariable) + "=" + name_};
  const int pid = proc::startProcess(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), options);
  if (pid < 0) return Error::FileNotFound;

  // Success below means that the new process's dispatcher answers; the service itself may still be
  // in StartPending.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // The process id must match, so an answer from an earlier process that is still closing down
    // does not count. The started program must therefore run the dispatcher itself and not in a
    // child of its own.
    if (exchange(socket, kOpQuery, 0, status, 1000) == Error::Success && status.processId == static_cast<uint32_t>(pid))
      return Error::Success;
    // Signal 0 only tests whether the id exists. It still does for an ended child until the thread
    // of startProcess has reaped it, after which this fails and the start is reported as aborted.
    if (::kill(pid, 0) != 0) return Error::ProcessAborted;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Error::RequestTimeout;
}

std::string systemdInstanceName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A dot is kept except at the start. The name my-app/1 becomes my\x2dapp-1: the slash turns
    // into a dash, so a real dash has to be escaped to stay distinct.
    const bool keep = std::isalnum(c) || c == ':' || c == '_' || (c == '.' && i > 0);
    if (c == '/') {
      out.push_back('-');
    } else if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for the backslash, the x, two hex digits and the closing NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// ---- Service side ----

namespace {

// The process's one service (each service runs in a process of its own).
struct ServiceProcess {
  Mutex lock;  // the dispatcher and the service's threads share the fields
  std::string name TPX_GUARDED_BY(lock);
  bool active TPX_GUARDED_BY(lock) = false;
  Status status TPX_GUARDED_BY(lock);
  ControlHandler handler TPX_GUARDED_BY(lock);
  // Set when the status changes, so the dispatcher sees STOPPED at once; made before the
  // service's threads start and only signalled after that.
  UniqueFd wake;
};
// Built on first use and shared by all threads; its fields other than wake are read and written
// under lock.
ServiceProcess& self() {
  static ServiceProcess process;
  return process;
}

bool sameName(std::string_view a, std::string_view b) {
  // Names match when they lead to the same socket file name and have the same length.
  return safeFileName(a) == safeFileName(b) && a.size() == b.size();
}

// Decides whether the service takes a control now: Success, or the error the sender gets.
Error admits(const Status& s, uint32_t code, bool hasHandler) {
  // The order of the checks decides which error the sender sees: a bad code is reported even by a
  // stopped service, and a pending state comes before the question whether the control is accepted
  // at all.
  if (code == 0 || code > 255) return Error::InvalidParameter;
  if (s.currentState == State::Stopped) return Error::NotActive;
  if (s.currentState == State::StartPending || s.currentState == State::StopPending || !hasHandler)
    return Error::CannotAcceptControl;
  uint32_t needs = 0;
  switch (code) {
    case kControlStop: needs = kAcceptStop; break;
    case kControlPause:
    case kControlContinue: needs = kAcceptPauseContinue; break;
    case kControlShutdown: needs = kAcceptShutdown; break;
    // Interrogate needs no accept bit, only a handler and a state that is not pending.
    case kControlInterrogate: return Error::Success;
    default:
      // Codes 128 to 255 are the service's own; lower ones without a case above are refused.
      if (code < 128) return Error::InvalidServiceControl;
      return Error::Success;  // user-defined controls reach the handler
  }
  // A pause sent to a service that accepts only kAcceptStop gives InvalidServiceControl.
  return (s.controlsAccepted & needs) ? Error::Success : Error::InvalidServiceControl;
}

// Sends without waiting and without raising SIGPIPE, so a peer that has gone or does not read can
// neither block nor end the service. The process id it adds is what start() compares.
void reply(int fd, Error error, const Status& s) {
  uint8_t out[kReplySize];
  const uint32_t fields[] = {static_cast<uint32_t>(error),
                             s.serviceType,
                             static_cast<uint32_t>(s.currentState),
                             s.controlsAccepted,
                             s.win32ExitCode,
                             s.serviceSpecificExitCode,
                             s.checkPoint,
                             s.waitHint,
                             static_cast<uint32_t>(::getpid())};
  for (size_t i = 0; i < 9; ++i) le::writeU32(out, 4 * i, fields[i]);
  ::send(fd, out, sizeof out, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Stop and shutdown end the service for everybody: only root or the service's own user
// (the process itself delivering the session manager's shutdown) may send them.
bool mayEndService(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // If the peer cannot be identified, the control is refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == 0 || peer.uid == ::geteuid();
}

// One request from one connection that has something to say (or has gone), handled on the
// dispatcher's thread.
void serve(int fd, short revents) {
  // One byte more than a request: a longer message is cut to the buffer, and would pass for a
  // valid one if the buffer held exactly 8 bytes. Here it gives 9 and is answered with
  // InvalidParameter.
  uint8_t in[kRequestSize + 1];
  const ssize_t n = ::recv(fd, in, sizeof in, MSG_DONTWAIT);
  // Zero bytes together with a hangup mean that the peer has left. Without one they are an empty
  // message, which gets an InvalidParameter reply.
  if (n < 0 || (n == 0 && (revents & (POLLHUP | POLLERR)))) return;
  auto& sp = self();
  Status now;
  ControlHandler handler;
  {
    MutexLock guard(sp.lock);
    // Copied so that the handler runs without the lock; it will usually call setServiceStatus,
    // which takes the same lock.
    now = sp.status;
    handler = sp.handler;
  }
  const uint32_t op = n == static_cast<ssize_t>(kRequestSize) ? le::readU32(in, 0) : 0;
  if (op == kOpQuery) return reply(fd, Error::Success, now);
  if (op != kOpControl) return reply(fd, Error::InvalidParameter, now);
  const uint32_t code = le::readU32(in, 4);
  // Checked before admits(), so a sender without the right learns only that access is denied,
  // whatever state the service is in.
  if ((code == kControlStop || code == kControlShutdown) && !mayEndService(fd))
    return reply(fd, Error::AccessDenied, now);
  if (const auto e = admits(now, code, static_cast<bool>(handler)); e != Error::Success) return reply(fd, e, now);
  // An exception from the handler must not escape, as it would end the dispatcher loop. The sender
  // still gets Success.
  try {
    handler(code);
  } catch (...) {}
  // The status is read again, so the reply shows what the handler has just set, StopPending for
  // example.
  MutexLock guard(sp.lock);
  reply(fd, Error::Success, sp.status);
}

// Connections that have not said anything yet. Each is served as soon as it speaks; one
// that stays silent is dropped after kRequestWaitMs, and beyond kMaxPending the oldest
// goes, so silent peers never delay anybody else.
class PendingPeers {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxPending = 64;

  // Every peer gets the same waiting time from a steady clock, so adding at the end keeps the
  // deadlines ascending, as waitMs needs. Erasing a peer closes its connection.
  void add(UniqueFd fd, Clock::time_point now) {
    if (peers_.size() == kMaxPending) peers_.erase(peers_.begin());
    peers_.push_back({std::move(fd), now + std::chrono::milliseconds(kRequestWaitMs)});
  }
  // Appends in the order of peers_, which serveReady relies on to pair entries by index. No peer
  // may be added between the two calls.
  void fill(std::vector<pollfd>& fds) const {
    for (const auto& p : peers_) fds.push_back({p.fd.get(), POLLIN, 0});
  }
  // Serves the peers whose entries in `ready` (after `first`) report an event, drops the
  // expired ones.
  void serveReady(const std::vector<pollfd>& ready, size_t first, Clock::time_point now) {
    std::vector<Peer> kept;
    for (size_t i = 0; i < peers_.size(); ++i) {
      const short revents = ready[first + i].revents;
      if (revents != 0)
        serve(peers_[i].fd.get(), revents);
      else if (peers_[i].deadline > now)
        kept.push_back(std::move(peers_[i]));
    }
    peers_ = std::move(kept);
  }
  // Milliseconds until the first deadline, -1 with nobody waiting.
  int waitMs(Clock::time_point now) const {
    if (peers_.empty()) return -1;
    const auto first = peers_.front().deadline;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count();
    // The count of milliseconds is rounded down, so one is added: with 0.4 ms left poll waits 1 ms
    // instead of spinning on 0. A deadline already passed gives 0, since a negative value would
    // make poll wait for ever.
    return static_cast<int>(std::max<long long>(ms + 1, 0));
  }

 private:
  struct Peer {
    UniqueFd fd;
    Clock::time_point deadline;
  };
  std::vector<Peer> peers_;  // oldest first: deadlines ascending
};

// The control socket: readable and writable by the owner and the tpx group only.
UniqueFd listenOn(const std::string& path, Error& error) {
  std::error_code ec;
  // A failure is not examined here; without the folder the socket cannot be created and the listen
  // call below fails.
  fs::create_directories(fs::path(path).parent_path(), ec);
  sockaddr_un addr;
  if (!seqpacket::address(path, addr)) {
    error = Error::InvalidName;
    return {};
  }
  Status ignored;
  // Only NotActive shows that nobody listens. A timeout also counts as running, since something
  // accepted the connection but was slow to answer.
  if (exchange(path, kOpQuery, 0, ignored, 1000) != Error::NotActive) {
    error = Error::AlreadyRunning;
    return {};
  }
  std::string why;
  UniqueFd fd = seqpacket::listen(path, 16, "tpx", 0660, why);
  if (!fd.valid()) {
    error = Error::AccessDenied;
    return {};
  }
  error = Error::Success;
  return fd;
}

}  // namespace

// Blocks the calling thread until the service has stopped and its main function has returned.
// Errors found before that thread starts are returned without running main.
Error runServiceDispatcher(std::string_view name, ServiceMain main) {
  const char* given = std::getenv(kServiceNameVariable);
  // The variable is set by Service::start(), so a program run by hand without it, or under another
  // service's name, stops here.
  if (!given || !validName(name) || !sameName(given, name)) return Error::FailedControllerConnect;
  auto& sp = self();
  const std::string path = controlSocketPath(name);
  Error error = Error::Success;
  UniqueFd listener = listenOn(path, error);
  if (!listener.valid()) return error;
  {
    // The shared state must be complete before the main thread starts, as main may register its
    // handler or report a status at once.
    MutexLock guard(sp.lock);
    sp.name = std::string(name);
    sp.active = true;
    sp.status = Status{};
    sp.status.currentState = State::StartPending;
    sp.handler = nullptr;
    sp.wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  }
  std::atomic<bool> mainDone = false;
  std::thread mainThread([&] {
    try {
      if (main) main({std::string(name)});
    } catch (...) {}
    // Set before the wake event is written, so that the dispatcher finds it true when the event
    // brings it back from poll.
    mainDone = true;
    MutexLock guard(sp.lock);
    const uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(sp.wake.get(), &one, sizeof one);
  });

  PendingPeers pending;
  while (true) {
    {
      MutexLock guard(sp.lock);
      if (sp.status.currentState == State::Stopped) break;
    }
    if (mainDone) break;  // a main function that returned without reporting counts as stopped
    // Entry 0 is the listener, entry 1 the wake event, and the pending peers follow from 2, the
    // index passed to serveReady.
    std::vector<pollfd> fds = {{listener.get(), POLLIN, 0}, {sp.wake.get(), POLLIN, 0}};
    pending.fill(fds);
    if (::poll(fds.data(), fds.size(), pending.waitMs(PendingPeers::Clock::now())) < 0) {
      // A signal only interrupts the wait; any other failure of poll ends the service's control
      // loop.
      if (errno != EINTR) break;
      continue;
    }
    if (fds[1].revents & POLLIN) {
      // Reading resets the event's counter; otherwise poll would return at once in every round.
      uint64_t drained;
      [[maybe_unused]] auto r = ::read(sp.wake.get(), &drained, sizeof drained);
    }
    const auto now = PendingPeers::Clock::now();
    // Must come before the accept below, since fds describes the peers as they were before a new
    // one is added.
    pending.serveReady(fds, 2, now);
    if (fds[0].revents & POLLIN) {
      UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.valid()) pending.add(std::move(peer), now);
    }
  }
  // No more controls from here on; the socket goes before the main function is awaited.
  listener.reset();
  ::unlink(path.c_str());
  // The thread uses local variables of this function by reference, so it must end before they go.
  // The lock is not held here, as main may still need it to report its status.
  mainThread.join();
  MutexLock guard(sp.lock);
  sp.active = false;
  // Covers a main function that returned without reporting Stopped. The other fields, the exit
  // codes among them, keep their last reported values.
  sp.status.currentState = State::Stopped;
  sp.handler = nullptr;
  return Error::Success;
}

bool registerControlHandler(std::string_view name, ControlHandler handler) {
  auto& sp = self();
  MutexLock guard(sp.lock);
  // Works only while the dispatcher runs, so main has to call it and not the code before
  // runServiceDispatcher.
  if (!sp.active || !sameName(sp.name, name)) return false;
  sp.handler = std::move(handler);
  return true;
}

bool setServiceStatus(const Status& status) {
  auto& sp = self();
  MutexLock guard(sp.lock);
  if (!sp.active) return false;
  // Replaces the whole status, so the caller must fill in every field, controlsAccepted included,
  // each time.
  sp.status = status;
  const uint64_t one = 1;
  // Wakes the dispatcher from poll, so that a Stopped state ends its loop without waiting for the
  // next request.
  [[maybe_unused]] auto w = ::write(sp.wake.get(), &one, sizeof one);
  return true;
}

bool deliverControl(uint32_t control) {
  std::string name;
  {
    auto& sp = self();
    MutexLock guard(sp.lock);
    if (!sp.active) return false;
    // Copied so that the lock is free during the exchange; the dispatcher needs it to answer.
    name = sp.name;
  }
  Status status;
  // Takes the way of an outside request, so the same checks apply and the handler runs on the
  // dispatcher's thread. Call it from another thread: the dispatcher cannot answer while it waits
  // here itself.
  return exchange(controlSocketPath(name), kOpControl, control, status) == Error::Success;
}

}  // namespace tpx::svc
