// The ways in the server opens: one listener for each kind of connection
// the command line's settings (ServerConfig) ask for, from one table in
// bbs/server/listeners.cpp, the one file of the server that names the
// kinds. The server starts, logs and closes them as a list.
//
// Adding a way in: its folder (a Listener and its CallerKind, beside the
// others), a row of the table in listeners.cpp, and its settings on the
// command line (bbs/cli/serve.cpp, ServerConfig).
#pragma once

#include <memory>
#include <vector>

#include "bbs/server/caller_hub.h"

struct ServerConfig;

using Listeners = std::vector<std::unique_ptr<Listener>>;

// Each way in that the settings ask for, bound at once in the table's
// order (so that a taken port fails before any module starts); throws
// std::runtime_error naming the address or the file that failed.
Listeners openListeners(CallerHub& hub, const ServerConfig& config);

// The port of the listener of `kind`; 0 when there is none.
uint16_t portOf(const Listeners& listeners, const CallerKind& kind);
