// The structure tensor of the volume field as the engine makes it, before the
// eigen step: for tools that want the tensor itself and for the tests that
// hold the engine to a literal reference.
#pragma once
#include <functional>
#include <string>

#include "orientation/volume_field.h"

namespace strialis {

// The tensor of one output slice: J[k] holds W x H values row after row, k =
// xx, yy, zz, xy, xz, yz, already divided by the voxel counts and the
// spacings.
struct VolumeTensorSlice {
  int z = 0;
  const double* J[6] = {};
};

// ComputeVolumeField that also hands over each slice's tensor, just before
// the slice itself (field may be empty: the tensor alone, the eigen step
// still run). Same refusals and same bits as ComputeVolumeField.
bool ComputeVolumeTensors(VolumeSlices& source, const VolumeFieldSettings& settings,
                          const std::function<bool(const VolumeTensorSlice&)>& tensor,
                          const std::function<bool(const VolumeFieldSlice&)>& field,
                          std::string& error);

}  // namespace strialis
