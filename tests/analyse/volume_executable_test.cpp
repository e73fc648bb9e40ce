// strialis-analyse --volume as its users run it: generated volumes of known
// structure in RAW and TIFF files, the files it writes, its summary, and
// resumed, sharded and hostile runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "analyse/output_files.h"
#include "analyse/summary.h"
#include "analyse/text_files.h"
#include "analyse/volume_batch.h"
#include "containers/grids.h"
#include "imagefiles/bitmap_encoding.h"
#include "report_page.h"
#include "scratch_folder.h"
#include "summary_rows.h"
#include "tests/imagefiles/tiff_test_support.h"

namespace strialis::analyse {
namespace {

namespace fs = std::filesystem;
constexpr double PI = 3.141592653589793;

// What one run of the executable gives back: its exit status, and everything it printed.
struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// Wraps arg in single quotes for the shell, so spaces and other special characters pass through
// unchanged. Each quote inside becomes '\'' , which closes the quoting, adds an escaped quote and
// reopens it; for example it's becomes 'it'\''s'.
std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the analyser with args through the shell, each argument quoted, and collects its output by
// reading the pipe until fread returns 0, which happens once the process closes its end. Only then
// does pclose wait for it, so the output is complete before the status is read.
Outcome Analyse(const std::vector<std::string>& args) {
  std::string command = Quoted(STRIALIS_ANALYSE_EXECUTABLE);
  for (const auto& a : args) command.append(" ").append(Quoted(a));
  Outcome o;
  // 2>&1 sends standard error into the same pipe, so error messages land in output next to the
  // progress lines.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return o;
  std::array<char, 512> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    o.output.append(buf.data(), n);
  const int status = ::pclose(p);
  // A run killed by a signal reports -1, the same as one that never started, so a test expecting 0
  // or 1 fails either way.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// Unit vector of an axis measured polar_deg from +z and azimuth_deg from +x in the xy plane. Polar
// 0 gives (0, 0, 1) whatever the azimuth, and polar 90 with azimuth 90 gives (0, 1, 0).
std::array<double, 3> Direction(double polar_deg, double azimuth_deg) {
  const double p = polar_deg * PI / 180, a = azimuth_deg * PI / 180;
  return {std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p)};
}

// W x H x Z bytes ([z][y][x]) of parallel rods along d: a lattice pattern
// across d with the given period, the same all along it.
std::vector<std::uint8_t> Rods(int W, int H, int Z, const std::array<double, 3>& d, double period) {
  // Two unit vectors across d.
  std::array<double, 3> e1 = {d[1], -d[0], 0};
  // e1 = (d1, −d0, 0) is perpendicular to d because their dot product is d0·d1 − d1·d0 = 0.
  // Dividing by its xy length makes it a unit vector, which needs d to have an xy part, as the
  // polar-40 directions used here have.
  const double n1 = std::hypot(e1[0], e1[1]);
  for (double& c : e1) c /= n1;
  // e2 is the cross product d × e1, so it is perpendicular to both, and of unit length because d
  // from Direction and e1 are perpendicular unit vectors.
  const std::array<double, 3> e2 = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2],
                                    d[0] * e1[1] - d[1] * e1[0]};
  std::vector<std::uint8_t> v(static_cast<std::size_t>(W) * H * Z);
  std::size_t i = 0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // u and w are the voxel's coordinates across the rods. Nothing depends on its position
        // along d, so the pattern stays the same all along d.
        const double u = x * e1[0] + y * e1[1] + z * e1[2];
        const double w = x * e2[0] + y * e2[1] + z * e2[2];
        // Two cosines of amplitude 60 around 127.5 keep every value between 7.5 and 247.5, inside
        // a byte. Their sum peaks on a square lattice of the given period in the plane across d.
        v[i++] = static_cast<std::uint8_t>(std::lround(
            127.5 + 60 * (std::cos(2 * PI * u / period) + std::cos(2 * PI * w / period))));
      }
  return v;
}

