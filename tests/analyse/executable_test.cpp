// strialis-analyse as its users run it: a process with options, files in a
// folder, an exit status and lines on standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "analyse/summary.h"
#include "containers/models.h"
#include "generated_images.h"
#include "imagefiles/bitmap_encoding.h"
#include "report_page.h"
#include "scratch_folder.h"
#include "summary_rows.h"
#include "tests/imagefiles/stored_layouts.h"
#include "tests/imagefiles/tiff_test_support.h"
#include "tests/system/unprivileged_child.h"

namespace strialis::analyse {
namespace {

namespace fs = std::filesystem;

// Exit status and everything printed on both streams. The status is -1 when popen failed or the
// command did not exit normally.
struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// Single-quotes arg for the shell and replaces each ' with '\''. Paths with spaces, quotes, & or <
// then pass as one unchanged word.
std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Outcome RunCommand(const std::string& command) {
  Outcome o;
  // 2>&1 merges standard error into the pipe, so usage messages and per-image lines are read along
  // with everything else.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return o;
  std::array<char, 512> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    o.output.append(buf.data(), n);
  const int status = ::pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// Every argument is quoted, including the executable, so the shell neither splits nor expands any
// of them.
Outcome Analyse(const std::vector<std::string>& args) {
  std::string command = Quoted(STRIALIS_ANALYSE_EXECUTABLE);
  for (const auto& a : args) command.append(" ").append(Quoted(a));
  return RunCommand(command);
}

using testing::FormattedRows;
using testing::Untimed;

// Searches folder and all its subfolders for a name containing ".tmp-"; returns true if one is
// left.
bool AnyTemporaryFile(const std::string& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) return true;
  return false;
}

class AnalyseExecutable : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir_ / name; }
  void WriteBmp(const std::string& name, const V2UC& im) const {
    ASSERT_TRUE(V2UCToBmp(im, P(name)));
  }
  testing::ScratchFolder dir_;
};

