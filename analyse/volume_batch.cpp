// One volume of a batch. Neither the volume nor any whole map is ever held:
// each slice of the field goes straight into the open writers, the
// statistics, the histogram and the preview's three panels, so memory is the
// field's own working set plus the preview picture.
#include "analyse/volume_batch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "analyse/pending_files.h"
#include "analyse/text_files.h"
#include "analyse/volume_histogram.h"
#include "analyse/volume_pictures.h"
#include "codecs/png_codec.h"
#include "orientation/volume_statistics.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/output_file.h"

namespace strialis::analyse {
namespace {

// Only .raw, .tif and .tiff are cut, at the last dot. For example, "cell.v2.tif" becomes
// "cell.v2". dot > 0 keeps a name like ".tif" whole, and a folder keeps its whole name even when
// it has a dot.
std::string VolumeBase(const std::string& path) {
  const std::string name = platform::BaseName(path);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && !platform::IsFolder(path)) {
    const std::string ext = platform::LowerExtension(name);
    if (ext == "raw" || ext == "tif" || ext == "tiff") return name.substr(0, dot);
  }
  return name;
}

// Writes straight to path. The name comes from PendingFiles, which publishes it later.
bool WritePngFile(const std::string& path, const platform::Bitmap& bitmap) {
  return platform::WriteFileWith(
      path, [&](const platform::ByteWriter& write) { return platform::WritePng(bitmap, write); });
}

// The float stacks of one volume; a stack not chosen stays closed.
enum Stack { kVx, kVy, kVz, kPolar, kAzimuth, kCoherency, kEnergy, kStacks };
// Indexed by Stack. This array, kStackOutputs and StackValues must all stay in the enum's order.
constexpr const char* kStackEndings[kStacks] = {
    ".vx.tif", ".vy.tif", ".vz.tif", ".polar.tif", ".azimuth.tif", ".coherency.tif", ".energy.tif"};
// The output whose selection opens stack k. The three vector stacks all open with kVectors.
constexpr VolumeOutput kStackOutputs[kStacks] = {
    VolumeOutput::kVectors,     VolumeOutput::kVectors,     VolumeOutput::kVectors,
    VolumeOutput::kOrientation, VolumeOutput::kOrientation, VolumeOutput::kCoherency,
    VolumeOutput::kEnergy};

// The slice's array for one stack, in the enum's order.
const double* StackValues(const VolumeFieldSlice& s, int stack) {
  const double* const values[kStacks] = {s.vx,      s.vy,        s.vz,    s.polar,
                                         s.azimuth, s.coherency, s.energy};
  return values[stack];
}

// The analysis proper; the row's status says what failed.
void Analyse(VolumeSlices& volume, const ImageInput& input, const VolumeAnalysisSettings& settings,
             const SliceDone& slice_done, SummaryRow& row) {
  // Set before anything can fail, so a failed row still shows the volume's size.
  const int W = volume.Width(), H = volume.Height(), Z = volume.Depth();
  row.width = W;
  row.height = H;
  row.slices = Z;
  const VolumeOutputSelection& sel = settings.outputs;
  const std::string& base = input.base;

  VolumeFieldSettings field;
  field.window = settings.window;
  std::copy(settings.voxel_size, settings.voxel_size + 3, field.spacing);
  field.mode = settings.mode;
  field.gradient_sigma = settings.gradient_sigma;
  field.window_passes = settings.window_passes;
  field.workers = settings.workers;
  // Only voxels inside these ranges feed the statistics and the histogram. The maps get every
  // voxel.
  const VolumeInterior interior = InteriorOf(W, H, Z, field);
  const AxisRange &xs = interior.x, &ys = interior.y, &zs = interior.z;

  std::string preview_problem;
  std::optional<SlicePreview> preview;
  // When the picture would be too large, the analysis goes on without it and remembers the reason
  // for the row.
  if (sel.Wants(VolumeOutput::kPreview)) {
    preview = SlicePreview::Create(W, H, Z);
    if (!preview) {
      const auto size = SlicePreview::PictureSize(W, H, Z);
      preview_problem = "preview not written: " + std::to_string(size[0]) + " x " +
                        std::to_string(size[1]) + " pixels is past the picture size limit";
    }
  }

  // Declared before the writers, so that their files are closed before the
  // unpublished ones are removed.
  PendingFiles files(settings.folder);
  std::unique_ptr<FloatStackWriter> stacks[kStacks];
  std::unique_ptr<VtiWriter> vti;
  std::vector<double> interleaved;
  VolumeStatistics stats;
  DirectionHistogram histogram;
  const bool histogram_wanted = sel.Wants(VolumeOutput::kHistogram);

  // Each wanted file is opened even after an earlier one fails, because ok is combined after the
  // call. That way every file is added to files and removed with the rest. The VTK writer also
  // needs a buffer of W*H*3 doubles.
  auto open_writers = [&] {
    bool ok = true;
    for (int k = 0; k < kStacks; ++k)
      if (sel.Wants(kStackOutputs[k])) {
        stacks[k] = std::make_unique<FloatStackWriter>();
        ok =
            stacks[k]->Open(files.Add(base + kStackEndings[k]), W, H, Z, settings.voxel_size) && ok;
      }
    if (sel.Wants(VolumeOutput::kVtk)) {
      vti = std::make_unique<VtiWriter>();
      interleaved.resize(static_cast<std::size_t>(W) * H * 3);
      ok = vti->Open(
               files.Add(base + ".vti"), W, H, Z, settings.voxel_size,
               {{"vector", 3}, {"polar", 1}, {"azimuth", 1}, {"coherency", 1}, {"energy", 1}}) &&
           ok;
    }
    return ok;
  };

  std::string error;
  const bool computed = ComputeVolumeField(
      volume, field,
      [&](const VolumeFieldSlice& s) {
        // Files are made only once the field holds its memory and has read
        // the first slices, so a volume it refuses leaves nothing behind.
        if (s.z == 0 && !open_writers()) {
          error = "cannot write the maps";
          return false;
        }
        bool written = true;
        // Every stack is written even after one fails.
        for (int k = 0; k < kStacks; ++k)
          if (stacks[k]) written = stacks[k]->WriteSlice(StackValues(s, k)) && written;
        const std::size_t n = static_cast<std::size_t>(W) * H;
        if (vti) {
          // The VTK vector array takes x, y and z side by side for each voxel. The buffer is
          // reused for every slice.
          for (std::size_t i = 0; i < n; ++i) {
            interleaved[3 * i] = s.vx[i];
            interleaved[3 * i + 1] = s.vy[i];
            interleaved[3 * i + 2] = s.vz[i];
          }
          // Array indices 0 to 4 follow the order of the names given to Open. Here a failed array
          // stops the arrays after it for this slice.
          written = vti->WriteSlice(0, s.z, interleaved.data()) &&
                    vti->WriteSlice(1, s.z, s.polar) && vti->WriteSlice(2, s.z, s.azimuth) &&
                    vti->WriteSlice(3, s.z, s.coherency) && vti->WriteSlice(4, s.z, s.energy) &&
                    written;
        }
        if (!written) {
          error = "cannot write the maps";
          return false;
        }
        // For example, with W=100, x in [8, 92) and y=10, i is 1008 and n is 84.
        if (zs.Holds(s.z))
          for (int y = ys.first; y < ys.last; ++y) {
            const std::size_t i = static_cast<std::size_t>(y) * W + xs.first;
            const int n = xs.last - xs.first;
            stats.AddRow(s.vx + i, s.vy + i, s.vz + i, s.coherency + i, n);
            if (histogram_wanted)
              histogram.AddRow(s.vx + i, s.vy + i, s.vz + i, s.coherency + i, n);
          }
        if (preview) preview->AddSlice(s);
        // Reports progress as slice z of Z.
        if (slice_done) slice_done(s.z, Z);
        return true;
      },
      error);
  // An empty error means the field gave no reason, so a general status is used.
  if (!computed) {
    row.status = error.empty() ? "cannot be analysed" : error;
    return;
  }
  bool closed = true;
  // Every writer is closed even after one fails.
  for (auto& w : stacks)
    if (w) closed = w->Close() && closed;
  if (vti) closed = vti->Close() && closed;
  if (!closed) {
    row.status = "cannot write the maps";
    return;
  }
  bool ok = true;
  // The preview and the histogram can only be written once every slice has been added.
  if (preview) ok = WritePngFile(files.Add(base + ".slices.png"), preview->Picture()) && ok;
  if (histogram_wanted) {
    ok = WriteTextFile(files.Add(base + ".histogram.csv"), DirectionHistogramCsv(histogram)) && ok;
    const auto disc = DirectionHistogramPicture(histogram);
    // A missing disc picture also counts as failure.
    ok = disc && WritePngFile(files.Add(base + ".histogram.png"), *disc) && ok;
  }
  // The statistics are stored before publishing. AnalyseVolume clears them again for any failed
  // status other than the preview's.
  if (const auto d = stats.Dominant()) {
    row.dominant_polar_deg = d->polar;
    row.dominant_azimuth_deg = d->azimuth;
  }
  row.order = stats.OrderParameter();
  row.mean_coherency = stats.MeanCoherency();
  if (!ok || !files.PublishAll()) {
    row.status = "cannot write the outputs";
    return;
  }
  // Set only after everything else is published. The "preview not written" prefix is what lets
  // AnalyseVolume keep the numbers.
  if (!preview_problem.empty()) row.status = preview_problem;
}

}  // namespace

