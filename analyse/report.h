// The results page of a batch: DIR/index.html, one self-contained file that
// shows the run's settings, the failed images, the summary table (sortable,
// shown a page at a time by a few lines of script, complete without it) and,
// per image, small pictures linking to its full-size pictures and maps.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analyse/summary.h"
#include "analyse/text_files.h"

namespace strialis::analyse {

struct ReportImage {
  SummaryRow row;
  std::string base;  // the image's output names start with it
};

struct ReportInfo {
  std::string heading;
  std::string date;  // when the page was made
  // What the run was asked to do, as name and value, in order.
  std::vector<std::pair<std::string, std::string>> settings;
};

// A file name as a relative URL: every byte but unreserved ASCII letters,
// digits and "-._~" percent-encoded, so no name can end the attribute, start
// a scheme ("javascript:") or a path elsewhere.
std::string UrlEncodedName(const std::string& name);

// The images of a summary with their output bases, as the batch that wrote
// it named them (a multi-page file's pages counted from its rows).
std::vector<ReportImage> ImagesOfSummary(const std::vector<SummaryRow>& rows);

// The page for images whose outputs lie in folder; a picture or map is
// linked only when its file is there.
std::string ReportHtml(const std::vector<ReportImage>& images, const ReportInfo& info,
                       const std::string& folder);
// Writes folder/index.html under a temporary name and renames it into place.
bool PublishReport(const std::vector<ReportImage>& images, const ReportInfo& info,
                   const std::string& folder);
// The current time in UTC as "YYYY-MM-DD HH:MM:SS UTC".
std::string UtcNow();

}  // namespace strialis::analyse
