// The local console's terminal in raw mode: keys reach the program as they
// are typed, without the terminal's echo or line editing, and output goes
// out without the terminal's processing (the program turns line feeds into
// carriage return and line feed itself).
//
// Ctrl-C still makes SIGINT, which the server turns into its clean
// shutdown; Ctrl-Z is off, since a stopped console would leave its shell a
// raw terminal.
//
// Ownership: a RawTerminal owns the terminal's settings from its
// construction to its destruction, which puts back the settings it found.
// So does every way out that skips the destructor: exit(), and SIGHUP,
// SIGQUIT, SIGTERM, SIGINT and SIGABRT while no other handler has been put
// in place of this one's (the server's own handlers take SIGINT and SIGTERM
// while it runs); that handler restores and then dies of the signal as it
// would have. One RawTerminal at a time.
#pragma once

#include <termios.h>

// The settings of raw mode, made from the terminal's own.
termios rawSettings(const termios& original);

class RawTerminal {
 public:
  // Saves the settings of the terminal on fd and sets raw mode. Throws
  // std::runtime_error when fd is no terminal or the settings cannot be set.
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
};
