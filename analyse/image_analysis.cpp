// One image of a batch. The field is never held whole: each row from the
// engine goes straight into the map files, the statistics and the colour
// survey, as the plug-in's own run streams it, so an image costs little more
// than its grey samples and its colour picture. The engine takes the samples
// at their own type (bytes, 16-bit integers or floats).
#include "analyse/image_analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "analyse/image_source.h"
#include "analyse/pending_files.h"
#include "analyse/pictures.h"
#include "analyse/text_files.h"
#include "codecs/bitmap.h"
#include "codecs/float_tiff.h"
#include "codecs/png_codec.h"
#include "driver/preview_angles.h"
#include "fda/fda_row_writer.h"
#include "imagefiles/bitmap_encoding.h"
#include "orientation/field_conventions.h"
#include "orientation/orientation_statistics.h"
#include "orientation/strialis.h"
#include "system/cpu_cores.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/output_file.h"

namespace strialis::analyse {
namespace {

// One map in the chosen formats: FDA with the plug-in's bytes, float TIFF.
class MapOutput {
 public:
  // Each selected format opens its own file, and the first one that fails to open makes this
  // return false.
  bool Open(PendingFiles& files, const std::string& base, const char* name,
            const OutputSelection& s, int W, int H) {
    // active_ is set even when an open fails. Append then writes only to the writers that did
    // open, and Close closes only those.
    active_ = true;
    width_ = W;
    if (s.Fda() && !fda_.Open(files.Add(base + "." + name + ".fda"), W, H)) return false;
    if (s.Tiff() && !tiff_.Open(files.Add(base + "." + name + ".tif"), W, H)) return false;
    // One float buffer of width W is reused for every row's conversion from double for TIFF.
    floats_.resize(static_cast<std::size_t>(W));
    return true;
  }
  void Append(const double* row) {
    if (!active_) return;
    if (fda_.IsOpen()) fda_.Append(row, static_cast<std::size_t>(width_));
    if (tiff_.IsOpen()) {
      for (int x = 0; x < width_; ++x) floats_[x] = static_cast<float>(row[x]);
      tiff_.WriteRow(floats_.data());
    }
  }
  bool Close() {
    bool ok = true;
    // The order "call && ok" makes both Close calls run even when the first one fails.
    if (fda_.IsOpen()) ok = fda_.Close() && ok;
    if (tiff_.IsOpen()) ok = tiff_.Close() && ok;
    return ok;
  }

 private:
  bool active_ = false;
  int width_ = 0;
  F2DTRowWriter<double> fda_;
  platform::FloatTiffWriter tiff_;
  std::vector<float> floats_;
};

// kMaps is the number of maps and sizes the arrays below. The order of the indices must match the
// order of wanted_maps.
enum MapIndex { kOrientationIdx, kConfidenceIdx, kCoherencyIdx, kVxIdx, kVyIdx, kMaps };

bool WritePngFile(const std::string& path, const platform::Bitmap& bitmap) {
  return platform::WriteFileWith(
      path, [&](const platform::ByteWriter& write) { return platform::WritePng(bitmap, write); });
}

// An 8-bit grey bitmap of grey, which PNG stores as one grey channel.
platform::Bitmap GreyBitmap(const V2UC& grey) {
  // Width is taken from the first row, so grey must hold at least one row.
  const int H = static_cast<int>(grey.size()), W = static_cast<int>(grey[0].size());
  auto bitmap = platform::Bitmap::Create(W, H, platform::PixelFormat::kIndexed8);
  // A failed allocation is thrown as bad_alloc, which CatchFailures turns into "out of memory".
  if (!bitmap) throw std::bad_alloc();
  GetBmpGrayScalePalette(bitmap->Colors());
  for (int y = 0; y < H; ++y) std::copy(grey[y].begin(), grey[y].end(), bitmap->Row(y));
  return *std::move(bitmap);
}

template <typename T>
bool Finite(T v) {
  // Integer samples have no NaN or infinity, so every one of them counts as finite.
  if constexpr (std::is_floating_point_v<T>)
    return std::isfinite(v);
  else
    return true;
}

// What the pictures show of a sample: bytes as they are; deeper samples
// stretched from the image's own finite range to 0-255 (a constant image
// mid-grey, NaN and infinite samples black), so a 12-bit camera image is not
// drawn almost black.
template <typename T>
class Brightness {
 public:
  // One pass over every sample finds the finite minimum and maximum. Non-finite samples are
  // skipped, and any_ stays false when no sample is finite.
  Brightness(const std::vector<const T*>& rows, int W) {
    for (const T* row : rows)
      for (int x = 0; x < W; ++x)
        if (Finite(row[x])) {
          if (!any_ || row[x] < min_) min_ = row[x];
          if (!any_ || row[x] > max_) max_ = row[x];
          any_ = true;
        }
  }
  // True when at least one sample is finite and all finite ones are equal.
  bool Constant() const { return any_ && min_ == max_; }
  bool AnyFinite() const { return any_; }