// Independent bytes (splitmix64: the top byte of a bare LCG repeats along a
// lattice direction, which a 3D field finds).
std::vector<std::uint8_t> Noise(std::size_t n, std::uint64_t seed = 99) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    // seed is taken by value and advanced once per byte, so the same seed always yields the same
    // bytes and runs are repeatable.
    std::uint64_t z = seed += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    // Only the top 8 bits of the mixed value become the byte.
    b = static_cast<std::uint8_t>((z ^ (z >> 31)) >> 56);
  }
  return v;
}

using testing::FormattedRows;
using testing::Untimed;

// Only the file names of the folder's direct entries, not their paths. The set keeps them sorted,
// which lets the byte comparisons pair the files of two folders by position.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The smallest angle between two axes, in degrees.
double AxisAngle(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  // The absolute value makes an axis and its opposite count as the same, giving angle 0. The clamp
  // keeps rounding just above 1 from turning acos into NaN; both inputs are taken to be unit
  // vectors.
  const double dot = std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  return std::acos(std::min(1.0, dot)) * 180 / PI;
}

// Seven volume outputs; the image-only colour output is not among them.
constexpr const char* kEveryOutput =
    "--outputs=vectors,orientation,coherency,energy,vtk,preview,histogram";

class VolumeExecutable : public ::testing::Test {
 protected:
  // Path of name inside this test's scratch folder.
  std::string P(const std::string& name) const { return dir_ / name; }
  // rods-W-H-Z.raw along polar 40, azimuth 30 degrees.
  std::string WriteRods(int W = 64, int H = 64, int Z = 40) {
    // The name carries W, H and Z, as every RAW name in these tests does.
    const std::string name =
        "rods-" + std::to_string(W) + "-" + std::to_string(H) + "-" + std::to_string(Z) + ".raw";
    // Rods with a period of 9 voxels in both directions across them.
    testing::WriteBytes(P(name), Rods(W, H, Z, Direction(40, 30), 9));
    return P(name);
  }
  // Deep enough along z that the default window's passes leave an interior
  // that no face reaches: a thin stack's faces give its noise a direction.
  std::string WriteNoise() {
    // 96 × 96 × 64 bytes with the default seed, matching the size in the name.
    testing::WriteBytes(P("noise-96-96-64.raw"), Noise(96 * 96 * 64));
    return P("noise-96-96-64.raw");
  }
  testing::ScratchFolder dir_;
};

