// Reading one image of a batch: a page of a file at the depth the batch asks
// for, with the reason when it cannot be read.
#pragma once

#include <optional>
#include <string>

#include "analyse/inputs.h"
#include "imagefiles/sample_planes.h"

namespace strialis::analyse {

// The grey plane of input (see imagefiles/sample_planes.h for what each file
// becomes). None, with reason set ("not found", "permission denied", "not a
// regular file", "cannot be decoded (...)"), when it cannot be read.
std::optional<SamplePlane> LoadImagePlane(const ImageInput& input, ReadDepth depth,
                                          std::string& reason);

}  // namespace strialis::analyse
