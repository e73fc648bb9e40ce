// The images of a batch: the files and folders named on the command line
// expanded into one ordered list (folders sorted by name, every page of a
// multi-page TIFF an image of its own), a unique output name for each, and
// the slice of the list that one shard of a batch takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace strialis::analyse {

struct ImageInput {
  std::string path;
  int page = 1;         // 1-based
  int pages = 1;        // pages of the file
  std::string base;     // output file names start with it; unique in the batch
  std::string problem;  // set when the input cannot be analysed at all
  // Where the page's TIFF directory lies, as listing the file found it; 0
  // when unknown or not a TIFF.
  std::uint64_t directory = 0;
};

// Expands the command-line inputs in their order: a file is taken whatever
// its extension, a folder gives the image files inside it (by extension,
// sorted by name; subfolders too with recursive). Inside output_folder, the
// tool's own files are left out, and a recursive walk does not enter it. A
// path that does not exist becomes an input with a problem. Bases are set.
std::vector<ImageInput> CollectInputs(const std::vector<std::string>& paths, bool recursive,
                                      const std::string& output_folder);

// Sets every input's base: the file name without its extension, the
// extension kept ("a-png") where two files share a stem, a counter where they
// still collide, and the page ("-p02") for pages of multi-page files.
void AssignOutputBases(std::vector<ImageInput>& inputs);

// The half-open range [first, last) of a count-long list that shard index
// (1-based) of shards takes: contiguous slices whose sizes differ by at most 1.
struct ShardRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
ShardRange ShardSlice(std::size_t count, int index, int shards);

}  // namespace strialis::analyse