TEST_F(VolumeExecutable, RodsAndNoiseGiveTheirDirectionAndOrderWithEveryOutput) {
  const std::string rods = WriteRods(), noise = WriteNoise();
  // Both volumes run in one batch. The rods must come out with their axis within a degree and
  // order near 1, the noise with order near 0, and every file the full selection names must exist.
  const Outcome o = Analyse({"--volume", "-o", P("out"), kEveryOutput, rods, noise});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("2 of 2 volumes ok"), std::string::npos) << o.output;

  VolumeOutputSelection every;
  // With every output selected, VolumeOutputFileNames lists the full set of files that
  // kEveryOutput should produce.
  for (bool& w : every.wanted) w = true;
  for (const char* base : {"rods-64-64-40", "noise-96-96-64"}) {
    for (const auto& name : VolumeOutputFileNames(base, every))
      EXPECT_TRUE(fs::exists(P("out/" + name))) << name;
    // Each volume also gets a record beside its outputs.
    EXPECT_TRUE(fs::exists(P("out/" + std::string(base) + ".record.csv")));
  }
  // Stacks of Z float pages; the preview's three panels side by side.
  const auto pages = testing::ReadWithLibtiff(P("out/rods-64-64-40.polar.tif"));
  // One page per slice: 40 pages, each 64 pixels wide with 32-bit samples.
  ASSERT_EQ(pages.size(), 40u);
  EXPECT_EQ(pages[0].width, 64u);
  EXPECT_EQ(pages[0].bps, 32);
  const auto png = testing::ReadBytes(P("out/rods-64-64-40.slices.png"));
  ASSERT_GT(png.size(), 24u);
  // In a PNG the IHDR chunk holds the big-endian width in bytes 16–19 and the height in bytes
  // 20–23. For this 64 × 64 × 40 volume the width is 64 + 64 + 40 + 16 = 184 and the height is 64.
  EXPECT_EQ((png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19], 2 * 64 + 40 + 16);
  EXPECT_EQ((png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23], 64);
  EXPECT_FALSE(fs::exists(P("out/rods-64-64-40.colour.png")));

  const auto rows = ReadSummary(P("out/summary.csv"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  const SummaryRow& r = (*rows)[0];
  EXPECT_EQ(r.status, "ok");
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.slices, 40);
  EXPECT_EQ(r.mode, "fibre");
  // A volume leaves the single dominant angle of images empty and gives a polar and an azimuth
  // angle instead.
  EXPECT_FALSE(r.dominant_deg);
  ASSERT_TRUE(r.dominant_polar_deg && r.dominant_azimuth_deg);
  EXPECT_LT(AxisAngle(Direction(*r.dominant_polar_deg, *r.dominant_azimuth_deg), Direction(40, 30)),
            1.0)
      << *r.dominant_polar_deg << " " << *r.dominant_azimuth_deg;
  EXPECT_GT(r.order, 0.95);
  const SummaryRow& n = (*rows)[1];
  EXPECT_EQ(n.status, "ok");
  // Noise has no shared axis, so its order stays below 0.1, yet its local coherency is still above
  // 0.
  EXPECT_LT(n.order, 0.1);
  EXPECT_GT(n.mean_coherency, 0);

  // The histogram's fullest cell lies at the rods' direction.
  const auto cells = ParseCsv(testing::ReadText(P("out/rods-64-64-40.histogram.csv")));
  ASSERT_TRUE(cells && cells->size() > 1);
  // Row 0 of the CSV is the header, so the search starts at row 1. Column 5 holds the cell's
  // weight, and columns 2 and 3 hold its polar and azimuth angles.
  std::size_t fullest = 1;
  for (std::size_t i = 1; i < cells->size(); ++i)
    if (std::stod((*cells)[i][5]) > std::stod((*cells)[fullest][5])) fullest = i;
  // A 4-degree margin, looser than the summary's 1 degree, because a histogram cell spans a range
  // of directions.
  EXPECT_LT(AxisAngle(Direction(std::stod((*cells)[fullest][2]), std::stod((*cells)[fullest][3])),
                      Direction(40, 30)),
            4.0);
}

TEST_F(VolumeExecutable, MembranesGiveTheSheetsNormal) {
  // Sheets across z: the grey level changes along z only.
  std::vector<std::uint8_t> v(48 * 40 * 24);
  // With the [z][y][x] layout, i / (48·40) is the slice index z. The grey level is therefore a
  // sine with a period of 7 slices along z, running from 27.5 to 227.5, and the sheets' normal is
  // the z axis.
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<std::uint8_t>(
        std::lround(127.5 + 100 * std::sin(2 * PI * (i / (48 * 40)) / 7.0)));
  testing::WriteBytes(P("sheets-48-40-24.raw"), v);
  const Outcome o = Analyse({"--volume", "--mode=membrane", "-q", "--outputs=histogram", "-o",
                             P("out"), P("sheets-48-40-24.raw")});
  ASSERT_EQ(o.status, 0) << o.output;
  const auto rows = ReadSummary(P("out/summary.csv"));
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ(rows->front().mode, "membrane");
  ASSERT_TRUE(rows->front().dominant_polar_deg);
  // A normal along z has a polar angle near 0, where the azimuth has no fixed value, so only the
  // polar angle is checked.
  EXPECT_LT(*rows->front().dominant_polar_deg, 1.0);
  EXPECT_GT(rows->front().order, 0.95);
}

// Outputs whose bytes do not depend on the run: the summaries and records
// hold times, the results page its date.
std::vector<std::pair<std::string, std::string>> OutputBytes(const std::string& folder) {
  // Skips names starting with summary, the per-volume records and index.html. The sorted order
  // from FilesIn keeps the lists of two folders aligned.
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : FilesIn(folder))
    if (name.find("summary") != 0 && name.find(".record.csv") == std::string::npos &&
        name != "index.html")
      files.emplace_back(name, testing::ReadText(folder + "/" + name));
  return files;
}

