// gunmo-bbs watch: a caller's screen in the sysop's terminal, read-only,
// through the control socket (the "watch" request of
// bbs/control/control_commands.h): the screen at once, then every change,
// in the terminal's set (bbs/screen/terminal_text.h), until the call ends
// or the sysop stops it; either way the last line says which.
#pragma once

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>

#include "bbs/screen/terminal_text.h"

// Bytes of one line from the BBS, at most (a redraw of the largest screen fits).
constexpr size_t WATCH_LINE_LIMIT = 16 * 1024 * 1024;

// Writes the view to `screen` (a descriptor: the terminal) and the last
// line to err. Returns 0 when the call ended or `stop` was set (Ctrl-C: it
// must interrupt the wait, as a signal without SA_RESTART does); 1, with
// the reason, when there is no view or the BBS went away. `channel` is as
// the sysop typed it: the BBS answers one that is no channel of its own.
int watchCall(const std::filesystem::path& directory, const std::string& channel, const TerminalText& text,
              int screen, std::ostream& err, const std::atomic<bool>& stop);
