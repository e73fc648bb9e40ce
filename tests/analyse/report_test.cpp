// The results page without a browser: escaping of hostile names, links that
// lead to files that exist, failed images first, the size of a page of many
// thousands of images; and the thumbnails and PNG roses it shows.
#include "analyse/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "analyse/inputs.h"
#include "orientation/orientation_statistics.h"
#include "analyse/output_files.h"
#include "analyse/pictures.h"
#include "system/xml.h"
#include "report_page.h"
#include "scratch_folder.h"

namespace strialis::analyse {
namespace {

// Names a file system allows and a page must survive.
const std::vector<std::string> kHostileNames = {
    "plain",
    "with space",
    "quote\"double",
    "quote'single",
    "<img src=x onerror=alert(1)>",
    "a&amp;b",
    "javascript:alert(1)",
    "100%",
    "#frag?query",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
    "tab\there",
    "..",
};

TEST(ReportEscaping, HostileNamesNeitherBreakMarkupNorLinks) {
  for (const std::string& name : kHostileNames) {
    const std::string shown = platform::MarkupEscaped(name);
    EXPECT_EQ(shown.find_first_of("<>\"'\t"), std::string::npos) << name;
    // Every & starts an entity the escaping wrote.
    for (std::size_t at = shown.find('&'); at != std::string::npos; at = shown.find('&', at + 1))
      EXPECT_TRUE(std::regex_search(shown.substr(at), std::regex("^&(amp|lt|gt|quot|#39);")))
          << name;
    const std::string link = UrlEncodedName(name);
    EXPECT_TRUE(std::regex_match(link, std::regex("(\\./)?[A-Za-z0-9._~%-]+"))) << link;
    EXPECT_EQ(testing::PercentDecoded(link.rfind("./", 0) == 0 ? link.substr(2) : link), name);
    EXPECT_EQ(link.find(':'), std::string::npos) << "no scheme: " << link;
  }
  EXPECT_EQ(UrlEncodedName(".."), "./..");  // a file name, never the parent folder
  EXPECT_EQ(platform::MarkupEscaped("caf\xc3\xa9"), "caf\xc3\xa9");  // UTF-8 shown as it is
}

class ReportPage : public ::testing::Test {
 protected:
  // An image called name with the files of an analysed image (or none when
  // it failed) in the scratch folder.
  ReportImage Image(const std::string& name, const std::string& status = "ok") {
    ReportImage im;
    im.row.input = "/data/" + name + ".tif";
    im.row.width = 640;
    im.row.height = 480;
    im.row.window = 16;
    im.row.dominant_deg = 12.5;
    im.row.order = 0.25;
    im.row.mean_coherency = 0.5;
    im.row.status = status;
    im.base = name;
    if (status == "ok")
      for (const char* ending : {".colour.png", ".thumb.png", ".histogram.png", ".histogram.svg",
                                 ".histogram.csv", ".orientation.tif", ".confidence.tif"})
        testing::WriteText(dir_ / (name + ending), "x");
    return im;
  }
  testing::ScratchFolder dir_;
};

TEST_F(ReportPage, HostileNamesAreEscapedAndEveryLinkLeadsToAFile) {
  std::vector<ReportImage> images;
  for (const std::string& name : kHostileNames) images.push_back(Image(name));
  ReportInfo info{"results of <b>&", "2026-01-01", {{"inputs", "\"x\" <y>"}}};
  const std::string html = ReportHtml(images, info, dir_.path());

  // No name reached the page unescaped, not even in the heading or settings.
  for (const char* bad : {"<img src=x", "<b>&", "<y>", "quote\"double", "\"x\""})
    EXPECT_EQ(html.find(bad), std::string::npos) << bad;
  EXPECT_FALSE(std::regex_search(html, std::regex("(href|src)=\"[a-z]+:")));
  // Every image's row, survey, rose and maps are linked, lazily for pictures.
  const std::vector<std::string> links = testing::LinkedFiles(html);
  for (const std::string& link : links) EXPECT_TRUE(std::filesystem::exists(dir_ / link)) << link;
  const std::set<std::string> linked(links.begin(), links.end());
  for (const std::string& name : kHostileNames)
    for (const char* ending : {".colour.png", ".thumb.png", ".histogram.png"})
      EXPECT_EQ(linked.count(name + ending), 1u) << name << ending;
  // The maps are linked by the page's script from the base each row gives.
  const std::vector<std::string> bases = testing::FileBases(html);
  ASSERT_EQ(bases.size(), kHostileNames.size());
  for (std::size_t i = 0; i < bases.size(); ++i) EXPECT_EQ(bases[i], kHostileNames[i]);
  const std::ptrdiff_t images_shown = std::count(links.begin(), links.end(), "plain.thumb.png");
  EXPECT_EQ(images_shown, 1);
  EXPECT_EQ(testing::Count(html, "<img loading=\"lazy\""), 2 * kHostileNames.size());
}

TEST_F(ReportPage, FailedImagesComeFirstWithTheirReasonAndEveryColumnIsThere) {
  const std::vector<ReportImage> images = {Image("first"), Image("broken", "cannot be decoded"),
                                           Image("last"), Image("gone", "not found")};
  const std::string html = ReportHtml(images, {"t", "d", {}}, dir_.path());
  const std::vector<std::string> inputs = testing::ColumnOfRows(html, "input");
  EXPECT_EQ(inputs, (std::vector<std::string>{"/data/broken.tif", "/data/gone.tif",
                                              "/data/first.tif", "/data/last.tif"}));
  EXPECT_EQ(testing::ColumnOfRows(html, "status"),
            (std::vector<std::string>{"cannot be decoded", "not found", "ok", "ok"}));
  EXPECT_NE(html.find("<li><b>/data/broken.tif</b>: cannot be decoded"), std::string::npos);
  EXPECT_NE(html.find("<h2>2 failed</h2>"), std::string::npos);
  // Failed images link nothing: their files, if any, are not theirs.
  for (const std::string& link : testing::LinkedFiles(html))
    EXPECT_TRUE(link.rfind("first.", 0) == 0 || link.rfind("last.", 0) == 0) << link;
  // Every column of the summary, each sortable.
  std::string header = SummaryHeader();
  for (std::size_t at = 0, comma; at <= header.size(); at = comma + 1) {
    comma = std::min(header.find(',', at), header.size());
    EXPECT_NE(html.find("<th data-c=\"" + header.substr(at, comma - at) + "\""), std::string::npos)
        << header.substr(at, comma - at);
  }
}

TEST_F(ReportPage, MissingFilesAreNotLinked) {
  ReportImage im = Image("some");
  std::filesystem::remove(dir_ / "some.colour.png");
  std::filesystem::remove(dir_ / "some.histogram.png");
  const std::string html = ReportHtml({im}, {"t", "d", {}}, dir_.path());
  for (const std::string& link : testing::LinkedFiles(html))
    EXPECT_TRUE(std::filesystem::exists(dir_ / link)) << link;
  EXPECT_NE(html.find("src=\"some.thumb.png\""), std::string::npos);  // shown, not linked
}

// Rows cost the same whatever their number, so 500 images with every file
// tell the size of the page of 10,000 (the browser test loads that one).
TEST_F(ReportPage, TenThousandImagesFitInFiveMegabytes) {
  std::vector<ReportImage> images;
  for (int i = 0; i < 500; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "sample_%05d_fibres", i);
    images.push_back(Image(name));
    for (const char* ending : {".coherency.tif", ".vx.tif", ".vy.tif", ".preview.png"})
      testing::WriteText(dir_ / (std::string(name) + ending), "x");
  }
  const std::string one = ReportHtml({images[0]}, {"t", "d", {}}, dir_.path());
  const std::string all = ReportHtml(images, {"t", "d", {}}, dir_.path());
  const double per_row = (all.size() - one.size()) / 499.0;
  const double ten_thousand = static_cast<double>(one.size()) + per_row * 9999;
  RecordProperty("bytes_for_10000_images", std::to_string(std::lround(ten_thousand)));
  EXPECT_LT(ten_thousand, 5e6) << per_row << " bytes per row";
  // Only the first page's pictures load with the page; the script loads the
  // others when it shows their rows.
  EXPECT_EQ(testing::Count(all, "<img loading=\"lazy\" src="), 2 * 100u);
  EXPECT_EQ(testing::Count(all, "<img loading=\"lazy\" data-src="), 2 * 400u);
}

TEST(ReportBases, ASummaryGivesTheBasesItsBatchUsed) {
  // Two files of one stem, two of one name in different folders, a
  // three-page file and a missing one, as the batch lists them.
  std::vector<ImageInput> inputs = {{"/a/x.png", 1, 1, {}, {}},     {"/a/x.tif", 1, 1, {}, {}},
                                    {"/a/same.bmp", 1, 1, {}, {}},  {"/b/same.bmp", 1, 1, {}, {}},
                                    {"/a/stack.tif", 1, 3, {}, {}}, {"/a/stack.tif", 2, 3, {}, {}},
                                    {"/a/stack.tif", 3, 3, {}, {}}, {"/a/gone.png", 1, 1, {}, {}}};
  AssignOutputBases(inputs);
  std::vector<SummaryRow> rows;
  for (const auto& in : inputs) {
    SummaryRow r;
    r.input = in.path;
    r.page = in.page;
    rows.push_back(r);
  }
  const std::vector<ReportImage> images = ImagesOfSummary(rows);
  ASSERT_EQ(images.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(images[i].base, inputs[i].base) << inputs[i].path << " " << inputs[i].page;
}

platform::Bitmap Picture(int W, int H, unsigned char (*grey)(int x, int y)) {
  auto bitmap = platform::Bitmap::Create(W, H, platform::PixelFormat::kRgb24);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) bitmap->Row(y)[x * 3 + c] = grey(x, y);
  return *std::move(bitmap);
}

// Stripes a pixel or two wide, which sampling every few pixels would turn
// into coarse false stripes or a flat black or white, average to mid-grey.
TEST(Thumbnails, FineStripesBecomeTheirMeanGreyAtTheRightSize) {
  const struct {
    int width, height;
    unsigned char (*grey)(int, int);
    int thumb_width, thumb_height;
    int tolerance;  // sampling one pixel in four would be 128 to 170 off
  } cases[] = {
      {1000, 700, [](int x, int) -> unsigned char { return x % 2 ? 255 : 0; }, 256, 179, 4},
      {700, 1000, [](int, int y) -> unsigned char { return y % 2 ? 255 : 0; }, 179, 256, 4},
      {1024, 1024, [](int x, int y) -> unsigned char { return (x + y) % 2 ? 255 : 0; }, 256, 256,
       1},
      // About four pixels per thumbnail pixel hold one or two white ones.
      {999, 333, [](int x, int) -> unsigned char { return x % 3 == 0 ? 255 : 0; }, 256, 85, 40},
  };
  for (const auto& c : cases) {
    const auto thumb = Thumbnail(Picture(c.width, c.height, c.grey), kThumbnailSide);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->Width(), c.thumb_width);
    EXPECT_EQ(thumb->Height(), c.thumb_height);
    double mean = 0;
    for (int x = 0; x < c.width; ++x) mean += c.grey(x, 0) + c.grey(x, 1);
    mean /= 2 * c.width;
    int worst = 0;
    for (int y = 0; y < thumb->Height(); ++y)
      for (int i = 0; i < thumb->Width() * 3; ++i)
        worst = std::max(worst, static_cast<int>(std::abs(thumb->Row(y)[i] - mean)));
    EXPECT_LE(worst, c.tolerance) << c.width << "x" << c.height;
  }
}

