/*
 * Lists the recordings beneath a BBS directory by reading only the two ends of each file, so a
 * long call costs no more than a short one. listRecordings takes the caller's details from the
 * title in the header and the length and ending from the last event, then recordingTable or
 * recordingJson turns the listings into text. A file whose header cannot be read is still listed,
 * with its path, start and size and the other fields at their defaults, unless a name filter rules
 * it out.
 */
#include "bbs/recording/recordings_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/time_text.h"
#include "bbs/recording/cast_format.h"
#include "bbs/recording/recording_files.h"
#include "common/beneath.h"

namespace {

constexpr size_t kEdgeBytes = 64 * 1024;  // read of a file's head and of its tail

// Returns fewer bytes when the file ends sooner; a failed read gives an empty string, just like a
// read at the end of the file.
std::string readAt(int fd, off_t offset, size_t length) {
  std::string bytes(length, '\0');
  ssize_t got = ::pread(fd, bytes.data(), length, offset);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

// The last whole event of the tail, and the marker it is if it is one.
void readTail(int fd, uint64_t size, RecordingListing& listing) {
  // A file of 100000 bytes is read from offset 34464, which may be the middle of a line. That
  // partial line is tried last, after every whole line behind it.
  off_t from = size > kEdgeBytes ? static_cast<off_t>(size - kEdgeBytes) : 0;
  std::string tail = readAt(fd, from, kEdgeBytes);
  size_t end = tail.size();
  // Walks the lines backwards until one parses, so a line cut short at the end is passed over.
  // With "A\nB\n" the first slice is the empty one after the last newline, then end moves onto
  // that newline and the next slice is "B".
  while (end > 0) {
    size_t start = tail.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    auto event = parseCastEvent(std::string_view(tail).substr(start, end - start));
    if (event) {
      listing.seconds = event->seconds;
      // Only the last event counts: a marker followed by more output leaves ended unset.
      if (event->code == "m") listing.ended = event->text;
      return;
    }
    // The start of the tail is reached; going on would take 1 from an unsigned 0.
    if (start == 0) return;
    end = start - 1;
  }
}

std::string forScreen(std::string text) {
  for (char& c : text) {
    // Where char is signed, UTF-8 bytes are negative and would pass for control characters below
    // 32; as unsigned they are left alone.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

// Folds only A to Z; other characters must match byte for byte. The sizes are compared first
// because std::equal reads as much of b as a is long.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Fractions are cut off, not rounded: 75.25 gives "0:01:15". Hours do not wrap into days, so 90000
// gives "25:00:00".
std::string lengthText(double seconds) {
  auto whole = static_cast<long long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseDay(std::string_view text) {
  if (!isRecordingDay(text)) return std::nullopt;
  // Borrows the parser of recording names: a made-up name with the time 000000 gives midnight of
  // that day.
  return recordingStart(text, "000000-ch0.cast");
}

bool parseCastTitle(std::string_view title, RecordingListing& into) {
  // Searches from the right because a name may itself contain " on channel ". A separator that is
  // not found passes npos down to the last check, and the listing is not touched until everything
  // has been checked.
  size_t from = title.rfind(") from ");
  size_t open = from == std::string_view::npos ? from : title.rfind(" (", from);
  size_t on = open == std::string_view::npos ? open : title.rfind(" on channel ", open);
  if (on == std::string_view::npos) return false;
  std::string_view number = title.substr(on + 12, open - on - 12);
  // At most four digits, so std::stoi below can neither throw nor overflow.
  if (number.empty() || number.size() > 4 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  into.name = title.substr(0, on);
  into.channel = std::stoi(std::string(number));
  into.kind = title.substr(open + 2, from - open - 2);
  into.address = title.substr(from + 7);
  return true;
}

std::vector<RecordingListing> listRecordings(const std::filesystem::path& directory,
                                             const RecordingFilter& filter) {
  std::vector<RecordingListing> listings;
  HeldDirectory held(directory);
  if (!held.valid()) return listings;
  for (const RecordingFile& file : findRecordings(held)) {
    // A recording starting exactly at since is kept. This comes before the open, so older files
    // are not read at all.
    if (filter.since && file.start < *filter.since) continue;
    RecordingListing listing;
    listing.path = file.path;
    listing.start = file.start;
    listing.bytes = file.bytes;
    int fd = held.openFile(file.path, O_RDONLY);
    if (fd < 0) continue;
    std::string head = readAt(fd, 0, kEdgeBytes);
    auto header = parseCastHeader(std::string_view(head).substr(0, head.find('\n')));
    if (header) {
      parseCastTitle(header->title, listing);
      readTail(fd, file.bytes, listing);
    }
    ::close(fd);
    // The name is known only once the title is read, and the test waits until the file is closed
    // so that skipping leaks no descriptor.
    if (filter.name && !sameName(listing.name, *filter.name)) continue;
    listings.push_back(std::move(listing));
  }
  return listings;
}

std::string recordingTable(const std::vector<RecordingListing>& listings) {
  std::vector<std::vector<std::string>> rows = {
      {"START (UTC)", "CH", "NAME", "KIND", "FROM", "LENGTH", "BYTES", "ENDED", "FILE"}};
  for (const RecordingListing& listing : listings) {
    rows.push_back({utcTimeText(listing.start), listing.channel < 0 ? "?" : std::to_string(listing.channel),
                    forScreen(listing.name), forScreen(listing.kind), forScreen(listing.address),
                    lengthText(listing.seconds), std::to_string(listing.bytes),
                    listing.ended ? forScreen(*listing.ended) : "(no end)", listing.path});
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  auto width = [](const std::string& text) {  // characters, not bytes: the names are UTF-8
    // Counts every byte except the 10xxxxxx ones that continue a character: "é" is two bytes but
    // one column.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Two spaces part the columns; the last one is not padded, so lines have no trailing blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
    }
    out += line + '\n';
  }
  return out;
}

std::string recordingJson(const std::vector<RecordingListing>& listings) {
  nlohmann::json list = nlohmann::json::array();
  for (const RecordingListing& listing : listings) {
    // A list of pairs that each begin with a string becomes a JSON object. Texts go in unchanged,
    // since JSON escapes control characters itself.
    list.push_back({{"file", listing.path},
                    {"start", utcTimeText(listing.start)},
                    {"channel", listing.channel},
                    {"name", listing.name},
                    {"kind", listing.kind},
                    {"address", listing.address},
                    {"seconds", listing.seconds},
                    {"bytes", listing.bytes},
                    {"ended", listing.ended ? nlohmann::json(*listing.ended) : nlohmann::json()}});
  }
  // Invalid UTF-8 from a file becomes the replacement character; the default handler would throw
  // and lose the whole list.
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}
