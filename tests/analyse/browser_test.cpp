// The results page in a real browser (Debian's headless Chromium): it loads
// from the file system without a console message or script error, sorts on
// a header click, links only files that exist, and a page of 10,000 images
// loads. Each test starts the browser, so each takes seconds: Exhaustive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analyse/output_files.h"
#include "analyse/report.h"
#include "analyse/summary.h"
#include "containers/models.h"
#include "generated_images.h"
#include "imagefiles/bitmap_encoding.h"
#include "codecs/bitmap.h"
#include "system/output_file.h"
#include "codecs/png_codec.h"
#include "report_page.h"
#include "scratch_folder.h"

namespace strialis::analyse {
namespace {

namespace fs = std::filesystem;
constexpr const char* kChromium = "/usr/bin/chromium";

// Wraps arg in single quotes for the shell and turns each quote inside into '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s', so spaces, &, < and > in paths reach the
// program as one unchanged word.
std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What a finished command left: its exit status, its captured standard output and its wall time in
// seconds.
struct Ran {
  // Stays -1 when popen fails or when the command ended without a normal exit, such as by a
  // signal.
  int status = -1;
  std::string out;  // standard output
  double seconds = 0;
};

// Runs command through the shell and reads its standard output to the end before pclose waits for
// it. Standard error is not captured, so callers redirect it themselves.
Ran RunCommand(const std::string& command) {
  Ran r;
  // Timing starts before the launch and ends after pclose, so seconds includes the browser's start
  // and shutdown.
  const auto start = std::chrono::steady_clock::now();
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

class ReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kChromium))
      GTEST_SKIP() << kChromium << " is not installed (apt-get install chromium; .ci/run does)";
  }
  // Path of name inside this test's scratch folder.
  std::string P(const std::string& name) const { return dir_ / name; }

  // Chromium on page (with the fragment), headless and offline, in a fresh
  // profile; the console goes to P("console.txt"). A hang guard of 60 s
  // ends a browser that never finishes; no test's verdict rests on time.
  Ran Chromium(const std::string& page, const std::string& fragment, const std::string& what) {
    // Each launch gets a new profile folder (profile-1, profile-2 and so on), so no run sees the
    // stored state of an earlier one.
    const std::string profile = P("profile-" + std::to_string(++runs_));
    // timeout ends a hung browser with a non-zero status, which the callers' status assertions
    // report. Standard error, where the console logging goes, is written to console.txt, and each
    // launch overwrites that file.
    return RunCommand("timeout 60 " + std::string(kChromium) +
                      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update --disable-sync"
                      " --hide-scrollbars --window-size=1280,900 --virtual-time-budget=5000"
                      " --enable-logging=stderr --v=0 --user-data-dir=" +
                      Quoted(profile) + " " + what + " " + Quoted("file://" + page + fragment) +
                      " 2>" + Quoted(P("console.txt")));
  }
  // The lines the page wrote to the console (messages, uncaught errors).
  std::vector<std::string> ConsoleMessages() const {
    std::vector<std::string> lines;
    const std::string text = testing::ReadText(P("console.txt"));
    // Splits the log at newlines. std::min turns find's npos into text.size(), so a last line
    // without a newline is still read, and at = end + 1 then passes the end and stops the loop.
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      // Only lines with the ":CONSOLE" marker are kept; every other log line in the file is
      // ignored.
      if (line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  testing::ScratchFolder dir_;
  // Count of browser launches so far, used only to name profiles.
  int runs_ = 0;
};

// An empty cell becomes NaN, and NaN makes every later ordering comparison with it false, so a
// blank value fails the sort checks. A cell that is not a number makes std::stod throw.
std::vector<double> Numbers(const std::vector<std::string>& cells) {
  std::vector<double> v;
  for (const auto& c : cells) v.push_back(c.empty() ? NAN : std::stod(c));
  return v;
}

// Runs strialis-analyse over images into out and returns the page's path.
std::string AnalyseFolder(const std::string& images, const std::string& out) {
  // The analyser's standard error is folded into r.out, so a wrong status shows what it printed.
  const Ran r = RunCommand(Quoted(STRIALIS_ANALYSE_EXECUTABLE) + " -q -o " + Quoted(out) + " " +
                           Quoted(images) + " 2>&1");
  EXPECT_EQ(r.status, 1) << r.out;  // one image fails
  return out + "/index.html";
}

TEST_F(ReportInBrowser, ExhaustiveSmallBatchLoadsCleanSortsAndLinksFilesThatExist) {
  std::string images = P("images");
  fs::create_directory(images);
  // Four striped BMPs of different sizes and stripe settings, so their order parameters differ
  // from row to row.
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(V2UCToBmp(testing::Stripes(200 + 40 * i, 160, 25 + 40 * i, 5 + 3 * i),
                          images + "/stripes " + std::to_string(i) + ".bmp"));
  // A name with &, < and >, which the page has to escape to show as text.
  ASSERT_TRUE(V2UCToBmp(testing::Noise(120, 90), images + "/noise & <grain>.bmp"));
  // Text under an image name, so the batch holds one image that fails.
  testing::WriteText(images + "/damaged.png", "not a picture");
  // The README's picture is this test's screenshot of the bundled samples.
  if (const char* samples = std::getenv("STRIALIS_REPORT_IMAGES")) images = samples;
  const std::string page = AnalyseFolder(images, P("out"));

  // First launch takes a screenshot; with an empty fragment the page loads in its default order.
  const Ran shot = Chromium(page, "", "--screenshot=" + Quoted(P("report.png")));
  ASSERT_EQ(shot.status, 0);
  const std::vector<unsigned char> png = testing::ReadBytes(P("report.png"));
  ASSERT_GT(png.size(), 8u);
  // Byte 1 of every PNG file is 'P', from the fixed eight-byte signature.
  EXPECT_EQ(png[1], 'P');
  if (const char* copy = std::getenv("STRIALIS_REPORT_SCREENSHOT"))
    fs::copy_file(P("report.png"), copy, fs::copy_options::overwrite_existing);

  // fragment[6] is the character after "#sort=". In "#sort=-order_parameter" it is '-', which
  // selects the descending checks; otherwise it is 'o' and the ascending checks apply.
  for (const std::string fragment : {"#sort=order_parameter", "#sort=-order_parameter"}) {
    const Ran dom = Chromium(page, fragment, "--dump-dom");
    ASSERT_EQ(dom.status, 0) << fragment;
    EXPECT_EQ(ConsoleMessages(), std::vector<std::string>{}) << fragment;
    EXPECT_EQ(dom.out.find("data-errors"), std::string::npos) << dom.out;
    EXPECT_NE(
        dom.out.find(fragment[6] == '-' ? "aria-sort=\"descending\"" : "aria-sort=\"ascending\""),
        std::string::npos);
    const std::vector<double> order = Numbers(testing::ColumnOfRows(dom.out, "order_parameter"));
    const auto rows = ReadSummary(P("out/summary.csv"));
    ASSERT_TRUE(rows);
    // Every summary row, the failed image's included, must appear as a row of the page.
    ASSERT_EQ(order.size(), rows->size()) << dom.out;
    for (std::size_t i = 1; i < order.size(); ++i)
      EXPECT_TRUE(fragment[6] == '-' ? order[i - 1] >= order[i] : order[i - 1] <= order[i])
          << fragment << " row " << i;
    // Equal first and last values would let any order pass as sorted, so they must differ.
    EXPECT_NE(order.front(), order.back());
    // Every picture and every map the script linked is there.
    const std::vector<std::string> links = testing::LinkedFiles(dom.out);
    // At least eight links for every row except one, the image that failed.
    EXPECT_GE(links.size(), (rows->size() - 1) * 8u);
    // Links are relative to the output folder.
    for (const auto& link : links) EXPECT_TRUE(fs::exists(P("out/" + link))) << link;
  }
}

// A valid tiny picture for every thumbnail and rose of the large page.
std::vector<unsigned char> TinyPng() {
  // A 4x4 RGB bitmap encoded as PNG. WritePng hands the encoded bytes to the callback in pieces;
  // each piece is appended, and returning true lets it go on.
  auto bitmap = platform::Bitmap::Create(4, 4, platform::PixelFormat::kRgb24);
  std::vector<unsigned char> bytes;
  platform::WritePng(*bitmap, [&](const unsigned char* data, std::size_t n) {
    bytes.insert(bytes.end(), data, data + n);
    return true;
  });
  return bytes;
}

TEST_F(ReportInBrowser, ExhaustiveTenThousandImagesStayUnderFiveMegabytesAndLoad) {
  constexpr int kImages = 10000;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // One encoded PNG is reused for every picture file, so making 10,000 images costs only file
  // writes.
  const std::vector<unsigned char> png = TinyPng();
  ASSERT_FALSE(png.empty());
  std::vector<ReportImage> images;
  for (int i = 0; i < kImages; ++i) {
    char name[40];
    // Zero-padded numbers such as sample_00042_fibres keep name order equal to numeric order; 40
    // bytes leave room to spare.
    std::snprintf(name, sizeof name, "sample_%05d_fibres", i);
    ReportImage im;
    im.base = name;
    im.row.input = "/data/experiment/" + im.base + ".tif";
    im.row.width = 2048;
    im.row.height = 1536;
    im.row.window = 16;
    // Directions spread over 0.5 to 179.5 degrees: i = 5 gives 185 % 180 + 0.5 = 5.5.
    im.row.dominant_deg = (i * 37) % 180 + 0.5;
    // 7919 shares no factor with 10000, so i * 7919 % 10000 takes each value 0..9999 exactly once.
    // The orders are therefore 0, 0.0001, ..., 0.9999 in shuffled row order, and the highest is
    // 0.9999.
    im.row.order = ((i * 7919) % kImages) / double(kImages);
    im.row.mean_coherency = 0.5;
    im.row.seconds = 1.5;
    // Rows 999, 1999, ..., 9999 (ten in all) fail and get no files, so the page must link none for
    // them.
    if (i % 1000 == 999) {
      im.row.status = "cannot be decoded";
    } else {
      // Files go straight into the scratch folder, where the page is published too, so links
      // resolve against dir_ itself.
      for (const char* ending : {".colour.png", ".thumb.png", ".histogram.png"})
        testing::WriteBytes(P(im.base + ending), png);
      for (const char* ending :
           {".orientation.tif", ".confidence.tif", ".histogram.csv", ".histogram.svg"})
        testing::WriteText(P(im.base + ending), "x");
    }
    images.push_back(im);
  }
  // Timings are printed and recorded for the log only; no assertion depends on them.
  std::printf("files of 10,000 images made after %.1f s\n", elapsed());
  ASSERT_TRUE(PublishReport(images, {"10,000 images", "today", {}}, dir_.path()));
  std::printf("page written after %.1f s\n", elapsed());
  const auto bytes = fs::file_size(P("index.html"));
  RecordProperty("page_bytes", std::to_string(bytes));
  EXPECT_LT(bytes, 5'000'000u);

  const Ran dom = Chromium(P("index.html"), "#sort=-order_parameter", "--dump-dom");
  RecordProperty("browser_seconds", std::to_string(dom.seconds));
  std::printf("10,000 images: %llu bytes, loaded and sorted by the browser in %.1f s\n",
              static_cast<unsigned long long>(bytes), dom.seconds);
  ASSERT_EQ(dom.status, 0);
  EXPECT_EQ(ConsoleMessages(), std::vector<std::string>{});
  EXPECT_EQ(dom.out.find("data-errors"), std::string::npos);
  // One page of rows in the document, the highest order first.
  const std::vector<double> order = Numbers(testing::ColumnOfRows(dom.out, "order_parameter"));
  // The document holds one page of 100 rows, not all 10,000.
  ASSERT_EQ(order.size(), 100u);
  // The top value is 0.9999 from the shuffle above; the 0.999 bound leaves room for rounding in
  // the printed cell.
  EXPECT_GE(order.front(), 0.999);
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_GE(order[i - 1], order[i]) << i;
  EXPECT_NE(dom.out.find("rows 1\u2013100 of 10000"), std::string::npos);
  for (const auto& link : testing::LinkedFiles(dom.out)) EXPECT_TRUE(fs::exists(P(link))) << link;
}

}  // namespace
}  // namespace strialis::analyse
