// Reading the grey levels of one image of a batch: a page of a file, with the
// reason when it cannot be read.
#pragma once

#include <string>

#include "containers/grids.h"

namespace strialis::analyse {

// The number of images a file holds: its pages for a TIFF, 1 otherwise (also
// when it cannot be read: the reading then reports why).
int PageCount(const std::string& path);

// Page page (1-based) of path as grey levels, as the plug-in reads its input.
// Empty, with reason set, when it cannot be read.
V2UC LoadGreyPage(const std::string& path, int page, int pages, std::string& reason);

}  // namespace strialis::analyse
