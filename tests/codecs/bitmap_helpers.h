// Test helpers on the toolkit's side: decoding bytes with one codec or the
// whole imaging service, and a bitmap's pixel bytes without row padding.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/byte_source.h"
#include "codecs/imaging.h"
#include "codecs/row_sink.h"

namespace strialis::testing {

// Decodes bytes with a DecodeXxxRows function; none on failure.
template <typename Decoder>
std::optional<platform::Bitmap> DecodeWith(Decoder decode, const std::vector<std::uint8_t>& bytes) {
  platform::ByteSource s = platform::ByteSource::FromMemory(bytes.data(), bytes.size());
  std::optional<platform::Bitmap> out;
  if (!decode(s, platform::BitmapSink(out))) return std::nullopt;
  return out;
}

inline std::optional<platform::Bitmap> DecodeAny(const std::vector<std::uint8_t>& bytes) {
  platform::ByteSource s = platform::ByteSource::FromMemory(bytes.data(), bytes.size());
  return platform::DecodeImage(s);
}

// Pixel bytes row after row, padding left out.
inline std::vector<std::uint8_t> Tight(const platform::Bitmap& b) {
  const std::int64_t bytes =
      (static_cast<std::int64_t>(b.Width()) * BitsPerPixel(b.Format()) + 7) / 8;
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + bytes);
  return out;
}

}  // namespace strialis::testing
