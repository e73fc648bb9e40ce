/*
 * Runs the plug-in end to end inside a scratch folder and checks its exit codes, console lines and
 * output files against direct calls to the analysis. Each test writes a parameter file beside a
 * made-up executable path and runs RunPlugin with stdout captured. The capture is then split into
 * lines and the folder is listed. Reference maps come from Strialis, with each angle remapped by
 * Display, and are compared bit for bit, so neither threading nor file handling may change a
 * single value. Other tests probe failure paths: missing or malformed parameters, unreadable
 * images, blocked vector files, and output names that resolve to one file.
 */
#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "containers/grids.h"
#include "containers/models.h"
#include "driver/preview.h"
#include "fda/fda_format.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "orientation/strialis.h"
#include "scratch_folder.h"

#include <map>

namespace strialis {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using Bytes = std::vector<unsigned char>;
constexpr double PI = 3.141592653589793;

// The console lines of a full run without vector saving, in the order they must appear. Tests
// compare lines_ against this whole vector, so an extra or reordered line fails.
const std::vector<std::string> kAllLines = {"Loading image.", "Local orientation computation.",
                                            "Preview computation.", "Confidence index exported.",
                                            "Operation completed."};

struct Param {
  std::string key, value;
};

// A plug-in folder of its own per test: the parameter file lies beside a
// (never executed) executable path, as the host lays it out.
class RunPluginTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir_ / name; }

  void WriteParams(const std::vector<Param>& params) const {
    // Overwrites any earlier parameter file, so each call fully replaces the settings of the
    // previous run.
    std::ofstream f(P("StrialisPAR.xml"));
    f << "<?xml version=\"1.0\"?>\n<Parameters>\n";
    for (const Param& p : params) f << "  <" << p.key << " Value=\"" << p.value << "\"/>\n";
    f << "</Parameters>\n";
  }
  // The order matters because later tests change entries by index: 0 is the input image, 1 the
  // orientation map, 2 the preview and 4 the confidence map. Taille is passed as its decimal text,
  // negatives included.
  std::vector<Param> Standard(int taille) const {
    return {{"IN", P("in.bmp")},
            {"OUT", P("orient.fda")},
            {"OUTPREV", P("prev.bmp")},
            {"Taille", std::to_string(taille)},
            {"Export", P("conf.fda")}};
  }

  // Runs the plug-in and returns its exit code; lines_ receives its console lines.
  int Run(int workers = 0) {
    ::testing::internal::CaptureStdout();
    // The path handed over is a would-be executable inside the scratch folder, so the plug-in must
    // find StrialisPAR.xml beside it.
    const int code = RunPlugin(P("strialis").c_str(), workers);
    const std::string out = ::testing::internal::GetCapturedStdout();
    lines_.clear();
    // Splits the capture on each line break. Any text after the last break is not kept as a line
    // and trips the check below instead. For example, "a\nb" yields the single line "a" and leaves
    // start at 2, short of the size 3.
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      lines_.push_back(out.substr(start, nl - start));
    EXPECT_EQ(start, out.size()) << "console output must end with a line break";
    return code;
  }

  // Names come back sorted by byte value, so the parameter file, which starts with an upper-case
  // letter, comes before the lower-case output names.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::ScratchFolder dir_;
  std::vector<std::string> lines_;
};

