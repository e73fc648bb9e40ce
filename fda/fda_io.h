// Folder-private machinery of the FDA files: the little-endian byte layout,
// bulk plane transfers over any byte sink or source, the header checks, and
// the locked writer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "containers/compx.h"
#include "fda/fda_codes.h"
#include "numerics/little_endian.h"

namespace strialis::fda_detail {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);
static_assert(sizeof(int) == 4);

// ---- Byte layout -----------------------------------------------------------

// One element in its file form: 1 byte, int32, float32 or float64, little-endian.
inline void EncodeLE(unsigned char v, unsigned char* p) {
  p[0] = v;
}
inline void EncodeLE(int v, unsigned char* p) {
  platform::WriteLE32(p, static_cast<std::uint32_t>(v));
}
inline void EncodeLE(float v, unsigned char* p) {
  platform::WriteLE32(p, std::bit_cast<std::uint32_t>(v));
}
inline void EncodeLE(double v, unsigned char* p) {
  platform::WriteLE64(p, std::bit_cast<std::uint64_t>(v));
}

template <typename T>
T DecodeLE(const unsigned char* p) {
  if constexpr (std::is_same_v<T, unsigned char>) {
    return p[0];
  } else if constexpr (std::is_same_v<T, int>) {
    return static_cast<int>(platform::ReadLE32(p));
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(platform::ReadLE32(p));
  } else {
    static_assert(std::is_same_v<T, double>);
    return std::bit_cast<double>(platform::ReadLE64(p));
  }
}

// On a little-endian host the file form of an element array is its memory
// form, so planes move as raw bytes; elsewhere they go through the encoders.
inline constexpr bool kHostIsFileOrder = std::endian::native == std::endian::little;

// Elements per bulk transfer: 1 MiB of the largest element.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Encodes n elements element by element; the reference the fast paths must match.
template <typename T>
void EncodeRun(const T* src, std::size_t n, unsigned char* dst) {
  for (std::size_t i = 0; i < n; ++i) EncodeLE(src[i], dst + i * sizeof(T));
}
template <typename T>
void DecodeRun(const unsigned char* src, std::size_t n, T* dst) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = DecodeLE<T>(src + i * sizeof(T));
}

// ---- Byte sinks and sources ------------------------------------------------

// A C++ output stream (the _2 functions).
struct StreamSink {
  std::ostream& os;
  bool Write(const void* p, std::size_t n) {
    os.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
    return static_cast<bool>(os);
  }
};
// A C++ input stream; a short read is a failure.
struct StreamSource {
  std::istream& is;
  bool Read(void* p, std::size_t n) {
    is.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(is.gcount()) == n;
  }
};
// C standard streams (the _1 functions).
struct CFileSink {
  std::FILE* f;
  bool Write(const void* p, std::size_t n) { return std::fwrite(p, 1, n, f) == n; }
};
struct CFileSource {
  std::FILE* f;
  bool Read(void* p, std::size_t n) { return std::fread(p, 1, n, f) == n; }
};

template <typename Sink>
bool WriteInts(Sink& sink, std::initializer_list<std::int32_t> values) {
  unsigned char buf[16];
  std::size_t n = 0;
  for (std::int32_t v : values) {
    platform::WriteLE32(buf + n, static_cast<std::uint32_t>(v));
    n += 4;
  }
  return sink.Write(buf, n);
}

template <typename Source>
bool ReadInts(Source& source, std::int32_t* out, int count) {
  unsigned char buf[16];
  if (count > 4 || !source.Read(buf, static_cast<std::size_t>(count) * 4)) return false;
  for (int i = 0; i < count; ++i) out[i] = platform::ReadLE32Signed(buf + 4 * i);
  return true;
}

// n elements in flat order.
template <typename T, typename Sink>
bool WritePlane(Sink& sink, const T* src, std::size_t n) {
  const std::size_t per_chunk = kChunkBytes / sizeof(T);
  if constexpr (kHostIsFileOrder) {
    for (std::size_t done = 0; done < n; done += per_chunk)
      if (!sink.Write(src + done, std::min(per_chunk, n - done) * sizeof(T))) return false;
  } else {
    std::vector<unsigned char> buf(std::min(per_chunk, n) * sizeof(T));
    for (std::size_t done = 0; done < n; done += per_chunk) {
      const std::size_t k = std::min(per_chunk, n - done);
      EncodeRun(src + done, k, buf.data());
      if (!sink.Write(buf.data(), k * sizeof(T))) return false;
    }
  }
  return true;
}

template <typename T, typename Source>
bool ReadPlane(Source& source, T* dst, std::size_t n) {
  const std::size_t per_chunk = kChunkBytes / sizeof(T);
  if constexpr (kHostIsFileOrder) {
    for (std::size_t done = 0; done < n; done += per_chunk)
      if (!source.Read(dst + done, std::min(per_chunk, n - done) * sizeof(T))) return false;
  } else {
    std::vector<unsigned char> buf(std::min(per_chunk, n) * sizeof(T));
    for (std::size_t done = 0; done < n; done += per_chunk) {
      const std::size_t k = std::min(per_chunk, n - done);
      if (!source.Read(buf.data(), k * sizeof(T))) return false;
      DecodeRun(buf.data(), k, dst + done);
    }
  }
  return true;
}

