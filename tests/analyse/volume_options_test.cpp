// The command line and summary rows of volume batches: the 3D options, their
// refusal where they do not apply, and summaries with and without the volume
// columns read and joined alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyse/field_job.h"
#include "analyse/inputs.h"
#include "analyse/options.h"
#include "analyse/summary.h"
#include "report_page.h"
#include "scratch_folder.h"

namespace strialis::analyse {
namespace {

// Builds an argv with the program name in front. The pointers refer into args, which lives until
// the call returns.
bool Parse(std::vector<std::string> args, Options& o, std::string& error) {
  args.insert(args.begin(), "strialis-analyse");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error);
}

// Comma-joined names of the selected outputs in enum order, not in the order they were given, so
// each expected string follows that order.
std::string Wanted(const VolumeOutputSelection& s) {
  std::string names;
  for (int i = 0; i < kVolumeOutputCount; ++i)
    if (s.wanted[i])
      names +=
          std::string(names.empty() ? "" : ",") + VolumeOutputName(static_cast<VolumeOutput>(i));
  return names;
}

TEST(VolumeOptions, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::optional<RawVoxel> raw;
    double size[3];
    VolumeMode mode;
    std::string outputs;
  } cases[] = {
      {{"--volume", "-o", "out", "a-4-4-4.raw"},
       std::nullopt,
       {1, 1, 1},
       VolumeMode::kFibre,
       "orientation,coherency,preview,histogram"},
      {{"--volume", "--raw-type=u16", "--voxel-size", "0.5,0.5,2", "--mode=membrane", "-o", "out",
        "a.raw"},
       RawVoxel::kU16,
       {0.5, 0.5, 2},
       VolumeMode::kMembrane,
       "orientation,coherency,preview,histogram"},
      // --outputs may come before --volume: the list is read once all is known.
      {{"--outputs=energy,vtk,vectors", "-o", "out", "stack.tif", "--volume", "--raw-type", "f32"},
       RawVoxel::kF32,
       {1, 1, 1},
       VolumeMode::kFibre,
       "vectors,energy,vtk"},
      {{"--volume", "--voxel-size=1e-3,2.5E-1,7", "--mode", "fibre", "-w", "8", "-j", "2", "-o",
        "out", "slices/"},
       std::nullopt,
       {1e-3, 0.25, 7},
       VolumeMode::kFibre,
       "orientation,coherency,preview,histogram"},
  };
  // Defaults without the options: no raw type, voxel size 1,1,1, fibre mode and four outputs.
  for (const auto& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, o, error)) << c.args.front() << ": " << error;
    EXPECT_TRUE(o.volume);
    EXPECT_EQ(o.raw_type, c.raw);
    // Exact comparison, so 2.5E-1 must parse to exactly 0.25; an exponent in either case is
    // accepted.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o.voxel_size[i], c.size[i]) << i;
    EXPECT_EQ(o.volume_mode, c.mode);
    EXPECT_EQ(Wanted(o.volume_outputs), c.outputs);
  }
  // Without --volume nothing changes for images.
  Options o;
  std::string error;
  // Image outputs parse as before when --volume is absent.
  ASSERT_TRUE(Parse({"-o", "out", "--outputs=vectors,colour", "a.png"}, o, error)) << error;
  EXPECT_FALSE(o.volume);
  EXPECT_TRUE(o.outputs.Wants(Output::kVectors));
  EXPECT_TRUE(o.outputs.Wants(Output::kColour));
  EXPECT_FALSE(o.outputs.Wants(Output::kOrientation));
}

