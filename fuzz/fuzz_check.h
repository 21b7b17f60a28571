// The one way a fuzz target reports a broken rule: a line naming the rule,
// then abort(), which libFuzzer records as a crash with its input and the
// corpus replay turns into a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);         \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
