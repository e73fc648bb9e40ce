// Folders for batch work: listing a folder, creating an output folder, and
// producing files under a temporary name that is renamed into place once the
// file is complete, so no reader ever takes a half-written file for a whole one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace strialis::platform {

// One entry of a folder. Links to folders are not folders here, so a listing
// that descends never loops; links to files count as files.
struct FolderEntry {
  std::string name;
  bool is_folder = false;
  bool is_file = false;
};

// The entries of folder sorted by name (byte order), without "." and "..";
// none when it cannot be read.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder);
// True when path names a folder (after following links).
bool IsFolder(const std::string& path);
// Creates folder and any missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& folder);
// folder and name joined by one separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// The last component of path, without its folder.
std::string BaseName(const std::string& path);
// The extension of a file name: what follows its last dot, without the dot,
// in ASCII lower case (no locale can turn "TIF" into anything but "tif");
// "" when there is no dot. A leading dot counts: ".tif" has the extension
// "tif". Only the last component of a path is looked at.
std::string LowerExtension(const std::string& name);

// A name beside path, unique to this process and call, for writing path's
// content before RenameIntoPlace publishes it.
std::string TemporaryNameFor(const std::string& path);
// Atomically replaces to with from (same folder). False, both left as they
// were, when it cannot.
bool RenameIntoPlace(const std::string& from, const std::string& to);

}  // namespace strialis::platform