// A pattern whose stripe direction drifts across the image through the x * y term, so orientations
// differ from pixel to pixel. Grey levels stay within 28 to 228, well inside a byte.
V2UC TestImage(int W, int H) {
  V2UC im = CreateV2UC(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      im[y][x] = static_cast<unsigned char>(128 + 100 * std::sin(0.7 * x + 0.3 * y + 0.01 * x * y));
  return im;
}

// A failed load is recorded but does not stop the test: the default model comes back, and the size
// checks in ExpectSameBits then fail as well.
F2DTModel<double> LoadMap(const std::string& path) {
  F2DTModel<double> m;
  EXPECT_TRUE(LoadF2DT<double>(path, m)) << path;
  return m;
}

// Compares raw bytes row by row rather than using ==, so NaN, -0.0 and last-bit differences all
// count. The first differing row ends the check.
void ExpectSameBits(const F2DTModel<double>& m, const V2D& g, const char* what) {
  ASSERT_EQ(m.H, GetH(g)) << what;
  ASSERT_EQ(m.W, GetW(g)) << what;
  for (int y = 0; y < m.H; ++y)
    ASSERT_EQ(std::memcmp(m[y], g[y].data(), sizeof(double) * m.W), 0) << what << " row " << y;
}

// Shifts an analysis angle by PI/2 and folds it back by PI at most once, as the plug-in does
// before writing. For t = 0, a = PI/2 becomes 3PI/2 and then PI/2 again. For t = -PI/2, a = 0
// becomes PI and stays there, since it is not above PI.
double Display(double t) {
  double a = t + PI * 0.5;
  if (a < PI) a = a + PI;
  if (a > PI) a = a - PI;
  return a;
}

// Without a parameter file the plug-in must print nothing at all, not even the loading line.
TEST_F(RunPluginTest, MissingParameterFileExitsMinusOneSilently) {
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(RunPluginTest, MalformedOrUnreadableParameterFileExitsMinusTwoSilently) {
  // Plain text, an element left unclosed and an empty file must each be refused before any console
  // output.
  for (const char* text : {"just some text", "<Parameters><IN Value=\"a\"></Parameters>", ""}) {
    SCOPED_TRACE(text);
    std::ofstream(P("StrialisPAR.xml")) << text;
    EXPECT_EQ(Run(), -2);
    EXPECT_TRUE(lines_.empty());
  }
  fs::remove(P("StrialisPAR.xml"));
  // A folder under the parameter file's name cannot be read as a file and must give the same -2.
  fs::create_directory(P("StrialisPAR.xml"));
  EXPECT_EQ(Run(), -2);
}

TEST_F(RunPluginTest, UnreadableImageEndsAfterLoadingLineWritingNothing) {
  WriteParams(Standard(8));
  // With no in.bmp at all the run still exits 0: an image failure ends the run after the first
  // line rather than producing an error code.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(lines_, std::vector<std::string>{"Loading image."});
  std::ofstream(P("in.bmp")) << "BM not really";
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(lines_, std::vector<std::string>{"Loading image."});
  fs::remove(P("in.bmp"));
  fs::create_directory(P("in.bmp"));
  EXPECT_EQ(Run(), 0);
  // Only the two entries the test made remain, so no output, not even an empty one, is created
  // when the image cannot be read.
  EXPECT_EQ(Files(), (std::vector<std::string>{"StrialisPAR.xml", "in.bmp"}));
  // Neither a FIFO without writer nor an endless device may hold the run.
  ASSERT_EQ(::mkfifo(P("fifo.bmp").c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so a
  // loader that waited or read to the end would hang this test instead of failing it.
  for (const std::string& in : {P("fifo.bmp"), std::string("/dev/zero")}) {
    SCOPED_TRACE(in);
    auto params = Standard(8);
    // Index 0 is IN; the other entries stay as Standard set them.
    params[0].value = in;
    WriteParams(params);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(lines_, std::vector<std::string>{"Loading image."});
  }
}

TEST_F(RunPluginTest, CompleteRunWritesMapsBitIdenticalToTheAnalysis) {
  const V2UC im = TestImage(37, 29);
  ASSERT_TRUE(V2UCToBmp(im, P("in.bmp")));
  WriteParams(Standard(12));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(lines_, kAllLines);
  EXPECT_EQ(Files(), (std::vector<std::string>{"StrialisPAR.xml", "conf.fda", "in.bmp",
                                               "orient.fda", "prev.bmp"}));

  V2D vx, vy, conf;
  // The same analysis the plug-in runs, called directly with the same Taille. Only theta is
  // remapped before the comparison; conf is compared as returned.
  V2D theta = Strialis(im, 12, vx, vy, conf);
  for (auto& row : theta)
    for (double& t : row) t = Display(t);
  ExpectSameBits(LoadMap(P("orient.fda")), theta, "orientation");
  ExpectSameBits(LoadMap(P("conf.fda")), conf, "confidence");
  EXPECT_EQ(BmpToV2UC(P("prev.bmp"), 3), OrientationPreview(im, theta, 12));
  // A 12-byte header followed by one 8-byte double per pixel: 12 + 8 * 1073 = 8596 bytes for this
  // 37 x 29 image.
  EXPECT_EQ(fs::file_size(P("orient.fda")), 12u + 8u * 37 * 29);
}

TEST_F(RunPluginTest, EveryWorkerCountWritesTheSameFiles) {
  ASSERT_TRUE(V2UCToBmp(TestImage(83, 61), P("in.bmp")));
  std::vector<Param> params = Standard(20);
  params.push_back({"Savevectors", "true"});
  // P("") names the scratch folder itself, so the vector files appear there as vOVX.fda and
  // vOVY.fda.
  params.push_back({"dirSavevectors", P("")});
  params.push_back({"FileName", "v"});
  WriteParams(params);
  const char* outputs[] = {"orient.fda", "conf.fda", "prev.bmp", "vOVX.fda", "vOVY.fda"};
  std::map<std::string, Bytes> first;
  // The first pass, with one worker, records the reference bytes, so 1 must stay first in this
  // list. Every later worker count must reproduce each file byte for byte.
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(workers);
    EXPECT_EQ(Run(workers), 0);
    EXPECT_EQ(lines_, kAllLines);
    for (const char* name : outputs) {
      const Bytes bytes = ReadBytes(P(name));
      ASSERT_FALSE(bytes.empty()) << name;
      if (workers == 1)
        first[name] = bytes;
      else
        EXPECT_TRUE(bytes == first[name]) << name;
    }
  }
}

TEST_F(RunPluginTest, VectorFilesAreJoinedAsTheyStandAndOnlyForExactlyTrue) {
  const V2UC im = TestImage(16, 9);
  ASSERT_TRUE(V2UCToBmp(im, P("in.bmp")));
  auto params = Standard(4);
  params.push_back({"dirSavevectors", P("vec")});  // no trailing separator
  params.push_back({"FileName", "a"});
  // Each of these differs from the exact word true only by case, form or spacing, and each must
  // leave vector saving off. A fresh copy of params on each pass keeps a single Savevectors entry
  // in the file.
  for (const char* off : {"True", "TRUE", "1", " true", ""}) {
    SCOPED_TRACE(off);
    auto p = params;
    p.push_back({"Savevectors", off});
    WriteParams(p);
    EXPECT_EQ(Run(), 0);
    // Folder, name and suffix are joined with no separator added, so vec + a + OVX.fda gives
    // vecaOVX.fda in the scratch folder.
    EXPECT_FALSE(fs::exists(P("vecaOVX.fda")));
  }
  params.push_back({"Savevectors", "true"});
  WriteParams(params);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(lines_, kAllLines);
  V2D vx, vy, conf;
  Strialis(im, 4, vx, vy, conf);
  ExpectSameBits(LoadMap(P("vecaOVX.fda")), vx, "vx");
  ExpectSameBits(LoadMap(P("vecaOVY.fda")), vy, "vy");
}

TEST_F(RunPluginTest, UndeletableVectorFileReportsAndGoesOn) {
  ASSERT_TRUE(V2UCToBmp(TestImage(8, 8), P("in.bmp")));
  auto params = Standard(4);
  params.push_back({"Savevectors", "true"});
  params.push_back({"dirSavevectors", P("")});
  params.push_back({"FileName", "v"});
  WriteParams(params);
  // A non-empty folder in the way cannot be deleted, whoever runs the test.
  fs::create_directories(P("vOVY.fda/keep"));
  EXPECT_EQ(Run(), 0);
  // The report line comes after the confidence line and before the final line, and the run still
  // exits 0.
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"Loading image.", "Local orientation computation.",
                                      "Preview computation.", "Confidence index exported.",
                                      "Orientation vectors save error.", "Operation completed."}));
  // X was written before Y failed, and the orientation map is still written afterwards.
  EXPECT_TRUE(fs::is_regular_file(P("vOVX.fda")));
  EXPECT_TRUE(fs::exists(P("orient.fda")));

  // Now the X name is blocked instead, and the folder that blocked Y is gone.
  fs::remove_all(P("vOVY.fda"));
  fs::remove(P("vOVX.fda"));
  fs::create_directories(P("vOVX.fda/keep"));
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(P("vOVY.fda"))) << "a failed X deletion leaves both unwritten";
}

