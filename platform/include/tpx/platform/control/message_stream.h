// Reading a stream of messages that a program sends on a local socket (the driver's touch
// monitor): connect, then one message per read until the sender closes.
#pragma once

#include <optional>
#include <string>

#include "tpx/platform/unique_fd.h"

namespace tpx {

// The sender's socket at path, replacing a file left there: the owner's and `group`'s (owner-only
// when there is no such group). Invalid on failure, with `error` saying why.
UniqueFd listenForMessageStreams(const std::string& path, const std::string& group, std::string& error);
// A connection to the message socket at path; invalid when nothing listens there.
UniqueFd connectMessageStream(const std::string& path);
// The next message (waiting for it); nullopt once the sender has closed. Messages longer
// than 4096 bytes are cut there.
std::optional<std::string> nextMessage(int fd);

}  // namespace tpx
