/*
 * Turns script text into a list of Action records; it runs none of them. parseScript takes lines
 * from readScriptLine, counts the script's size and hands each line to parseScriptLine, which
 * splits it into words and picks a branch by the first. A line adds its action only after its
 * checks have passed. The first bad line ends the parse, and the actions of the lines before it
 * stay in the output.
 */
#include "script.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <sstream>

namespace tpx::sim {
namespace {

// A whole number without sign (so never negative) up to `max`.
bool parseInt(const std::string& text, int& out, int base = 10, unsigned max = 0x7FFFFFFF) {
  // from_chars takes no plus sign or 0x prefix, and no minus for an unsigned value, so these fail
  // below. On failure the caller's variable is left alone.
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > max) return false;
  out = static_cast<int>(value);
  return true;
}

// The first control character other than tab, or -1.
int controlCharacter(const std::string& text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return u;
  }
  return -1;
}

bool parsePosition(const std::string& text, int& out) { return parseInt(text, out, 10, 4095); }

bool parseOnOff(const std::string& text, bool& out) {
  if (text == "on")
    out = true;
  else if (text == "off")
    out = false;
  else
    return false;
  return true;
}

}  // namespace

bool parseDuration(const std::string& text, int& ms) {
  std::string number = text;
  double scale = 1;
  // "ms" is tried before "s": the other way round, "200ms" would lose its s and then fail on the
  // m. "1.5s" becomes 1.5 * 1000 = 1500.
  if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
    number.resize(number.size() - 2);
  } else if (number.size() > 1 && number.back() == 's') {
    number.pop_back();
    scale = 1000;
  }
  // Refuses what from_chars would accept for a double: a minus sign, an exponent, inf and nan.
  if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  const double result = value * scale;
  // One hour is the most, tested before the cast because a double too big for int has no defined
  // conversion. The cast drops fractions, so "0.9ms" gives 0.
  if (result > 3600.0 * 1000) return false;
  ms = static_cast<int>(result);
  return true;
}

LineRead readScriptLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  while (true) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Reading the buffer directly sets no stream state, so the end is marked by hand. A last
      // line without a newline comes back as Line, and the next call gives End.
      in.setstate(std::ios::eofbit);
      return line.empty() ? LineRead::End : LineRead::Line;
    }
    if (c == '\n') return LineRead::Line;
    // The newline is tested first, so a line of exactly kMaxLineBytes passes. On TooLong the rest
    // of the line stays in the stream.
    if (line.size() == kMaxLineBytes) return LineRead::TooLong;
    line += static_cast<char>(c);
  }
}