TEST(VolumeOptions, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      // 3D-only options and outputs without --volume.
      {{"--raw-type=u8", "a.raw"}, "'--raw-type' needs --volume"},
      {{"--voxel-size", "1,1,2", "a.raw"}, "'--voxel-size' needs --volume"},
      {{"--mode=membrane", "a.raw"}, "'--mode' needs --volume"},
      {{"--outputs=orientation,energy", "a.png"}, "energy is an output of volumes"},
      {{"--outputs=vtk", "a.png"}, "vtk is an output of volumes"},
      // Image-only options and outputs with it.
      {{"--volume", "--outputs=coherency,colour", "a.raw"}, "colour is an output of images"},
      {{"--volume", "--outputs=confidence", "a.raw"}, "confidence is an output of images"},
      {{"--volume", "--deviation", "a.raw"}, "'--deviation' is for images"},
      {{"--volume", "-r", "a.raw"}, "'-r' is for images"},
      {{"-rq", "--volume", "a.raw"}, "'-r' is for images"},
      {{"--volume", "--maps=fda", "a.raw"}, "'--maps' is for images"},
      {{"--depth=8", "--volume", "a.raw"}, "'--depth' is for images"},
      // Bad values.
      {{"--volume", "--outputs=vectors,bogus", "a.raw"}, "--outputs"},
      {{"--volume", "--outputs=", "a.raw"}, "--outputs"},
      {{"--volume", "--raw-type=u64", "a.raw"}, "--raw-type"},
      {{"--volume", "--raw-type=U8", "a.raw"}, "--raw-type"},
      {{"--volume", "--mode=sheet", "a.raw"}, "--mode"},
      {{"--volume", "--voxel-size=1,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=1,1,1,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=1,0,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=1,-2,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=1,1,inf", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=nan,1,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=1,,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=1, 1,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size=1e999,1,1", "a.raw"}, "--voxel-size"},
      {{"--volume", "--voxel-size"}, "requires an argument"},
      {{"--volume=yes", "a.raw"}, "--volume"},
      // The gradient scale and the passes: volumes only for now, in range.
      {{"--gradient-sigma=1", "a.png"}, "'--gradient-sigma' is not available for images yet"},
      {{"--window-passes", "2", "-r", "pics/"}, "'--window-passes' is not available for images"},
      {{"--volume", "--gradient-sigma=-0.5", "a.raw"}, "--gradient-sigma"},
      {{"--volume", "--gradient-sigma=3.01", "a.raw"}, "--gradient-sigma"},
      {{"--volume", "--gradient-sigma=nan", "a.raw"}, "--gradient-sigma"},
      {{"--volume", "--gradient-sigma=1x", "a.raw"}, "--gradient-sigma"},
      {{"--volume", "--gradient-sigma=", "a.raw"}, "--gradient-sigma"},
      {{"--volume", "--window-passes=0", "a.raw"}, "--window-passes"},
      {{"--volume", "--window-passes=5", "a.raw"}, "--window-passes"},
      {{"--volume", "--window-passes=1.5", "a.raw"}, "--window-passes"},
      {{"--volume", "--window-passes"}, "requires an argument"},
  };
  // Grouped short flags such as -rq are split, so -r is still found. A voxel size must be three
  // finite, positive numbers with no spaces, the sigma must lie from 0 to 3, and passes must be a
  // whole number from 1 to 4.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // -o out goes first in every case, so a failure comes from the case's own arguments.
    args.insert(args.begin(), {"-o", "out"});
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << c.says;
    // Each message must contain says, so it names the option or output at fault.
    EXPECT_NE(error.find(c.says), std::string::npos) << "expected '" << c.says << "' in: " << error;
  }
}

// Declared here because the tests below use it before its definition further down.
SummaryRow VolumeRow();

