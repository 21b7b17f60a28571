// A text the sysop typed (a say, a kick's reason) put into lines a caller's
// 80-column terminal shows whole: each line broken at its last blank
// within the width, a word wider than the width cut. Code page 437: one
// byte, one column.
#pragma once

#include <string>
#include <string_view>

// The width every text the host says to a caller keeps to.
inline constexpr size_t CALLER_COLUMNS = 80;

// The text in lines of at most `columns`, joined by "\n"; its own line
// ends kept, the blanks at a break dropped.
std::string wrapText(std::string_view text, size_t columns = CALLER_COLUMNS);
