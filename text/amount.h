// Amounts of gold as decimal text with a comma between groups of three.
#pragma once

constexpr int AMOUNT_TEXT_SIZE = 34;  // grouped text, terminator included

// Puts the commas into the text in place and returns it. The text's storage
// must hold the grouped form. A leading minus sign is kept in front of the
// grouped digits ("-1,000"). A text whose grouped form would not fit in
// AMOUNT_TEXT_SIZE - 1 characters is left as it is.
char* groupThousands(char* text);