TEST_F(VolumeExecutable, OutputsAreTheSameBytesForOneAndTwoWorkers) {
  const std::string rods = WriteRods(48, 40, 36);
  for (const char* jobs : {"1", "2"}) {
    // Each worker count writes to its own folder, out1 or out2, with the same voxel size of
    // 1,1,1.5.
    const Outcome o = Analyse({"--volume", "-q", "-j", jobs, kEveryOutput, "--voxel-size=1,1,1.5",
                               "-o", P(std::string("out") + jobs), rods});
    ASSERT_EQ(o.status, 0) << o.output;
  }
  const auto one = OutputBytes(P("out1")), two = OutputBytes(P("out2"));
  EXPECT_EQ(one.size(), 11u);  // 7 stacks, the VTI, 2 pictures, the CSV
  ASSERT_EQ(one.size(), two.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].first, two[i].first);
    // Compared as whole byte strings, so any difference in ordering or rounding between one and
    // two workers fails the test.
    EXPECT_TRUE(one[i].second == two[i].second) << one[i].first << " differs";
  }
  // The summaries are compared with their times removed.
  EXPECT_EQ(FormattedRows(Untimed(P("out1/summary.csv"))),
            FormattedRows(Untimed(P("out2/summary.csv"))));
}

TEST_F(VolumeExecutable, HostileVolumesFailCleanlyAndLeaveNoOutputs) {
  // 100 bytes fewer than the 32 × 32 × 8 its name gives.
  testing::WriteBytes(P("short-32-32-8.raw"), Noise(32 * 32 * 8 - 100));
  // Three pages, the last 16 × 12 where the others are 16 × 16, so the pages do not form one
  // volume.
  ASSERT_TRUE(testing::WriteTiffFile(
      P("mixed.tif"),
      {testing::GreyPage(16, 16, 0), testing::GreyPage(16, 16, 7), testing::GreyPage(16, 12, 3)}));
  // Zero bytes, and a zero width in the name.
  testing::WriteBytes(P("empty-0-4-4.raw"), {});
  const Outcome o = Analyse({"--volume", kEveryOutput, "-o", P("out"), P("short-32-32-8.raw"),
                             P("mixed.tif"), P("empty-0-4-4.raw"), P("missing.raw")});
  // Exit status 1 once any volume fails, while the batch still writes a summary row for each
  // input.
  EXPECT_EQ(o.status, 1) << o.output;
  const auto rows = ReadSummary(P("out/summary.csv"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  // Each failure has a one-line, non-empty status, no direction and the default mode.
  for (const auto& r : *rows) {
    EXPECT_NE(r.status, "ok") << r.input;
    EXPECT_FALSE(r.status.empty()) << r.input;
    EXPECT_EQ(r.status.find('\n'), std::string::npos) << r.status;
    EXPECT_FALSE(r.dominant_polar_deg);
    EXPECT_EQ(r.mode, "fibre");
  }
  EXPECT_EQ((*rows)[3].status, "not found");
  // No outputs or records remain for failed volumes: only the summary and the results page.
  EXPECT_EQ(FilesIn(P("out")), (std::set<std::string>{"summary.csv", "index.html"}));
}

TEST_F(VolumeExecutable, FinishedVolumesAreSkippedUntilForced) {
  const std::string rods = WriteRods(40, 40, 20);
  ASSERT_EQ(Analyse({"--volume", "-o", P("out"), rods}).status, 0);
  struct stat before {};
  // The inode of a finished output. The same inode after the second run shows the file was not
  // replaced.
  ASSERT_EQ(::stat(P("out/rods-40-40-20.polar.tif").c_str(), &before), 0);
  const Outcome again = Analyse({"--volume", "-o", P("out"), rods});
  EXPECT_EQ(again.status, 0) << again.output;
  // The second run names the volume's input file as already done and still exits 0.
  EXPECT_NE(again.output.find("rods-40-40-20.raw: already done"), std::string::npos)
      << again.output;
  struct stat after {};
  ASSERT_EQ(::stat(P("out/rods-40-40-20.polar.tif").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // Another mode is another analysis.
  const Outcome membrane = Analyse({"--volume", "--mode=membrane", "-o", P("out"), rods});
  // The record holds fibre, so a membrane run analyses the volume again.
  EXPECT_EQ(membrane.output.find("already done"), std::string::npos) << membrane.output;
  // --force analyses again even though the membrane run has just finished the same volume.
  const Outcome forced = Analyse({"--volume", "--mode=membrane", "--force", "-o", P("out"), rods});
  EXPECT_EQ(forced.output.find("already done"), std::string::npos) << forced.output;
  EXPECT_FALSE(testing::ReadText(P("out/rods-40-40-20.record.csv")).empty());
}

TEST_F(VolumeExecutable, NamesComeFromFilesAndFoldersAndCollisionsAreNumbered) {
  fs::create_directories(P("a"));
  fs::create_directories(P("b/scan.d"));
  fs::create_directories(P("c"));
  for (const char* f : {"a/scan.raw", "b/scan.TIF", "c/scan.tiff", "c/scan-1.raw", "c/x.tif"})
    testing::WriteBytes(P(f), {1});
  // The inputs keep the order given, and the missing file still gets an entry.
  const auto inputs =
      CollectVolumeInputs({P("a/scan.raw"), P("b/scan.TIF"), P("c/scan-1.raw"), P("c/scan.tiff"),
                           P("b/scan.d/"), P("c/x.tif"), P("c/none.raw")});
  std::vector<std::string> bases, problems;
  for (const auto& in : inputs) {
    bases.push_back(in.base);
    problems.push_back(in.problem);
  }
  // "scan" three times: numbered past the "scan-1" another volume has.
  EXPECT_EQ(bases, (std::vector<std::string>{"scan-2", "scan-3", "scan-1", "scan-4", "scan.d", "x",
                                             "none"}));
  EXPECT_EQ(problems.back(), "not found");
  // An input that exists has an empty problem.
  EXPECT_EQ(problems.front(), "");
}

// A folder of slice images is the same volume as the RAW file of its voxels.
TEST_F(VolumeExecutable, AFolderOfSlicesIsOneVolume) {
  const int W = 40, H = 36, Z = 20;
  const auto voxels = Rods(W, H, Z, Direction(40, 30), 9);
  testing::WriteBytes(P("rods-40-36-20.raw"), voxels);
  fs::create_directory(P("slices"));
  for (int z = 0; z < Z; ++z) {
    V2UC slice = CreateV2UC(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        slice[y][x] = voxels[(static_cast<std::size_t>(z) * H + y) * W + x];
    ASSERT_TRUE(V2UCToBmp(
        slice, P("slices/s" + std::string(z < 10 ? "0" : "") + std::to_string(z) + ".bmp")));
  }
  const Outcome o = Analyse({"--volume", "-q", "--outputs=orientation,histogram", "-o", P("out"),
                             P("rods-40-36-20.raw"), P("slices")});
  ASSERT_EQ(o.status, 0) << o.output;
  // The outputs of the slice folder take the folder's name and must match those of the RAW file
  // byte for byte.
  for (const char* ending : {".polar.tif", ".azimuth.tif", ".histogram.csv", ".histogram.png"})
    EXPECT_TRUE(testing::ReadText(P("out/rods-40-36-20") + ending) ==
                testing::ReadText(P("out/slices") + ending))
        << ending;
  const auto rows = Untimed(P("out/summary.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].slices, Z);
  // Exact equality, because both rows come from the same voxels.
  EXPECT_EQ(rows[0].dominant_polar_deg, rows[1].dominant_polar_deg);
  EXPECT_EQ(rows[0].order, rows[1].order);
}

TEST_F(VolumeExecutable, ShardsOfVolumesMergeIntoTheSingleRunsSummary) {
  const std::string rods = WriteRods(40, 40, 20), noise = WriteNoise();
  ASSERT_EQ(Analyse({"--volume", "-q", "-o", P("single"), rods, noise}).status, 0);
  for (const char* shard : {"1/2", "2/2"})
    ASSERT_EQ(Analyse({"--volume", "-q", "--shard", shard, "-o", P("shards"), rods, noise}).status,
              0);
  // Each of the two shards takes one of the two volumes, so each shard summary has one row.
  EXPECT_EQ(ReadSummary(P("shards/summary-1-of-2.csv"))->size(), 1u);
  // --merge joins the shard summaries in the folder into summary.csv and writes the results page.
  const Outcome merged = Analyse({"--merge", P("shards")});
  EXPECT_EQ(merged.status, 0) << merged.output;
  const auto joined = Untimed(P("shards/summary.csv"));
  ASSERT_EQ(joined.size(), 2u);
  // Once times are removed, the joined rows match the rows of the single run.
  EXPECT_EQ(FormattedRows(joined), FormattedRows(Untimed(P("single/summary.csv"))));
  EXPECT_EQ(testing::ColumnOfRows(testing::ReadText(P("shards/index.html")), "mode").size(), 2u);
}

// The memory rule as users meet it: a volume larger than the address space the
// process may take is read, analysed and summarised a slice at a time. Minutes
// under load, hence exhaustive; the sanitizers reserve terabytes of address
// space, so the ceiling cannot apply to their builds.
TEST_F(VolumeExecutable, AVolumeLargerThanTheMemoryCeilingCompletesExhaustive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space ceiling and AddressSanitizer do not mix";
#endif
  // 448 × 448 × 900 = 180,633,600 bytes, about 172 MiB.
  constexpr int W = 448, H = 448, Z = 900;  // 172 MiB of voxels
  // ulimit -v counts KiB, so 131,072 KiB is 128 MiB of address space for the analyser.
  constexpr long kCeilingKiB = 128 * 1024;
  const std::string name = P("large-448-448-900.raw");
  {
    // Rods along polar 40, azimuth 30 degrees, written a slice at a time.
    std::ofstream f(name, std::ios::binary);
    const auto d = Direction(40, 30);
    for (int z = 0; z < Z; ++z) {
      // The writer holds only one slice of voxels at a time.
      const std::vector<std::uint8_t> slice = Rods(W, H, 1, d, 9);
      // Rods(…, 1, …) is slice 0; slice z is it moved along d's xy shift.
      std::vector<std::uint8_t> moved(slice.size());
      // Moving one slice along d shifts the pattern by d's x and y parts over its z part. Slice z
      // is therefore slice 0 moved by z·d0/d2 and z·d1/d2 voxels, rounded.
      const double shift_x = z * d[0] / d[2], shift_y = z * d[1] / d[2];
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          // The double modulo keeps the source column between 0 and W−1 when the difference is
          // negative: with x = 0 and a shift of 5, (−5 % 448 + 448) % 448 = 443.
          const int sx = ((x - static_cast<int>(std::lround(shift_x))) % W + W) % W;
          const int sy = ((y - static_cast<int>(std::lround(shift_y))) % H + H) % H;
          moved[static_cast<std::size_t>(y) * W + x] = slice[static_cast<std::size_t>(sy) * W + sx];
        }
      f.write(reinterpret_cast<const char*>(moved.data()),
              static_cast<std::streamsize>(moved.size()));
    }
    ASSERT_TRUE(f.good());
  }
  // The file holds 176,400 KiB against a ceiling of 131,072 KiB, so the whole volume cannot be
  // held in memory at once.
  ASSERT_GT(static_cast<long>(fs::file_size(name) / 1024), kCeilingKiB);
  // exec replaces the shell, so the limit set by ulimit applies to the analyser itself, with both
  // workers under the one ceiling.
  const std::string command = "ulimit -v " + std::to_string(kCeilingKiB) + " && exec " +
                              Quoted(STRIALIS_ANALYSE_EXECUTABLE) +
                              " --volume -q -j 2 --outputs=histogram,preview -o " +
                              Quoted(P("out")) + " " + Quoted(name) + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  std::array<char, 512> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    output.append(buf.data(), n);
  const int status = ::pclose(p);
  // A run that hits the ceiling or is killed fails here and shows its output.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const auto rows = Untimed(P("out/summary.csv"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "ok");
  EXPECT_TRUE(fs::exists(P("out/large-448-448-900.slices.png")));
  EXPECT_TRUE(fs::exists(P("out/large-448-448-900.histogram.csv")));
}

}  // namespace
}  // namespace strialis::analyse
