// The files of one analysed image: maps with the plug-in's exact values, float
// TIFFs that libtiff reads back intact, the preview, the colour survey, and
// what a failure leaves behind (nothing).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyse/image_analysis.h"
#include "analyse/pictures.h"
#include "driver/run.h"
#include "generated_images.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "scratch_folder.h"

namespace strialis::analyse {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
constexpr double PI = 3.141592653589793;

// An image with structure in every direction and some noise.
V2UC TestImage(int W, int H) {
  const double angles[4] = {10, 75, 120, 170};
  V2UC im = testing::Quadrants(W, H, angles, 9);
  const V2UC noise = testing::Noise(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      im[y][x] = static_cast<unsigned char>((im[y][x] * 3 + noise[y][x]) / 4);
  return im;
}

// The doubles of a 2D FDA file (code 203, W, H, then the values).
std::vector<double> FdaValues(const std::string& path) {
  const auto bytes = ReadBytes(path);
  std::vector<double> v;
  if (bytes.size() < 12) return v;
  v.resize((bytes.size() - 12) / 8);
  std::memcpy(v.data(), bytes.data() + 12, v.size() * 8);
  return v;
}

class ImageOutputs : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir_ / name; }
  AnalysisSettings Settings(const std::string& folder) const {
    AnalysisSettings s;
    s.folder = folder;
    for (bool& w : s.outputs.wanted) w = true;
    s.outputs.maps = MapFormat::kBoth;
    return s;
  }
  // Runs the plug-in on in.bmp with window taille; its files get prefix.
  void RunPlugin(int taille, bool deviation) const {
    std::ofstream f(P("StrialisPAR.xml"));
    f << "<?xml version=\"1.0\"?><Parameters><IN Value=\"" << P("in.bmp") << "\"/><OUT Value=\""
      << P("plugin-orientation.fda") << "\"/><OUTPREV Value=\"" << P("plugin-preview.bmp")
      << "\"/><Taille Value=\"" << taille << "\"/><Export Value=\"" << P("plugin-confidence.fda")
      << "\"/><Savevectors Value=\"true\"/><dirSavevectors Value=\"" << P("") << "\"/>"
      << "<FileName Value=\"plugin-\"/><DeviationFromPIsur2 Value=\""
      << (deviation ? "true" : "false") << "\"/></Parameters>";
    f.close();
    ASSERT_EQ(strialis::RunPlugin(P("strialis").c_str()), 0);
  }
  testing::ScratchFolder dir_;
};

TEST_F(ImageOutputs, MapsAndPreviewAreThePluginsOwn) {
  ASSERT_TRUE(V2UCToBmp(TestImage(70, 53), P("in.bmp")));
  for (const int taille : {5, 16}) {
    for (const bool deviation : {false, true}) {
      SCOPED_TRACE(std::to_string(taille) + (deviation ? " deviation" : ""));
      RunPlugin(taille, deviation);
      const std::string out = P("out-" + std::to_string(taille) + (deviation ? "d" : ""));
      fs::create_directory(out);
      AnalysisSettings s = Settings(out);
      s.window = taille;
      s.deviation = deviation;
      const SummaryRow row = AnalyseImage(ImageInput{P("in.bmp"), 1, 1, "in", {}}, s);
      ASSERT_EQ(row.status, "ok");
      EXPECT_EQ(ReadBytes(out + "/in.orientation.fda"), ReadBytes(P("plugin-orientation.fda")));
      EXPECT_EQ(ReadBytes(out + "/in.confidence.fda"), ReadBytes(P("plugin-confidence.fda")));
      EXPECT_EQ(ReadBytes(out + "/in.vx.fda"), ReadBytes(P("plugin-OVX.fda")));
      EXPECT_EQ(ReadBytes(out + "/in.vy.fda"), ReadBytes(P("plugin-OVY.fda")));
      EXPECT_EQ(BmpToV2UC(out + "/in.preview.png", 3), BmpToV2UC(P("plugin-preview.bmp"), 3));
    }
  }
}

// Reads a one-page grey float TIFF through libtiff; empty when it is not one.
std::vector<float> ReadFloatTiff(const std::string& path, int& W, int& H) {
  std::vector<float> values;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return values;
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, format = 0, spp = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (bits == 32 && format == SAMPLEFORMAT_IEEEFP && spp == 1 &&
      TIFFNumberOfDirectories(tif) == 1) {
    W = static_cast<int>(w);
    H = static_cast<int>(h);
    values.resize(static_cast<std::size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(tif, values.data() + static_cast<std::size_t>(y) * w, y, 0) != 1)
        values.clear();
  }
  TIFFClose(tif);
  return values;
}

TEST_F(ImageOutputs, FloatTiffMapsHoldTheFdaValues) {
  ASSERT_TRUE(V2UCToBmp(TestImage(37, 29), P("in.bmp")));
  const SummaryRow row = AnalyseImage(ImageInput{P("in.bmp"), 1, 1, "in", {}}, Settings(P("")));
  ASSERT_EQ(row.status, "ok");
  for (const char* map : {"orientation", "confidence", "coherency", "vx", "vy"}) {
    SCOPED_TRACE(map);
    int W = 0, H = 0;
    const std::vector<float> tiff = ReadFloatTiff(P(std::string("in.") + map + ".tif"), W, H);
    const std::vector<double> fda = FdaValues(P(std::string("in.") + map + ".fda"));
    ASSERT_EQ(W, 37);
    ASSERT_EQ(H, 29);
    ASSERT_EQ(tiff.size(), fda.size());
    for (std::size_t i = 0; i < fda.size(); ++i)
      ASSERT_EQ(tiff[i], static_cast<float>(fda[i])) << i;
  }
  int W = 0, H = 0;
  for (float c : ReadFloatTiff(P("in.coherency.tif"), W, H)) {
    EXPECT_GE(c, 0.0f);
    EXPECT_LE(c, 1.0f);
  }
}

TEST_F(ImageOutputs, FailedImageLeavesNoFileBehind) {
  testing::WriteBytes(P("broken.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
  const std::string out = P("out");
  fs::create_directory(out);
  const SummaryRow broken =
      AnalyseImage(ImageInput{P("broken.png"), 1, 1, "broken", {}}, Settings(out));
  EXPECT_NE(broken.status, "ok");
  EXPECT_NE(broken.status, "");
  // A folder that vanished after the batch started: no map can be created.
  ASSERT_TRUE(V2UCToBmp(TestImage(20, 20), P("in.bmp")));
  const SummaryRow unwritable =
      AnalyseImage(ImageInput{P("in.bmp"), 1, 1, "in", {}}, Settings(P("missing-folder")));
  EXPECT_NE(unwritable.status, "ok");
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(fs::exists(P("missing-folder")));
}

TEST(SurveyColour, HueFollowsTheDirectionSaturationTheCoherency) {
  struct Case {
    double deg, coherency;
    unsigned char grey;
    std::array<unsigned char, 3> rgb;
  } cases[] = {
      {180, 1, 255, {255, 0, 0}},     // horizontal: red, as 0 degrees
      {60, 1, 255, {0, 255, 0}},      // a third of the way round: green
      {120, 1, 255, {0, 0, 255}},     // two thirds: blue
      {90, 1, 255, {0, 255, 255}},    // vertical: cyan
      {45, 0, 200, {200, 200, 200}},  // no coherency: the image's grey
      {45, 1, 0, {0, 0, 0}},          // black stays black
      {30, 0.5, 255, {255, 255, 128}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SurveyColour(c.deg * PI / 180, c.coherency, c.grey), c.rgb) << c.deg;
}

}  // namespace
}  // namespace strialis::analyse
