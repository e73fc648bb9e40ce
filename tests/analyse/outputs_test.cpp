// The files of one analysed image: maps with the plug-in's exact values, float
// TIFFs that libtiff reads back intact, the preview, the colour survey, and
// what a failure leaves behind (nothing).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "analyse/image_analysis.h"
#include "analyse/pictures.h"
#include "driver/run.h"
#include "generated_images.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "codecs/imaging.h"
#include "scratch_folder.h"
#include "tests/codecs/image_fixtures.h"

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
  // The 12-byte header is skipped and the rest is copied as native doubles. Integer division drops
  // any incomplete trailing value, and a file shorter than the header gives an empty list.
  const auto bytes = ReadBytes(path);
  std::vector<double> v;
  if (bytes.size() < 12) return v;
  v.resize((bytes.size() - 12) / 8);
  std::memcpy(v.data(), bytes.data() + 12, v.size() * 8);
  return v;
}

// Settings asks for every output and both map formats in one folder. RunPlugin makes the plug-in
// write its maps into the scratch folder, so the tool's files can be compared with them byte for
// byte.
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
  // Runs the plug-in on input with window taille; its files start with
  // "plugin-".
  void RunPlugin(int taille, bool deviation, const std::string& input = "in.bmp") const {
    std::ofstream f(P("StrialisPAR.xml"));
    // The vectors go to the scratch folder under the prefix "plugin-", which is where
    // plugin-OVX.fda and plugin-OVY.fda come from.
    f << "<?xml version=\"1.0\"?><Parameters><IN Value=\"" << P(input) << "\"/><OUT Value=\""
      << P("plugin-orientation.fda") << "\"/><OUTPREV Value=\"" << P("plugin-preview.bmp")
      << "\"/><Taille Value=\"" << taille << "\"/><Export Value=\"" << P("plugin-confidence.fda")
      << "\"/><Savevectors Value=\"true\"/><dirSavevectors Value=\"" << P("") << "\"/>"
      << "<FileName Value=\"plugin-\"/><DeviationFromPIsur2 Value=\""
      << (deviation ? "true" : "false") << "\"/></Parameters>";
    // Closing the file flushes it, so the plug-in reads complete parameters.
    f.close();
    // The qualified name calls the free function, not this member of the same name.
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
      // Each combination gets its own folder; for example, window 16 with deviation writes into
      // out-16d, so no run compares files left by another.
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
      // The preview is compared as decoded pixels, since the tool writes PNG and the plug-in
      // writes BMP.
      EXPECT_EQ(BmpToV2UC(out + "/in.preview.png", 3), BmpToV2UC(P("plugin-preview.bmp"), 3));
    }
  }
}

