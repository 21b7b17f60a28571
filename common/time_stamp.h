// The time stamp that begins each line of a log, the host's and the BBS's
// alike.
#pragma once

#include <string>

// The local time as each line of the log begins: "2024-05-01 13:45:00".
std::string logTime();
