// Colour survey pixels and the histogram files.
#include "analyse/pictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyse/text_files.h"
#include "system/xml.h"

namespace strialis::analyse {
namespace {

constexpr double PI = 3.141592653589793;

// SVG point at angle a (radians, counter-clockwise, up positive) and radius r.
std::string Point(double a, double r) {
  // Places the point in the 400-wide drawing centred at (200,200), with y flipped because SVG y
  // grows downward. Point(0, 170) is "370.00,200.00" and Point(PI/2, 170) is "200.00,30.00".
  constexpr double kCentre = 200;
  return FormatFixed(kCentre + r * std::cos(a), 2) + "," +
         FormatFixed(kCentre - r * std::sin(a), 2);
}

}  // namespace

// Converts HSV to RGB, with hue from the angle, saturation from coherency and value from grey.
// Incoherent areas therefore come out grey, and dark pixels stay dark.
std::array<unsigned char, 3> SurveyColour(double display_angle, double coherency,
                                          unsigned char grey) {
  // Subtracting the floor also folds negative angles: -PI/2 gives h = -0.5, then 0.5, the same as
  // PI/2, and 3 after scaling by 6.
  double h = display_angle / PI;  // one turn of the colour circle per 180 degrees
  h = (h - std::floor(h)) * 6;
  const double s = std::clamp(coherency, 0.0, 1.0);
  const double v = grey / 255.0;
  // For a tiny negative fraction the subtraction can round to exactly 1, making h 6; min keeps the
  // sector inside the table.
  const int sector = std::min(5, static_cast<int>(h));
  const double f = h - sector;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  // Red, green and blue in each sixth of the colour circle.
  const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  // With display_angle = PI/2, coherency 1 and grey 255, h = 3, sector 3 and f = 0. So p = 0 and q
  // = v = 1, and the colour is (0, 255, 255).
  const double* c = rgb[sector];
  auto byte = [](double x) { return static_cast<unsigned char>(std::lround(x * 255)); };
  return {byte(c[0]), byte(c[1]), byte(c[2])};
}

std::string HistogramCsv(const OrientationStatistics& stats) {
  std::string text = "angle_from_deg,angle_to_deg,weight,fraction\n";
  // With a total weight of 0, every fraction is written as 0 instead of dividing by zero.
  const double total = stats.TotalWeight();
  for (int b = 0; b < OrientationStatistics::kBins; ++b) {
    const double w = stats.Histogram()[b];
    // Bin b is labelled as the degree range from b to b + 1.
    text += std::to_string(b) + "," + std::to_string(b + 1) + "," + FormatFixed(w, 6) + "," +
            FormatFixed(total > 0 ? w / total : 0.0, 6) + "\n";
  }
  return text;
}

std::string HistogramSvg(const OrientationStatistics& stats, const std::string& title) {
  constexpr double kRadius = 170;
  const auto& bins = stats.Histogram();
  // The largest bin sets the scale and reaches the outer ring at kRadius (170).
  const double peak = *std::max_element(bins.begin(), bins.end());
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"430\" "
      "viewBox=\"0 0 400 430\" font-family=\"sans-serif\" font-size=\"12\">\n"
      "<title>" +
      platform::MarkupEscaped(title) +
      "</title>\n"
      "<rect width=\"400\" height=\"430\" fill=\"white\"/>\n"
      "<g fill=\"none\" stroke=\"#bbb\">\n";
  // Four grid rings, at radii 42.5, 85, 127.5 and 170.
  for (int ring = 1; ring <= 4; ++ring)
    svg += "<circle cx=\"200\" cy=\"200\" r=\"" + FormatFixed(kRadius * ring / 4, 1) + "\"/>\n";
  // Each line is a full diameter through the centre, at 0, 45, 90 and 135 degrees.
  for (int deg = 0; deg < 180; deg += 45)
    svg += "<path d=\"M" + Point(deg * PI / 180, kRadius) + " L" +
           Point(deg * PI / 180 + PI, kRadius) + "\"/>\n";
  svg += "</g>\n<g fill=\"#3b6fb6\" stroke=\"none\">\n";
  // With a peak of 0 no wedges are drawn, avoiding a division by zero.
  for (int b = 0; peak > 0 && b < OrientationStatistics::kBins; ++b) {
    if (!(bins[b] > 0)) continue;
    const double r = kRadius * bins[b] / peak;
    // Orientation is axial, so each bin is drawn twice, at its angle and opposite it, and the rose
    // comes out symmetric.
    for (double half : {0.0, PI}) {
      const double a0 = b * PI / 180 + half, a1 = (b + 1) * PI / 180 + half;
      // The arc flags 0 0 0 ask for the short arc with SVG's negative sweep, which runs
      // counter-clockwise on screen like the angles.
      svg += "<path d=\"M200,200 L" + Point(a0, r) + " A" + FormatFixed(r, 2) + "," +
             FormatFixed(r, 2) + " 0 0 0 " + Point(a1, r) + " Z\"/>\n";
    }
  }
  svg += "</g>\n<g fill=\"#333\" text-anchor=\"middle\">\n";
  for (int deg = 0; deg < 180; deg += 45) {
    const double a = deg * PI / 180;
    // Labels sit 16 units outside the outer ring. Point's "x,y" text is split at the comma into
    // the two attributes, and dy moves the text down to centre it on the point.
    const std::string p = Point(a, kRadius + 16);
    const auto comma = p.find(',');
    svg += "<text x=\"" + p.substr(0, comma) + "\" y=\"" + p.substr(comma + 1) + "\" dy=\"4\">" +
           std::to_string(deg) + "\u00b0</text>\n";
  }
  // The title is escaped here as well as in <title>, since it is written twice into the markup.
  svg += "<text x=\"200\" y=\"420\">" + platform::MarkupEscaped(title) + "</text>\n</g>\n</svg>\n";
  return svg;
}

// Paints the same rose as the SVG straight into pixels. Each pixel averages 3 by 3 samples, and
// each sample takes the wedge, grid or paper colour.
std::optional<platform::Bitmap> HistogramRose(const OrientationStatistics& stats) {
  constexpr int N = kRoseSize;
  constexpr double kCentre = N / 2.0, kRadius = N * 0.45;
  constexpr int kSub = 3;  // samples per pixel side, for smooth edges
  auto picture = platform::Bitmap::Create(N, N, platform::PixelFormat::kRgb24);
  if (!picture) return std::nullopt;
  const auto& bins = stats.Histogram();
  const double peak = *std::max_element(bins.begin(), bins.end());
  // Colours as in the SVG rose: wedges, grid, background; blue first.
  constexpr double kWedge[3] = {0xb6, 0x6f, 0x3b}, kGrid[3] = {0xbb, 0xbb, 0xbb},
                   kPaper[3] = {255, 255, 255};
  const double axes[4][2] = {
      {1, 0}, {std::sqrt(0.5), std::sqrt(0.5)}, {0, 1}, {-std::sqrt(0.5), std::sqrt(0.5)}};
  for (int y = 0; y < N; ++y) {
    unsigned char* out = picture->Row(y);
    for (int x = 0; x < N; ++x, out += 3) {
      double sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const double dx = x + (sx + 0.5) / kSub - kCentre;
          // y is flipped so that angles grow counter-clockwise, as in the SVG.
          const double dy = kCentre - (y + (sy + 0.5) / kSub);
          const double r = std::hypot(dx, dy);
          const double* colour = kPaper;
          double deg = std::atan2(dy, dx) * 180 / PI;
          // Samples below the horizontal are moved up by 180 degrees, mirroring the wedges. atan2
          // can give exactly 180 on the left axis, and the min below folds that into the last bin.
          if (deg < 0) deg += 180;
          const int bin = std::min(OrientationStatistics::kBins - 1, static_cast<int>(deg));
          // Wedges cover the grid. Grid is looked for only within 0.75 of the outer ring, so
          // nothing is drawn beyond it.
          if (peak > 0 && bins[bin] > 0 && r <= kRadius * bins[bin] / peak) {
            colour = kWedge;
          } else if (r <= kRadius + 0.75) {
            bool grid = false;
            for (int ring = 1; ring <= 4 && !grid; ++ring)
              grid = std::abs(r - kRadius * ring / 4) < 0.75;
            // |dx*a[1] - dy*a[0]| is the sample's distance from the line through the centre along
            // the unit vector a, so each axis is a band 1.5 wide.
            for (const auto& a : axes) grid = grid || std::abs(dx * a[1] - dy * a[0]) < 0.75;
            if (grid) colour = kGrid;
          }
          for (int c = 0; c < 3; ++c) sum[c] += colour[c];
        }
      // Averaging the 9 samples blends the colours of pixels that straddle an edge.
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<unsigned char>(std::lround(sum[c] / (kSub * kSub)));
    }
  }
  return picture;
}

