// What a terminal's type name says of the character set it draws, and
// whether it is a MUD client, which sends whole lines: the one table for
// every kind of connection that learns a type (telnet's TERMINAL-TYPE,
// rlogin's and SSH's terminal). The charset is used when the terminal does
// not answer the probe (bbs/terminal/charset_probe.h), which wins when it does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bbs/terminal/charset.h"

// Code page 437 for the BBS terminals' own names (ansi, ansi-bbs, pcansi,
// ibmpc, syncterm, cterm, netrunner); UTF-8 for a name that contains utf8 or
// utf-8 and for today's emulators (xterm*, rxvt*, screen*, tmux*, alacritty,
// kitty*, foot*); nullopt for anything else, "" included. Without regard to
// ASCII case: telnet clients send the names in capitals.
std::optional<Charset> charsetOfTerminalType(std::string_view type);

// The MUD clients, which send a line at a time whatever they agree to:
// tintin++ (TINTIN++), Mudlet, MUSHclient, zMUD, CMUD. Without regard to
// ASCII case.
bool sendsWholeLines(std::string_view type);

// The type as a TERM variable names it (terminfo's names are lower case):
// ASCII letters in lower case, the rest as it is.
std::string termName(std::string_view type);
