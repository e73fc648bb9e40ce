// Files written under temporary names beside their final place and renamed
// into it together once all are complete, so that an interrupted or failed
// analysis leaves nothing half-written under a final name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "system/files.h"
#include "system/folders.h"

namespace strialis::analyse {

// The files of one image or volume under their temporary names until every
// one is complete; whatever is not published is removed.
class PendingFiles {
 public:
  explicit PendingFiles(std::string folder) : folder_(std::move(folder)) {}
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;
  ~PendingFiles() {
    for (const auto& f : files_) platform::RemoveFile(f.first);
  }

  // The temporary path for the file name will have.
  std::string Add(const std::string& name) {
    const std::string final_path = platform::JoinPath(folder_, name);
    files_.emplace_back(platform::TemporaryNameFor(final_path), final_path);
    return files_.back().first;
  }
  // Renames every file into place; false (the rest removed) at the first failure.
  bool PublishAll() {
    while (!files_.empty()) {
      if (!platform::RenameIntoPlace(files_.front().first, files_.front().second)) return false;
      files_.erase(files_.begin());
    }
    return true;
  }

 private:
  std::string folder_;
  std::vector<std::pair<std::string, std::string>> files_;  // temporary, final
};

}  // namespace strialis::analyse
