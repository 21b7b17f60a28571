// The console's pages and their files, compiled into the program as the
// web terminal's are (bbs/console/console_assets.cmake). xterm.js and the
// font are the web terminal's own, served from its table.
#pragma once

#include <string_view>

#include "bbs/web/web_assets.h"

// The console's file of that path ("/console.html", "/xterm/xterm.js");
// nullptr when there is none.
const WebAsset* findConsoleAsset(std::string_view path);
