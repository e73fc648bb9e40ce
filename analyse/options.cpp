// Command-line parsing in the GNU manner: short options may be bundled (-rq)
// and take their argument attached or next (-w16, -w 16), long options take
// theirs after '=' or next, and "--" ends the options.
#include "analyse/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

namespace strialis::analyse {
namespace {

// Reads a whole decimal number from 1 to max. A sign, spaces, trailing characters or an empty text
// make it false, and out is written only on success, so a bad value leaves the option as it was.
bool ParsePositive(const std::string& text, int max, int& out) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1 || v > max) return false;
  out = v;
  return true;
}

// Reads the comma-separated names of list into wanted[0, N): index_of gives
// a name's output, or false; why_not says why a name is none.
template <int N>
bool ParseOutputList(const std::string& list, bool (&wanted)[N],
                     const std::function<bool(const std::string&, int&)>& index_of,
                     const std::function<std::string(const std::string&)>& why_not,
                     std::string& why) {
  // Names are gathered in a local array so that wanted is left untouched when any name fails. On
  // success every output not listed is turned off rather than kept from the defaults.
  bool listed[N] = {};
  bool any = false;
  std::size_t start = 0;
  // The loop runs once more after the last comma, so an empty list, a trailing comma or ",,"
  // yields an empty name that index_of refuses. "orientation,colour" gives "orientation" then
  // "colour", and the loop ends with start at size + 1.
  while (start <= list.size()) {
    const auto comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    int i = 0;
    if (!index_of(name, i)) {
      why = why_not(name);
      return false;
    }
    // A name listed twice only sets its flag again.
    listed[i] = any = true;
    start = comma + 1;
  }
  if (!any) return false;
  std::copy(listed, listed + N, wanted);
  return true;
}

// Checks names against the image outputs. For an unknown name the message says whether it is a
// volume output, so "energy" without --volume gets a pointed reason instead of the full list.
bool ParseOutputs(const std::string& list, OutputSelection& sel, std::string& why) {
  return ParseOutputList(
      list, sel.wanted,
      [](const std::string& name, int& i) {
        Output o;
        if (!OutputFromName(name, o)) return false;
        i = static_cast<int>(o);
        return true;
      },
      [](const std::string& name) {
        VolumeOutput o;
        return VolumeOutputFromName(name, o)
                   ? name + " is an output of volumes (--volume) only"
                   : "a comma-separated list of orientation, confidence, coherency, vectors, "
                     "preview, colour, histogram is needed";
      },
      why);
}

// Mirrors ParseOutputs for --volume: an image-only name such as "confidence" is told apart from a
// name that is no output at all.
bool ParseVolumeOutputs(const std::string& list, VolumeOutputSelection& sel, std::string& why) {
  return ParseOutputList(
      list, sel.wanted,
      [](const std::string& name, int& i) {
        VolumeOutput o;
        if (!VolumeOutputFromName(name, o)) return false;
        i = static_cast<int>(o);
        return true;
      },
      [](const std::string& name) {
        Output o;
        return OutputFromName(name, o) ? name + " is an output of images, not of volumes"
                                       : "a comma-separated list of vectors, orientation, "
                                         "coherency, energy, vtk, preview, histogram is needed";
      },
      why);
}

// "X,Y,Z", three positive finite numbers.
bool ParseVoxelSize(const std::string& text, double (&size)[3]) {
  // Values go into a local array and are copied out only once all three parse with nothing after
  // them, so a failed --voxel-size keeps the previous size.
  double v[3];
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // A comma must come right after each number. Spaces are not skipped, so "1, 1, 1" fails.
      if (p == end || *p != ',') return false;
      ++p;
    }
    const auto r = std::from_chars(p, end, v[i]);
    // from_chars can read "inf" and "nan"; isfinite refuses them. The negated comparison also
    // refuses 0, negatives and NaN.
    if (r.ec != std::errc() || !std::isfinite(v[i]) || !(v[i] > 0)) return false;
    p = r.ptr;
  }
  // Anything after the third number, such as a fourth value, makes the whole text invalid.
  if (p != end) return false;
  for (int i = 0; i < 3; ++i) size[i] = v[i];
  return true;
}

// A number from 0 to kMaxGradientSigma, written out in full.
bool ParseGradientSigma(const std::string& text, double& sigma) {
  double v = 0;
  const char* const end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  // The negated range test also refuses NaN. 0 is allowed, and the r.ptr check refuses trailing
  // text such as "1x".
  if (r.ec != std::errc() || r.ptr != end || !(v >= 0 && v <= kMaxGradientSigma)) return false;
  sigma = v;
  return true;
}

