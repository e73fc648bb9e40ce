// Images of a batch through the one reading path of the toolkit: the page the
// listing found, read straight from its directory.
#include "analyse/image_source.h"

namespace strialis::analyse {

std::optional<SamplePlane> LoadImagePlane(const ImageInput& input, ReadDepth depth,
                                          std::string& reason) {
  const ImagePage page{input.page - 1, input.pages, input.directory};
  return ReadSamplePlane(input.path, page, depth, reason);
}

}  // namespace strialis::analyse