// Any mode other than kMembrane is named "fibre".
const char* VolumeModeName(VolumeMode mode) {
  return mode == VolumeMode::kMembrane ? "membrane" : "fibre";
}

// For example, a/x.tif, b/x.tif and c/x-1.tif give the counts x:2 and x-1:1, with "x-1" taken. The
// first x skips "x-1" and becomes "x-2", and the second becomes "x-3". Numbering starts at 1.
std::vector<ImageInput> CollectVolumeInputs(const std::vector<std::string>& paths) {
  std::vector<ImageInput> out;
  std::map<std::string, int> count;
  for (const auto& path : paths) {
    // A missing path still gets a base and counts in the collisions below.
    ImageInput in{path, 1, 1, VolumeBase(path), {}};
    if (!platform::PathExists(path)) in.problem = "not found";
    ++count[in.base];
    out.push_back(std::move(in));
  }
  // Names that several volumes share are numbered, skipping any that another
  // volume already has as its own.
  std::set<std::string> taken;
  for (const auto& in : out)
    if (count[in.base] == 1) taken.insert(in.base);
  std::map<std::string, int> next;
  for (auto& in : out) {
    if (count[in.base] == 1) continue;
    std::string base;
    do base = in.base + "-" + std::to_string(++next[in.base]);
    while (taken.count(base) > 0);
    taken.insert(base);
    in.base = base;
  }
  return out;
}