  unsigned char operator()(T v) const {
    // Byte samples pass through unchanged, so 8-bit images keep their exact grey values.
    if constexpr (std::is_same_v<T, unsigned char>) {
      return v;
    } else {
      if (!Finite(v)) return 0;
      // This covers a constant image and an image with no finite sample; both come out as 128.
      if (!(max_ > min_)) return 128;
      const double span = static_cast<double>(max_) - static_cast<double>(min_);
      // For example, 16-bit samples ranging from 100 to 4195 give a span of 4095. The value 100
      // maps to 0, 4195 to 255, and 2147 to round(2047/4095·255) = 127.
      return static_cast<unsigned char>(
          std::lround((static_cast<double>(v) - static_cast<double>(min_)) / span * 255));
    }
  }

 private:
  bool any_ = false;
  T min_{};
  T max_{};
};

// The note of an analysed image: why its direction is empty, and samples
// taken as holes.
template <typename T>
std::string Note(const std::vector<const T*>& rows, int W, int H, const Brightness<T>& brightness,
                 const SamplePlane& plane, const AnalysisSettings& settings) {
  std::string note;
  if constexpr (std::is_same_v<T, float>) {
    // Holes are counted only for float samples, because integer types cannot hold NaN or infinity.
    const std::int64_t holes = NonFiniteSamples(rows.data(), W, H);
    // If every sample is a hole, only that is noted and the constant check is not reached.
    if (holes == std::int64_t{W} * H) return "no finite sample";
    if (holes > 0) note = std::to_string(holes) + " NaN or infinite samples";
  }
  if (brightness.Constant()) {
    // "constant at 8 bits" marks a deeper file that was read as bytes, where the sameness may come
    // from the reduction rather than from the image itself.
    const bool reduced = settings.depth == ReadDepth::k8Bit && plane.stored_bits > 8 &&
                         std::is_same_v<T, unsigned char>;
    // The constant note goes first and the hole note follows, for example "constant image; 5 NaN
    // or infinite samples".
    note = std::string(reduced ? "constant at 8 bits" : "constant image") +
           (note.empty() ? "" : "; " + note);
  }
  return note;
}

// The analysis proper, on samples of type T.
template <typename T>
void Analyse(const SamplePlane& plane, const ImageInput& input, const AnalysisSettings& settings,
             SummaryRow& row) {
  const int H = plane.height;
  const int W = plane.width;
  row.width = W;
  row.height = H;
  const OutputSelection& sel = settings.outputs;
  const std::string& base = input.base;

  // These are pointers into plane, which must outlive the whole analysis, including the pictures
  // drawn after the engine has finished.
  const std::vector<const T*> rows = plane.Rows<T>();
  const Brightness<T> brightness(rows, W);
  // The colour picture is allocated before the engine runs, so a shortage of memory fails the
  // image before any file exists.
  std::optional<platform::Bitmap> colour;
  if (sel.Wants(Output::kColour)) {
    colour = platform::Bitmap::Create(W, H, platform::PixelFormat::kRgb24);
    if (!colour) throw std::bad_alloc();
  }
  PreviewCentreAngles centres(W, H, settings.window);
  OrientationStatistics stats;
  // These per-row buffers of width W are reused for every row the engine delivers.
  std::vector<double> angles(static_cast<std::size_t>(W)), shown(angles.size()),
      coherency(angles.size());

  PendingFiles files(settings.folder);
  MapOutput maps[kMaps];
  // The vectors output makes two maps, x and y, both switched on by kVectors. The entries follow
  // the order of MapIndex.
  const std::pair<Output, const char*> wanted_maps[kMaps] = {
      {Output::kOrientation, kOrientationMap},
      {Output::kConfidence, kConfidenceMap},
      {Output::kCoherency, kCoherencyMap},
      {Output::kVectors, kVxMap},
      {Output::kVectors, kVyMap}};
  bool opened = true;

  // Each map writes its rows one after another, so this relies on the rows arriving in order from
  // y = 0, where the maps are opened.
  StrialisRows(rows.data(), W, H, settings.window, [&](const StrialisRow& r) {
    // Files are created only once the engine holds all its memory, so an
    // image too large for it fails before anything is written.
    if (r.y == 0)
      for (int m = 0; m < kMaps; ++m)
        if (sel.Wants(wanted_maps[m].first))
          opened = maps[m].Open(files, base, wanted_maps[m].second, sel, W, H) && opened;
    DisplayAngles(r.theta, angles.size(), angles.data());
    Coherencies(r.jxx, r.jyy, r.jxy, angles.size(), coherency.data());
    // The statistics and the preview centres use the direction even when the map holds the
    // deviation.
    for (int x = 0; x < W; ++x) stats.Add(angles[x], coherency[x]);
    if (settings.deviation) DeviationsFromVertical(angles.data(), angles.size(), shown.data());
    centres.Row(r.y, angles.data());
    maps[kOrientationIdx].Append(settings.deviation ? shown.data() : angles.data());
    maps[kConfidenceIdx].Append(r.conf);
    maps[kCoherencyIdx].Append(coherency.data());
    maps[kVxIdx].Append(r.vx);
    maps[kVyIdx].Append(r.vy);
    if (colour) {
      unsigned char* dst = colour->Row(r.y);
      const T* samples = rows[static_cast<std::size_t>(r.y)];
      for (int x = 0; x < W; ++x, dst += 3) {
        const auto rgb = SurveyColour(angles[x], coherency[x], brightness(samples[x]));
        dst[0] = rgb[2];  // 24-bit bitmaps start with blue
        dst[1] = rgb[1];
        dst[2] = rgb[0];
      }
    }
  });
  // Every map is closed, including unselected ones, which have no open writer.
  for (auto& m : maps) opened = m.Close() && opened;
  // Returning here skips PublishAll, so none of this image's files are put in place.
  if (!opened) {
    row.status = "cannot write the maps";
    return;
  }

  bool ok = true;
  if (sel.Wants(Output::kPreview)) {
    // The preview is drawn only after the engine has finished, from the same brightness mapping as
    // the colour picture.
    V2UC grey = CreateV2UC(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) grey[y][x] = brightness(rows[static_cast<std::size_t>(y)][x]);
    centres.Draw(grey);
    ok = WritePngFile(files.Add(base + ".preview.png"), GreyBitmap(grey)) && ok;
  }
  if (colour) {
    ok = WritePngFile(files.Add(base + ".colour.png"), *colour) && ok;
    const auto thumb = Thumbnail(*colour, kThumbnailSide);
    // A thumbnail that could not be made counts as a write failure; the short-circuit skips
    // writing it.
    ok = thumb && WritePngFile(files.Add(ThumbnailFileName(base)), *thumb) && ok;
  }
  if (sel.Wants(Output::kHistogram)) {
    ok = WriteTextFile(files.Add(base + ".histogram.csv"), HistogramCsv(stats)) && ok;
    const std::string title = platform::BaseName(input.path) +
                              (input.pages > 1 ? " page " + std::to_string(input.page) : "");
    ok = WriteTextFile(files.Add(base + ".histogram.svg"), HistogramSvg(stats, title)) && ok;
    const auto rose = HistogramRose(stats);
    ok = rose && WritePngFile(files.Add(base + ".histogram.png"), *rose) && ok;
  }
  // The statistics are filled in even when a write failed. Run clears them again for any row that
  // is not ok.
  row.dominant_deg = stats.DominantDegrees();
  row.order = stats.OrderParameter();
  row.mean_coherency = stats.MeanCoherency();
  row.note = Note(rows, W, H, brightness, plane, settings);
  // PublishAll is only reached when every write succeeded.
  if (!ok || !files.PublishAll()) {
    row.status = "cannot write the outputs";
    return;
  }
}

void AnalyseAnyType(const SamplePlane& plane, const ImageInput& input,
                    const AnalysisSettings& settings, SummaryRow& row) {
  // The engine and the pictures are instantiated for the plane's own sample type, so no samples
  // are converted.
  switch (plane.Type()) {
    case SampleType::kU8:
      return Analyse<unsigned char>(plane, input, settings, row);
    case SampleType::kU16:
      return Analyse<std::uint16_t>(plane, input, settings, row);
    case SampleType::kF32:
      return Analyse<float>(plane, input, settings, row);
  }
}

SummaryRow StartRow(const ImageInput& input, const AnalysisSettings& settings) {
  SummaryRow row;
  row.input = input.path;
  row.page = input.page;
  row.window = settings.window;
  return row;
}

// A null plane means the image is read from its file here. Otherwise the caller's plane is
// analysed as given.
SummaryRow Run(const SamplePlane* plane, const ImageInput& input,
               const AnalysisSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  SummaryRow row = StartRow(input, settings);
  CatchFailures(row, [&] {
    std::optional<SamplePlane> loaded;
    if (plane == nullptr) {
      std::string reason;
      // An input with a listing problem is not read at all, and its problem becomes the status
      // instead of a read reason.
      if (input.problem.empty()) loaded = LoadImagePlane(input, settings.depth, reason);
      if (!loaded) {
        row.status = input.problem.empty() ? reason : input.problem;
        return;
      }
      // loaded lives in the lambda's scope, which lasts until the analysis below returns.
      plane = &*loaded;
    }
    AnalyseAnyType(*plane, input, settings, row);
  });
  // A failed row drops any partial results, so the summary shows no numbers for it.
  if (row.status != "ok") {
    row.dominant_deg.reset();
    row.order = row.mean_coherency = 0;
    row.note.clear();
  }
  return FinishRow(row, settings.folder, input, start);
}

class ImageJob final : public FieldJob {
 public:
  explicit ImageJob(const Options& o)
      : FieldJob(o.output_folder, o.window),
        settings_{o.window, o.deviation, o.depth, o.outputs, o.output_folder},
        inputs_(o.inputs),
        recursive_(o.recursive),
        jobs_(o.jobs) {}

