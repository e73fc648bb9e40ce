// Fuzz target for the FDA readers. They take a path, so each input is written
// to a file of this process first; the last input byte picks the reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/models.h"
#include "fda/fda_format.h"
#include "fda/fda_variants.h"

namespace {

using strialis::CompX;
using strialis::F2DTModel;
using strialis::F3DTModel;

// Built once, on the first call, from TMPDIR or /tmp. The process id in the name keeps parallel
// fuzzing processes from writing over each other's input file.
const std::string& InputPath() {
  static const std::string path =
      std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
      "/strialis-fda-fuzz-" + std::to_string(::getpid()) + ".fda";
  return path;
}

// Loads into a fresh model and drops it. Only a crash or a sanitizer report from LoadF2DT counts
// here, not the return value.
template <typename T>
void Load2(const std::string& p) {
  F2DTModel<T> m;
  strialis::LoadF2DT(p, m);
}

template <typename T>
void Load3(const std::string& p) {
  F3DTModel<T> m;
  strialis::LoadF3DT(p, m);
}

}  // namespace

// The loaders take a path, so every input byte except the last is written to the file first. The
// last byte is kept as the selector.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[size - 1];
  const std::string& p = InputPath();
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size - 1, f);
  std::fclose(f);
  // Selector bytes repeat every 14 values. For example, byte 200 gives 200 - 14 * 14 = 4, which is
  // Load3<unsigned char>. The default branch is reached only by remainder 13.
  switch (selector % 14) {
    case 0:
      Load2<unsigned char>(p);
      break;
    case 1:
      Load2<int>(p);
      break;
    case 2:
      Load2<float>(p);
      break;
    case 3:
      Load2<double>(p);
      break;
    case 4:
      Load3<unsigned char>(p);
      break;
    case 5:
      Load3<int>(p);
      break;
    case 6:
      Load3<float>(p);
      break;
    case 7:
      Load3<double>(p);
      break;
    case 8:
      Load3<CompX>(p);
      break;
    case 9:
      strialis::GetTypeFastDAtA(p);
      break;
    case 10:
      strialis::LoadFUC(p);
      break;
    case 11: {
      F2DTModel<CompX> m;
      strialis::LoadF2CX(p, m);
      // Gets the same model that LoadF2CX has already filled, so it starts from whatever the first
      // call left in it.
      strialis::LoadF2CX_1(p, m);
      break;
    }
    case 12: {
      F2DTModel<unsigned char> r, g, b, i;
      strialis::LoadRGBF2UC(p, r, g, b, i);
      strialis::LoadRGBF2UC_1(p, r, g, b, i);
      break;
    }
    default: {
      F3DTModel<unsigned char> r, g, b, i;
      strialis::LoadRGBF3UC(p, r, g, b, i);
      break;
    }
  }
  // The file is removed after each input. The next call recreates it with "wb".
  std::remove(p.c_str());
  return 0;
}
