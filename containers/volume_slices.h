// A volume read one slice at a time, so that what reads it never has to hold
// all of it: the meeting point of the volume readers (RAW, multi-page TIFF,
// folders of images, arrays) and the 3D orientation engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/sample_type.h"

namespace strialis {

// W x H x Z samples: x along a row, y down the rows, z along the slices,
// slice 0 first. Slices are asked for in increasing z, each at most once, so a
// reader may stream its file.
class VolumeSlices {
 public:
  virtual ~VolumeSlices() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int Depth() const = 0;
  virtual SampleType Type() const = 0;
  // Copies slice z into dst: Width() x Height() samples of Type(), row after
  // row, no padding, in the machine's byte order. False, with error set to a
  // one-line reason, when the slice cannot be read.
  virtual bool ReadSlice(int z, void* dst, std::string& error) = 0;
};

// A volume already in memory ([z][y][x], no padding); data must outlive it.
class MemoryVolume final : public VolumeSlices {
 public:
  MemoryVolume(const void* data, int W, int H, int Z, SampleType type)
      : data_(static_cast<const unsigned char*>(data)), w_(W), h_(H), z_(Z), type_(type) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int Depth() const override { return z_; }
  SampleType Type() const override { return type_; }
  bool ReadSlice(int z, void* dst, std::string& error) override;

 private:
  const unsigned char* data_;
  int w_, h_, z_;
  SampleType type_;
};

}  // namespace strialis
