// Little-endian reading and writing of file fields, byte by byte, so that no
// struct is ever laid over a buffer and the host's byte order never matters.
#pragma once

#include <cstdint>

namespace strialis::platform {

inline std::uint16_t ReadLE16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t ReadLE32Signed(const unsigned char* p) {
  return static_cast<std::int32_t>(ReadLE32(p));
}
inline std::uint64_t ReadLE64(const unsigned char* p) {
  return static_cast<std::uint64_t>(ReadLE32(p)) |
         (static_cast<std::uint64_t>(ReadLE32(p + 4)) << 32);
}
inline void WriteLE16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void WriteLE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline void WriteLE64(unsigned char* p, std::uint64_t v) {
  WriteLE32(p, static_cast<std::uint32_t>(v));
  WriteLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace strialis::platform
