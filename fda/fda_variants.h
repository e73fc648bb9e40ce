// The single-purpose FDA files: 1D byte vectors (code 100), complex images and
// volumes (204, 304), colour images and volumes (210, 310), and the test for a
// file that no one else has open. Layouts are those of fda_format.h.
#pragma once

// Functions in two versions: _1 uses C standard file input and output, _2 C++
// streams; both read and write the same bytes. The name without suffix calls
// the _2 version and turns any error escaping it into false. Every reader
// refuses a header whose body the file does not hold, before it touches its
// containers; this applies to the _1 readers as well, which therefore never
// report a short body as read.

#include <string>

#include "containers/compx.h"
#include "containers/models.h"

namespace strialis {

// True when the file exists, can be opened for reading, and no process (this
// one included) has it open. See platform::FileOpenElsewhere for what can be seen.
bool FileIsAccessible(const std::string& fn);

// Writes the int32 values 100 and W, then the W bytes of I, to a new file;
// false, writing nothing, when anything already exists at fn.
bool SaveFUC(const FDTModel<unsigned char>& I, const std::string& fn);
// Reads the byte vector of fn: W from the header's second integer (the code is
// not examined), then W bytes. On any failure (missing file, negative W, a
// body shorter than W) the result is one element holding 0.
FDTModel<unsigned char> LoadFUC(const std::string& fn);

// Reads a complex image (code 204: all real parts, then all imaginary parts)
// into I. False, I untouched, for another code or a short body.
bool LoadF2CX_1(const std::string& fn, F2DTModel<CompX>& I);
bool LoadF2CX_2(const std::string& fn, F2DTModel<CompX>& I);
bool LoadF2CX(const std::string& fn, F2DTModel<CompX>& I);

// Writes a complex volume (code 304), replacing any file of that name, under
// an exclusive lock like SaveF2DT. The element count is formed in 64 bits.
bool SaveF3CX(const F3DTModel<CompX>& I, const std::string& fn);

// Reads a colour image (code 210) into its planes IR, IG, IB and the grey plane
// I, each element of I the integer mean of the three bytes.
bool LoadRGBF2UC_1(const std::string& fn, F2DTModel<unsigned char>& IR,
                   F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB,
                   F2DTModel<unsigned char>& I);
bool LoadRGBF2UC_2(const std::string& fn, F2DTModel<unsigned char>& IR,
                   F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB,
                   F2DTModel<unsigned char>& I);
bool LoadRGBF2UC(const std::string& fn, F2DTModel<unsigned char>& IR, F2DTModel<unsigned char>& IG,
                 F2DTModel<unsigned char>& IB, F2DTModel<unsigned char>& I);

// Writes a colour image (code 210) from three planes of one size; false,
// writing nothing, when the sizes differ. _2 (and the outer function) replaces
// any file of that name and holds a lock while writing; _1 writes only a new
// file (false when one exists) and takes no lock.
bool SaveRGBF2UC_1(const F2DTModel<unsigned char>& IR, const F2DTModel<unsigned char>& IG,
                   const F2DTModel<unsigned char>& IB, const std::string& fn);
bool SaveRGBF2UC_2(const F2DTModel<unsigned char>& IR, const F2DTModel<unsigned char>& IG,
                   const F2DTModel<unsigned char>& IB, const std::string& fn);
bool SaveRGBF2UC(const F2DTModel<unsigned char>& IR, const F2DTModel<unsigned char>& IG,
                 const F2DTModel<unsigned char>& IB, const std::string& fn);

// The same for colour volumes (code 310). SaveRGBF3UC replaces any file of
// that name, under an exclusive lock.
bool LoadRGBF3UC(const std::string& fn, F3DTModel<unsigned char>& IR, F3DTModel<unsigned char>& IG,
                 F3DTModel<unsigned char>& IB, F3DTModel<unsigned char>& I);
bool SaveRGBF3UC(const F3DTModel<unsigned char>& IR, const F3DTModel<unsigned char>& IG,
                 const F3DTModel<unsigned char>& IB, const std::string& fn);

}  // namespace strialis