TEST_F(RunPluginTest, OrientationMapIsWrittenLastAndDeviationSwitchApplies) {
  // A uniform image: every display angle is PI/4, whose deviation is PI/4 too;
  // a 1 x 1 image behaves the same.
  for (int size : {5, 1}) {
    SCOPED_TRACE(size);
    V2UC im = CreateV2UC(size, size);
    for (auto& row : im)
      for (auto& v : row) v = 77;
    ASSERT_TRUE(V2UCToBmp(im, P("in.bmp")));
    auto params = Standard(2);
    params[1].value = P("conf.fda");  // OUT and Export name the same file
    params.push_back({"Savevectors", "true"});
    params.push_back({"dirSavevectors", P("")});
    // No FileName is given here, so the vector files are plain OVX.fda and OVY.fda.
    WriteParams(params);
    EXPECT_EQ(Run(), 0);
    // conf.fda must hold the orientation map, because the orientation map is written after the
    // confidence map.
    const F2DTModel<double> both = LoadMap(P("conf.fda"));
    const F2DTModel<double> vx = LoadMap(P("OVX.fda"));
    const F2DTModel<double> vy = LoadMap(P("OVY.fda"));
    for (int i = 0; i < size * size; ++i) {
      EXPECT_DOUBLE_EQ(both(i), PI / 4);
      EXPECT_DOUBLE_EQ(vx(i), std::sqrt(2.0) / 2);
      EXPECT_DOUBLE_EQ(vy(i), -std::sqrt(2.0) / 2);
    }
    V2D svx, svy, sconf;
    V2D theta = Strialis(im, 2, svx, svy, sconf);
    for (auto& row : theta)
      for (double& t : row) t = Display(t);
    ExpectSameBits(both, theta, "orientation written over the confidence map");
    ExpectSameBits(vx, svx, "vx");
  }
  // Horizontal stripes: display angles just above 0, deviations just below PI/2.
  V2UC stripes = CreateV2UC(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) stripes[y][x] = static_cast<unsigned char>(y % 4 < 2 ? 40 : 200);
  ASSERT_TRUE(V2UCToBmp(stripes, P("in.bmp")));
  auto params = Standard(8);
  params.push_back({"DeviationFromPIsur2", "true"});
  WriteParams(params);
  EXPECT_EQ(Run(), 0);
  V2D vx, vy, conf;
  V2D theta = Strialis(stripes, 8, vx, vy, conf);
  for (auto& row : theta)
    for (double& t : row) t = std::abs(Display(t) - PI * 0.5);
  ExpectSameBits(LoadMap(P("orient.fda")), theta, "deviation");
}