bool parseScript(std::istream& in, std::vector<Action>& out, std::string& error) {
  std::string text;
  size_t total = 0;
  for (int line = 1;; ++line) {
    const LineRead r = readScriptLine(in, text);
    if (r == LineRead::End) return true;
    if (r == LineRead::TooLong) {
      error = "line " + std::to_string(line) + ": longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    total += text.size() + 1;
    if (total > kMaxScriptBytes) {
      error =
          "line " + std::to_string(line) + ": the script is longer than " + std::to_string(kMaxScriptBytes) + " bytes";
      return false;
    }
    if (!parseScriptLine(text, line, out, error)) return false;
  }
}

bool parseScriptLine(std::string raw, int line, std::vector<Action>& out, std::string& error) {
  using K = Action::Kind;
  {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (const int c = controlCharacter(raw); c >= 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
      error = "line " + std::to_string(line) + ": control character " + hex + "; a script is text";
      return false;
    }
    // Cut whatever the verb is, so neither a say text nor an id word can hold a '#'.
    if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) return true;

    Action a;
    a.line = line;
    const std::string& verb = w[0];
    const size_t args = w.size() - 1;
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(line) + ": " + what;
      return false;
    };
    // Reads w unchecked, so callers test the argument count first and rely on || to stop there.
    // The values keep the order written, by which run() indexes them.
    auto positions = [&](size_t from, size_t count) {
      for (size_t i = from; i < from + count; ++i) {
        int v = 0;
        if (!parsePosition(w[i], v)) return false;
        a.numbers.push_back(v);
      }
      return true;
    };
    // The fallback stands in for a missing word only; a malformed one fails. "tap 100 200" makes 3
    // words, so index 3 is missing and 60 is used.
    auto duration = [&](size_t index, int fallback) {
      if (index >= w.size()) {
        a.durationMs = fallback;
        return true;
      }
      return parseDuration(w[index], a.durationMs);
    };

    if (verb == "tap") {
      a.kind = K::Tap;
      if (args < 2 || args > 3 || !positions(1, 2) || !duration(3, 60))
        return fail("tap X Y [DURATION], positions 0 to 4095");
    } else if (verb == "hold") {
      a.kind = K::Hold;
      if (args != 3 || !positions(1, 2) || !duration(3, 0)) return fail("hold X Y DURATION, positions 0 to 4095");
    } else if (verb == "drag") {
      a.kind = K::Drag;
      if (args < 4 || args > 5 || !positions(1, 4) || !duration(5, 500))
        return fail("drag X1 Y1 X2 Y2 [DURATION], positions 0 to 4095");
    } else if (verb == "down" || verb == "move") {
      a.kind = verb == "down" ? K::Down : K::Move;
      if (args != 2 || !positions(1, 2)) return fail(verb + " X Y, positions 0 to 4095");
    } else if (verb == "up" || verb == "notice" || verb == "hangup") {
      a.kind = verb == "up" ? K::Up : verb == "notice" ? K::Notice : K::Hangup;
      if (args != 0) return fail(verb + " takes nothing more");
    } else if (verb == "wait" || verb == "reply-delay") {
      a.kind = verb == "wait" ? K::Wait : K::ReplyDelay;
      if (args != 1 || !duration(1, 0)) return fail(verb + " DURATION, like 200ms or 1.5s");
    } else if (verb == "format") {
      a.kind = K::Format;
      if (args != 1 || !parseFormatName(w[1], a.format))
        return fail("format five-byte-high-first|five-byte-low-first|ten-byte|five-byte-turned-y");
    } else if (verb == "id") {
      a.kind = K::Id;
      if (args != 1 || w[1].size() != 8) return fail("id WORD, exactly 8 characters");
      a.text = w[1];
    } else if (verb == "param") {
      a.kind = K::Param;
      int p = 0, v = 0;
      // The sizes are tested because parseInt alone would take fewer digits. "param 02 7D00" gives
      // {2, 32000}, which the model reads as a right-click time of 0x7D * 8 = 1000 ms.
      if (args != 2 || w[1].size() != 2 || w[2].size() != 4 || !parseInt(w[1], p, 16, 0xFF) ||
          !parseInt(w[2], v, 16, 0xFFFF))
        return fail("param PP VVVV, two and four hexadecimal digits");
      a.numbers = {p, v};
    } else if (verb == "rate" || verb == "garbage") {
      a.kind = verb == "rate" ? K::Rate : K::Garbage;
      int n = 0;
      if (args != 1 || !parseInt(w[1], n, 10, 100000)) return fail(verb + " N, a whole number 0 to 100000");
      a.numbers = {n};
    } else if (verb == "replies" || verb == "split") {
      a.kind = verb == "replies" ? K::Replies : K::Split;
      if (args != 1 || !parseOnOff(w[1], a.flag)) return fail(verb + " on|off");
    } else if (verb == "raw") {
      a.kind = K::Raw;
      if (args == 0) return fail("raw HH HH ..., at least one byte");
      for (size_t i = 1; i < w.size(); ++i) {
        int b = 0;
        if (w[i].size() > 2 || !parseInt(w[i], b, 16, 0xFF))
          return fail("raw: \"" + w[i] + "\" is no hexadecimal byte");
        a.bytes.push_back(static_cast<uint8_t>(b));
      }
    } else if (verb == "say") {
      a.kind = K::Say;
      // Taken from the line, not from the words, to keep the inner spacing. Only blanks can stand
      // before the verb, so the first "say" found is the verb itself.
      a.text = raw.substr(raw.find("say") + 3);
      a.text.erase(0, a.text.find_first_not_of(" \t"));
    } else {
      return fail("unknown action \"" + verb + "\"");
    }
    out.push_back(std::move(a));
  }
  return true;
}

}  // namespace tpx::sim