// At 8 bits a deeper image the plug-in reads gives the plug-in's own numbers.
TEST_F(ImageOutputs, AtEightBitsDeeperImagesGiveThePluginsMaps) {
  testing::PngDescription png;
  png.width = 61;
  png.height = 47;
  png.color_type = PNG_COLOR_TYPE_RGB;
  png.bit_depth = 16;
  const V2UC im = TestImage(61, 47);
  for (int y = 0; y < 47; ++y) {
    png.rows.emplace_back();
    for (int x = 0; x < 61; ++x)
      for (int c = 0; c < 3; ++c) {
        // For grey 100, channel 2 and x = 4, this gives 100·251 + 97·3 = 25391, stored as bytes 99
        // and 47. The largest value, 64005 + 388, still fits in 16 bits. The channels differ
        // slightly and the low byte varies, so an 8-bit reading loses detail.
        const unsigned v = im[y][x] * 251u + 97u * static_cast<unsigned>(c + x % 3);
        // PNG stores 16-bit samples with the most significant byte first.
        png.rows.back().insert(png.rows.back().end(),
                               {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
      }
  }
  testing::WriteBytes(P("deep.png"), testing::MakePng(png));
  RunPlugin(12, false, "deep.png");
  AnalysisSettings s = Settings(P("out"));
  fs::create_directory(P("out"));
  s.window = 12;
  s.depth = ReadDepth::k8Bit;
  ASSERT_EQ(AnalyseImage(ImageInput{P("deep.png"), 1, 1, "deep", {}}, s).status, "ok");
  EXPECT_EQ(ReadBytes(P("out/deep.orientation.fda")), ReadBytes(P("plugin-orientation.fda")));
  EXPECT_EQ(ReadBytes(P("out/deep.confidence.fda")), ReadBytes(P("plugin-confidence.fda")));
  EXPECT_EQ(ReadBytes(P("out/deep.vx.fda")), ReadBytes(P("plugin-OVX.fda")));
  // At its own depth the same image gives other maps: it is read whole.
  s.depth = ReadDepth::kStored;
  s.folder = P("stored");
  fs::create_directory(P("stored"));
  ASSERT_EQ(AnalyseImage(ImageInput{P("deep.png"), 1, 1, "deep", {}}, s).status, "ok");
  // The stored-depth reading keeps the low bytes, so its orientation map must differ from the
  // plug-in's.
  EXPECT_NE(ReadBytes(P("stored/deep.orientation.fda")), ReadBytes(P("plugin-orientation.fda")));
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
    // The size is widened before multiplying, so a large w·h cannot overflow 32 bits.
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

// A file that cannot be decoded and a folder that no longer exists must both give a non-empty
// status other than ok. They must also leave out empty, and they must not create the missing
// folder.
TEST_F(ImageOutputs, FailedImageLeavesNoFileBehind) {
  // The PNG signature with no chunks after it: the file is recognised as PNG but has nothing to
  // decode.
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

// level(x, y) in [0, 1] as a plane of type T over [low, high].
template <typename T>
SamplePlane PlaneOf(int W, int H, double low, double high,
                    const std::function<double(int, int)>& level) {
  // Level maps linearly onto [low, high]; with 200 to 800, level 0.5 gives 500. Integer samples
  // are rounded, and a float plane reports 32 bits while any integer plane reports 16.
  std::vector<T> s;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double v = low + (high - low) * level(x, y);
      s.push_back(std::is_floating_point_v<T> ? static_cast<T>(v) : static_cast<T>(std::lround(v)));
    }
  SamplePlane p;
  p.width = W;
  p.height = H;
  p.stored_bits = std::is_floating_point_v<T> ? 32 : 16;
  p.samples = std::move(s);
  return p;
}

double Stripe(int x, int y) {
  return 0.5 + 0.5 * std::sin(2 * PI * (x * 0.5 + y * 0.866) / 9);
}

// The brightest channel of each pixel of a 24-bit picture: the survey's
// brightness.
std::vector<int> Brightness(const std::string& png) {
  // An empty result, for anything but 24-bit RGB, fails the later size check instead of being
  // misread.
  const std::optional<platform::Bitmap> b = platform::DecodeImageFile(png);
  std::vector<int> v;
  if (!b || b->Format() != platform::PixelFormat::kRgb24) return v;
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const unsigned char* p = b->Row(y) + 3 * x;
      v.push_back(std::max({p[0], p[1], p[2]}));
    }
  return v;
}

// Both pictures must reach near black (3 or less) and at least mid grey (127), so they are
// stretched over the data's own range.
TEST_F(ImageOutputs, SurveyOfADeeperImageSpansItsOwnRange) {
  // A 12-bit camera image of 200 to 800 would be drawn nearly black on the
  // 0-4095 scale; float data of 0 to 1 would be black on any byte scale.
  const struct {
    const char* name;
    SamplePlane plane;
  } cases[] = {{"12-bit", PlaneOf<std::uint16_t>(40, 30, 200, 800, Stripe)},
               {"float", PlaneOf<float>(40, 30, 0, 1, Stripe)}};
  for (const auto& c : cases) {
    const SummaryRow row =
        AnalysePlane(c.plane, ImageInput{P("in"), 1, 1, c.name, {}}, Settings(P("")));
    ASSERT_EQ(row.status, "ok") << c.name;
    for (const char* picture : {".colour.png", ".preview.png"}) {
      SCOPED_TRACE(std::string(c.name) + picture);
      std::vector<int> v = Brightness(P(std::string(c.name) + picture));
      // The preview is checked as decoded grey values rather than through the brightest channel.
      if (std::string(picture) == ".preview.png") {
        const V2UC grey = BmpToV2UC(P(std::string(c.name) + picture), 3);
        v.clear();
        for (const auto& r : grey)
          for (unsigned char g : r) v.push_back(g);
      }
      ASSERT_EQ(v.size(), 40u * 30u);
      EXPECT_LE(*std::min_element(v.begin(), v.end()), 3);
      EXPECT_GE(*std::max_element(v.begin(), v.end()), 127);
    }
  }
  // NaN holes are black; the rest keeps its range.
  SamplePlane holes = PlaneOf<float>(40, 30, 0, 1, Stripe);
  // Only the first sample becomes NaN. It must come out black, while the rest still reaches 250.
  std::get<std::vector<float>>(holes.samples)[0] = std::nanf("");
  ASSERT_EQ(AnalysePlane(holes, ImageInput{P("in"), 1, 1, "holes", {}}, Settings(P(""))).status,
            "ok");
  const std::vector<int> v = Brightness(P("holes.colour.png"));
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v[0], 0);
  EXPECT_GE(*std::max_element(v.begin(), v.end()), 250);
}

// The status stays ok in every case, and the note gives the reason. A constant plane with holes
// joins both reasons with "; ". Holes alone give just their count, and a clean striped plane gives
// no note.
TEST_F(ImageOutputs, NotesSayWhyTheDirectionIsEmpty) {
  const float nan = std::nanf(""), inf = INFINITY;
  SamplePlane all_nan = PlaneOf<float>(8, 6, 0, 0, Stripe);
  // The plane keeps PlaneOf's size and float type, and its 8·6 = 48 samples are replaced by NaN.
  all_nan.samples = std::vector<float>(48, nan);
  SamplePlane flat_with_inf = PlaneOf<float>(8, 6, 3, 3, Stripe);
  // +inf at index 5 and -inf at index 7 both count, which gives "2 NaN or infinite samples" on top
  // of the constant 3.
  std::get<std::vector<float>>(flat_with_inf.samples)[5] = inf;
  std::get<std::vector<float>>(flat_with_inf.samples)[7] = -inf;
  SamplePlane striped_with_nan = PlaneOf<float>(40, 30, 0, 1, Stripe);
  for (int i : {3, 100, 500}) std::get<std::vector<float>>(striped_with_nan.samples)[i] = nan;
  const struct {
    const char* name;
    SamplePlane plane;
    bool direction;
    std::string note;
  } cases[] = {
      {"constant 16-bit", PlaneOf<std::uint16_t>(8, 6, 1234, 1234, Stripe), false,
       "constant image"},
      {"no finite sample", all_nan, false, "no finite sample"},
      {"constant with holes", flat_with_inf, false, "constant image; 2 NaN or infinite samples"},
      {"stripes with holes", striped_with_nan, true, "3 NaN or infinite samples"},
      {"stripes", PlaneOf<std::uint16_t>(40, 30, 0, 65535, Stripe), true, ""},
  };
  for (const auto& c : cases) {
    const SummaryRow row =
        AnalysePlane(c.plane, ImageInput{P("in"), 1, 1, "in", {}}, Settings(P("")));
    EXPECT_EQ(row.status, "ok") << c.name;
    EXPECT_EQ(row.dominant_deg.has_value(), c.direction) << c.name;
    EXPECT_EQ(row.note, c.note) << c.name;
  }
  // This is five rows of seven pixels at grey 90, analysed as an 8-bit grey image.
  EXPECT_EQ(
      AnalyseGrey(V2UC(5, VUC(7, 90)), ImageInput{P("in"), 1, 1, "in", {}}, Settings(P(""))).note,
      "constant image");

  // Read at 8 bits, a faint 16-bit image can come out flat: the note says
  // that the reading, not the image, is constant.
  testing::PngDescription png;
  png.width = 8;
  png.height = 8;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  png.bit_depth = 16;
  for (int y = 0; y < 8; ++y) {
    png.rows.emplace_back();
    for (int x = 0; x < 8; ++x)
      png.rows.back().insert(png.rows.back().end(), {0, static_cast<unsigned char>(20 * x)});
  }
  testing::WriteBytes(P("faint.png"), testing::MakePng(png));
  AnalysisSettings eight = Settings(P(""));
  eight.depth = ReadDepth::k8Bit;
  const ImageInput faint{P("faint.png"), 1, 1, "faint", {}};
  EXPECT_EQ(AnalyseImage(faint, eight).note, "constant at 8 bits");
  const SummaryRow stored = AnalyseImage(faint, Settings(P("")));
  EXPECT_EQ(stored.note, "");
  EXPECT_TRUE(stored.dominant_deg);
}

// Directions are in radians and axial, so 180° gives the same red as 0°. Grey sets the brightness,
// so 0 stays black. At 30° the hue is yellow, and half coherency lifts the missing blue halfway
// towards the grey, from 0 to 128.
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
