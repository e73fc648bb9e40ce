// Folder services over std::filesystem, with the process id from POSIX for
// temporary names that concurrent processes sharing a folder never share.
#include "system/folders.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

namespace strialis::platform {

namespace fs = std::filesystem;

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<FolderEntry> entries;
  // increment(ec) reports a failed step through ec, so the loop checks it on each pass and drops
  // the whole listing rather than return a partial one.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    FolderEntry e;
    e.name = it->path().filename().string();
    // Errors from either status call are ignored, so an entry whose status cannot be read counts
    // as neither folder nor file.
    std::error_code st_ec;
    const fs::file_status link = it->symlink_status(st_ec);
    const fs::file_status target = it->status(st_ec);
    // symlink_status does not follow links, so a link to a folder is not a folder; is_file below
    // follows them.
    e.is_folder = fs::is_directory(link);
    e.is_file = fs::is_regular_file(target);
    entries.push_back(std::move(e));
  }
  if (ec) return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool CreateFolders(const std::string& folder) {
  std::error_code ec;
  // The error is ignored and the result is judged by IsFolder, so an already existing folder still
  // gives true.
  fs::create_directories(folder, ec);
  return IsFolder(folder);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // JoinPath("out/", "a.tif") and JoinPath("out", "a.tif") both give "out/a.tif".
  if (folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Trailing separators were stripped first, so "a/b/" gives "b".
  const auto cut = p.find_last_of('/');
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string LowerExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return std::string();
  const auto slash = name.find_last_of('/');
  // A dot only in a folder part is no extension: "v1.2/data" gives "".
  if (slash != std::string::npos && slash > dot) return std::string();
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string TemporaryNameFor(const std::string& path) {
  // The pid keeps processes apart and the atomic counter keeps threads and calls apart, as in
  // "x.tif.tmp-4321-0".
  static std::atomic<unsigned long> counter{0};
  return path + ".tmp-" + std::to_string(static_cast<long>(::getpid())) + "-" +
         std::to_string(counter.fetch_add(1));
}

bool RenameIntoPlace(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

}  // namespace strialis::platform
