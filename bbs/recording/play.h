// gunmo-bbs play: a recording played in the sysop's terminal at the pace it
// was recorded, in the terminal's character set (bbs/screen/terminal_text.h).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "bbs/screen/terminal_text.h"

struct PlaySettings {
  double speed = 1.0;                 // 2 plays twice as fast
  std::optional<double> idleLimit;    // no pause longer than this many seconds
};

// Plays the file to out, waiting through `wait` between events (a sleep;
// tests give their own). Returns 0, or 1 with one line to err naming the
// file and the fault.
int playRecording(const std::string& file, const PlaySettings& settings, const TerminalText& text,
                  std::ostream& out, std::ostream& err,
                  const std::function<void(double seconds)>& wait);
