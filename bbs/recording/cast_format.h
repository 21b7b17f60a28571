// The recordings' file format, asciicast v2 (what asciinema and
// asciinema-player read): a header line of JSON, then one JSON array a line
// per event, [seconds, code, text], where code is "o" for output, "r" for
// a window change ("COLUMNSxROWS") and "m" for a marker. Every text is UTF-8.
//
// And where a call's recording lives: RECORDS/YYYY-MM-DD/HHMMSS-chN-NAME.cast
// beneath the BBS directory, by the call's start in UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr const char* RECORDS_FOLDER = "RECORDS";

struct CastHeader {
  int width = 80;
  int height = 25;
  int64_t timestamp = 0;   // the call's start, seconds since 1970 (UTC)
  std::string term;        // env.TERM: the caller's terminal type, "" when unknown
  std::string title;       // UTF-8
};

struct CastEvent {
  double seconds = 0;
  std::string code;        // "o", "r", "m", ...
  std::string text;
};

// "NAME on channel N (KIND) from ADDRESS", the name (code page 437) in
// UTF-8 with its controls as "?".
std::string castTitle(std::string_view cp437Name, int channel, std::string_view kind,
                      std::string_view address);

// The header line and an event line, each with its line end. The text must
// be valid UTF-8 (bbs/screen/utf8_stream.h makes it so).
std::string castHeaderLine(const CastHeader& header);
std::string castEventLine(double seconds, std::string_view code, std::string_view text);

// nullopt when the line is not a version 2 header or not an event.
std::optional<CastHeader> parseCastHeader(std::string_view line);
std::optional<CastEvent> parseCastEvent(std::string_view line);

// The name as a file name has it: letters and digits as they are, every
// run of anything else one dash, no dash at either end; "caller" if
// nothing is left.
std::string recordingFileName(std::string_view cp437Name);
// "YYYY-MM-DD" and "HHMMSS-chN-NAME" (without ".cast") of a call.
struct RecordingPlace {
  std::string folder;
  std::string stem;
};
RecordingPlace recordingPlace(std::chrono::system_clock::time_point start, int channel,
                              std::string_view cp437Name);
// Whether the folder's name is a day's: "YYYY-MM-DD".
bool isRecordingDay(std::string_view folder);
// The start of a recording from its folder and file name, nullopt when the
// names are not of a recording.
std::optional<std::chrono::system_clock::time_point> recordingStart(std::string_view folder,
                                                                    std::string_view file);
