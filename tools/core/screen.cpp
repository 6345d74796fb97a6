/*
 * Picks the lines, colours and offsets for a tool's window from its state; only colours differ
 * between the tools.
 */
#include "screen.h"

namespace tpx::tools {

std::vector<TextLine> screenTexts(Tool tool, ScreenState state, const Messages& m, int timeoutCount) {
  const bool anchora = tool == Tool::Anchora;
  if (state == ScreenState::Capturing)
    return {{m.text[0], Colour::White, -80}, {m.text[1], anchora ? Colour::Red : Colour::White, 50}};
  // The count is of elapsed ticks, so 3 shows 21 - 3 = 18.
  return {{m.text[2], anchora ? Colour::White : Colour::Yellow, -80},
          {m.text[3], Colour::Red, 50},
          {m.text[4], Colour::Red, 80},
          {countdownLine(m.text[5], kCountdownTicks - timeoutCount), Colour::Cyan, 130}};
}

}  // namespace tpx::tools
