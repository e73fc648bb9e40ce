// A whole batch: the image list, its shard, the images analysed a few at a
// time, resumption of an interrupted batch, progress and the summary.
#pragma once

#include "analyse/options.h"

namespace strialis::analyse {

// Runs the batch the options describe and returns the exit status: 0 when
// every image succeeded, 1 when some failed or the summary could not be written.
int RunBatch(const Options& options);

// Joins the shard summaries of options.merge_folder; 0 when every shard's
// summary was found and joined, 1 otherwise.
int RunMerge(const Options& options);

}  // namespace strialis::analyse
