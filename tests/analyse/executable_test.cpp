// strialis-analyse as its users run it: a process with options, files in a
// folder, an exit status and lines on standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analyse/summary.h"
#include "containers/models.h"
#include "generated_images.h"
#include "imagefiles/bitmap_encoding.h"
#include "scratch_folder.h"
#include "tests/imagefiles/tiff_test_support.h"

namespace strialis::analyse {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Outcome RunCommand(const std::string& command) {
  Outcome o;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return o;
  std::array<char, 512> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    o.output.append(buf.data(), n);
  const int status = ::pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

Outcome Analyse(const std::vector<std::string>& args) {
  std::string command = Quoted(STRIALIS_ANALYSE_EXECUTABLE);
  for (const auto& a : args) command.append(" ").append(Quoted(a));
  return RunCommand(command);
}

// The rows of a summary without their times, which differ from run to run.
std::vector<SummaryRow> Untimed(const std::string& path) {
  std::vector<SummaryRow> rows = ReadSummary(path).value_or(std::vector<SummaryRow>{});
  for (auto& r : rows) r.seconds = 0;
  return rows;
}

std::vector<std::string> FormattedRows(const std::vector<SummaryRow>& rows) {
  std::vector<std::string> lines;
  for (const auto& r : rows) lines.push_back(FormatSummaryRow(r));
  return lines;
}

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
      {{in}, "-o"},
      {{"-o", out}, "no images"},
      {{"--merge", out, in}, "--merge"},
      {{"-o", out, in, "-w"}, "-w"},
  };
  for (const auto& c : cases) {
    const Outcome o = Analyse(c.args);
    EXPECT_EQ(o.status, 2) << c.named;
    EXPECT_NE(o.output.find(c.named), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find('\n'), o.output.size() - 1) << o.output;
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(AnalyseExecutable, HelpListsEveryOptionAndVersionAnswers) {
  const Outcome help = Analyse({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"-o,", "-r,", "-w,", "--deviation", "--outputs", "--maps", "-j,",
                             "--shard", "--merge", "--force", "-q,", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  const Outcome version = Analyse({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("strialis-analyse ", 0), 0u) << version.output;
}

// The grey samples of im, row after row.
testing::Bytes Samples(const V2UC& im) {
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
  testing::WriteText(P("images/notes.txt"), "not an image name: left out");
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
    ASSERT_TRUE((*rows)[i].dominant_deg) << i;
  }
  EXPECT_NEAR(*(*rows)[0].dominant_deg, 30, 2);
  EXPECT_NEAR(*(*rows)[2].dominant_deg, 120, 2);
  EXPECT_NEAR(*(*rows)[3].dominant_deg, 60, 3);
  EXPECT_EQ((*rows)[2].width, 40);
  EXPECT_EQ((*rows)[2].height, 48);
  EXPECT_EQ((*rows)[3].width, 32);
  // Default outputs of the good images, nothing at all of the broken one.
  for (const char* name : {"a.orientation.tif", "a.confidence.tif", "a.colour.png",
                           "a.histogram.csv", "a.histogram.svg", "c.colour.png", "d.colour.png"})
    EXPECT_TRUE(fs::exists(P("out/") + name)) << name;
  for (const auto& e : fs::directory_iterator(P("out")))
    EXPECT_NE(e.path().filename().string().rfind("b.", 0), 0u) << e.path();
  EXPECT_FALSE(AnyTemporaryFile(P("out")));
  // Away from a terminal: one plain line per image, then the total.
  EXPECT_NE(o.output.find("b.jpg: cannot be decoded"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("3 of 4 images ok"), std::string::npos) << o.output;
}

// Starts the tool in the background; its pid.
pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    std::string exe = STRIALIS_ANALYSE_EXECUTABLE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

TEST_F(AnalyseExecutable, KilledBatchResumesWhereItStopped) {
  fs::create_directory(P("images"));
  for (int i = 0; i < 8; ++i)
    WriteBmp("images/img" + std::to_string(i) + ".bmp", testing::Stripes(300, 300, 20 * i, 15));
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
  while (!fs::exists(P("out/img0.record.csv")) && !ended) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(fs::exists(P("out/img0.record.csv")));
  struct stat done_before {};
  ASSERT_EQ(::stat(P("out/img0.colour.png").c_str(), &done_before), 0);

  const Outcome resumed = Analyse({"-j", "1", "-o", P("out"), "--outputs",
                                   "orientation,coherency,preview,colour,histogram", P("images")});
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_NE(resumed.output.find("img0.bmp: already done"), std::string::npos) << resumed.output;
  struct stat done_after {};
  ASSERT_EQ(::stat(P("out/img0.colour.png").c_str(), &done_after), 0);
  EXPECT_EQ(done_before.st_ino, done_after.st_ino);  // not written again

  // The resumed batch matches one run from scratch, and leaves no debris of
  // its own: a killed run's temporary files are the only ones left.
  const Outcome fresh = Analyse({"-q", "-o", P("fresh"), "--outputs",
                                 "orientation,coherency,preview,colour,histogram", P("images")});
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(FormattedRows(Untimed(P("out/summary.csv"))),
            FormattedRows(Untimed(P("fresh/summary.csv"))));
  for (const auto& e : fs::directory_iterator(P("fresh"))) {
    const std::string name = e.path().filename().string();
    // Summaries and records hold the times, which differ.
    if (name == "summary.csv" || name.find(".record.csv") != std::string::npos) continue;
    EXPECT_EQ(testing::ReadBytes(e.path()), testing::ReadBytes(P("out/") + name)) << name;
  }

  // --force analyses again what is complete.
  const Outcome forced =
      Analyse({"-o", P("out"), "--force", "--outputs",
               "orientation,coherency,preview,colour,histogram", P("images/img0.bmp")});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.output.find("already done"), std::string::npos) << forced.output;
  struct stat forced_after {};
  ASSERT_EQ(::stat(P("out/img0.colour.png").c_str(), &forced_after), 0);
  EXPECT_NE(forced_after.st_ino, done_before.st_ino);
}

TEST_F(AnalyseExecutable, ShardsThroughGnuParallelMergeIntoTheSingleRunsSummary) {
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
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[5].input, P("images/stack.tif"));
  EXPECT_EQ(rows[5].page, 1);
  EXPECT_EQ(rows[7].page, 3);
  EXPECT_EQ(rows[7].width, 40);
  EXPECT_TRUE(fs::exists(P("single/stack-p3.colour.png")));
  EXPECT_EQ(FormattedRows(Untimed(P("out/summary.csv"))), FormattedRows(rows));

  // A missing shard is reported, not passed over.
  fs::remove(P("out/summary-2-of-3.csv"));
  const Outcome partial = Analyse({"--merge", P("out")});
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.output.find("shard(s) 2 of 3"), std::string::npos) << partial.output;
}

}  // namespace
}  // namespace strialis::analyse
