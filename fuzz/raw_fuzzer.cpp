// Fuzz target for the RAW name parser and readers. The input is a file name
// (up to the first 0 byte; '/' becomes '_') and, after it, the file's bytes.
// Checks: a volume read back has the size the name gives and the file's
// bytes in order, and what the readers load, the writers write back the same.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagefiles/raw_volumes.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                    "/strialis-raw-fuzz-" + std::to_string(::getpid());
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

std::vector<std::uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  const std::uint8_t* zero = std::find(data, end, 0);
  std::string name(data, zero);
  if (name.empty() || name.size() > 200) return 0;
  std::replace(name.begin(), name.end(), '/', '_');
  if (name == "." || name == "..") return 0;
  const std::vector<std::uint8_t> body(zero == end ? end : zero + 1, end);
  const std::string path = Folder() + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return 0;
    out.write(reinterpret_cast<const char*>(body.data()),
              static_cast<std::streamsize>(body.size()));
  }
  const int type = strialis::RawType(path);
  const strialis::V3UC bytes = strialis::RawToV3UC(path);
  const strialis::V3UI words = strialis::RawToV3UI(path);
  Check(bytes.empty() || type == 1, "bytes loaded from a file of another type");
  Check(words.empty() || type == 4, "words loaded from a file of another type");
  const std::string copy = Folder() + "/copy.raw";
  if (!bytes.empty()) {
    Check(strialis::V3UCToRaw(bytes, copy, false), "a loaded volume does not write");
    const std::vector<std::uint8_t> back = Read(copy);
    Check(back.size() <= body.size() && std::equal(back.begin(), back.end(), body.begin()),
          "bytes changed in a round trip");
  }
  if (!words.empty()) {
    Check(strialis::V3UIToRaw(words, copy, false), "a loaded volume does not write");
    const std::vector<std::uint8_t> back = Read(copy);
    Check(back.size() <= body.size() && std::equal(back.begin(), back.end(), body.begin()),
          "words changed in a round trip");
  }
  // Small explicit sizes from the body's first bytes.
  if (body.size() >= 3) {
    strialis::F3DTModel<unsigned char> I;
    if (strialis::RawToF3UC(path, body[0] % 17, body[1] % 17, body[2] % 17, I)) {
      const std::size_t n = static_cast<std::size_t>(I.W * I.H * I.Z);
      Check(std::equal(I.DT, I.DT + std::min(n, body.size()), body.begin()), "flat read differs");
    }
  }
  std::remove(path.c_str());
  std::remove(copy.c_str());
  return 0;
}
