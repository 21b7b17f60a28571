/*
 * Walks the day folders under RECORDS to list recordings, and deletes from that list by age and
 * total size. Pruning works from findRecordings alone, so whatever the search leaves out is
 * neither counted nor removed. It also relies on the search's order, oldest first, to know when it
 * can stop.
 */
#include "bbs/recording/recording_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "bbs/recording/cast_format.h"

std::vector<RecordingFile> findRecordings(const HeldDirectory& directory) {
  std::vector<RecordingFile> found;
  auto days = directory.list(RECORDS_FOLDER);
  if (!days) return found;
  for (const std::string& day : *days) {
    std::string folder = std::string(RECORDS_FOLDER) + '/' + day;
    auto files = directory.list(folder);
    if (!files) continue;
    for (const std::string& file : *files) {
      auto start = recordingStart(day, file);
      if (!start) continue;
      std::string path = folder + '/' + file;
      auto status = directory.status(path);
      if (!status || !S_ISREG(status->st_mode)) continue;
      found.push_back({path, *start, static_cast<uint64_t>(status->st_size)});
    }
  }
  // The path settles equal starts, so the order does not depend on how the folders were listed.
  std::sort(found.begin(), found.end(), [](const RecordingFile& a, const RecordingFile& b) {
    return a.start != b.start ? a.start < b.start : a.path < b.path;
  });
  return found;
}

namespace {

// Day folders left empty; a folder with anything in it stays (rmdir fails).
void removeEmptyDays(const HeldDirectory& directory) {
  auto days = directory.list(RECORDS_FOLDER);
  if (!days) return;
  int records = directory.openFolder(RECORDS_FOLDER);
  if (records < 0) return;
  for (const std::string& day : *days) {
    if (!isRecordingDay(day)) continue;
    auto files = directory.list(std::string(RECORDS_FOLDER) + '/' + day);
    if (files && files->empty()) ::unlinkat(records, day.c_str(), AT_REMOVEDIR);
  }
  ::close(records);
}

}  // namespace

void pruneRecordings(const HeldDirectory& directory, const Retention& retention,
                     std::chrono::system_clock::time_point now, const std::set<std::string>& open,
                     const std::function<void(const RecordingFile&)>& removed) {
  std::vector<RecordingFile> files = findRecordings(directory);
  uint64_t total = 0;
  for (const RecordingFile& file : files) total += file.bytes;
  auto cutoff = now - std::chrono::hours(24) * retention.keepDays;
  bool any = false;
  for (const RecordingFile& file : files) {
    bool tooOld = file.start < cutoff;
    // Every later file is at least as new, so once this one may stay, the rest may too. With four
    // files of 100 bytes and a limit of 250, two go and 200 remain.
    if (!tooOld && total <= retention.keepBytes) break;
    // An open file still counts towards the total, so it can push closed ones out, and the total
    // may end above the limit.
    if (open.count(file.path) != 0) continue;
    if (!directory.remove(file.path)) continue;
    total -= file.bytes;
    any = true;
    removed(file);
  }
  if (any) removeEmptyDays(directory);
}
