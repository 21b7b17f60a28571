// A count with its noun in the right number, for the log and callers:
// "1 channel", "2 channels", never "1 channels".
#pragma once

#include <string>
#include <string_view>

inline std::string counted(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}
