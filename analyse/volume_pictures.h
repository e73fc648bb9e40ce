// Pictures of a 3D orientation field for people: the three orthogonal middle
// slices coloured by direction, and the directions' equal-area histogram as a
// coloured disc with its axes and a legend.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "orientation/volume_statistics.h"
#include "orientation/volume_field.h"
#include "codecs/bitmap.h"

namespace strialis::analyse {

// {red, green, blue} = (|vx|, |vy|, |vz|) x coherency x 255, rounded: the
// hue tells the axis a direction leans to, the brightness how clear it is.
std::array<unsigned char, 3> DirectionColour(double vx, double vy, double vz, double coherency);

// The middle slices of a W x H x Z field side by side, kGap white pixels
// apart: xy at z = Z / 2 (W x H), xz at y = H / 2 (x across, z down: W x Z)
// and yz at x = W / 2 (z across, y down: Z x H). Filled as the slices stream
// past; only the picture is held.
class SlicePreview {
 public:
  static constexpr int kGap = 8;
  // Width and height of the picture.
  static std::array<std::int64_t, 2> PictureSize(int W, int H, int Z);
  // None when the picture would pass the bitmap ceiling (platform/image_limits.h).
  static std::optional<SlicePreview> Create(int W, int H, int Z);

  // Takes what the picture needs of slice s.z.
  void AddSlice(const VolumeFieldSlice& s);
  const platform::Bitmap& Picture() const { return picture_; }

 private:
  SlicePreview(int W, int H, int Z, platform::Bitmap picture)
      : w_(W), h_(H), z_(Z), picture_(std::move(picture)) {}
  void Put(int x, int y, const std::array<unsigned char, 3>& rgb);

  int w_, h_, z_;
  platform::Bitmap picture_;
};

// The histogram as a picture: the disc of the projection, each cell coloured
// by its share of the weight on the jet colour table (dark blue none, dark
// red the fullest cell), the x and y axes labelled (+x right, +y down, as in
// the slices) and a legend bar from 0 to the fullest cell's share.
inline constexpr int kDiscPictureWidth = 620;
inline constexpr int kDiscPictureHeight = 480;
std::optional<platform::Bitmap> DirectionHistogramPicture(const DirectionHistogram& h);

}  // namespace strialis::analyse