// Scales an RGB picture down by area averaging until its longer side is at most max_side. scale
// never goes below 1, so small pictures keep their size. A 1000 by 600 picture at 256 gives scale
// 3.90625 and a 256 by 154 thumbnail.
std::optional<platform::Bitmap> Thumbnail(const platform::Bitmap& picture, int max_side) {
  if (picture.Format() != platform::PixelFormat::kRgb24 || max_side < 1) return std::nullopt;
  const int W = picture.Width(), H = picture.Height();
  const double scale = std::max(1.0, static_cast<double>(std::max(W, H)) / max_side);
  const int w = std::clamp(static_cast<int>(std::lround(W / scale)), 1, max_side);
  const int h = std::clamp(static_cast<int>(std::lround(H / scale)), 1, max_side);
  auto thumb = platform::Bitmap::Create(w, h, platform::PixelFormat::kRgb24);
  if (!thumb) return std::nullopt;
  // The source pixels under output pixel i of n over a length-long row, with
  // the share of each that the output pixel covers.
  struct Share {
    int index;
    double weight;
  };
  auto shares = [](int i, int n, int length) {
    const double step = static_cast<double>(length) / n;
    const double from = i * step, to = (i + 1) * step;
    std::vector<Share> s;
    // Output pixel i covers [i*step, (i+1)*step) of the source, and each overlapping source pixel
    // weighs its overlap divided by step, so the weights add up to 1. With step 3.90625, output 0
    // takes pixels 0 to 2 at 0.256 each and pixel 3 at 0.232.
    for (int k = static_cast<int>(from); k < length && k < to; ++k) {
      const double overlap = std::min<double>(k + 1, to) - std::max<double>(k, from);
      if (overlap > 0) s.push_back({k, overlap / step});
    }
    return s;
  };
  // Column shares are the same for every row, so they are computed once; row shares are computed
  // per output row.
  std::vector<std::vector<Share>> columns(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) columns[x] = shares(x, w, W);
  std::vector<double> across(static_cast<std::size_t>(w) * 3), sum(across.size());
  for (int y = 0; y < h; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (const Share& row : shares(y, h, H)) {
      const unsigned char* in = picture.Row(row.index);
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          double v = 0;
          for (const Share& col : columns[x]) v += col.weight * in[col.index * 3 + c];
          sum[x * 3 + c] += row.weight * v;
        }
    }
    unsigned char* out = thumb->Row(y);
    // Clamping keeps a rounded sum within a byte.
    for (int i = 0; i < w * 3; ++i)
      out[i] = static_cast<unsigned char>(std::clamp(std::lround(sum[i]), 0L, 255L));
  }
  return thumb;
}

}  // namespace strialis::analyse