TEST_F(AnalyseExecutable, UsageErrorsNameTheBadOptionOnOneLine) {
  WriteBmp("in.bmp", testing::Stripes(16, 16, 30));
  const std::string in = P("in.bmp"), out = P("out");
  // Each case pairs arguments with the text the message must name. The last case puts -w at the
  // very end, with no value after it.
  struct Case {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"--bogus", "-o", out, in}, "--bogus"},
      {{"-x", "-o", out, in}, "-x"},
      {{"-o", out, "-w", "abc", in}, "-w"},
      {{"-o", out, "--window=1", in}, "--window"},
      {{"-o", out, "-j", "0", in}, "-j"},
      {{"-o", out, "--maps=png", in}, "--maps"},
      {{"-o", out, "--outputs=colour,bogus", in}, "--outputs"},
      {{"-o", out, "--shard", "4/3", in}, "--shard"},
      {{"-o", out, "--shard=0/3", in}, "--shard"},
      {{"-o", out, "--force=yes", in}, "--force"},
      {{"-o", out, "--depth=16", in}, "--depth"},
      {{in}, "-o"},
      {{"-o", out}, "no images"},
      {{"--merge", out, in}, "--merge"},
      {{"-o", out, in, "-w"}, "-w"},
  };
  for (const auto& c : cases) {
    const Outcome o = Analyse(c.args);
    // Usage errors exit with 2, which keeps them apart from 1, the status when images fail.
    EXPECT_EQ(o.status, 2) << c.named;
    EXPECT_NE(o.output.find(c.named), std::string::npos) << o.output;
    // The first newline must be the last character, so the message is exactly one
    // newline-terminated line. Empty output makes both sides npos, but then the check on the named
    // text above fails.
    EXPECT_EQ(o.output.find('\n'), o.output.size() - 1) << o.output;
  }
  // No usage error may create the output folder.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(AnalyseExecutable, HelpListsEveryOptionAndVersionAnswers) {
  const Outcome help = Analyse({"--help"});
  EXPECT_EQ(help.status, 0);
  // Short options are sought with their comma because "-o" alone already occurs inside
  // "--outputs", which is also in this list.
  for (const char* option : {"-o,", "-r,", "-w,", "--deviation", "--outputs", "--maps", "--depth",
                             "-j,", "--shard", "--merge", "--force", "-q,", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  const Outcome version = Analyse({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 matches only at the start, so the output must begin with
  // "strialis-analyse ".
  EXPECT_EQ(version.output.rfind("strialis-analyse ", 0), 0u) << version.output;
}

// The grey samples of im, row after row.
testing::Bytes Samples(const V2UC& im) {
  // Concatenates rows top to bottom into one buffer, the layout passed here to MakeTiffPage and
  // MakeJpeg for one-sample grey data.
  testing::Bytes data;
  for (const auto& row : im) data.insert(data.end(), row.begin(), row.end());
  return data;
}

TEST_F(AnalyseExecutable, BrokenImageIsRecordedAndTheBatchGoesOn) {
  fs::create_directory(P("images"));
  // One image of each common kind, and a broken one among them.
  const V2UC a = testing::Stripes(48, 40, 30, 12);
  testing::PngDescription png;
  png.width = 48;
  png.height = 40;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  for (const auto& row : a) png.rows.emplace_back(row.begin(), row.end());
  testing::WriteBytes(P("images/a.png"), testing::MakePng(png));
  // Text under a JPEG name, so this image cannot be decoded.
  testing::WriteText(P("images/b.jpg"), "not a JPEG at all");
  const V2UC c = testing::Stripes(40, 48, 120, 12);
  ASSERT_TRUE(testing::WriteTiffFile(
      P("images/c.tif"),
      {testing::MakeTiffPage(40, 48, 1, 8, PHOTOMETRIC_MINISBLACK, Samples(c))}));
  testing::JpegDescription jpeg;
  jpeg.width = 32;
  jpeg.height = 24;
  jpeg.components = 1;
  jpeg.in_space = JCS_GRAYSCALE;
  jpeg.pixels = Samples(testing::Stripes(32, 24, 60, 12));
  testing::WriteBytes(P("images/d.jpeg"), testing::MakeJpeg(jpeg));
  // An extension not taken as an image gives no summary row, which is why four rows are expected,
  // not five.
  testing::WriteText(P("images/notes.txt"), "not an image name: left out");
  // Two images are analysed at once, yet rows still come in name order a, b, c, d.
  const Outcome o = Analyse({"-o", P("out"), "-j", "2", P("images")});
  EXPECT_EQ(o.status, 1) << o.output;
  const auto rows = ReadSummary(P("out/summary.csv"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].input, P("images/a.png"));
  EXPECT_EQ((*rows)[1].input, P("images/b.jpg"));
  EXPECT_NE((*rows)[1].status, "ok");
  for (int i : {0, 2, 3}) {
    EXPECT_EQ((*rows)[i].status, "ok") << i;
    // The ASSERT ends the test before the dereferences below if any direction is missing.
    ASSERT_TRUE((*rows)[i].dominant_deg) << i;
  }
  EXPECT_NEAR(*(*rows)[0].dominant_deg, 30, 2);
  EXPECT_NEAR(*(*rows)[2].dominant_deg, 120, 2);
  EXPECT_NEAR(*(*rows)[3].dominant_deg, 60, 3);
  // c.tif is 40 wide and 48 tall, so a swap of width and height would show here.
  EXPECT_EQ((*rows)[2].width, 40);
  EXPECT_EQ((*rows)[2].height, 48);
  EXPECT_EQ((*rows)[3].width, 32);
  // Default outputs of the good images, nothing at all of the broken one.
  for (const char* name : {"a.orientation.tif", "a.confidence.tif", "a.colour.png",
                           "a.histogram.csv", "a.histogram.svg", "c.colour.png", "d.colour.png"})
    EXPECT_TRUE(fs::exists(P("out/") + name)) << name;
  // No file in out may start with "b.", the broken image's base name.
  for (const auto& e : fs::directory_iterator(P("out")))
    EXPECT_NE(e.path().filename().string().rfind("b.", 0), 0u) << e.path();
  EXPECT_FALSE(AnyTemporaryFile(P("out")));
  // Away from a terminal: one plain line per image, then the total.
  EXPECT_NE(o.output.find("b.jpg: cannot be decoded"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("3 of 4 images ok"), std::string::npos) << o.output;
}

// Starts the tool in the background; its pid.
pid_t Spawn(const std::vector<std::string>& args) {
  // The child builds argv from copies of the strings, because execv takes non-const char pointers,
  // and then replaces itself with the tool.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    std::string exe = STRIALIS_ANALYSE_EXECUTABLE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    // argv ends with nullptr as execv requires. If execv fails, the child leaves through
    // _exit(127) without running the test process's exit handlers.
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  // In the parent, the child's pid, or -1 if fork failed, which the ASSERT_GT below catches.
  return pid;
}

TEST_F(AnalyseExecutable, KilledBatchResumesWhereItStopped) {
  fs::create_directory(P("images"));
  for (int i = 0; i < 8; ++i)
    WriteBmp("images/img" + std::to_string(i) + ".bmp", testing::Stripes(300, 300, 20 * i, 15));
  // -j 1 takes images one at a time, so the first record appears while the later images are still
  // in progress.
  const std::vector<std::string> args = {"-q",
                                         "-j",
                                         "1",
                                         "-o",
                                         P("out"),
                                         "--outputs",
                                         "orientation,coherency,preview,colour,histogram",
                                         P("images")};
  // Killed without warning once the first image is complete.
  const pid_t pid = Spawn(args);
  ASSERT_GT(pid, 0);
  // However slow the machine: until the record is there or the batch ended.
  int status = 0;
  bool ended = false;
  // Polls every 2 ms and takes img0.record.csv as the sign that img0 is complete. If the tool
  // exits first, waitpid has already reaped it and no kill is sent.
  while (!fs::exists(P("out/img0.record.csv")) && !ended) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // SIGKILL leaves the tool no chance to clean up; the waitpid after it reaps the child.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(fs::exists(P("out/img0.record.csv")));
  // The inode is compared after the resumed and forced runs, because a file replaced by a new one
  // gets a different inode.
  struct stat done_before {};
  ASSERT_EQ(::stat(P("out/img0.colour.png").c_str(), &done_before), 0);

  const Outcome resumed = Analyse({"-j", "1", "-o", P("out"), "--outputs",
                                   "orientation,coherency,preview,colour,histogram", P("images")});
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  // Without -q, the resumed run names each image it skips.
  EXPECT_NE(resumed.output.find("img0.bmp: already done"), std::string::npos) << resumed.output;
  struct stat done_after {};
  ASSERT_EQ(::stat(P("out/img0.colour.png").c_str(), &done_after), 0);
  EXPECT_EQ(done_before.st_ino, done_after.st_ino);  // not written again

  // The resumed batch matches one run from scratch, and leaves no debris of
  // its own: a killed run's temporary files are the only ones left.
  const Outcome fresh = Analyse({"-q", "-o", P("fresh"), "--outputs",
                                 "orientation,coherency,preview,colour,histogram", P("images")});
  EXPECT_EQ(fresh.status, 0);
  // Untimed and FormattedRows set the timings aside, so only the results are compared.
  EXPECT_EQ(FormattedRows(Untimed(P("out/summary.csv"))),
            FormattedRows(Untimed(P("fresh/summary.csv"))));
  // Iterating the fresh folder means temporary files the killed run left in out are never looked
  // up. Every file fresh holds must exist in out with equal bytes.
  for (const auto& e : fs::directory_iterator(P("fresh"))) {
    const std::string name = e.path().filename().string();
    // Summaries and records hold the times, the results page its date and folder.
    if (name == "summary.csv" || name == "index.html" ||
        name.find(".record.csv") != std::string::npos)
      continue;
    EXPECT_EQ(testing::ReadBytes(e.path()), testing::ReadBytes(P("out/") + name)) << name;
  }

  // --force analyses again what is complete.
  const Outcome forced =
      Analyse({"-o", P("out"), "--force", "--outputs",
               "orientation,coherency,preview,colour,histogram", P("images/img0.bmp")});
  // --force with img0 alone gives no "already done" line and a newly written colour.png.
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.output.find("already done"), std::string::npos) << forced.output;
  struct stat forced_after {};
  ASSERT_EQ(::stat(P("out/img0.colour.png").c_str(), &forced_after), 0);
  EXPECT_NE(forced_after.st_ino, done_before.st_ino);
}

// ---- images at their own depth ---------------------------------------------

// level drawn over [low, high] as a 16-bit grey PNG.
testing::Bytes Png16(int W, int H, const testing::Level& level, double low, double high) {
  testing::PngDescription png;
  png.width = W;
  png.height = H;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  png.bit_depth = 16;
  for (int y = 0; y < H; ++y) {
    png.rows.emplace_back();
    for (int x = 0; x < W; ++x) {
      // Each sample is low + (high - low) * level, rounded. For example, level 0.5 over 200..800
      // gives 500, stored big-endian as 0x01, 0xF4, the byte order PNG uses for 16-bit samples.
      const auto v = static_cast<std::uint16_t>(std::lround(low + (high - low) * level(x, y)));
      png.rows.back().insert(png.rows.back().end(),
                             {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
  }
  return testing::MakePng(png);
}

testing::TiffPage Tiff16(int W, int H, const testing::Level& level, double low, double high) {
  std::vector<std::uint16_t> v;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      v.push_back(static_cast<std::uint16_t>(std::lround(low + (high - low) * level(x, y))));
  // Two bytes per sample, copied in the host's byte order.
  testing::Bytes data(2 * v.size());
  std::memcpy(data.data(), v.data(), data.size());
  return testing::MakeTiffPage(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), 1, 16,
                               PHOTOMETRIC_MINISBLACK, data);
}

testing::TiffPage TiffFloat(int W, int H, const testing::Level& level, double low, double high) {
  std::vector<float> v;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) v.push_back(static_cast<float>(low + (high - low) * level(x, y)));
  // Four bytes per float sample; SAMPLEFORMAT_IEEEFP marks them as floating point.
  testing::Bytes data(4 * v.size());
  std::memcpy(data.data(), v.data(), data.size());
  return testing::MakeTiffPage(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), 1, 32,
                               PHOTOMETRIC_MINISBLACK, data, SAMPLEFORMAT_IEEEFP);
}

// A camera image as new users bring it: 512 x 512, 12-bit values of 200 to
// 800 stored in 16-bit PNG and TIFF, and the same data as a float TIFF of 0 to
// 1, as Fiji and numpy save it, all with clear stripes at 30 degrees.
TEST_F(AnalyseExecutable, SixteenBitAndFloatImagesAreAnalysedAtTheirDepth) {
  constexpr int W = 512, H = 512;
  const testing::Level stripes = testing::StripeLevels(30, 16);
  testing::WriteBytes(P("camera.png"), Png16(W, H, stripes, 200, 800));
  ASSERT_TRUE(testing::WriteTiffFile(P("camera.tif"), {Tiff16(W, H, stripes, 200, 800)}));
  ASSERT_TRUE(testing::WriteTiffFile(P("camera-float.tif"), {TiffFloat(W, H, stripes, 0, 1)}));
  const std::vector<std::string> inputs = {P("camera.png"), P("camera.tif"), P("camera-float.tif")};

  std::vector<std::string> args = {"-q", "-o", P("out")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const Outcome o = Analyse(args);
  EXPECT_EQ(o.status, 0) << o.output;
  const std::vector<SummaryRow> rows = Untimed(P("out/summary.csv"));
  ASSERT_EQ(rows.size(), 3u);
  for (const SummaryRow& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(r.status, "ok");
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(r.width, W);
    ASSERT_TRUE(r.dominant_deg);
    EXPECT_NEAR(*r.dominant_deg, 30, 1);
    // The same stripes must give high order and coherency from each of the three containers and
    // depths.
    EXPECT_GT(r.order, 0.9);
    EXPECT_GT(r.mean_coherency, 0.5);
  }

  // --depth=8 reads as the plug-in does: the 16-bit images keep their high
  // bytes, 0 to 3, too flat for any direction, and the float one is refused.
  args[2] = P("out8");
  args.insert(args.begin(), "--depth=8");
  const Outcome eight = Analyse(args);
  // Status 1 comes from the refused float image alone; both 16-bit rows stay ok.
  EXPECT_EQ(eight.status, 1) << eight.output;
  const std::vector<SummaryRow> plugin = Untimed(P("out8/summary.csv"));
  ASSERT_EQ(plugin.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(plugin[i].status, "ok");
    EXPECT_FALSE(plugin[i].dominant_deg);
  }
  EXPECT_EQ(plugin[2].status, "cannot be decoded at 8 bits (float samples)");
}

TEST_F(AnalyseExecutable, FlatAndEmptyImagesSayWhyTheirDirectionIsEmpty) {
  // Every sample is 1234: low equals high, so the level's value does not matter.
  ASSERT_TRUE(testing::WriteTiffFile(P("flat.tif"),
                                     {Tiff16(
                                         40, 30, [](int, int) { return 0.0; }, 1234, 1234)}));
  testing::TiffPage holes = TiffFloat(
      40, 30, [](int, int) { return 0.0; }, 0, 0);
  const float nan = std::nanf("");
  // Every 4-byte float sample is overwritten with NaN, leaving no finite value at all.
  for (std::size_t i = 0; i < holes.data.size(); i += 4) std::memcpy(&holes.data[i], &nan, 4);
  ASSERT_TRUE(testing::WriteTiffFile(P("holes.tif"), {holes}));
  const Outcome o = Analyse({"-o", P("out"), P("flat.tif"), P("holes.tif")});
  // Neither image is a failure: the status is 0 and both rows are ok, each with a note saying why
  // its direction is empty.
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("flat.tif: ok, "), std::string::npos) << o.output;
  // On the console line the time in seconds comes first, then the note in parentheses.
  EXPECT_NE(o.output.find(" s (constant image)\n"), std::string::npos) << o.output;
  const std::vector<SummaryRow> rows = Untimed(P("out/summary.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].status, "ok");
  EXPECT_EQ(rows[0].note, "constant image");
  EXPECT_FALSE(rows[0].dominant_deg);
  EXPECT_EQ(rows[1].status, "ok");
  EXPECT_EQ(rows[1].note, "no finite sample");
  EXPECT_FALSE(rows[1].dominant_deg);
  const testing::Bytes bytes = testing::ReadBytes(P("out/summary.csv"));
  const std::string text(bytes.begin(), bytes.end());
  // The first line equals SummaryHeader(), and ",constant image\n" shows the note as the last
  // column of its row.
  EXPECT_EQ(text.substr(0, text.find('\n')), SummaryHeader());
  EXPECT_NE(text.find(",constant image\n"), std::string::npos) << text;
}

// Every output file of a run in folder, name to bytes; the summary and the
// records hold times, which differ from run to run, the results page its
// date and folder.
std::map<std::string, testing::Bytes> OutputFiles(const std::string& folder) {
  std::map<std::string, testing::Bytes> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // rfind(prefix, 0) == 0 is a prefix test. It skips summary.csv and shard summaries such as
    // summary-1-of-3.csv, along with the page and every record.
    if (name.rfind("summary", 0) == 0 || name == "index.html" ||
        name.find(".record.csv") != std::string::npos)
      continue;
    files[name] = testing::ReadBytes(e.path());
  }
  return files;
}

// The same bytes whatever the images analysed at once, the engine's workers
// (one under taskset) and the instruction sets the C library may use.
TEST_F(AnalyseExecutable, OutputsAreTheSameBytesForEveryJobCountWorkerCountAndCpu) {
  fs::create_directory(P("images"));
  // A 16-bit PNG, a float TIFF with NaN holes, an 8-bit BMP and a three-page TIFF of mixed depths,
  // so each reading path is part of the comparison.
  testing::WriteBytes(P("images/a.png"), Png16(97, 83, testing::StripeLevels(20, 9), 300, 3900));
  testing::TiffPage holes = TiffFloat(90, 71, testing::StripeLevels(110, 7), -0.5, 0.5);
  const float nan = std::nanf("");
  // Samples 12, 400 and 4000 of the 90 x 71 = 6390 become NaN.
  for (std::size_t i : {12u, 400u, 4000u}) std::memcpy(&holes.data[4 * i], &nan, 4);
  ASSERT_TRUE(testing::WriteTiffFile(P("images/b.tif"), {holes}));
  WriteBmp("images/c.bmp", testing::Stripes(77, 64, 60, 10));
  ASSERT_TRUE(testing::WriteTiffFile(P("images/d.tif"),
                                     {Tiff16(64, 50, testing::StripeLevels(150, 8), 0, 65535),
                                      TiffFloat(64, 50, testing::StripeLevels(80, 8), 0, 1),
                                      Tiff16(64, 50, testing::StripeLevels(5, 8), 100, 200)}));
  const std::string all =
      "--outputs=orientation,confidence,coherency,vectors,preview,colour,histogram";
  // common ends with -o, so each run only appends its own output folder.
  const std::string common = " -q --maps=both " + all + " " + Quoted(P("images")) + " -o ";
  const std::string exe = Quoted(STRIALIS_ANALYSE_EXECUTABLE);
  ASSERT_EQ(RunCommand(exe + " -j 1" + common + Quoted(P("one"))).status, 0);
  const std::map<std::string, testing::Bytes> reference = OutputFiles(P("one"));
  // Six images (d.tif's three pages counted apart) with sixteen files each in the reference run.
  ASSERT_EQ(reference.size(), 6u * 16u);
  const struct {
    const char* name;
    std::string command;
  } runs[] = {
      {"two jobs", exe + " -j 2" + common + Quoted(P("two"))},
      {"three jobs", exe + " -j 3" + common + Quoted(P("three"))},
      {"one worker", "taskset -c 0 " + exe + " -j 1" + common + Quoted(P("taskset"))},
      {"no AVX2, FMA or AVX-512", "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F " + exe +
                                      " -j 2" + common + Quoted(P("tunables"))},
  };
  for (const auto& run : runs) {
    const Outcome o = RunCommand(run.command);
    ASSERT_EQ(o.status, 0) << run.name << ": " << o.output;
  }
  for (const char* folder : {"two", "three", "taskset", "tunables"}) {
    const std::map<std::string, testing::Bytes> files = OutputFiles(P(folder));
    // The size check catches extra files; the loop below catches missing or differing ones.
    EXPECT_EQ(files.size(), reference.size()) << folder;
    for (const auto& [name, bytes] : reference) {
      const auto it = files.find(name);
      ASSERT_NE(it, files.end()) << folder << ": " << name;
      // EXPECT_TRUE on == reports only the folder and name, not the bytes of two large files.
      EXPECT_TRUE(it->second == bytes) << folder << ": " << name;
    }
  }
}

// A stack of 65,535 one-pixel pages once held a batch for tens of seconds
// before its first image, even for a small shard; the guard here is the
// test's own time limit, the work itself is bounded in the TIFF reader's tests.
TEST_F(AnalyseExecutable, LongStacksAreListedOnceAndEachPageReadAtItsPlace) {
  // Shard 2000/2000 is the last of 2000 shards, so it holds the final page, 65535.
  testing::WriteBytes(P("stack.tif"), testing::OnePixelPages(65535));
  const Outcome o = Analyse(
      {"-q", "-o", P("out"), "--outputs=histogram", "--shard", "2000/2000", P("stack.tif")});
  EXPECT_EQ(o.status, 0) << o.output;
  // A sharded run writes summary-2000-of-2000.csv in place of summary.csv.
  const std::vector<SummaryRow> rows = Untimed(P("out/summary-2000-of-2000.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().page, 65535);
  EXPECT_EQ(rows.back().width, 1);
  EXPECT_EQ(rows.back().note, "constant image");
  // A stack's pages are named base-p<page>, so page 65535 gives stack-p65535.
  EXPECT_TRUE(fs::exists(P("out/stack-p65535.histogram.csv")));
}

TEST_F(AnalyseExecutable, AnImageThatMayNotBeReadSaysSo) {
  WriteBmp("locked.bmp", testing::Stripes(16, 16, 30));
  // Mode 0 grants no read right to anyone.
  ASSERT_EQ(::chmod(P("locked.bmp").c_str(), 0), 0);
  fs::create_directory(P("out"));
  // Root reads every file: the run is made without that right.
  const int status = testing::RunUnprivileged([&] {
    std::string exe = STRIALIS_ANALYSE_EXECUTABLE, q = "-q", o = "-o", out = P("out"),
                in = P("locked.bmp");
    char* argv[] = {exe.data(), q.data(), o.data(), out.data(), in.data(), nullptr};
    ::execv(exe.c_str(), argv);
    return 127;
  });
  if (status == testing::kCannotDrop) GTEST_SKIP() << "cannot give up the right to read every file";
  // An unreadable file counts as a failed image: the run exits with 1 and the row says why.
  EXPECT_EQ(status, 1);
  const std::vector<SummaryRow> rows = Untimed(P("out/summary.csv"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "permission denied");
}

// Records written before images were read at their own depth may hold a
// 16-bit image read as blank: a resumed batch analyses such images again.
TEST_F(AnalyseExecutable, RecordsOfEarlierVersionsAreNotTakenAsDone) {
  testing::WriteBytes(P("a.png"), Png16(40, 30, testing::StripeLevels(30, 8), 200, 800));
  // A first run, then a second one that finds the record and skips the image.
  ASSERT_EQ(Analyse({"-q", "-o", P("out"), P("a.png")}).status, 0);
  const Outcome again = Analyse({"-o", P("out"), P("a.png")});
  EXPECT_NE(again.output.find("already done"), std::string::npos) << again.output;

  // The same record as an earlier version wrote it, without the note column.
  testing::WriteText(P("out/a.record.csv"),
                     "input,page,width,height,window,dominant_direction_deg,order_parameter,"
                     "mean_coherency,status,seconds\n" +
                         P("a.png") + ",1,40,30,16,,0.0000,0.0000,ok,0.010\n");
  const Outcome resumed = Analyse({"-o", P("out"), P("a.png")});
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_EQ(resumed.output.find("already done"), std::string::npos) << resumed.output;
  const std::vector<SummaryRow> rows = Untimed(P("out/summary.csv"));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].dominant_deg);
  EXPECT_NEAR(*rows[0].dominant_deg, 30, 2);
}

TEST_F(AnalyseExecutable, ShardsThroughGnuParallelMergeIntoTheSingleRunsSummary) {
  // command -v exits non-zero when parallel is not on the PATH.
  if (RunCommand("command -v parallel").status != 0)
    GTEST_SKIP() << "GNU parallel is not installed";
  fs::create_directory(P("images"));
  for (int i = 0; i < 5; ++i)
    WriteBmp("images/s" + std::to_string(i) + ".bmp", testing::Stripes(64, 48, 35 * i, 10));
  // A three-page TIFF: three images of the list.
  std::vector<testing::TiffPage> pages;
  for (int p = 0; p < 3; ++p) {
    const V2UC im = testing::Stripes(40, 32, 50 * p + 10, 10);
    testing::Bytes data;
    for (const auto& row : im) data.insert(data.end(), row.begin(), row.end());
    pages.push_back(testing::MakeTiffPage(40, 32, 1, 8, PHOTOMETRIC_MINISBLACK, data));
  }
  ASSERT_TRUE(testing::WriteTiffFile(P("images/stack.tif"), pages));
  // Named to sort after every other input.
  testing::WriteText(P("images/zz-broken.png"), "broken");

  const std::string exe = Quoted(STRIALIS_ANALYSE_EXECUTABLE);
  const Outcome sharded =
      RunCommand("parallel --will-cite -j 3 " + exe + " -q -j 1 -o " + Quoted(P("out")) +
                 " --shard {}/3 " + Quoted(P("images")) + " ::: 1 2 3");
  EXPECT_EQ(sharded.status, 1) << sharded.output;  // the broken image's shard failed
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(fs::exists(P("out/summary-" + std::to_string(i) + "-of-3.csv"))) << i;
  const Outcome merged = Analyse({"--merge", P("out")});
  EXPECT_EQ(merged.status, 0) << merged.output;

  const Outcome single = Analyse({"-q", "-o", P("single"), P("images")});
  EXPECT_EQ(single.status, 1);
  const auto rows = Untimed(P("single/summary.csv"));
  // Nine rows in name order: s0..s4 at 0..4 (their digits sort before the 't' of stack),
  // stack.tif's pages 1..3 at 5..7, and zz-broken.png at 8.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[5].input, P("images/stack.tif"));
  EXPECT_EQ(rows[5].page, 1);
  EXPECT_EQ(rows[7].page, 3);
  EXPECT_EQ(rows[7].width, 40);
  EXPECT_TRUE(fs::exists(P("single/stack-p3.colour.png")));
  // Timings aside, the merged summary equals the single run's.
  EXPECT_EQ(FormattedRows(Untimed(P("out/summary.csv"))), FormattedRows(rows));

  // A missing shard is reported, not passed over.
  fs::remove(P("out/summary-2-of-3.csv"));
  const Outcome partial = Analyse({"--merge", P("out")});
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.output.find("shard(s) 2 of 3"), std::string::npos) << partial.output;
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const testing::Bytes& png) {
  // Data shorter than 24 bytes gives {0, 0}. After the 8-byte signature come the IHDR length and
  // type (8 bytes), then width at offset 16 and height at 20, each a big-endian 32-bit value.
  if (png.size() < 24) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
  };
  return {be32(16), be32(20)};
}

// The page comes with every run unless --no-report, shows the whole batch
// after a resumed run and after shards are joined, and links only files there.
TEST_F(AnalyseExecutable, ResultsPageFollowsResumedShardedAndMergedRuns) {
  fs::create_directory(P("images"));
  WriteBmp("images/b wide.bmp", testing::Stripes(600, 150, 30, 3));
  WriteBmp("images/c.bmp", testing::Stripes(64, 64, 120, 8));
  testing::WriteText(P("images/a <bad> & \"odd\".png"), "not a picture");
  WriteBmp("images/d.bmp", testing::Noise(40, 40));

  // With --no-report no page is written; the next run, without -q, resumes and then writes it and
  // prints its path.
  const Outcome quiet = Analyse({"-q", "--no-report", "-o", P("out"), P("images")});
  EXPECT_EQ(quiet.status, 1) << quiet.output;
  EXPECT_FALSE(fs::exists(P("out/index.html")));
  const Outcome resumed = Analyse({"-o", P("out"), P("images")});
  EXPECT_EQ(resumed.status, 1) << resumed.output;
  EXPECT_NE(resumed.output.find("results page " + P("out/index.html")), std::string::npos)
      << resumed.output;
  const std::string page = testing::ReadText(P("out/index.html"));
  const std::vector<std::string> order = {P("images/a <bad> & \"odd\".png"), P("images/b wide.bmp"),
                                          P("images/c.bmp"), P("images/d.bmp")};
  EXPECT_EQ(testing::ColumnOfRows(page, "input"), order);  // the failed one first, and alone
  EXPECT_EQ(testing::ColumnOfRows(page, "status")[0],
            "cannot be decoded (not a supported image, "
            "damaged, or over the size limit)");
  EXPECT_EQ(testing::FileBases(page), (std::vector<std::string>{"b wide", "c", "d"}));
  const std::vector<std::string> links = testing::LinkedFiles(page);
  // Four linked files for each of the three decoded images, none for the failed one.
  EXPECT_EQ(links.size(), 3u * 4u);
  for (const auto& link : links) EXPECT_TRUE(fs::exists(P("out/" + link))) << link;
  // A 600 x 150 image gets a 256 x 64 thumbnail of the same 4:1 shape, while the 64 x 64 image
  // keeps its size rather than being enlarged.
  EXPECT_EQ(PngSize(testing::ReadBytes(P("out/b wide.thumb.png"))), std::make_pair(256, 64));
  EXPECT_EQ(PngSize(testing::ReadBytes(P("out/c.thumb.png"))), std::make_pair(64, 64));
  EXPECT_EQ(PngSize(testing::ReadBytes(P("out/c.histogram.png"))), std::make_pair(400, 400));
  EXPECT_FALSE(AnyTemporaryFile(P("out")));

  // Each shard's page shows its slice; the joined summary's page the batch.
  for (const char* shard : {"1/2", "2/2"}) {
    const Outcome o = Analyse({"-q", "-o", P("shards"), "--shard", shard, P("images")});
    // Either shard may get the broken image, so both 0 and 1 are accepted.
    EXPECT_TRUE(o.status == 0 || o.status == 1) << o.output;
    EXPECT_EQ(testing::ColumnOfRows(testing::ReadText(P("shards/index.html")), "input").size(), 2u);
  }
  const Outcome merged = Analyse({"--merge", P("shards")});
  EXPECT_EQ(merged.status, 0) << merged.output;
  const std::string joined = testing::ReadText(P("shards/index.html"));
  EXPECT_EQ(testing::ColumnOfRows(joined, "input"), order);
  // The merged page must list the same bases and link the same files, in the same order, as the
  // resumed run's page.
  EXPECT_EQ(testing::FileBases(joined), testing::FileBases(page));
  EXPECT_EQ(testing::LinkedFiles(joined), links);
  // --merge with --no-report must still succeed.
  EXPECT_EQ(Analyse({"-q", "--merge", P("shards"), "--no-report"}).status, 0);
}

}  // namespace
}  // namespace strialis::analyse
