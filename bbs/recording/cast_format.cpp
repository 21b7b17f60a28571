/*
 * Writes and reads the lines of a recording and the names of its folder and file. Going out, every
 * text passes through dumped, which escapes it as JSON, so a line break inside a text cannot split
 * a line. Coming in, a malformed line or name gives nullopt. recordingPlace and recordingStart are
 * a pair: the second reads back the UTC time that the first put in the names, so a change to one
 * layout needs the same change in the other.
 */
#include "bbs/recording/cast_format.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

#include "bbs/screen/utf8_stream.h"

namespace {

using nlohmann::json;

// An indent of -1 keeps the JSON on one line. The replace handler puts U+FFFD for invalid UTF-8,
// where the default would throw.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Takes digits only, which the callers check first with isDigits; with at most four of them the
// value cannot overflow.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::string castTitle(std::string_view cp437Name, int channel, std::string_view kind,
                      std::string_view address) {
  std::string name(cp437Name);
  for (char& c : name) {
    // Where char is signed, bytes from 128 up would be negative, and the test for controls would
    // turn CP437 letters into "?".
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return cp437AsUtf8(name) + " on channel " + std::to_string(channel) + " (" + std::string(kind) +
         ") from " + std::string(address);
}

std::string castHeaderLine(const CastHeader& header) {
  json line = {{"version", 2},
               {"width", header.width},
               {"height", header.height},
               {"timestamp", header.timestamp},
               {"env", {{"TERM", header.term}}},
               {"title", header.title}};
  return dumped(line) + '\n';
}

std::string castEventLine(double seconds, std::string_view code, std::string_view text) {
  char time[32];
  // A negative time is written as 0; 1.5 becomes 1.500000.
  std::snprintf(time, sizeof time, "%.6f", seconds < 0 ? 0.0 : seconds);
  return std::string("[") + time + ", " + dumped(std::string(code)) + ", " +
         dumped(std::string(text)) + "]\n";
}

std::optional<CastHeader> parseCastHeader(std::string_view line) {
  // With exceptions turned off, a line that is not JSON gives a discarded value, which is not an
  // object and so ends in nullopt.
  json value = json::parse(line, nullptr, false);
  if (!value.is_object() || value.value("version", 0) != 2) return std::nullopt;
  CastHeader header;
  // A key that is missing or not an integer leaves the field at its default, such as width 80.
  auto integer = [&](const char* key, auto& into) {
    auto found = value.find(key);
    if (found != value.end() && found->is_number_integer()) into = found->get<std::decay_t<decltype(into)>>();
  };
  integer("width", header.width);
  integer("height", header.height);
  integer("timestamp", header.timestamp);
  auto title = value.find("title");
  if (title != value.end() && title->is_string()) header.title = title->get<std::string>();
  auto env = value.find("env");
  if (env != value.end() && env->is_object()) {
    auto term = env->find("TERM");
    if (term != env->end() && term->is_string()) header.term = term->get<std::string>();
  }
  return header;
}

std::optional<CastEvent> parseCastEvent(std::string_view line) {
  json value = json::parse(line, nullptr, false);
  // The size is tested before the elements are touched. Elements after the third are accepted and
  // ignored.
  if (!value.is_array() || value.size() < 3 || !value[0].is_number() || !value[1].is_string() ||
      !value[2].is_string()) {
    return std::nullopt;
  }
  return CastEvent{value[0].get<double>(), value[1].get<std::string>(), value[2].get<std::string>()};
}

std::string recordingFileName(std::string_view cp437Name) {
  std::string reduced;
  for (char c : cp437Name) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (kept) {
      reduced += c;
    } else if (!reduced.empty() && reduced.back() != '-') {
      reduced += '-';
    }
  }
  while (!reduced.empty() && reduced.back() == '-') reduced.pop_back();
  return reduced.empty() ? "caller" : reduced;
}

RecordingPlace recordingPlace(std::chrono::system_clock::time_point start, int channel,
                              std::string_view cp437Name) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(start);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // The date needs 11 bytes and the time 7, each with its closing zero.
  char folder[16];
  char time[8];
  std::strftime(folder, sizeof folder, "%Y-%m-%d", &utc);
  std::strftime(time, sizeof time, "%H%M%S", &utc);
  // A call at 14:05:09 on channel 3 by Rico gives "140509-ch3-Rico".
  return {folder, std::string(time) + "-ch" + std::to_string(channel) + '-' + recordingFileName(cp437Name)};
}

bool isRecordingDay(std::string_view folder) {
  // Tests the shape only, so "2024-99-99" passes here; the length comes first and keeps the
  // indexes in bounds.
  return folder.size() == 10 && folder[4] == '-' && folder[7] == '-' && isDigits(folder.substr(0, 4)) &&
         isDigits(folder.substr(5, 2)) && isDigits(folder.substr(8, 2));
}

std::optional<std::chrono::system_clock::time_point> recordingStart(std::string_view folder,
                                                                    std::string_view file) {
  if (!isRecordingDay(folder)) return std::nullopt;
  constexpr std::string_view kEnd = ".cast";
  // Six digits, "-ch" and ".cast" make 14 characters at least, so the substr calls stay inside the
  // name. What stands between "-ch" and ".cast" is not looked at.
  if (file.size() < 6 + 3 + kEnd.size() || !isDigits(file.substr(0, 6)) || file.substr(6, 3) != "-ch" ||
      !file.ends_with(kEnd)) {
    return std::nullopt;
  }
  std::tm utc{};
  // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
  utc.tm_year = number(folder.substr(0, 4)) - 1900;
  utc.tm_mon = number(folder.substr(5, 2)) - 1;
  utc.tm_mday = number(folder.substr(8, 2));
  utc.tm_hour = number(file.substr(0, 2));
  utc.tm_min = number(file.substr(2, 2));
  utc.tm_sec = number(file.substr(4, 2));
  if (utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 || utc.tm_min > 59 ||
      utc.tm_sec > 60) {
    return std::nullopt;
  }
  // timegm takes the fields as UTC, matching gmtime_r above; mktime would shift the start by the
  // host's time zone.
  return std::chrono::system_clock::from_time_t(timegm(&utc));
}
