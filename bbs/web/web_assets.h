// The files of the web terminal's page (its HTML, script, style, xterm.js
// and the font), compiled into the program so that it serves them wherever
// it runs, and nothing is loaded from another site.
#pragma once

#include <cstddef>
#include <string_view>

struct WebAsset {
  const char* path;              // as a request names it: "/xterm/xterm.js"
  const char* contentType;       // its Content-Type
  const unsigned char* bytes;    // its contents, generated at build time
  size_t size;                   // bytes in contents
};

// Whether the program holds the page's npm packages (xterm.js, its font, the
// console's player): a build without Node.js leaves them out, and then no
// browser can use the web terminal or the console.
bool webTerminalBuiltIn();
// The web terminal's asset of that path; nullptr when none has it.
const WebAsset* findWebAsset(std::string_view path);
// The asset of that path in a table that bbs/web/embed_assets.cmake made.
const WebAsset* findAsset(const WebAsset* table, size_t count, std::string_view path);
