// Flat model containers FDTModel<T>, F2DTModel<T>, F3DTModel<T>: one owned
// contiguous buffer plus its dimensions, element (y, x) at y*W + x. Also Resize,
// Create, the GetW/GetH/GetZ accessors and the FDA format codes (GetFormat).
#pragma once

#include <cstdint>
#include <new>

#include "containers/compx.h"
#include "containers/pt.h"

namespace strialis {

namespace detail {
// Element counts are checked before they reach new[]: a negative or overflowing
// product would otherwise wrap into a small buffer that later writes overrun.
inline std::size_t CheckedCount(std::int64_t n, std::int64_t limit) {
  if (n < 0 || n > limit) throw std::bad_array_new_length();
  return static_cast<std::size_t>(n);
}
// Row strides are 32-bit byte counts: a row wider than that cannot be addressed.
template <typename T>
int RowBytes(int W) {
  const std::int64_t bytes = static_cast<std::int64_t>(W) * static_cast<std::int64_t>(sizeof(T));
  if (W < 0 || bytes > INT32_MAX) throw std::bad_array_new_length();
  return static_cast<int>(bytes);
}
inline std::size_t Count2(int W, int H) {
  if (W < 0 || H < 0) throw std::bad_array_new_length();
  return CheckedCount(static_cast<std::int64_t>(W) * H, INT32_MAX);
}
inline std::size_t Count3(std::int64_t W, std::int64_t H, std::int64_t Z) {
  if (W < 0 || H < 0 || Z < 0) throw std::bad_array_new_length();
  if (W != 0 && H != 0 && Z != 0 && (W > INT64_MAX / H || W * H > INT64_MAX / Z))
    throw std::bad_array_new_length();
  return CheckedCount(W * H * Z, INT64_MAX);
}
}  // namespace detail

// 1D array of W elements.
template <typename T>
class FDTModel {
 public:
  T* DT;
  int W;

  FDTModel() : DT(new T[1]()), W(1) {}
  explicit FDTModel(int w) : DT(nullptr), W(w < 1 ? 1 : w) { DT = new T[W]; }
  FDTModel(const FDTModel& o) : DT(nullptr), W(o.W) {
    DT = new T[W];
    for (int i = 0; i < W; ++i) DT[i] = o.DT[i];
  }
  FDTModel& operator=(const FDTModel&) = delete;
  ~FDTModel() { delete[] DT; }

  T& operator()(int i) { return DT[i]; }
  const T& operator()(int i) const { return DT[i]; }
};

// 2D image of W x H elements, rows without gaps; Wstride is the row size in bytes.
template <typename T>
class F2DTModel {
 public:
  T* DT;
  int W;
  int H;
  int Wstride;

  F2DTModel() : DT(new T[1]()), W(1), H(1), Wstride(static_cast<int>(sizeof(T))) {}
  F2DTModel(int w, int h) : DT(nullptr), W(w < 1 ? 1 : w), H(h < 1 ? 1 : h), Wstride(0) {
    Wstride = detail::RowBytes<T>(W);
    DT = new T[detail::Count2(W, H)];
  }
  F2DTModel(const F2DTModel& o) : DT(nullptr), W(o.W), H(o.H), Wstride(o.Wstride) {
    const std::size_t n = detail::Count2(W, H);
    DT = new T[n];
    for (std::size_t i = 0; i < n; ++i) DT[i] = o.DT[i];
  }
  F2DTModel& operator=(const F2DTModel& o) {
    if (this != &o) {
      delete[] DT;
      DT = nullptr;
      W = o.W;
      H = o.H;
      Wstride = o.Wstride;
      const std::size_t n = detail::Count2(W, H);
      DT = new T[n];
      for (std::size_t i = 0; i < n; ++i) DT[i] = o.DT[i];
    }
    return *this;
  }
  ~F2DTModel() { delete[] DT; }

  T& operator()(int i) { return DT[i]; }
  const T& operator()(int i) const { return DT[i]; }
  T& operator()(int y, int x) { return DT[W * y + x]; }
  const T& operator()(int y, int x) const { return DT[W * y + x]; }
  T* operator[](int y) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(DT) +
                                static_cast<std::ptrdiff_t>(y) * Wstride);
  }
  const T* operator[](int y) const {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(DT) +
                                      static_cast<std::ptrdiff_t>(y) * Wstride);
  }
  int GetW() const { return W; }
  int GetH() const { return H; }
  // Narrowed like the field itself; only Resize and the constructors check it.
  void SetWstride(int w) {
    Wstride = static_cast<int>(static_cast<std::int64_t>(w) * static_cast<std::int64_t>(sizeof(T)));
  }
};