TEST(Thumbnails, SmallPicturesAreCopiedAndOtherFormatsRefused) {
  const platform::Bitmap small =
      Picture(200, 37, [](int x, int y) -> unsigned char { return (x * 7 + y * 3) % 256; });
  const auto copy = Thumbnail(small, kThumbnailSide);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->Width(), 200);
  ASSERT_EQ(copy->Height(), 37);
  for (int y = 0; y < 37; ++y)
    EXPECT_TRUE(std::equal(small.Row(y), small.Row(y) + 600, copy->Row(y))) << y;
  // A 1-pixel-high band stays 1 pixel high.
  const auto band = Thumbnail(Picture(5000, 1, [](int, int) -> unsigned char { return 9; }), 256);
  ASSERT_TRUE(band);
  EXPECT_EQ(band->Height(), 1);
  EXPECT_EQ(band->Row(0)[100], 9);
  const auto grey = platform::Bitmap::Create(300, 300, platform::PixelFormat::kIndexed8);
  EXPECT_FALSE(Thumbnail(*grey, 256));
}

// The colour of the rose at angle deg (counter-clockwise, up positive) and
// radius r, as {red, green, blue}.
std::array<int, 3> RoseAt(const platform::Bitmap& rose, double deg, double r) {
  const double a = deg * 3.141592653589793 / 180, c = kRoseSize / 2.0;
  const int x = static_cast<int>(c + r * std::cos(a)), y = static_cast<int>(c - r * std::sin(a));
  const unsigned char* p = rose.Row(y) + x * 3;
  return {p[2], p[1], p[0]};
}

