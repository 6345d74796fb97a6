// Local SOCK_SEQPACKET sockets between programs (services, windows): one request message
// and one reply message on a connection.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <span>
#include <string>

#include "tpx/platform/unique_fd.h"

namespace tpx::seqpacket {

// False when the path does not fit a socket address.
bool address(const std::string& path, sockaddr_un& addr);
// A listening socket at path, replacing whatever file is there (callers that must not replace a
// live listener ask it first). It is bound owner-only so that nobody can connect before its
// mode is set; then it is handed to `groupName` with `mode`, or stays owner-only when the group does
// not exist or cannot be given. Invalid on failure, with `error` saying why.
UniqueFd listen(const std::string& path, int backlog, const std::string& groupName, mode_t mode, std::string& error);
// A connection to the socket at path; invalid when nothing listens there or the listener
// does not take it within timeoutMs.
UniqueFd connect(const std::string& path, int timeoutMs = 2000);

enum class Exchange { Ok, NoPeer, TimedOut };
// Sends the request and waits up to timeoutMs for a reply of exactly reply.size() bytes.
Exchange exchange(int fd, std::span<const uint8_t> request, std::span<uint8_t> reply, int timeoutMs);

}  // namespace tpx::seqpacket
