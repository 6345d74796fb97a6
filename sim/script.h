// The simulator's script language: one action per line, run in order.
//
//   tap X Y [DURATION]           touch at (X, Y) for DURATION (default 60ms), then lift
//   hold X Y DURATION            touch without moving; the right-click indicator comes on
//                                once the hold passes the controller's right-click time
//   drag X1 Y1 X2 Y2 [DURATION]  touch, move in a straight line (default 500ms), lift
//   down X Y | move X Y | up     the same in single steps
//   wait DURATION                pause
//   notice                       send the unasked "iT" notice
//   format NAME                  five-byte-high-first (or five-byte), five-byte-low-first,
//                                ten-byte, five-byte-turned-y
//   id WORD                      the 8-character identification word
//   param PP VVVV                set parameter PP (hex) to VVVV (hex), as the factory might
//   rate N                       reports per second while touched (0: as fast as 9600 baud allows)
//   reply-delay DURATION         answer commands this much later
//   replies on|off               off: never answer
//   split on|off                 on: each report written in several pieces
//   garbage N                    N bytes of line noise (printable characters)
//   raw HH HH ...                these bytes, as they are
//   say TEXT                     print TEXT in the log
//   hangup                       drop the line, as a pulled cable would
//
// X and Y are raw positions 0 to 4095. DURATION is a number with "ms" or "s" ("1500ms",
// "1.5s"); a bare number means milliseconds. No number is negative. '#' starts a comment.
// A script is text: a line holds at most kMaxLineBytes bytes and no control character but
// tab (and a carriage return at its end); a script read whole holds at most
// kMaxScriptBytes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "controller_model.h"

namespace tpx::sim {

struct Action {
  enum class Kind {
    Tap,
    Hold,
    Drag,
    Down,
    Move,
    Up,
    Wait,
    Notice,
    Format,
    Id,
    Param,
    Rate,
    ReplyDelay,
    Replies,
    Split,
    Garbage,
    Raw,
    Say,
    Hangup,
  };
  Kind kind = Kind::Wait;
  int line = 0;
  std::vector<int> numbers;  // positions, counts, parameter and value
  int durationMs = 0;
  bool flag = false;
  ReportFormat format = ReportFormat::FiveByteHighFirst;
  std::string text;
  std::vector<uint8_t> bytes;
};

inline constexpr size_t kMaxLineBytes = 4096;
inline constexpr size_t kMaxScriptBytes = 1u << 20;

enum class LineRead { Line, End, TooLong };
// Reads one line (without its newline) of at most kMaxLineBytes; stops reading at the
// limit, so memory stays bounded whatever the stream holds.
LineRead readScriptLine(std::istream& in, std::string& line);

// Parses a whole script. On failure `error` reads "line N: what is wrong".
bool parseScript(std::istream& in, std::vector<Action>& out, std::string& error);
// Parses one line (numbered `line` in messages), appending its action if it has one.
bool parseScriptLine(std::string text, int line, std::vector<Action>& out, std::string& error);
// Parses one duration ("200ms", "1.5s", "80"); false when it is none.
bool parseDuration(const std::string& text, int& ms);

}  // namespace tpx::sim
