#include "message_file.h"

#include <cctype>
#include <climits>

namespace tpx::tools {

namespace {

constexpr std::array<const char*, kMessageCount> kAnchoraTexts = {
    "Touch the flash point until change to yellow, then lift.",
    "Press [ESC] to cancel.",
    "Touch me to save calibration data.",
    "Wait until timeout to abort calibrating.",
    "Or press [Esc] to abort.",
    "Timeout Count:",
};
constexpr const char* kLinearMessage4 = "Wait until timeout to abort executing.";
constexpr int kFactorAboveLimit = 2;  // what a number above 8 gives
constexpr int kLargestFactor = 8;

// Reads bytes with a budget, so a huge or endless file costs bounded time and memory.
class BoundedReader {
 public:
  explicit BoundedReader(std::istream& in) : in_(in) {}
  int peek() { return left_ == 0 ? EOF : in_.peek(); }
  int get() {
    if (left_ == 0) return EOF;
    --left_;
    return in_.get();
  }

 private:
  std::istream& in_;
  size_t left_ = kMaxMessageFileBytes;
};

void skipSpace(BoundedReader& r) {
  while (r.peek() != EOF && std::isspace(r.peek())) r.get();
}

// "%d": an optional sign and digits, after white space. Nothing when no digit follows (the
// sign, if any, is consumed as scanf consumes it). Large numbers saturate.
std::optional<long long> scanNumber(BoundedReader& r) {
  skipSpace(r);
  bool negative = false;
  if (r.peek() == '+' || r.peek() == '-') negative = r.get() == '-';
  if (r.peek() == EOF || !std::isdigit(r.peek())) return std::nullopt;
  long long value = 0;
  while (r.peek() != EOF && std::isdigit(r.peek())) {
    const int digit = r.get() - '0';
    if (value < INT_MAX) value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// One line read into a 128-byte buffer: up to and with the line end, at most 127
// characters. Text mode: "\r\n" reads as "\n". Nothing at the end of the file.
std::optional<std::string> readLine(BoundedReader& r) {
  if (r.peek() == EOF) return std::nullopt;
  std::string line;
  while (line.size() < kMessageChars) {
    int c = r.get();
    if (c == EOF) break;
    if (c == '\r' && r.peek() == '\n') c = r.get();
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return line;
}

// What is shown: the text up to its line end or its first zero byte (a C string).
std::string shown(std::string line) {
  line = line.substr(0, line.find('\0'));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

Messages builtInMessages(Tool tool) {
  Messages m;
  for (int i = 0; i < kMessageCount; ++i) m.text[static_cast<size_t>(i)] = kAnchoraTexts[static_cast<size_t>(i)];
  if (tool == Tool::Linear) m.text[3] = kLinearMessage4;
  return m;
}

const char* messageFileName(Tool tool) { return tool == Tool::Anchora ? "msg_3p_calib.txt" : "msg_linear.txt"; }

std::optional<Messages> readMessageFile(std::istream& in) {
  BoundedReader r(in);
  Messages m;
  if (const auto number = scanNumber(r)) {
    if (*number > kLargestFactor)
      m.fontFactor = kFactorAboveLimit;
    else if (*number > 0)
      m.fontFactor = static_cast<int>(*number);
    skipSpace(r);  // the "\n" of the format: every white space that follows
  }
  for (auto& text : m.text) {
    auto line = readLine(r);
    if (!line) return std::nullopt;
    text = shown(std::move(*line));
  }
  return m;
}

std::string countdownLine(const std::string& message6, int halvesLeft) {
  const std::string number = " " + std::to_string(halvesLeft);
  const size_t room = kMessageChars > number.size() ? kMessageChars - number.size() : 0;
  return message6.substr(0, room) + number;
}

}  // namespace tpx::tools
