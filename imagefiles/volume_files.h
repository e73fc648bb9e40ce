// Volumes as files: the readers that stream a RAW volume, a multi-page TIFF or
// a folder of images slice by slice, and the writers of the 3D maps
// (multi-page float TIFF stacks that ImageJ/Fiji open as hyperstacks, BigTIFF
// past 4 GiB; VTK XML ImageData with appended raw data).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "containers/volume_slices.h"

namespace strialis {

// The most voxels a volume file may declare (4096^3). Slices are read one at a
// time, so memory follows the pixel ceiling of one slice; this bound keeps a
// hostile header from promising a read that never ends and keeps voxel counts
// far from 64-bit overflow.
inline constexpr std::int64_t kMaxVolumeVoxels = std::int64_t{1} << 36;

// The voxel type of a RAW file, as --raw-type names it.
enum class RawVoxel { kU8, kU16, kU32, kF32 };
// "u8", "u16", "u32", "f32"; false for any other name.
bool RawVoxelFromName(const std::string& name, RawVoxel& type);

// Opens path as a volume: a RAW file named <name>-W-H-Z.raw (the voxel type
// from its length, 1, 2 or 4 bytes a voxel, unless raw_type says), a
// multi-page TIFF (.tif, .tiff; every page one slice of one size and sample
// type), or a folder whose images are the slices in name order. Null, with
// error set to one clear line (naming the first page or file that differs),
// when it is none of these or cannot be read as a volume. Unsigned 32-bit
// voxels are refused with a hint at --raw-type=f32.
std::unique_ptr<VolumeSlices> OpenVolume(const std::string& path,
                                         std::optional<RawVoxel> raw_type, std::string& error);

// A multi-page 32-bit float TIFF written one slice at a time, with ImageJ's
// hyperstack description and the voxel spacing in the resolution tags; a
// BigTIFF when the file would pass 4 GiB.
class FloatStackWriter {
 public:
  FloatStackWriter();
  ~FloatStackWriter();
  FloatStackWriter(const FloatStackWriter&) = delete;
  FloatStackWriter& operator=(const FloatStackWriter&) = delete;
  // Creates path (replacing any file) for Z pages of W x H; false on failure.
  bool Open(const std::string& path, int W, int H, int Z, const double spacing[3]);
  // Appends the next page, W x H values row after row. False once anything failed.
  bool WriteSlice(const double* values);
  // True when all Z pages reached the file and it closed cleanly.
  bool Close();
  // The file size past which the stack is written as a BigTIFF, 4 GiB unless
  // set (before Open) to show the BigTIFF form on a small stack.
  void SetBigTiffAbove(std::uint64_t bytes);
  // True when the open file is a BigTIFF.
  bool IsBigTiff() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A VTK XML ImageData file (.vti) with the spacing, appended raw binary
// float32 arrays (one 3-component "vector" array and scalars), written slice
// by slice at offsets known in advance.
class VtiWriter {
 public:
  VtiWriter();
  ~VtiWriter();
  VtiWriter(const VtiWriter&) = delete;
  VtiWriter& operator=(const VtiWriter&) = delete;
  struct Array {
    std::string name;
    int components = 1;
  };
  bool Open(const std::string& path, int W, int H, int Z, const double spacing[3],
            const std::vector<Array>& arrays);
  // Slice z of array a: W x H x components values (components interleaved).
  bool WriteSlice(int a, int z, const double* values);
  // True when every slice of every array was written and the file closed.
  bool Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace strialis
