// SuperF3DTModel<T>: a volume too large for one buffer, kept as a table of
// chunks of 2^28 elements addressed by 64-bit linear position; its Resize,
// Create, the position split returnpossuperF3DT and the SF3 type conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "containers/compx.h"
#include "containers/models.h"

namespace strialis {

// Mask of the offset within a chunk: the low 28 bits of a position.
inline constexpr std::int64_t superF3DTmodulus = 268435455;

namespace detail {
inline constexpr int kSuperChunkShift = 28;
inline constexpr std::int64_t kSuperChunkLength = std::int64_t{1} << kSuperChunkShift;

// f(chunk, count) for every chunk that holds elements of a volume of n, in
// position order. The empty last chunk that every table carries is skipped,
// which also makes a volume that never had a table safe to walk.
template <typename F>
void ForEachChunk(std::int64_t n, F f) {
  const std::int64_t full = n >> kSuperChunkShift;
  for (std::int64_t k = 0; k < full; ++k) f(static_cast<int>(k), kSuperChunkLength);
  if (const std::int64_t rest = n & superF3DTmodulus; rest > 0) f(static_cast<int>(full), rest);
}
}  // namespace detail

template <typename T>
class SuperF3DTModel;
template <typename T>
void Resize(SuperF3DTModel<T>& model, int W, int H, int Z);

// Element at position p lives at offset p & superF3DTmodulus of chunk p >> 28.
// Chunks 0 .. sizeDT - 2 are full; the last holds the remainder, possibly none.
// A new container has no table (sizeDT 0) and no elements. Never copied.
template <typename T>
class SuperF3DTModel {
 public:
  T** DT = nullptr;
  std::int64_t W = 0;
  std::int64_t H = 0;
  std::int64_t Z = 0;
  std::int64_t Wstride = 0;
  int sizeDT = 0;

  SuperF3DTModel() = default;
  SuperF3DTModel(const SuperF3DTModel&) = delete;
  SuperF3DTModel& operator=(const SuperF3DTModel&) = delete;
  ~SuperF3DTModel() { Release(); }

  T& operator()(std::int64_t pos) {
    return DT[pos >> detail::kSuperChunkShift][pos & superF3DTmodulus];
  }
  const T& operator()(std::int64_t pos) const {
    return DT[pos >> detail::kSuperChunkShift][pos & superF3DTmodulus];
  }
  int GetsizeDT() const { return sizeDT; }
  // Changes only the reported count: chunks are released by the count that was
  // allocated, so a wrong value here cannot free too few or too many.
  void SetsizeDT(int val) { sizeDT = val; }
  // 8 bytes per column whatever the element type; nothing reads it.
  void SetWstride(std::int64_t w) { Wstride = 8 * w; }

 private:
  int allocated_ = 0;

  // Frees every chunk and the table and leaves an empty container.
  void Release() {
    if (DT != nullptr) {
      for (int k = 0; k < allocated_; ++k) delete[] DT[k];
      delete[] DT;
    }
    DT = nullptr;
    allocated_ = sizeDT = 0;
    W = H = Z = Wstride = 0;
  }

  friend void Resize<T>(SuperF3DTModel<T>& model, int W, int H, int Z);
};

// Releases every chunk, then allocates ⌊N / 2^28⌋ full chunks and one last
// chunk of N mod 2^28 elements (N = W*H*Z); keeps no data. Negative or
// unrepresentable sizes throw std::bad_array_new_length. Any failure leaves an
// empty container (W = H = Z = 0, no table) with nothing leaked.
template <typename T>
void Resize(SuperF3DTModel<T>& model, int W, int H, int Z) {
  model.Release();
  const std::int64_t n = static_cast<std::int64_t>(detail::Count3(W, H, Z));
  const std::int64_t full = n >> detail::kSuperChunkShift;
  if (full >= INT32_MAX) throw std::bad_array_new_length();
  const int last = static_cast<int>(full);
  T** table = new T*[last + 1]();
  try {
    for (int k = 0; k < last; ++k) table[k] = new T[detail::kSuperChunkLength];
    table[last] = new T[static_cast<std::size_t>(n & superF3DTmodulus)];
  } catch (...) {
    for (int k = 0; k <= last; ++k) delete[] table[k];
    delete[] table;
    throw;
  }
  model.DT = table;
  model.allocated_ = model.sizeDT = last + 1;
  model.W = W;
  model.H = H;
  model.Z = Z;
  model.SetWstride(W);
}

template <typename T>
void Create(SuperF3DTModel<T>& model, int W, int H, int Z) {
  Resize(model, W, H, Z);
}

// Splits a linear position into chunk index (pos) and offset (u); returns true.
bool returnpossuperF3DT(std::int64_t _u, int& pos, std::int64_t& u);

// Conversions between chunked volumes, with the rules of the flat conversions
// (type_conversions.h): R is resized to I's dimensions and every position of R
// is written from the same position of I. Each returns true. The complex parts
// are GetRe, GetIm, GetMod and GetMinMaxCompX in complex_parts.h.
bool SF3UCtoSF3I(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<int>& R);
bool SF3UCtoSF3F(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<float>& R);
bool SF3UCtoSF3D(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<double>& R);
bool SF3UCtoSF3CX(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<CompX>& R);
bool SF3ItoSF3UC(const SuperF3DTModel<int>& I, SuperF3DTModel<unsigned char>& R);
bool SF3ItoSF3F(const SuperF3DTModel<int>& I, SuperF3DTModel<float>& R);
bool SF3ItoSF3D(const SuperF3DTModel<int>& I, SuperF3DTModel<double>& R);
bool SF3FtoSF3UC(const SuperF3DTModel<float>& I, SuperF3DTModel<unsigned char>& R);
bool SF3FtoSF3I(const SuperF3DTModel<float>& I, SuperF3DTModel<int>& R);
bool SF3FtoSF3D(const SuperF3DTModel<float>& I, SuperF3DTModel<double>& R);
bool SF3DtoSF3UC(const SuperF3DTModel<double>& I, SuperF3DTModel<unsigned char>& R);
bool SF3DtoSF3I(const SuperF3DTModel<double>& I, SuperF3DTModel<int>& R);
bool SF3DtoSF3F(const SuperF3DTModel<double>& I, SuperF3DTModel<float>& R);

}  // namespace strialis