// 3D volume of W x H x Z elements, plane after plane. Volumes are never copied
// whole: copies are made element by element after a Resize.
template <typename T>
class F3DTModel {
 public:
  T* DT;
  std::int64_t W;
  std::int64_t H;
  std::int64_t Z;
  std::int64_t Wstride;

  F3DTModel() : DT(new T[1]()), W(1), H(1), Z(1), Wstride(0) {}
  F3DTModel(const F3DTModel&) = delete;
  F3DTModel& operator=(const F3DTModel&) = delete;
  ~F3DTModel() { delete[] DT; }

  T& operator()(std::int64_t i) { return DT[i]; }
  const T& operator()(std::int64_t i) const { return DT[i]; }
  T& operator()(std::int64_t z, std::int64_t y, std::int64_t x) { return DT[(H * z + y) * W + x]; }
  const T& operator()(std::int64_t z, std::int64_t y, std::int64_t x) const {
    return DT[(H * z + y) * W + x];
  }
  int GetW() const { return static_cast<int>(W); }
  int GetH() const { return static_cast<int>(H); }
  int GetZ() const { return static_cast<int>(Z); }
  // The stride field is 8 bytes per column whatever the element type; nothing reads it.
  void SetWstride(std::int64_t w) { Wstride = 8 * static_cast<std::int64_t>(static_cast<int>(w)); }
};

// Resize replaces the buffer and keeps no data. Sizes are stored as given. An
// impossible size (negative, or past what the container can index) throws
// std::bad_alloc before anything changes; when the allocation itself fails,
// the old buffer is already released and DT is null, still safe to destroy.
template <typename T>
void Resize(FDTModel<T>& m, int W) {
  const std::size_t n = detail::CheckedCount(W, INT32_MAX);
  m.W = W;
  delete[] m.DT;
  m.DT = nullptr;
  m.DT = new T[n];
}
template <typename T>
void Resize(F2DTModel<T>& m, int W, int H) {
  const int stride = detail::RowBytes<T>(W);
  const std::size_t n = detail::Count2(W, H);
  m.W = W;
  m.H = H;
  m.Wstride = stride;
  delete[] m.DT;
  m.DT = nullptr;
  m.DT = new T[n];
}
template <typename T>
void Resize(F3DTModel<T>& m, std::int64_t W, std::int64_t H, std::int64_t Z) {
  const std::size_t n = detail::Count3(W, H, Z);
  m.W = W;
  m.H = H;
  m.Z = Z;
  m.SetWstride(W);
  delete[] m.DT;
  m.DT = nullptr;
  m.DT = new T[n];
}

template <typename T>
void Create(FDTModel<T>& m, int W) {
  Resize(m, W);
}
template <typename T>
void Create(F2DTModel<T>& m, int W, int H) {
  Resize(m, W, H);
}
template <typename T>
void Create(F3DTModel<T>& m, std::int64_t W, std::int64_t H, std::int64_t Z) {
  Resize(m, W, H, Z);
}

template <typename T>
int GetW(const F2DTModel<T>& m) {
  return m.W;
}
template <typename T>
int GetH(const F2DTModel<T>& m) {
  return m.H;
}
template <typename T>
int GetW(const F3DTModel<T>& m) {
  return static_cast<int>(m.W);
}
template <typename T>
int GetH(const F3DTModel<T>& m) {
  return static_cast<int>(m.H);
}
template <typename T>
int GetZ(const F3DTModel<T>& m) {
  return static_cast<int>(m.Z);
}

// FDA format codes of the container and element type; the contents are ignored.
// There is no code for a float FDTModel or for Pt arrays.
inline int GetFormat(const FDTModel<double>&) {
  return 100;
}
inline int GetFormat(const FDTModel<unsigned char>&) {
  return 101;
}
inline int GetFormat(const FDTModel<int>&) {
  return 102;
}
inline int GetFormat(const FDTModel<CompX>&) {
  return 103;
}
inline int GetFormat(const F2DTModel<unsigned char>&) {
  return 200;
}
inline int GetFormat(const F2DTModel<int>&) {
  return 201;
}
inline int GetFormat(const F2DTModel<float>&) {
  return 202;
}
inline int GetFormat(const F2DTModel<double>&) {
  return 203;
}
inline int GetFormat(const F2DTModel<CompX>&) {
  return 204;
}
inline int GetFormat(const F3DTModel<unsigned char>&) {
  return 300;
}
inline int GetFormat(const F3DTModel<int>&) {
  return 301;
}
inline int GetFormat(const F3DTModel<float>&) {
  return 302;
}
inline int GetFormat(const F3DTModel<double>&) {
  return 303;
}
inline int GetFormat(const F3DTModel<CompX>&) {
  return 304;
}

}  // namespace strialis