SummaryRow AnalyseVolume(const ImageInput& input, const VolumeAnalysisSettings& settings,
                         const SliceDone& slice_done) {
  // The start time is passed to FinishRow.
  const auto start = std::chrono::steady_clock::now();
  SummaryRow row;
  row.input = input.path;
  row.window = settings.window;
  // Set before anything can fail, so every row, failed or not, holds the settings that
  // RecordMatches compares.
  row.mode = VolumeModeName(settings.mode);
  row.gradient_sigma = settings.gradient_sigma;
  row.window_passes = settings.window_passes;
  CatchFailures(row, [&] {
    if (!input.problem.empty()) {
      row.status = input.problem;
      return;
    }
    std::string error;
    const auto volume = OpenVolume(input.path, settings.raw_type, error);
    if (!volume)
      row.status = error.empty() ? "cannot be read as a volume" : error;
    else
      Analyse(*volume, input, settings, slice_done, row);
  });
  // A preview too large keeps the numbers of the outputs that were written.
  if (row.status != "ok" && row.status.rfind("preview not written", 0) != 0) {
    row.dominant_polar_deg.reset();
    row.dominant_azimuth_deg.reset();
    row.order = row.mean_coherency = 0;
  }
  return FinishRow(row, settings.folder, input, start);
}

namespace {

class VolumeJob final : public FieldJob {
 public:
  // The options are copied into the settings that each AnalyseVolume call gets.
  explicit VolumeJob(const Options& o) : FieldJob(o.output_folder, o.window), inputs_(o.inputs) {
    settings_.window = o.window;
    std::copy(o.voxel_size, o.voxel_size + 3, settings_.voxel_size);
    settings_.mode = o.volume_mode;
    settings_.gradient_sigma = o.gradient_sigma;
    settings_.window_passes = o.window_passes;
    settings_.workers = o.jobs;
    settings_.raw_type = o.raw_type;
    settings_.outputs = o.volume_outputs;
    settings_.folder = o.output_folder;
  }

  const char* Noun() const override { return "volumes"; }
  std::vector<ImageInput> Collect() const override { return CollectVolumeInputs(inputs_); }
  // One at a time, each with every worker: two at once would hold two
  // working sets for no gain in speed.
  int Concurrency(int) const override { return 1; }
  SummaryRow Analyse(const ImageInput& input, const SliceDone& slice_done) const override {
    return AnalyseVolume(input, settings_, slice_done);
  }
  std::vector<std::string> OutputFileNames(const std::string& base) const override {
    return VolumeOutputFileNames(base, settings_.outputs);
  }
  // Mode, sigma and passes must equal this run's settings exactly. Since the sigma is written by
  // ShortestText, an equal setting reads back equal.
  bool RecordMatches(const ImageInput&, const SummaryRow& record) const override {
    return record.mode == VolumeModeName(settings_.mode) &&
           record.gradient_sigma == settings_.gradient_sigma &&
           record.window_passes == settings_.window_passes;
  }
  std::vector<std::string> OutputNames() const override {
    std::vector<std::string> names;
    // The wanted outputs are listed in enum order.
    for (int i = 0; i < kVolumeOutputCount; ++i)
      if (settings_.outputs.wanted[i])
        names.push_back(VolumeOutputName(static_cast<VolumeOutput>(i)));
    return names;
  }
  void DescribeSettings(ReportInfo& info) const override {
    info.settings.emplace_back("mode", VolumeModeName(settings_.mode));
    // Any sigma not above 0 is described as central differences.
    info.settings.emplace_back("gradient sigma",
                               settings_.gradient_sigma > 0
                                   ? FormatFixed(settings_.gradient_sigma, 3) + " voxels"
                                   : std::string("0 (central differences)"));
    info.settings.emplace_back("window passes", std::to_string(settings_.window_passes));
    const double* v = settings_.voxel_size;
    // Each voxel size is shown with six decimals.
    info.settings.emplace_back("voxel size", FormatFixed(v[0], 6) + ", " + FormatFixed(v[1], 6) +
                                                 ", " + FormatFixed(v[2], 6));
  }

 private:
  VolumeAnalysisSettings settings_;
  std::vector<std::string> inputs_;
};

}  // namespace

// The job copies the options it needs, so options need not outlive the call.
std::unique_ptr<FieldJob> MakeVolumeJob(const Options& options) {
  return std::make_unique<VolumeJob>(options);
}

}  // namespace strialis::analyse
