// What the login's files (login.cpp, login_password.cpp, login_known.cpp, login_damage.cpp)
// share: the texts more than one of them says, and the wipe of a password
// (common/wipe_text.h).
// Only they include it; the login's interface is bbs/login/login.h.
#pragma once

#include <string_view>

#include "common/wipe_text.h"

// The count is of the last hour: within an hour of now it has room again.
inline constexpr std::string_view kNoMoreNewPlayers =
    "\nNo more new players can be made from your address just now.\n"
    "Please try again in an hour.\n";
inline constexpr std::string_view kPasswordPrompt = "Password: ";
inline constexpr std::string_view kLogsInByKey = "This player logs in with an SSH key.";
inline constexpr std::string_view kNewPasswordPrompt = "Choose a password: ";
inline constexpr std::string_view kCannotRead =
    "\nThe game's player file cannot be read just now. Please call again later.\n";