// Splits at the first slash and caps both parts at 1000000. "3/10" gives index 3 of 10, while
// "0/5", "5/3", "3" and "1/2/3" fail; in the last, the count text "2/3" does not parse.
bool ParseShard(const std::string& text, int& index, int& count) {
  const auto slash = text.find('/');
  return slash != std::string::npos && ParsePositive(text.substr(0, slash), 1000000, index) &&
         ParsePositive(text.substr(slash + 1), 1000000, count) && index <= count;
}

// What the command line said beyond Options, for the checks that need all of it.
struct Given {
  std::string outputs;             // the --outputs list, read once --volume is known
  std::string outputs_name;        // as typed
  std::string volume_only;         // the first 3D-only option, as typed
  std::string image_only;          // the first option for images only, as typed
  std::string not_for_images_yet;  // the first volume option images will get, as typed
};

// Applies option name (as typed) with its argument; error on a bad value.
bool Apply(const std::string& name, const std::string& arg, Options& o, Given& given,
           std::string& error) {
  // Builds the one-line message from the option as typed, so "-w" and "--window" each report
  // themselves. Returning false lets each branch end with return bad(...).
  auto bad = [&](const char* what) {
    error = "invalid argument '" + arg + "' for " + name + ": " + what;
    return false;
  };
  // A repeated option overwrites the earlier value, here and in the branches below: the last one
  // given wins.
  if (name == "-o" || name == "--output") {
    if (arg.empty()) return bad("a folder is needed");
    o.output_folder = arg;
  } else if (name == "-w" || name == "--window") {
    // The cap of 1 << 20 (1048576) comes from ParsePositive and the lower bound of 2 from the
    // extra test, so "-w1" is refused.
    if (!ParsePositive(arg, 1 << 20, o.window) || o.window < 2)
      return bad("a whole number of at least 2 is needed");
  } else if (name == "-j" || name == "--jobs") {
    if (!ParsePositive(arg, 1024, o.jobs)) return bad("a whole number from 1 to 1024 is needed");
  } else if (name == "--outputs") {
    // The list cannot be checked here, because whether it names image or volume outputs depends on
    // --volume, which may come later on the line. ParseCommandLine reads it after the loop.
    given.outputs = arg;
    given.outputs_name = name;
  } else if (name == "--raw-type") {
    RawVoxel type;
    // raw_type is optional: setting it replaces guessing the voxel type from the file's length.
    if (!RawVoxelFromName(arg, type)) return bad("u8, u16, u32 or f32 is needed");
    o.raw_type = type;
  } else if (name == "--voxel-size") {
    if (!ParseVoxelSize(arg, o.voxel_size)) return bad("three positive numbers X,Y,Z are needed");
  } else if (name == "--gradient-sigma") {
    if (!ParseGradientSigma(arg, o.gradient_sigma))
      return bad("a number from 0 to 3 (voxels) is needed");
  } else if (name == "--window-passes") {
    if (!ParsePositive(arg, kMaxWindowPasses, o.window_passes))
      return bad("a whole number from 1 to 4 is needed");
  } else if (name == "--mode") {
    if (arg == "fibre")
      o.volume_mode = VolumeMode::kFibre;
    else if (arg == "membrane")
      o.volume_mode = VolumeMode::kMembrane;
    else
      return bad("fibre or membrane is needed");
  } else if (name == "--maps") {
    if (arg == "tiff")
      o.outputs.maps = MapFormat::kTiff;
    else if (arg == "fda")
      o.outputs.maps = MapFormat::kFda;
    else if (arg == "both")
      o.outputs.maps = MapFormat::kBoth;
    else
      return bad("fda, tiff or both is needed");
  } else if (name == "--depth") {
    if (arg == "8")
      o.depth = ReadDepth::k8Bit;
    else if (arg == "stored")
      o.depth = ReadDepth::kStored;
    else
      return bad("8 or stored is needed");
  } else if (name == "--shard") {
    if (!ParseShard(arg, o.shard_index, o.shard_count))
      return bad("I/N with 1 <= I <= N is needed");
  } else if (name == "--merge") {
    if (arg.empty()) return bad("a folder is needed");
    // --merge switches the mode at once. ParseCommandLine then skips the image/volume conflict
    // checks and the need for -o and inputs.
    o.mode = Options::Mode::kMerge;
    o.merge_folder = arg;
  }
  // Each group keeps only its first member, and only after its value was accepted, so the conflict
  // messages name the earliest offending option as typed.
  if (given.volume_only.empty() &&
      (name == "--raw-type" || name == "--voxel-size" || name == "--mode"))
    given.volume_only = name;
  if (given.image_only.empty() && (name == "--maps" || name == "--depth")) given.image_only = name;
  if (given.not_for_images_yet.empty() && (name == "--gradient-sigma" || name == "--window-passes"))
    given.not_for_images_yet = name;
  return true;
}

