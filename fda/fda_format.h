// The FDA format for images and volumes of one element type: the generic
// writer SaveF2DT, the generic readers LoadF2DT and LoadF3DT, and
// GetTypeFastDAtA. The complex, colour and 1D variants are in fda_variants.h.
#pragma once

// A file is a header of little-endian int32 values (format code, then W, H and
// for volumes Z) followed by the elements in flat order, little-endian.

#include <concepts>
#include <string>

#include "containers/compx.h"
#include "containers/models.h"

namespace strialis {

// Element types of the one-plane 2D files (codes 200 to 203).
template <typename T>
concept FdaImageElement = std::same_as<T, unsigned char> || std::same_as<T, int> ||
    std::same_as<T, float> || std::same_as<T, double>;
// Element types of the volume files (codes 300 to 304).
template <typename T>
concept FdaVolumeElement = FdaImageElement<T> || std::same_as<T, CompX>;

// Writes R to fn as an FDA file of the code of T, replacing any file of that
// name. The file is locked while it is written; a file that another process
// holds locked is left alone (false). True when every byte was written.
// SaveF2DT_2 does the work; SaveF2DT turns any error escaping it into false.
template <FdaImageElement T>
bool SaveF2DT(const F2DTModel<T>& R, const std::string& fn);
template <FdaImageElement T>
bool SaveF2DT_2(const F2DTModel<T>& R, const std::string& fn);

// Reads an FDA image of the code of T into R (resized). For unsigned char a
// colour file (code 210) is read too, as the integer mean of its R, G and B
// planes. False, with R untouched, for a missing or unreadable file, another
// code, or a header whose body the file does not hold; no element types are
// converted. LoadF2DT_2 does the work; LoadF2DT turns errors into false.
template <FdaImageElement T>
bool LoadF2DT(const std::string& fn, F2DTModel<T>& R);
template <FdaImageElement T>
bool LoadF2DT_2(const std::string& fn, F2DTModel<T>& R);

// Reads an FDA volume of the code of T into R (resized); for CompX the file
// holds all real parts, then all imaginary parts. Same failures as LoadF2DT.
template <FdaVolumeElement T>
bool LoadF3DT(const std::string& fn, F3DTModel<T>& R);
template <FdaVolumeElement T>
bool LoadF3DT_2(const std::string& fn, F3DTModel<T>& R);

// The format code of the FDA file fn, as found (valid or not): its first four
// bytes as a little-endian int32; 0 when the file cannot be read or is shorter.
int GetTypeFastDAtA(const std::string& fn);

}  // namespace strialis