TEST(VolumeOptions, GradientScaleAndPassesReachTheJob) {
  struct Case {
    std::vector<std::string> args;
    double sigma;
    int passes;
  } cases[] = {
      {{"--volume", "a.raw"}, 1, 2},
      {{"--volume", "--gradient-sigma=0", "--window-passes", "1", "a.raw"}, 0, 1},
      {{"--gradient-sigma", "0.75", "--volume", "a.raw"}, 0.75, 2},
      {{"--volume", "--window-passes=4", "--gradient-sigma=3", "a.raw"}, 3, 4},
      {{"--volume", "--gradient-sigma=0", "a.raw"}, 0, 2},
  };
  // The defaults are sigma 1 and two passes. Sigma 0 and 3 and passes 1 and 4 are accepted at the
  // ends of their ranges.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-o", "out"});
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(args, o, error)) << error;
    EXPECT_EQ(o.gradient_sigma, c.sigma);
    EXPECT_EQ(o.window_passes, c.passes);
  }
  // A record of other settings is analysed again; one of the same is done.
  Options o;
  std::string error;
  ASSERT_TRUE(Parse(
      {"-o", "out", "--volume", "--gradient-sigma=1.25", "--window-passes=2", "a.raw"}, o, error));
  // The job built from the options decides whether an existing record matches it.
  const auto job = MakeFieldJob(o);
  ImageInput input;
  input.path = "a.raw";
  SummaryRow record = VolumeRow();
  record.mode = "fibre";
  record.gradient_sigma = 1.25;
  record.window_passes = 2;
  EXPECT_TRUE(job->RecordMatches(input, record));
  // Written to text and read back, the record still matches, so 1.25 survives the text exactly.
  const auto read = ParseSummary(SummaryText({record}));
  ASSERT_TRUE(read);
  EXPECT_TRUE(job->RecordMatches(input, read->front()));
  // Unary + turns each captureless lambda into a plain function pointer, so the braced list has a
  // single element type.
  for (auto change :
       {+[](SummaryRow& r) { r.gradient_sigma = 0; },
        +[](SummaryRow& r) { r.gradient_sigma = 1.2500001; },
        +[](SummaryRow& r) { r.window_passes = 1; }, +[](SummaryRow& r) { r.window_passes = 3; }}) {
    SummaryRow other = record;
    change(other);
    EXPECT_FALSE(job->RecordMatches(input, other)) << FormatSummaryRow(other);
  }
  // A record without the scale columns was made with central differences
  // and one pass: a batch with the default settings analyses it again.
  Options defaults;
  ASSERT_TRUE(Parse({"-o", "out", "--volume", "a.raw"}, defaults, error));
  // VolumeRow sets no sigma or passes. Written and read back without scale columns, it does not
  // match the defaults of sigma 1 and two passes.
  SummaryRow earlier = VolumeRow();
  earlier.mode = "fibre";
  const auto earlier_read = ParseSummary(SummaryText({earlier}));
  ASSERT_TRUE(earlier_read);
  EXPECT_FALSE(MakeFieldJob(defaults)->RecordMatches(input, earlier_read->front()));
}