// Must list exactly the names Apply handles. A name missing here would reach ApplyFlag and be
// reported as unknown.
bool TakesArgument(const std::string& name) {
  for (const char* n : {"-o", "--output", "-w", "--window", "-j", "--jobs", "--outputs", "--maps",
                        "--depth", "--shard", "--merge", "--raw-type", "--voxel-size", "--mode",
                        "--gradient-sigma", "--window-passes"})
    if (name == n) return true;
  return false;
}

// Options without argument; false for an unknown name.
bool ApplyFlag(const std::string& name, Options& o, Given& given, bool& help, bool& version) {
  // Flags do not go through Apply, so the image-only ones are marked here for the --volume check
  // made after the loop.
  if (given.image_only.empty() && (name == "-r" || name == "--recursive" || name == "--deviation"))
    given.image_only = name;
  if (name == "--volume")
    o.volume = true;
  else if (name == "-r" || name == "--recursive")
    o.recursive = true;
  else if (name == "-q" || name == "--quiet")
    o.quiet = true;
  else if (name == "--deviation")
    o.deviation = true;
  else if (name == "--force")
    o.force = true;
  else if (name == "--no-report")
    o.report = false;
  else if (name == "-h" || name == "--help")
    help = true;
  else if (name == "--version")
    version = true;
  else
    return false;
  return true;
}

}  // namespace

// One pass over argv applies options in order and collects inputs, stopping at the first bad
// element. Then help and version cut the remaining checks short, the deferred --outputs list is
// read, image/volume conflicts are checked, and last the arguments the mode needs.
bool ParseCommandLine(int argc, const char* const* argv, Options& o, std::string& error) {
  bool help = false, version = false;
  Given given;
  // Applies option name with its argument: attached to it, or the next element.
  auto apply_with_argument = [&](const std::string& name,
                                 const std::optional<std::string>& attached, int& i) {
    // Attached text wins even when empty: "--output=" passes "" and fails for lack of a folder
    // instead of taking the next element.
    if (attached) return Apply(name, *attached, o, given, error);
    // The next element is taken whatever it looks like, so "-o -q" uses "-q" as the folder. i is
    // advanced so the loop skips that element.
    if (i + 1 < argc) return Apply(name, argv[++i], o, given, error);
    error = "option '" + name + "' requires an argument";
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      // After "--" every element is an input, even one that starts with '-'.
      for (++i; i < argc; ++i) o.inputs.push_back(argv[i]);
      break;
    }
    // A lone "-" and anything not starting with '-' are inputs.
    if (a.size() < 2 || a[0] != '-') {
      o.inputs.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      const auto eq = a.find('=');
      // Without '=', eq is npos and substr takes the whole element as the name.
      const std::string name = a.substr(0, eq);
      if (TakesArgument(name)) {
        const auto attached =
            eq != std::string::npos ? std::optional(a.substr(eq + 1)) : std::nullopt;
        if (!apply_with_argument(name, attached, i)) return false;
      } else if (eq != std::string::npos) {
        // A flag given a value, such as "--force=1", is refused rather than ignored.
        error = "option '" + name + "' doesn't allow an argument";
        return false;
      } else if (!ApplyFlag(name, o, given, help, version)) {
        error = "unrecognized option '" + a + "'";
        return false;
      }
      continue;
    }
    // A bundle of short options; one that takes an argument ends it.
    for (std::size_t k = 1; k < a.size(); ++k) {
      // In "-rqw16", -r and -q are flags, then -w takes the rest, "16", and ends the bundle; "-rw
      // 16" takes "16" from the next element. Long-only flags such as --volume have no one-letter
      // form, so they cannot appear in a bundle.
      const std::string name = std::string("-") + a[k];
      if (TakesArgument(name)) {
        const auto attached = k + 1 < a.size() ? std::optional(a.substr(k + 1)) : std::nullopt;
        if (!apply_with_argument(name, attached, i)) return false;
        break;
      }
      if (!ApplyFlag(name, o, given, help, version)) {
        error = "invalid option '" + name + "'";
        return false;
      }
    }
  }
  // Help, then version, win over every later check, so "--help" without -o or inputs still
  // succeeds. Errors met inside the loop still come first.
  if (help) {
    o.mode = Options::Mode::kHelp;
    return true;
  }
  if (version) {
    o.mode = Options::Mode::kVersion;
    return true;
  }
  // Only now is --volume known for the whole line, so the list is read against the right set of
  // outputs.
  if (!given.outputs_name.empty()) {
    std::string why;
    const bool parsed = o.volume ? ParseVolumeOutputs(given.outputs, o.volume_outputs, why)
                                 : ParseOutputs(given.outputs, o.outputs, why);
    if (!parsed) {
      error = "invalid argument '" + given.outputs + "' for " + given.outputs_name + ": " + why;
      return false;
    }
  }
  // These conflicts are checked only for an analysis. The message for options not yet available
  // for images comes before the general "needs --volume" one.
  if (o.mode != Options::Mode::kMerge) {
    if (!o.volume && !given.not_for_images_yet.empty()) {
      error = "option '" + given.not_for_images_yet +
              "' is not available for images yet: it needs --volume";
      return false;
    }
    if (!o.volume && !given.volume_only.empty()) {
      error = "option '" + given.volume_only + "' needs --volume";
      return false;
    }
    if (o.volume && !given.image_only.empty()) {
      error = "option '" + given.image_only + "' is for images and cannot go with --volume";
      return false;
    }
  }
  // A merge needs only its folder: -o is not required, and any stray input is refused, naming the
  // first.
  if (o.mode == Options::Mode::kMerge) {
    if (!o.inputs.empty()) {
      error = "--merge takes a folder and no images ('" + o.inputs.front() + "')";
      return false;
    }
    return true;
  }
  if (o.output_folder.empty()) {
    error = "missing -o DIR, the folder for the results";
    return false;
  }
  if (o.inputs.empty()) {
    error = "no images or folders to analyse";
    return false;
  }
  return true;
}