TEST(RosePicture, WedgesStandAtTheirAngleAndItsOppositeScaledToThePeak) {
  OrientationStatistics stats;
  // Five bins at 28 to 33 degrees, five half as heavy at 118 to 123.
  for (int d = -2; d <= 2; ++d) {
    stats.Add((30.5 + d) * 3.141592653589793 / 180, 1.0);
    stats.Add((120.5 + d) * 3.141592653589793 / 180, 0.5);
  }
  const auto rose = HistogramRose(stats);
  ASSERT_TRUE(rose);
  ASSERT_EQ(rose->Width(), kRoseSize);
  const std::array<int, 3> wedge = {0x3b, 0x6f, 0xb6}, paper = {255, 255, 255};
  const double R = kRoseSize * 0.45;
  EXPECT_EQ(RoseAt(*rose, 30.5, 0.9 * R), wedge);
  EXPECT_EQ(RoseAt(*rose, 210.5, 0.9 * R), wedge);
  EXPECT_EQ(RoseAt(*rose, 120.5, 0.4 * R), wedge);  // half the peak
  EXPECT_EQ(RoseAt(*rose, 300.5, 0.4 * R), wedge);
  EXPECT_EQ(RoseAt(*rose, 120.5, 0.6 * R), paper);
  EXPECT_EQ(RoseAt(*rose, 70, 0.6 * R), paper);
  EXPECT_EQ(RoseAt(*rose, 20, 0.6 * R), paper);

  const auto empty = HistogramRose(OrientationStatistics{});
  ASSERT_TRUE(empty);
  for (double deg : {30.5, 120.5, 200.0}) EXPECT_EQ(RoseAt(*empty, deg, 0.6 * R), paper);
}

}  // namespace
}  // namespace strialis::analyse
