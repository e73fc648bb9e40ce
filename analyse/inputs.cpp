// Expansion of command-line inputs into the image list of a batch.
#include "analyse/inputs.h"

#include <algorithm>
#include <map>
#include <optional>

#include "analyse/output_files.h"
#include "imagefiles/sample_planes.h"
#include "system/files.h"
#include "system/folders.h"

namespace strialis::analyse {
namespace {

// Each page becomes its own input, numbered from 1, with its page count and directory carried
// along.
void AddFile(const std::string& path, std::vector<ImageInput>& out) {
  for (const ImagePage& p : ListImagePages(path))
    out.push_back(ImageInput{path, p.index + 1, p.pages, {}, {}, p.directory});
}

void AddFolder(const std::string& folder, bool recursive,
               const std::optional<platform::FileId>& output_id, std::vector<ImageInput>& out) {
  const auto entries = platform::ListFolder(folder);
  if (!entries) {
    // An unreadable folder becomes an input with a problem, so it shows up as a failed row in the
    // summary.
    out.push_back(ImageInput{folder, 1, 1, {}, "folder cannot be read"});
    return;
  }
  // The program's own files are left out only in the output folder itself, not in other folders.
  const bool is_output = output_id && platform::FileIdAt(folder) == output_id;
  for (const auto& e : *entries) {
    const std::string path = platform::JoinPath(folder, e.name);
    if (e.is_folder) {
      // The output folder is never entered, even when it lies inside an input folder that is read
      // recursively.
      if (recursive && !(output_id && platform::FileIdAt(path) == output_id))
        AddFolder(path, recursive, output_id, out);
    } else if (e.is_file && IsImageFileName(e.name) && !(is_output && IsOwnFileName(e.name))) {
      AddFile(path, out);
    }
  }
}

std::string Stem(const std::string& name) {
  const auto dot = name.find_last_of('.');
  // A leading dot is not an extension: ".hidden" stays whole, while "a.tar.gz" gives "a.tar".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string StemWithExtension(const std::string& name) {
  std::string s = name;
  const auto dot = s.find_last_of('.');
  // "a.tif" becomes "a-tif"; a name without a dot, or with only a leading one, is kept as it is.
  if (dot != std::string::npos && dot != 0) s[dot] = '-';
  return s;
}

}  // namespace

std::vector<ImageInput> CollectInputs(const std::vector<std::string>& paths, bool recursive,
                                      const std::string& output_folder) {
  // Without an identity for the output folder nothing is excluded from the listing.
  const auto output_id = platform::FileIdAt(output_folder);
  std::vector<ImageInput> out;
  for (const auto& path : paths) {
    if (platform::IsFolder(path))
      AddFolder(path, recursive, output_id, out);
    else if (platform::PathExists(path))
      AddFile(path, out);
    else
      out.push_back(
          ImageInput{path, 1, 1, {}, platform::OpenFailureText(platform::OpenFailure::kMissing)});
  }
  AssignOutputBases(out);
  return out;
}

void AssignOutputBases(std::vector<ImageInput>& inputs) {
  // Pages of one file share their file's base; files are counted once.
  std::map<std::string, int> stems, names;
  // Only page 1 entries are counted, so a file with many pages counts once.
  for (const auto& in : inputs) {
    if (in.page != 1) continue;
    ++stems[Stem(platform::BaseName(in.path))];
    ++names[StemWithExtension(platform::BaseName(in.path))];
  }
  std::map<std::string, int> used;
  std::string file_base;
  for (auto& in : inputs) {
    if (in.page == 1) {
      const std::string name = platform::BaseName(in.path);
      // For example, "a.tif" and "a.png" share the stem "a" and become "a-tif" and "a-png"; a
      // "b.tif" with no namesake stays "b".
      std::string base = stems[Stem(name)] > 1 ? StemWithExtension(name) : Stem(name);
      const int n = ++used[base];
      // Names that still clash are numbered. Two "x.tif" from different folders give "x-tif-1" and
      // "x-tif-2".
      if (names[base] > 1 || n > 1) base.append(1, '-').append(std::to_string(n));
      file_base = base;
    }
    // Later pages take the base of the most recent page 1, which assumes each file's pages follow
    // its first page in the list.
    in.base = file_base;
    if (in.pages > 1) {
      const std::size_t digits = std::to_string(in.pages).size();
      const std::string p = std::to_string(in.page);
      // The page number is zero-padded to the width of the page count: page 3 of 12 gives "-p03",
      // and page 3 of 3 gives "-p3".
      in.base.append("-p").append(digits - p.size(), '0').append(p);
    }
  }
}

ShardRange ShardSlice(std::size_t count, int index, int shards) {
  // An index outside 1 to shards, or a shard count below 1, gives the value-initialised range.
  if (shards < 1 || index < 1 || index > shards) return {};
  const std::size_t n = static_cast<std::size_t>(shards), i = static_cast<std::size_t>(index - 1);
  // With 10 inputs in 3 shards the slices are [0,3), [3,6) and [6,10). Together they cover every
  // input exactly once.
  return {count * i / n, count * (i + 1) / n};
}

}  // namespace strialis::analyse