// The text ends with a line break, which main removes before writing it.
std::string HelpText() {
  return std::string("Usage: ") + kProgram + " -o DIR [OPTION]... IMAGE|FOLDER...\n" + "       " +
         kProgram + " --merge DIR\n" +
         R"(Local orientation of fibres, stripes and textures in grey-level images: for
every image, maps of the orientation, its confidence and coherency, pictures,
an orientation histogram, and one summary row in DIR/summary.csv.

Inputs are image files (BMP, PNG, JPEG, GIF, TIFF; every page of a TIFF) and
folders, whose images are taken in name order. Images are read at the depth
they store: 8-bit, 16-bit or float.

  -o, --output=DIR      write the results into DIR (created when missing)
  -r, --recursive       also take the images of the folders' subfolders
  -w, --window=N        window size in pixels, at least 2 (default 16)
      --deviation       the orientation map holds the deviation from vertical
      --outputs=LIST    comma-separated, among: orientation, confidence,
                        coherency, vectors, preview, colour, histogram
                        (default orientation,confidence,colour,histogram)
      --maps=FORMAT     maps as tiff (32-bit float), fda or both (default tiff)
      --depth=8         read 16-bit and float images at 8 bits, as the plug-in
                        does (default: stored, their own depth)
  -j, --jobs=N          images analysed at once (default: usable cores)
      --shard=I/N       analyse only the I-th of N slices of the image list;
                        the summary goes to DIR/summary-I-of-N.csv
      --merge DIR       join DIR's shard summaries into DIR/summary.csv
      --force           analyse again images whose outputs are complete
      --no-report       do not write the results page DIR/index.html
  -q, --quiet           no progress on standard error
  -h, --help            show this help and exit
      --version         show the version and exit

Volumes (3D orientation, one summary row per volume):
      --volume          every input is a volume: a NAME-W-H-Z.raw file, a
                        multi-page TIFF or a folder of slice images
      --raw-type=TYPE   voxels of RAW files: u8, u16, u32 or f32 (default:
                        from the file's length, 1, 2 or 4 bytes a voxel)
      --voxel-size=X,Y,Z  voxel size along x, y, z (default 1,1,1)
      --mode=MODE       fibre (the axis of fibres) or membrane (the normal
                        of sheets); default fibre
      --gradient-sigma=S  take the gradient at a scale of S voxels, 0 to 3
                        (binomial derivative kernels; default 1); 0 takes
                        central differences
      --window-passes=P  apply the window's box P times, 1 to 4 (default 2:
                        a tent); --gradient-sigma=0 --window-passes=1 give
                        the field of earlier releases to the bit
      --outputs=LIST    with --volume, among: vectors, orientation,
                        coherency, energy, vtk, preview, histogram
                        (default orientation,coherency,preview,histogram)
  -w and -j work as for images (-j: workers of each volume's analysis);
  --deviation, --depth, --maps and -r are for images only.

Exit status: 0 every image analysed, 1 some image failed, 2 usage error.
)";
}

}  // namespace strialis::analyse
