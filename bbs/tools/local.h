// gunmo-bbs local: the terminal the program runs in is one channel, a
// sysop's local login, through the same top level (login) and game as the
// callers of serve. It is the server with the terminal as its only
// connection (ServerConfig::localTerminal) and nothing listening.
//
// Ownership: localBbs owns the terminal's settings for the whole run (raw
// mode, bbs/terminal/raw_terminal.h) and puts them back on every way out. The log
// cannot share the screen with the call: with a log file it goes there;
// else when standard error is a terminal, its lines are kept and written
// out once the terminal is restored; otherwise they go to standard error
// as they come. A file or standard error is written by a writer thread
// (bbs/log/log_writer.h), never by the call's loop.
#pragma once

#include <filesystem>
#include <ostream>

#include "bbs/terminal/charset.h"
#include "bbs/login/users.h"

struct LocalConfig {
  std::filesystem::path directory = "bbs-data";  // the BBS directory
  Charset charset = Charset::Cp437;              // what the terminal speaks
  PasswordCost passwordCost = interactivePasswordCost();
  std::filesystem::path logFile;                 // the log goes there when set
};

// Lines of the log kept while the call has the screen; older ones are
// counted, not kept.
constexpr size_t LOCAL_KEPT_LOG_LINES = 1000;

// Runs one local call on the terminal of standard input. Returns 0 when the
// call ended (the caller left, Ctrl-C, SIGTERM), 1 when it cannot start
// (standard input is no terminal, the directory cannot be served) or the
// terminal failed; the reason goes to err.
int localBbs(const LocalConfig& config, std::ostream& err);
