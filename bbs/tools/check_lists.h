// The check's findings in the address lists the BBS reads as it serves:
// BANNED.TXT, ALLOWED.TXT, RLOGIN.TXT and KEYS.TXT. Nothing in them keeps the BBS
// from serving, so each finding is a warning: a line that grants or
// refuses nothing, a file that cannot be read, a ban that shuts out more
// than one provider's callers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbs/tools/check.h"

// The findings of BANNED.TXT (withExpiry) or ALLOWED.TXT from its text.
std::vector<Finding> checkAddressList(const char* file, std::string_view text, bool withExpiry);

// The findings of RLOGIN.TXT from its text.
std::vector<Finding> checkRloginList(std::string_view text);

// The findings of KEYS.TXT from its text: each damaged line. While one is
// there the login cannot tell who logs in by key, and refuses every player
// who has no password.
std::vector<Finding> checkKeysList(std::string_view text);