  const char* Noun() const override { return "images"; }
  std::vector<ImageInput> Collect() const override {
    return CollectInputs(inputs_, recursive_, settings_.folder);
  }
  int Concurrency(int count) const override {
    // With jobs 0 or less the usable core count is taken, capped at the number of inputs and never
    // below 1. For example, 8 cores and 3 images give 3 threads.
    return std::max(1, std::min(jobs_ > 0 ? jobs_ : platform::UsableCoreCount(), count));
  }
  // Images have no slices, so the callback is ignored.
  SummaryRow Analyse(const ImageInput& input, const SliceDone&) const override {
    return AnalyseImage(input, settings_);
  }
  std::vector<std::string> OutputFileNames(const std::string& base) const override {
    return analyse::OutputFileNames(base, settings_.outputs);
  }
  bool RecordMatches(const ImageInput& input, const SummaryRow& record) const override {
    // The record must come from an image, not a volume, and from the same page of the file.
    return !record.IsVolume() && record.page == input.page;
  }
  std::vector<std::string> OutputNames() const override {
    std::vector<std::string> names;
    // Outputs are walked in their enumeration order, indexing wanted by each output's number.
    for (int i = 0; i < kOutputCount; ++i)
      if (settings_.outputs.wanted[i]) names.push_back(OutputName(static_cast<Output>(i)));
    return names;
  }
  void DescribeSettings(ReportInfo& info) const override {
    const MapFormat maps = settings_.outputs.maps;
    info.settings.emplace_back("maps", maps == MapFormat::kTiff  ? "32-bit float TIFF"
                                       : maps == MapFormat::kFda ? "FDA"
                                                                 : "32-bit float TIFF and FDA");
    info.settings.emplace_back("orientation map",
                               settings_.deviation ? "deviation from vertical" : "direction");
    info.settings.emplace_back(
        "depth", settings_.depth == ReadDepth::k8Bit ? "8 bits" : "as stored in each file");
  }

