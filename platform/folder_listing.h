// Listing the files of a folder, for readers that take every image of a
// folder. Names only, sorted, since the order a file system returns is
// arbitrary (on Linux it follows hash order) and readers need one that is
// the same on every machine.
#pragma once

#include <string>
#include <vector>

namespace strialis::platform {

// Names (without folder) of the regular files in folder, links followed,
// sorted by byte value. Empty when the folder cannot be read.
std::vector<std::string> ListFolderFiles(const std::string& folder);

}  // namespace strialis::platform
