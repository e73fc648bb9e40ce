// Folder listing over std::filesystem, errors reported as an empty list.
#include "platform/folder_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace strialis::platform {

std::vector<std::string> ListFolderFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  // Incremented by hand: the range form throws when an entry cannot be read.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) names.push_back(it->path().filename().string());
  }
  if (ec) return {};
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace strialis::platform