 private:
  AnalysisSettings settings_;
  std::vector<std::string> inputs_;
  bool recursive_;
  int jobs_;
};

}  // namespace

SummaryRow AnalyseImage(const ImageInput& input, const AnalysisSettings& settings) {
  return Run(nullptr, input, settings);
}

SummaryRow AnalyseGrey(const V2UC& grey, const ImageInput& input,
                       const AnalysisSettings& settings) {
  SamplePlane plane;
  // An empty grid leaves a 0×0 plane, which AnalysePlane reports as an empty image.
  if (!grey.empty()) {
    plane.height = static_cast<int>(grey.size());
    plane.width = static_cast<int>(grey[0].size());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(plane.width) * plane.height);
    for (const auto& r : grey) {
      // Width comes from the first row, and any row of a different length rejects the image before
      // analysis.
      if (static_cast<int>(r.size()) != plane.width) {
        SummaryRow row = StartRow(input, settings);
        row.status = "rows of different lengths";
        return row;
      }
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    plane.samples = std::move(bytes);
  }
  return AnalysePlane(plane, input, settings);
}

SummaryRow AnalysePlane(const SamplePlane& plane, const ImageInput& input,
                        const AnalysisSettings& settings) {
  // Both sides are checked, so a plane with width but no height is also reported as empty.
  if (plane.width < 1 || plane.height < 1) {
    SummaryRow row = StartRow(input, settings);
    row.status = "empty image";
    return row;
  }
  return Run(&plane, input, settings);
}

std::unique_ptr<FieldJob> MakeImageJob(const Options& options) {
  return std::make_unique<ImageJob>(options);
}

}  // namespace strialis::analyse
