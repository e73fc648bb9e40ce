// Fuzz target for the curve and instrument text readers. They take a path, so
// each input is written to a file of this process first; the last input byte
// picks the reader (and, for the layouts that take one, its column).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "containers/grids.h"
#include "curves/cur_format.h"
#include "curves/instrument_import.h"
#include "system/io_error.h"

namespace {

using namespace strialis;

// A folder of this process for the input file and "taille.txt", removed at exit.
struct Folder {
  std::filesystem::path path;
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
           ("strialis-curves-fuzz-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& WorkFolder() {
  static const Folder folder;
  return folder.path;
}

// The column reader with "taille.txt" written in the work folder, not in
// whatever folder the fuzzer was started from.
void ColumnsFormat2(const std::string& p, char sep) {
  std::error_code ec;
  const auto previous = std::filesystem::current_path(ec);
  if (ec) return;
  std::filesystem::current_path(WorkFolder(), ec);
  if (ec) return;
  VD x, y;
  LectureColonneFromFile_format2(p, x, y, "", sep, 0.5);
  std::filesystem::current_path(previous, ec);
}

void Run(unsigned selector, const std::string& p) {
  VD x, y, z;
  V2D xs, ys;
  double m0 = 0;
  const int column = static_cast<int>(selector / 16 % 8);
  switch (selector % 16) {
    case 0: {
      VI t;
      VUC r, g, b, a;
      LectureCUR(p, xs, ys, t, r, g, b, a);
      LectureCUR(p, x, y);
      break;
    }
    case 1: {
      std::vector<std::string> texts;
      VI types;
      VUC r, g, b, a;
      LectureTEXTCUR(p, texts, x, y, types, z, r, g, b, a);
      break;
    }
    case 2: {
      std::string title, xl, yl;
      bool xc = false, yc = false;
      LectureTITRECUR(p);
      LectureXYLEGENDTITRECUR(p, title, xl, yl, xc, yc);
      break;
    }
    case 3:
      LectureARW(p, x, y);
      break;
    case 4:
      LectureColonneFromFile(p, column, x, column + 1, y, column % 2 ? "DATA" : "", ';');
      break;
    case 5:
      ColumnsFormat2(p, column % 2 ? '\t' : ';');
      break;
    case 6:
      LectureThermoGravitometrieFORMAT1(p, m0, x, y, z);
      break;
    case 7:
      LectureThermoGravitometrieFORMAT2(p, m0, x, y, z);
      break;
    case 8:
      LectureThermoGravitometrieFORMAT3(p, m0, x, y, z, column);
      break;
    case 9:
      LectureASC(p, x, y);
      break;
    case 10:
      LectureTXTCHROMELEONEXPORT(p, x, y);
      break;
    case 11: {
      V2D rows;
      LectureMaskFromTXTFile(p, rows, column % 2 ? "MASK" : "", ';');
      break;
    }
    case 12:
      LectureTXTTPDEXPORT(p, x, y);
      break;
    default:
      LecturePVA(p, x, y, z);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[size - 1];
  const std::string p = (WorkFolder() / "input.txt").string();
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size - 1, f);
  std::fclose(f);
  try {
    Run(selector, p);
  } catch (const strialis::platform::IoError&) {
    // The documented way a file-system failure reaches callers; not a finding.
  }
  std::remove(p.c_str());
  return 0;
}