// Complex data: all real parts, then all imaginary parts, as float64.
template <typename Sink>
bool WriteComplexPlanes(Sink& sink, const CompX* src, std::size_t n) {
  constexpr std::size_t per_chunk = kChunkBytes / 8;
  std::vector<unsigned char> buf(std::min(per_chunk, n) * 8);
  for (double CompX::*part : {&CompX::Re, &CompX::Im}) {
    for (std::size_t done = 0; done < n; done += per_chunk) {
      const std::size_t k = std::min(per_chunk, n - done);
      for (std::size_t i = 0; i < k; ++i) EncodeLE(src[done + i].*part, buf.data() + 8 * i);
      if (!sink.Write(buf.data(), k * 8)) return false;
    }
  }
  return true;
}

template <typename Source>
bool ReadComplexPlanes(Source& source, CompX* dst, std::size_t n) {
  constexpr std::size_t per_chunk = kChunkBytes / 8;
  std::vector<unsigned char> buf(std::min(per_chunk, n) * 8);
  for (double CompX::*part : {&CompX::Re, &CompX::Im}) {
    for (std::size_t done = 0; done < n; done += per_chunk) {
      const std::size_t k = std::min(per_chunk, n - done);
      if (!source.Read(buf.data(), k * 8)) return false;
      for (std::size_t i = 0; i < k; ++i)
        dst[done + i].*part = DecodeLE<double>(buf.data() + 8 * i);
    }
  }
  return true;
}

// Three 8-bit planes R, G, B of n bytes each, in that order.
template <typename Source>
bool ReadRgbPlanes(Source& source, std::size_t n, unsigned char* r, unsigned char* g,
                   unsigned char* b) {
  return ReadPlane(source, r, n) && ReadPlane(source, g, n) && ReadPlane(source, b, n);
}

// The grey plane of a colour image: the integer mean of the three bytes,
// fraction dropped.
inline void GreyMean(const unsigned char* r, const unsigned char* g, const unsigned char* b,
                     std::size_t n, unsigned char* grey) {
  for (std::size_t i = 0; i < n; ++i)
    grey[i] = static_cast<unsigned char>((r[i] + g[i] + b[i]) / 3);
}

// ---- Header checks ---------------------------------------------------------

// Why a header's body cannot be read.
enum class BodyCheck {
  kOk,
  kNegativeSize,     // a dimension below zero
  kTooManyElements,  // the element count exceeds what the container can index
  kBeyondFile,       // the body the header declares is longer than the file
};

// Checks a body of `planes` planes of W x H x ... elements (dims), each of
// elem_bytes, against the bytes the file holds after its header. count
// receives the elements per plane. Nothing is allocated before this passes,
// so a tiny file cannot make a reader reserve gigabytes.
BodyCheck CheckBody(std::initializer_list<std::int32_t> dims, std::int64_t max_count, int planes,
                    std::size_t elem_bytes, std::int64_t bytes_after_header, std::int64_t& count);
// True when CheckBody passes the body of a file of layout, whose planes,
// element width and element ceiling the layout gives.
inline bool BodyFits(const FdaLayout& layout, std::initializer_list<std::int32_t> dims,
                     std::int64_t bytes_after_header, std::int64_t& count) {
  return CheckBody(dims, layout.MaxCount(), layout.planes,
                   static_cast<std::size_t>(layout.element_bytes), bytes_after_header,
                   count) == BodyCheck::kOk;
}

// ---- Writing under a lock --------------------------------------------------

// Writes a file through a C++ stream while holding an exclusive lock on it.
// The file is opened without truncation, locked without waiting (a file that
// another writer holds is left alone: false), then emptied and written by
// body. With create_new, a file already at path makes it fail instead.
// True only when every byte reached the file and it closed cleanly.
bool WriteLocked(const std::string& path, bool create_new,
                 const std::function<bool(StreamSink&)>& body);

// Test seam: called with the path while a locked writer still holds its lock,
// after its last byte was flushed. Null (the default) for none.
using LockedWriteHook = void (*)(const std::string& path);
void SetLockedWriteHook(LockedWriteHook hook);

// Opens path for reading and hands body a C++ stream on it plus the file's
// size. False when the file cannot be opened (missing, a folder, a FIFO).
bool ReadWith(const std::string& path,
              const std::function<bool(StreamSource&, std::int64_t file_size)>& body);

// The same for C standard streams (the _1 readers).
bool ReadWithCFile(const std::string& path,
                   const std::function<bool(CFileSource&, std::int64_t file_size)>& body);

}  // namespace strialis::fda_detail