// Whatever names lead to one file, it ends up holding the output written last
// in the order preview, confidence, X, Y, orientation.
TEST_F(RunPluginTest, NamesThatMeetLeaveTheLastWrittenOutput) {
  ASSERT_TRUE(V2UCToBmp(TestImage(23, 19), P("in.bmp")));
  // Only the preview (index 2), confidence (index 4) and orientation (index 1) names change from
  // call to call. The vector files are always vOVX.fda and vOVY.fda in the scratch folder.
  auto params = [&](const std::string& prev, const std::string& conf, const std::string& out) {
    std::vector<Param> p = Standard(6);
    p[1].value = P(out);
    p[2].value = P(prev);
    p[4].value = P(conf);
    p.push_back({"Savevectors", "true"});
    p.push_back({"dirSavevectors", P("")});
    p.push_back({"FileName", "v"});
    return p;
  };
  // References: every output in a file of its own.
  WriteParams(params("ref-prev", "ref-conf", "ref-out"));
  ASSERT_EQ(Run(), 0);
  // Reference bytes for each output, read from a run in which no two names meet. The vector files
  // from this run also serve as the X and Y references.
  const std::map<std::string, Bytes> ref = {{"prev", ReadBytes(P("ref-prev"))},
                                            {"conf", ReadBytes(P("ref-conf"))},
                                            {"x", ReadBytes(P("vOVX.fda"))},
                                            {"y", ReadBytes(P("vOVY.fda"))},
                                            {"out", ReadBytes(P("ref-out"))}};
  struct Row {
    const char* name;
    const char *prev, *conf, *out;  // file names; "vOVX.fda" and "vOVY.fda" are the vectors
    const char* shared;             // the file they meet in
    const char* holds;              // which output it must hold
  };
  // Take "confidence and X" as an example: the confidence map is written first and is then
  // replaced by the X vectors, so the shared file must hold x.
  const Row rows[] = {
      {"confidence and orientation", "p", "s", "s", "s", "out"},
      {"preview and confidence", "s", "s", "o", "s", "conf"},
      {"preview and orientation", "s", "c", "s", "s", "out"},
      {"confidence and X", "p", "vOVX.fda", "o", "vOVX.fda", "x"},
      {"preview and Y", "vOVY.fda", "c", "o", "vOVY.fda", "y"},
      {"Y and orientation", "p", "c", "vOVY.fda", "vOVY.fda", "out"},
      {"all but the vectors", "s", "s", "s", "s", "out"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteParams(params(row.prev, row.conf, row.out));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadBytes(P(row.shared)), ref.at(row.holds));
    // Removing the shared file keeps a later row from passing on bytes left over from this one.
    fs::remove(P(row.shared));
  }
  // Names that differ but lead to one file through a link.
  fs::create_symlink(P("target"), P("link-conf"));
  fs::create_symlink(P("target"), P("link-prev"));
  WriteParams(params("link-prev", "link-conf", "o"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes(P("target")), ref.at("conf"));
  // The writer must go through the link rather than replace it with a regular file.
  EXPECT_TRUE(fs::is_symlink(P("link-conf")));
}

TEST_F(RunPluginTest, AnyTailleAndThinImagesEndNormallyWithTheAnalysisMaps) {
  for (auto [W, H] : {std::pair{11, 7}, {1, 9}, {9, 1}, {2, 2}}) {
    const V2UC im = TestImage(W, H);
    ASSERT_TRUE(V2UCToBmp(im, P("in.bmp")));
    // Zero, negative and extreme Taille values, on images one pixel thin, must still end normally.
    // Whatever such a value does to the analysis, the plug-in's files must equal the direct
    // results for that same value.
    for (int taille : {0, 1, -1, 2, 3, 8, INT_MAX, INT_MIN}) {
      SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " Taille " +
                   std::to_string(taille));
      WriteParams(Standard(taille));
      EXPECT_EQ(Run(), 0);
      EXPECT_EQ(lines_, kAllLines);
      V2D vx, vy, conf;
      V2D theta = Strialis(im, taille, vx, vy, conf);
      for (auto& row : theta)
        for (double& t : row) t = Display(t);
      ExpectSameBits(LoadMap(P("orient.fda")), theta, "orientation");
      ExpectSameBits(LoadMap(P("conf.fda")), conf, "confidence");
      EXPECT_EQ(BmpToV2UC(P("prev.bmp"), 3), OrientationPreview(im, theta, taille));
    }
  }
}

TEST(ParameterFilePath, SitsBesideTheExecutable) {
  // The last path component is replaced by the parameter file's name, whatever that component was.
  EXPECT_EQ(ParameterFilePath("/opt/plug/strialis"), "/opt/plug/StrialisPAR.xml");
  EXPECT_EQ(ParameterFilePath("./strialis"), "./StrialisPAR.xml");
  EXPECT_EQ(ParameterFilePath("/strialis"), "/StrialisPAR.xml");
  // Without a folder on the command line, the running executable's folder.
  const std::string self = fs::canonical("/proc/self/exe").parent_path().string();
  EXPECT_EQ(ParameterFilePath("strialis"), self + "/StrialisPAR.xml");
  // A null argument falls back the same way as a bare name.
  EXPECT_EQ(ParameterFilePath(nullptr), self + "/StrialisPAR.xml");
}

}  // namespace
}  // namespace strialis
