// DOS names of the host's file interface: the checks that keep a name
// inside the BBS directory, and its resolution against what is on the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/disk.h"

// The parts of a DOS name, split on backslashes, or nullopt when the name
// would leave the BBS directory or cannot name a file there: empty, absolute
// (a leading backslash), a drive letter or any other colon, an empty part
// (doubled or trailing backslash), "." or "..", or a part holding a control
// character or a forward slash.
std::optional<std::vector<std::string>> splitDosName(std::string_view dosName);

// The disk path ('/'-joined) of the name spelled as given, or nullopt when
// splitDosName refuses it: what resolveDosName returns whenever every part
// exists in exactly that spelling.
std::optional<std::string> spelledDiskPath(std::string_view dosName);

// Matches each part with an existing entry of the disk, the exact spelling
// first and then without regard to the case of ASCII letters; the folders
// on the way must exist. With `forCreate` the last part may be new and is
// then taken as given. Returns the disk path ('/'-joined) or nullopt.
std::optional<std::string> resolveDosName(DiskInterface& disk, std::string_view dosName,
                                          bool forCreate);

// The whole file of that DOS name, found as resolveDosName finds it; nullopt
// when there is none or it cannot be read. How the host reads its modules'
// description and message files, and how a check of the directory reads
// them too.
std::optional<std::string> readDosFile(DiskInterface& disk, std::string_view dosName);
