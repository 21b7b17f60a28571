// The recordings beneath a BBS directory, as RECORDS holds them, and the
// rule that keeps RECORDS within its bounds. Only names of recordings
// (RECORDS/YYYY-MM-DD/HHMMSS-chN-NAME.cast) that are regular files count;
// anything else there is left alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/beneath.h"

struct RecordingFile {
  std::string path;  // beneath the BBS directory: RECORDS/2026-12-31/235959-ch3-Alice.cast
  std::chrono::system_clock::time_point start;
  uint64_t bytes = 0;
};

// Every recording, oldest first.
std::vector<RecordingFile> findRecordings(const HeldDirectory& directory);

struct Retention {
  int keepDays = 14;
  uint64_t keepBytes = 0;
};

// Removes recordings older than keepDays, then the oldest until the rest
// hold at most keepBytes; never one named in `open`. Empty day folders go
// too. Each removal is told to `removed`.
void pruneRecordings(const HeldDirectory& directory, const Retention& retention,
                     std::chrono::system_clock::time_point now, const std::set<std::string>& open,
                     const std::function<void(const RecordingFile&)>& removed);
