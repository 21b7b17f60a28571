// The one rule for every text in the log. The log is UTF-8; a reader that
// decodes it must never see a line split, a terminal control or a byte that
// is not UTF-8, whatever a caller or a file put in a text:
//  - code page 437 texts (names, the game's and the module's texts) are
//    converted to UTF-8 first;
//  - raw bytes from outside (terminal types, headers, other protocols' user
//    names, the sysop's --why texts) are taken as UTF-8 where they are valid;
//  - then C0 controls, DEL and every byte that is not valid UTF-8 are
//    written \xHH, and C1 controls, U+2028 and U+2029 are written \u{HHHH}.
// What either helper returns passes through outsideLogText unchanged, so the
// log's writer applies it to every whole line as a last guard.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A code page 437 text, escaped for the log. Bytes 0x00 to 0x1F and 0x7F
// are controls here, not the glyphs code page 437 also draws for them.
std::string cp437LogText(std::string_view cp437);

// Bytes from outside, escaped for the log.
std::string outsideLogText(std::string_view bytes);

