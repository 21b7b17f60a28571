// gunmo-bbs recordings list: the calls recorded in RECORDS, oldest first,
// as aligned columns or a JSON array, read through the guarded open. Texts
// from a file (the name, the address, how the call ended) show their
// control characters as "?" in the columns, so a file cannot send the
// sysop's terminal escape sequences.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct RecordingListing {
  std::string path;      // beneath the BBS directory
  std::chrono::system_clock::time_point start;
  int channel = -1;      // -1 when the title does not say
  std::string name, kind, address;  // UTF-8, from the header's title
  double seconds = 0;    // the last event's time
  uint64_t bytes = 0;
  std::optional<std::string> ended;  // the last marker, when the file ends with one
};

struct RecordingFilter {
  std::optional<std::string> name;  // the caller's name, in any case
  std::optional<std::chrono::system_clock::time_point> since;
};

// "YYYY-MM-DD" as midnight UTC; nullopt when it is not a date.
std::optional<std::chrono::system_clock::time_point> parseDay(std::string_view text);

// NAME, channel, kind and address out of "NAME on channel N (KIND) from ADDRESS".
bool parseCastTitle(std::string_view title, RecordingListing& into);

std::vector<RecordingListing> listRecordings(const std::filesystem::path& directory,
                                             const RecordingFilter& filter);
std::string recordingTable(const std::vector<RecordingListing>& listings);
std::string recordingJson(const std::vector<RecordingListing>& listings);
