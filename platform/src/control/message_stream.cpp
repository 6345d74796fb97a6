/*
 * Opens either end of a local message stream and reads it one message per call, retrying
 * interrupted reads; an error, a closed peer and an empty message all give nullopt.
 */
#include "tpx/platform/control/message_stream.h"

#include <sys/socket.h>

#include <cerrno>

#include "control/seqpacket.h"

namespace tpx {

UniqueFd listenForMessageStreams(const std::string& path, const std::string& group, std::string& error) {
  return seqpacket::listen(path, 8, group, 0660, error);
}

UniqueFd connectMessageStream(const std::string& path) { return seqpacket::connect(path); }

std::optional<std::string> nextMessage(int fd) {
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) < 0 && errno == EINTR) {}
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace tpx
