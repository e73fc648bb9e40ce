// The image list of a batch: folder expansion, output names, shard slices,
// and the command line that describes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analyse/inputs.h"
#include "analyse/options.h"
#include "scratch_folder.h"

namespace strialis::analyse {
namespace {

namespace fs = std::filesystem;

// Runs AssignOutputBases on its own copy of the list, since the list is taken by value, and
// returns only the bases in input order, so each case can be compared with a plain list of
// strings.
std::vector<std::string> Bases(std::vector<ImageInput> inputs) {
  AssignOutputBases(inputs);
  std::vector<std::string> bases;
  for (const auto& in : inputs) bases.push_back(in.base);
  return bases;
}

// Builds one page of a file with the remaining fields left empty, so every base a case checks
// comes from AssignOutputBases alone.
ImageInput Page(const std::string& path, int page, int pages) {
  return ImageInput{path, page, pages, {}, {}};
}

// The cases set the naming rules. A unique stem is used alone. Clashing stems add their extension:
// "a.png" and "a.tif" become a-png and a-tif. A clash that remains across folders adds a counter
// on top. Pages are padded to the width of the page count, so p01 sorts before p12. A name that
// starts with a dot is kept whole.
TEST(AssignOutputBases, UniqueNamesWhateverTheInputs) {
  struct Case {
    const char* name;
    std::vector<ImageInput> inputs;
    std::vector<std::string> bases;
  } cases[] = {
      {"plain", {Page("x/a.png", 1, 1), Page("x/b.tif", 1, 1)}, {"a", "b"}},
      {"same stem",
       {Page("a.png", 1, 1), Page("a.tif", 1, 1), Page("c", 1, 1)},
       {"a-png", "a-tif", "c"}},
      {"same name in two folders",
       {Page("x/a.png", 1, 1), Page("y/a.png", 1, 1)},
       {"a-png-1", "a-png-2"}},
      {"pages",
       {Page("s.tif", 1, 3), Page("s.tif", 2, 3), Page("s.tif", 3, 3)},
       {"s-p1", "s-p2", "s-p3"}},
      {"pages sort by name", {Page("s.tif", 1, 12), Page("s.tif", 12, 12)}, {"s-p01", "s-p12"}},
      {"hidden file keeps its name", {Page(".hidden", 1, 1)}, {".hidden"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Bases(c.inputs), c.bases) << c.name;
}

// The slices for list lengths 0 to 11 and 1 to 5 shards must follow one another and each hold
// count/shards or one more. For example, 11 images in 3 shards give slices of 3 or 4 that end
// exactly at 11.
TEST(ShardSlice, SlicesCoverTheListOnceInOrder) {
  for (std::size_t count = 0; count <= 11; ++count)
    for (int shards = 1; shards <= 5; ++shards) {
      // This is where the previous slice ended, and the next slice must start here. A gap or an
      // overlap would skip an image or analyse it twice.
      std::size_t next = 0;
      for (int i = 1; i <= shards; ++i) {
        const ShardRange r = ShardSlice(count, i, shards);
        EXPECT_EQ(r.first, next) << count << " " << i << "/" << shards;
        EXPECT_LE(r.last - r.first, count / shards + 1);
        EXPECT_GE(r.last - r.first, count / shards);
        next = r.last;
      }
      EXPECT_EQ(next, count);
    }
  // A shard index above the shard count is not an error: it gives an empty range.
  const ShardRange none = ShardSlice(10, 4, 3);
  EXPECT_EQ(none.first, none.last);
}

// Paths strips the scratch folder from each result and adds " !" to any input that carries a
// problem, so the expected lists stay short and readable.
class CollectInputsTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir_ / name; }
  void Touch(const std::string& name) const { testing::WriteText(P(name), "x"); }
  std::vector<std::string> Paths(const std::vector<ImageInput>& inputs) const {
    std::vector<std::string> paths;
    for (const auto& in : inputs)
      paths.push_back(in.path.substr(dir_.path().size() + 1) + (in.problem.empty() ? "" : " !"));
    return paths;
  }
  testing::ScratchFolder dir_;
};

TEST_F(CollectInputsTest, FoldersGiveTheirImagesByNameAndSkipTheOutputs) {
  fs::create_directories(P("in/sub"));
  fs::create_directories(P("in/out"));
  for (const char* name : {"in/b.png", "in/a.TIF", "in/c.jpeg", "in/notes.txt", "in/sub/d.bmp",
                           "in/out/e.png", "in/a.colour.png", "in/z.gif"})
    Touch(name);
  // Inputs are sorted bytewise, so "a.TIF" comes before "a.colour.png" because 'T' precedes 'c'.
  // Extensions match whatever their case, while notes.txt, sub and out are left out.
  EXPECT_EQ(Paths(CollectInputs({P("in")}, false, P("in/out"))),
            (std::vector<std::string>{"in/a.TIF", "in/a.colour.png", "in/b.png", "in/c.jpeg",
                                      "in/z.gif"}));
  // Recursive: subfolders too, but never the output folder.
  EXPECT_EQ(Paths(CollectInputs({P("in")}, true, P("in/out"))),
            (std::vector<std::string>{"in/a.TIF", "in/a.colour.png", "in/b.png", "in/c.jpeg",
                                      "in/sub/d.bmp", "in/z.gif"}));
  // A folder that is also the output folder: the tool's own files are left out.
  EXPECT_EQ(Paths(CollectInputs({P("in")}, false, P("in"))),
            (std::vector<std::string>{"in/a.TIF", "in/b.png", "in/c.jpeg", "in/z.gif"}));
  // Named files are taken whatever their extension, in command-line order;
  // a missing one is kept to be reported.
  EXPECT_EQ(
      Paths(CollectInputs({P("in/notes.txt"), P("missing.png"), P("in/b.png")}, false, P("out"))),
      (std::vector<std::string>{"in/notes.txt", "missing.png !", "in/b.png"}));
}

// The first case shows the defaults: window 16, jobs 0 and shard 0 of 0. The other cases cover
// bundled short flags where -o takes the next argument, an attached value such as -w24, both long
// forms, --shard=i/n, and "--" ending the options so that "-w" and "--force" become inputs.
TEST(ParseCommandLine, GnuForms) {
  struct Case {
    std::vector<const char*> argv;
    int window, jobs, shard_index, shard_count;
    bool recursive, quiet, force, deviation;
    std::vector<std::string> inputs;
  } cases[] = {
      {{"-o", "out", "in"}, 16, 0, 0, 0, false, false, false, false, {"in"}},
      {{"-rqo", "out", "-w24", "in", "-j", "3"}, 24, 3, 0, 0, true, true, false, false, {"in"}},
      {{"--output=out", "--window", "8", "--jobs=2", "--shard=2/5", "--force", "--deviation", "a",
        "b"},
       8,
       2,
       2,
       5,
       false,
       false,
       true,
       true,
       {"a", "b"}},
      {{"-o", "out", "--", "-w", "--force"},
       16,
       0,
       0,
       0,
       false,
       false,
       false,
       false,
       {"-w", "--force"}},
  };
  for (const auto& c : cases) {
    // The parser reads arguments after argv[0], so a program name is put in front of each case.
    std::vector<const char*> argv = {"strialis-analyse"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    Options o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
    EXPECT_EQ(o.output_folder, "out");
    EXPECT_EQ(o.window, c.window);
    EXPECT_EQ(o.jobs, c.jobs);
    EXPECT_EQ(o.shard_index, c.shard_index);
    EXPECT_EQ(o.shard_count, c.shard_count);
    EXPECT_EQ(o.recursive, c.recursive);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.force, c.force);
    EXPECT_EQ(o.deviation, c.deviation);
    EXPECT_EQ(o.inputs, c.inputs);
  }
}

// --outputs enables exactly the outputs it names, accepting "color" for kColour. "--maps both"
// turns on both TIFF and FDA maps.
TEST(ParseCommandLine, OutputsAndMaps) {
  const char* argv[] = {"strialis-analyse", "-o",   "out", "--outputs=coherency,color",
                        "--maps",           "both", "in"};
  Options o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(7, argv, o, error)) << error;
  for (int i = 0; i < kOutputCount; ++i)
    EXPECT_EQ(o.outputs.wanted[i],
              i == static_cast<int>(Output::kCoherency) || i == static_cast<int>(Output::kColour))
        << OutputName(static_cast<Output>(i));
  EXPECT_TRUE(o.outputs.Tiff());
  EXPECT_TRUE(o.outputs.Fda());
}

}  // namespace
}  // namespace strialis::analyse