TEST(VolumeSummary, ScaleColumnsComeOnlyWithOtherSettingsAndSurviveARoundTrip) {
  SummaryRow image;
  image.input = "a.png";
  // plain keeps the row's own sigma and passes, which are written as 0 and 1. scaled sets other
  // values, which brings in the scale columns.
  SummaryRow plain = VolumeRow(), scaled = VolumeRow();
  scaled.input = "b.raw";
  scaled.gradient_sigma = 0.1;
  scaled.window_passes = 3;
  // Default settings: the volume columns alone, as before.
  const std::string before = SummaryText({image, plain});
  EXPECT_EQ(before.substr(0, before.find('\n')), SummaryHeader(true));
  const std::string text = SummaryText({image, plain, scaled});
  EXPECT_EQ(text.substr(0, text.find('\n')), SummaryHeader(true) + ",gradient_sigma,window_passes");
  // The image row ends with seven empty fields: the note, four volume columns and two scale
  // columns.
  EXPECT_NE(text.find(",,,,,,,\n"), std::string::npos) << text;  // the image's row
  EXPECT_NE(text.find(",membrane,0,1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(",membrane,0.1,3\n"), std::string::npos) << text;
  const auto rows = ParseSummary(text);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[2].gradient_sigma, 0.1);
  EXPECT_EQ((*rows)[2].window_passes, 3);
  // Writing the parsed rows again gives the same text.
  EXPECT_EQ(SummaryText(*rows), text);
  // Values out of range or on an image's row are refused.
  const std::string header = SummaryHeader(true, true) + "\n";
  // Refused: a sigma of 4, above the range; zero passes; passes without a sigma; and scale values
  // on an image row.
  for (const char* row : {"b.raw,1,9,9,16,,0.5,0.5,ok,1.0,,1,2,9,fibre,4,2",
                          "b.raw,1,9,9,16,,0.5,0.5,ok,1.0,,1,2,9,fibre,1,0",
                          "b.raw,1,9,9,16,,0.5,0.5,ok,1.0,,1,2,9,fibre,,2",
                          "a.png,1,9,9,16,1,0.5,0.5,ok,1.0,,,,,,1,2"})
    EXPECT_FALSE(ParseSummary(header + row + "\n")) << row;
  // Sigma 1.5 with two passes is accepted.
  EXPECT_TRUE(ParseSummary(header + "b.raw,1,9,9,16,,0.5,0.5,ok,1.0,,1,2,9,fibre,1.5,2\n"));
}

TEST(VolumeOptions, HelpNamesTheVolumeOptionsAndOutputs) {
  const std::string help = HelpText();
  for (const char* word : {"--volume", "--raw-type", "--voxel-size", "--mode", "membrane", "energy",
                           "vtk", "--gradient-sigma", "--window-passes"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

// A membrane volume row whose direction shows the rounding to three decimals: 54.7356 is written
// as 54.736 and -135 as -135.000.
SummaryRow VolumeRow() {
  SummaryRow r;
  r.input = "scans/fibres-96-96-12.raw";
  r.width = 96;
  r.height = 96;
  r.window = 16;
  r.order = 0.9712;
  r.mean_coherency = 0.5;
  r.seconds = 2.5;
  r.dominant_polar_deg = 54.7356;
  r.dominant_azimuth_deg = -135.0;
  r.slices = 12;
  r.mode = "membrane";
  return r;
}

TEST(VolumeSummary, VolumeColumnsComeOnlyWithVolumesAndSurviveARoundTrip) {
  SummaryRow image;
  image.input = "a.png";
  image.width = 4;
  image.height = 3;
  image.dominant_deg = 90;
  SummaryRow failed;
  failed.input = "short-8-8-8.raw";
  failed.mode = "fibre";
  failed.status = "shorter than 8 x 8 x 8 voxels";

  // Images alone: the summary is what it always was.
  EXPECT_EQ(SummaryText({image}).substr(0, SummaryText({image}).find('\n')),
            "input,page,width,height,window,dominant_direction_deg,order_parameter,"
            "mean_coherency,status,seconds,note");

  // Adding volumes appends the four volume columns to the header, and the image row leaves them
  // empty.
  const std::string text = SummaryText({image, VolumeRow(), failed});
  EXPECT_EQ(text.substr(0, text.find('\n')),
            SummaryHeader() + ",dominant_polar_deg,dominant_azimuth_deg,slices,mode");
  // The image row has window 0, its dominant angle to three decimals, order and coherency to four,
  // and seconds to three.
  EXPECT_NE(text.find("\na.png,1,4,3,0,90.000,0.0000,0.0000,ok,0.000,,,,,\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nscans/fibres-96-96-12.raw,1,96,96,16,,0.9712,0.5000,ok,2.500,,54.736,"
                      "-135.000,12,membrane\n"),
            std::string::npos)
      << text;
  bool with_note = false;
  // with_note is set because the text has the note column.
  const auto rows = ParseSummary(text, &with_note);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(with_note);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_FALSE((*rows)[0].IsVolume());
  EXPECT_FALSE((*rows)[0].dominant_polar_deg);
  // An image row reads back with zero slices and no polar angle.
  EXPECT_EQ((*rows)[0].slices, 0);
  EXPECT_EQ((*rows)[1].mode, "membrane");
  EXPECT_EQ((*rows)[1].slices, 12);
  EXPECT_NEAR(*(*rows)[1].dominant_polar_deg, 54.736, 1e-9);
  EXPECT_NEAR(*(*rows)[1].dominant_azimuth_deg, -135, 1e-9);
  EXPECT_FALSE((*rows)[2].dominant_polar_deg);
  EXPECT_EQ((*rows)[2].status, failed.status);
  // Formatting the parsed rows gives back the same text, so nothing is lost or rounded further.
  EXPECT_EQ(SummaryText(*rows), text);

  // A volume's row alone, as its record holds it.
  const auto record = ParseSummary(SummaryText({VolumeRow()}));
  ASSERT_TRUE(record);
  // A record holding one volume row alone reads back to the same formatted row.
  EXPECT_EQ(FormatSummaryRow(record->front()), FormatSummaryRow(VolumeRow()));
}

TEST(VolumeSummary, MalformedVolumeColumnsAreRefused) {
  const std::string header = SummaryHeader(true) + "\n";
  // start fills the eleven columns shared with images, with an empty note, leaving the four volume
  // columns to each case.
  const std::string start = "a.raw,1,8,8,16,,0.5,0.5,ok,1.0,,";
  for (const std::string& row : {
           start + "10,20,8,sheet\n",      // unknown mode
           start + "10,20,eight,fibre\n",  // slices not a number
           start + "10,20,-1,fibre\n",     // negative slices
           start + "ten,20,8,fibre\n",     // polar not a number
           start + ",,8,\n",               // slices without a mode
           start + "10,,,\n",              // a direction without a mode
           start + "10,20,8\n",            // a column short
       })
    EXPECT_FALSE(ParseSummary(header + row)) << row;
  // An all-empty volume part, as an image row has, is accepted. So is zero slices with a mode and
  // no direction, as a failed volume's row has.
  EXPECT_TRUE(ParseSummary(header + start + ",,,\n"));
  EXPECT_TRUE(ParseSummary(header + start + ",,0,fibre\n"));
}

// Shards of one batch may have been written before the note column, with
// it, and with volumes: the join keeps every row and the volume columns.
TEST(VolumeSummary, MergeJoinsOldImageAndVolumeShards) {
  testing::ScratchFolder dir;
  // The first shard's header predates the note column: ten columns ending at seconds.
  testing::WriteText(dir / "summary-1-of-3.csv",
                     "input,page,width,height,window,dominant_direction_deg,order_parameter,"
                     "mean_coherency,status,seconds\na.png,1,2,3,16,,0,0,ok,1.0\n");
  SummaryRow noted;
  noted.input = "b.tif";
  noted.note = "constant image";
  testing::WriteText(dir / "summary-2-of-3.csv", SummaryText({noted}));
  testing::WriteText(dir / "summary-3-of-3.csv", SummaryText({VolumeRow()}));
  const MergeOutcome merged = MergeShardSummaries(dir.path());
  ASSERT_TRUE(merged.written) << merged.problem;
  // missing stays empty because all three shards are present.
  EXPECT_TRUE(merged.missing.empty());
  const auto joined = ReadSummary(dir / "summary.csv");
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->size(), 3u);
  EXPECT_EQ((*joined)[0].input, "a.png");
  EXPECT_EQ((*joined)[1].note, "constant image");
  EXPECT_EQ(FormatSummaryRow((*joined)[2]), FormatSummaryRow(VolumeRow()));
  // The joined header ends with the volume columns because one shard held a volume.
  EXPECT_NE(testing::ReadText(dir / "summary.csv").find(",slices,mode\n"), std::string::npos);
}

}  // namespace
}  // namespace strialis::analyse
