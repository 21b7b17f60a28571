/*
 * Turns backslash-separated DOS names into '/'-joined disk paths, and reads a file by such a name.
 * Both splitting functions put each part through the same check, so they refuse the same names.
 * Resolution walks the parts from the root down, and each match extends the path whose folder is
 * listed next. Reading resolves first, and without leave for a new last part.
 */
#include "host/dosname.h"

#include <algorithm>

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool acceptablePart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || c == '/' || c == ':') return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> splitDosName(std::string_view dosName) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = dosName.find('\\', start);
    // Without a further backslash npos serves as the length and takes the rest. After a trailing
    // one, start equals the name's size, so the part is empty and the name is refused.
    std::string_view part = dosName.substr(start, end == std::string_view::npos ? end : end - start);
    if (!acceptablePart(part)) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> spelledDiskPath(std::string_view dosName) {
  std::string path;
  path.reserve(dosName.size());
  size_t start = 0;
  while (true) {
    size_t end = dosName.find('\\', start);
    std::string_view part = dosName.substr(start, end == std::string_view::npos ? end : end - start);
    if (!acceptablePart(part)) return std::nullopt;
    if (start > 0) path += '/';
    path += part;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return path;
}

std::optional<std::string> readDosFile(DiskInterface& disk, std::string_view dosName) {
  std::optional<std::string> path = resolveDosName(disk, dosName, false);
  if (!path) return std::nullopt;
  std::unique_ptr<DiskFile> file = disk.open(*path, DiskOpenMode::Read);
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  while (true) {
    // A short read does not end the loop; 0 does. An error drops the bytes already gathered.
    int64_t got = file->read(chunk, sizeof chunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  file->close();
  return bytes;
}

std::optional<std::string> resolveDosName(DiskInterface& disk, std::string_view dosName,
                                          bool forCreate) {
  std::optional<std::vector<std::string>> parts = splitDosName(dosName);
  if (!parts) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < parts->size(); ++i) {
    const std::string& part = (*parts)[i];
    bool last = i + 1 == parts->size();
    std::optional<std::vector<std::string>> entries = disk.list(path);
    if (!entries) return std::nullopt;
    // Sorting makes the choice among spellings independent of the listing's order: for Data, with
    // DATA and data both fitting, DATA wins because capitals sort first.
    std::sort(entries->begin(), entries->end());
    auto joined = [&](const std::string& name) { return path.empty() ? name : path + "/" + name; };
    // A folder on the way must be a folder; the last part may be either.
    auto fits = [&](const std::string& name) { return last || disk.isFolder(joined(name)); };
    std::optional<std::string> match;
    // An exact spelling that is a file where a folder is needed does not count, so a folder
    // spelled in another case can still match below.
    if (std::find(entries->begin(), entries->end(), part) != entries->end() && fits(part)) {
      match = part;
    } else {
      for (const std::string& name : *entries) {
        if (sameIgnoringCase(name, part) && fits(name)) {
          match = name;
          break;
        }
      }
    }
    if (!match) {
      if (!(last && forCreate)) return std::nullopt;
      match = part;
    }
    path = joined(*match);
  }
  return path;
}
