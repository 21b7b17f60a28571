// UTF-8, decoded and encoded: the one decoder for the log's escaping, the
// host's texts and the callers' character sets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at the start of `bytes`, with its
// code point; 0 when there is none (overlong forms, surrogates and points
// past U+10FFFF are not valid).
size_t utf8SequenceAt(std::string_view bytes, char32_t& point);

// Whether `bytes` are the start of a valid sequence that more bytes could
// finish: too short for it, and wrong in none of the bytes there are.
bool utf8SequenceUnfinished(std::string_view bytes);

// The code point (at most U+10FFFF) in UTF-8, appended to `out`.
void appendUtf8(std::string& out, char32_t point);
