// Tests of the display composition (placement, reduction, offsets, zoom,
// tables, volume slices) and of the clipboard copy with its console line,
// the latter against a private X server.
#include "imagefiles/display.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "containers/flat_literals.h"
#include "desktop_session.h"
#include "codecs/imaging.h"

namespace strialis {
namespace {

using testing::RowsOf;
using R8 = testing::Rows<unsigned char>;

// Taking the value modulo 251 keeps it in a byte; for example, (x 2, y 1) gives 13.
unsigned char Value(int x, int y) {
  return static_cast<unsigned char>((7 * y + 3 * x) % 251);
}

Image8 Pattern(int W, int H) {
  Image8 im;
  Resize(im, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) im(y, x) = Value(x, y);
  return im;
}

// Checks every pixel of p against expected(x, y), reporting the first miss.
void ExpectPlane(const Image8& p, int W, int H, const std::function<int(int, int)>& expected) {
  ASSERT_EQ(p.W, W);
  ASSERT_EQ(p.H, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (p(y, x) != expected(x, y)) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p(y, x)) << ", expected "
                      << expected(x, y);
        // The check stops at the first wrong pixel, so a bad plane yields one failure rather than
        // thousands.
        return;
      }
}

// W and H are the source size, WB and HB the display size, decalX and decalY the offsets, sw and
// sh the zooms, and fact the reduction. Uncovered display pixels are the background value 64.
TEST(F2UCPourAffichage, PlacesReducedShiftedAndZoomedViews) {
  struct Case {
    std::string name;
    int W, H, WB, HB, decalX, decalY;
    double sw, sh;
    int fact;
    int out_w, out_h;
    std::function<int(int, int)> expected;
  };
  // The output is the display divided by fact, for example 400 / 2 = 200. Offsets are divided too,
  // so 20 becomes 10, and -5 and 3 truncate to -2 and 1. A negative offset crops, as with 10 - 3 =
  // 7 columns.
  const std::vector<Case> cases = {
      {"ReducedByTwo", 100, 100, 400, 300, 0, 0, 1, 1, 2, 200, 150,
       [](int x, int y) { return x < 50 && y < 50 ? Value(2 * x, 2 * y) : 64; }},
      {"OffsetMovesTheImage", 100, 100, 400, 300, 20, 0, 1, 1, 2, 200, 150,
       [](int x, int y) { return x >= 10 && x < 60 && y < 50 ? Value(2 * (x - 10), 2 * y) : 64; }},
      {"ZoomTwoDrawsBlocks", 100, 100, 250, 210, 0, 0, 2, 2, 1, 250, 210,
       [](int x, int y) { return x < 200 && y < 200 ? Value(x / 2, y / 2) : 64; }},
      {"NegativeOffsetAndTwoZooms", 10, 10, 12, 8, -3, -4, 1, 2, 1, 12, 8,
       [](int x, int y) { return x < 7 ? Value(x + 3, (y + 4) / 2) : 64; }},
      {"OddOffsetTruncatedByTheFactor", 10, 10, 12, 8, -5, 3, 1, 1, 2, 6, 4,
       [](int x, int y) {
         return x < 3 && y >= 1 && y < 6 ? Value(2 * (x + 2), 2 * (y - 1)) : 64;
       }},
      // A target size of 0 stands for the whole display side.
      {"TargetOfZeroFillsTheSide", 3, 2, 6, 4, 0, 0, 0.2, 1, 1, 6, 4,
       [](int x, int y) { return y < 2 ? Value(x / 2, y) : 64; }},
      {"FactorBelowOneReadAsOne", 4, 4, 5, 5, 0, 0, 1, 1, 0, 5, 5,
       [](int x, int y) { return x < 4 && y < 4 ? Value(x, y) : 64; }},
  };
  // Passing the same plane three times makes all three outputs equal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image8 im = Pattern(c.W, c.H);
    Image8 r, g, b;
    EXPECT_TRUE(
        F2UCPourAffichage(im, im, im, r, g, b, c.WB, c.HB, c.decalX, c.decalY, c.sw, c.sh, c.fact));
    ExpectPlane(r, c.out_w, c.out_h, c.expected);
    EXPECT_EQ(RowsOf(g), RowsOf(r));
    EXPECT_EQ(RowsOf(b), RowsOf(r));
  }
}

TEST(F2UCPourAffichage, TablesColourTheDisplayPlanes) {
  const Image8 red = Pattern(8, 6), green = Pattern(6, 8), blue = Pattern(8, 8);
  Image8 r0, g0, b0;
  // Offsets of 1 and a zoom of 1.5 on the first 8 x 6 plane give the 12 x 9 footprint that all
  // three sources share.
  F2UCPourAffichage(red, green, blue, r0, g0, b0, 10, 10, 1, 1, 1.5, 1.5, 1);
  // Every source is drawn at the first plane's size zoomed, 12 x 9, sampling
  // its own pixels: green's 6 x 8 are stretched to it.
  ExpectPlane(g0, 10, 10, [&](int x, int y) {
    const int sx = x - 1, sy = y - 1;
    // sx * 6 / 12 maps the 12 display columns onto green's 6, and sy * 8 / 9 maps 9 rows onto its
    // 8.
    return sx >= 0 && sy >= 0 ? Value(sx * 6 / 12, sy * 8 / 9) : 64;
  });

  // A default-built table must leave the composition exactly as it is without one.
  const cLUT identity;
  Image8 r1, g1, b1;
  EXPECT_TRUE(F2UCPourAffichage(red, green, blue, r1, g1, b1, 10, 10, identity, 1, 1, 1.5, 1.5, 1));
  EXPECT_EQ(RowsOf(r1), RowsOf(r0));
  EXPECT_EQ(RowsOf(g1), RowsOf(g0));
  EXPECT_EQ(RowsOf(b1), RowsOf(b0));

  cLUT jet;
  jet.DefineLUT(4);
  Image8 r2, g2, b2;
  // The single-zoom form gives the same view.
  EXPECT_TRUE(F2UCPourAffichage(red, green, blue, r2, g2, b2, 10, 10, jet, 1, 1, 1.5, 1));
  // The table form must equal composing first and then applying the table to the planes.
  EXPECT_TRUE(jet.Application(r0, g0, b0));
  EXPECT_EQ(RowsOf(r2), RowsOf(r0));
  EXPECT_EQ(RowsOf(g2), RowsOf(g0));
  EXPECT_EQ(RowsOf(b2), RowsOf(b0));

  // One source plane for all three.
  cLUT inverse;
  inverse.DefineLUT(1);
  Image8 r3, g3, b3;
  EXPECT_TRUE(F2UCPourAffichage(blue, r3, g3, b3, 9, 9, inverse, 0, 0, 1.0, 1));
  // The test expects this table to map v to 255 - v, including the background 64.
  ExpectPlane(r3, 9, 9, [](int x, int y) { return 255 - (x < 8 && y < 8 ? Value(x, y) : 64); });
  EXPECT_EQ(RowsOf(b3), RowsOf(r3));
}

TEST(F2UCAddPourAffichage, DrawsIntoTheCompositionWithoutBackground) {
  const Image8 im = Pattern(4, 4);
  // Each plane is filled with 255 below, so any pixel the draw does not touch stays 255.
  Image8 r = Pattern(1, 1), g, b;
  Resize(r, 10, 6);
  for (Image8* p : {&r, &g, &b}) {
    if (p != &r) Resize(*p, 10, 6);
    for (int k = 0; k < 60; ++k) p->DT[k] = 255;
  }
  // The 999 display sizes do not change the 10 x 6 planes. With fact 2, the 4 x 4 source becomes 2
  // x 2, and the offsets 4 and 2 become 2 and 1.
  EXPECT_TRUE(F2UCAddPourAffichage(im, im, im, r, g, b, 999, 999, 4, 2, 1.0, 2));
  ExpectPlane(r, 10, 6, [](int x, int y) {
    return x >= 2 && x < 4 && y >= 1 && y < 3 ? Value(2 * (x - 2), 2 * (y - 1)) : 255;
  });
  EXPECT_EQ(RowsOf(b), RowsOf(r));
}

TEST(BitmapPourAffichage, ReturnsTheCompositionAs32Bits) {
  const Image8 r = Pattern(5, 3), g = Pattern(5, 3), b = Pattern(5, 3);
  Image8 dr, dg, db;
  F2UCPourAffichage(r, g, b, dr, dg, db, 8, 4, 1, 0, 1.0, 1.0, 1);
  // The single-zoom form with 1.0 must match the two-zoom composition: byte 0 of each pixel holds
  // the red plane and byte 3 holds alpha 255.
  const Bitmap bmp = BitmapPourAffichage(r, g, b, 8, 4, 1, 0, 1.0, 1);
  ASSERT_EQ(bmp.Width(), 8);
  ASSERT_EQ(bmp.Height(), 4);
  EXPECT_EQ(bmp.Format(), platform::PixelFormat::kPArgb32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(bmp.Row(y)[4 * x], dr(y, x));
      EXPECT_EQ(bmp.Row(y)[4 * x + 3], 255);
    }
}

// W x H x Z (by default 4 x 8 x 3) with voxel (z, y, x) = 100 z + 10 y + x + 1,
// as a byte.
void NamedVolume(Volume8& v, int W = 4, int H = 8, int Z = 3) {
  Resize(v, W, H, Z);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) v(z, y, x) = static_cast<unsigned char>(100 * z + 10 * y + x + 1);
}

int Voxel(int x, int y, int z) {
  // The cast wraps, as in NamedVolume; for example, (3, 7, 2) gives 274, which becomes 18.
  return static_cast<unsigned char>(100 * z + 10 * y + x + 1);
}

TEST(F3UCPourAffichage, PlacesTheSliceOfEachAxis) {
  Volume8 v;
  NamedVolume(v);
  struct Case {
    std::string name;
    int Plan, Axe;
    std::function<int(int, int)> expected;  // over a 6 x 9 display
  };
  // On axis 0 the slice is z = Plan, with x across and y down, and 99 is clamped to z 2. On axis
  // 1, y = 5, with z across and x down. On axis 2, -7 is clamped to x 0, with y across and z down.
  // Axis 3 draws one pixel of 0.
  const std::vector<Case> cases = {
      {"Axis0", 1, 0, [](int c, int r) { return c < 4 && r < 8 ? Voxel(c, r, 1) : 64; }},
      {"Axis0PlaneClamped", 99, 0,
       [](int c, int r) { return c < 4 && r < 8 ? Voxel(c, r, 2) : 64; }},
      {"Axis1", 5, 1, [](int c, int r) { return c < 3 && r < 4 ? Voxel(r, 5, c) : 64; }},
      {"Axis2", -7, 2, [](int c, int r) { return c < 8 && r < 3 ? Voxel(0, c, r) : 64; }},
      {"UnknownAxis", 0, 3, [](int c, int r) { return c == 0 && r == 0 ? 0 : 64; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image8 im;
    EXPECT_TRUE(F3UCPourAffichage(v, im, 6, 9, c.Plan, c.Axe, 0, 0, 1.0, 1));
    ExpectPlane(im, 6, 9, c.expected);
    Image8 r, g, b;
    // The three-plane form must give three copies of the single-plane view.
    EXPECT_TRUE(F3UCPourAffichage(v, r, g, b, 6, 9, c.Plan, c.Axe, 0, 0, 1.0, 1.0, 1));
    EXPECT_EQ(RowsOf(r), RowsOf(im));
    EXPECT_EQ(RowsOf(g), RowsOf(im));
    EXPECT_EQ(RowsOf(b), RowsOf(im));
  }
}

TEST(F3UCPourAffichage, TargetsAreAtLeastOnePixel) {
  Volume8 v;
  NamedVolume(v);
  Image8 im;
  // 4 x 8 at 0.1 reduced by 2 would be 0 x 0; it is drawn as one pixel at (1, 2).
  EXPECT_TRUE(F3UCPourAffichage(v, im, 10, 10, 0, 0, 2, 4, 0.1, 0.1, 2));
  // The 10 x 10 display reduced by 2 is 5 x 5, and the offsets 2 and 4 become 1 and 2.
  ExpectPlane(im, 5, 5, [](int x, int y) { return x == 1 && y == 2 ? Voxel(0, 0, 0) : 64; });
  Volume8 empty;
  Resize(empty, 0, 0, 0);
  // An empty volume leaves the whole display at the background value.
  EXPECT_TRUE(F3UCPourAffichage(empty, im, 4, 4, 3, 1, 0, 0, 1.0, 1));
  ExpectPlane(im, 4, 4, [](int, int) { return 64; });
}

TEST(F3UCPourAffichage, ColourVolumesAndTables) {
  Volume8 grey, red, green, blue;
  NamedVolume(grey);
  NamedVolume(red, 2, 2, 2);
  NamedVolume(green, 3, 3, 3);
  NamedVolume(blue, 4, 4, 4);
  Image8 r, g, b;
  // With 310, each colour volume fills its own plane at its own size, from slice 1.
  EXPECT_TRUE(F3UCPourAffichage(310, grey, red, green, blue, r, g, b, 5, 5, 1, 0, 0, 0, 1, 1, 1));
  ExpectPlane(r, 5, 5, [](int x, int y) { return x < 2 && y < 2 ? Voxel(x, y, 1) : 64; });
  ExpectPlane(g, 5, 5, [](int x, int y) { return x < 3 && y < 3 ? Voxel(x, y, 1) : 64; });
  ExpectPlane(b, 5, 5, [](int x, int y) { return x < 4 && y < 4 ? Voxel(x, y, 1) : 64; });

  EXPECT_TRUE(F3UCPourAffichage(300, grey, red, green, blue, r, g, b, 5, 5, 1, 0, 0, 0, 1, 1, 1));
  // With 300, the green plane shows the grey volume's 4 x 8 slice 1, cropped to 5 x 5.
  ExpectPlane(g, 5, 5, [](int x, int y) { return x < 4 ? Voxel(x, y, 1) : 64; });

  cLUT inverse;
  inverse.DefineLUT(1);
  Image8 ir, ig, ib;
  EXPECT_TRUE(F3UCPourAffichage(300, inverse, grey, red, green, blue, ir, ig, ib, 5, 5, 1, 0, 0, 0,
                                1.0, 1));
  // The table inverts the grey-driven blue plane, background included.
  ExpectPlane(ib, 5, 5, [](int x, int y) { return 255 - (x < 4 ? Voxel(x, y, 1) : 64); });
}

TEST(Display, HostileViewsStayInsideTheBuffers) {
  const Image8 im = Pattern(3, 2);
  Volume8 v;
  NamedVolume(v);
  // Extreme offsets and zooms, together with negative or zero factors from a % 4 and a % 3, must
  // run without touching memory outside the planes; no values are checked.
  const std::vector<int> ints = {INT32_MIN, -5, -1, 0, 1, 3, INT32_MAX};
  const std::vector<double> zooms = {-1e300, -2.0, 0.0, 0.5, 3.0, 1e300};
  for (int a : ints)
    for (double z : zooms) {
      Image8 r, g, b;
      F2UCPourAffichage(im, im, im, r, g, b, 7, 5, a, ~a, z, z, a % 4);
      F2UCAddPourAffichage(im, im, im, r, g, b, 0, 0, a, a, z, z, a % 3);
      F3UCPourAffichage(v, r, 7, 5, a, a % 4, a, a, z, -z, a % 3);
    }
  Image8 r, g, b;
  // A negative display size gives empty 0 x 0 planes.
  F2UCPourAffichage(im, im, im, r, g, b, -10, -10, 0, 0, 1, 1, 1);
  EXPECT_EQ(r.W, 0);
  EXPECT_EQ(r.H, 0);
}

TEST(SendToClipboard, PrintsTheHostLineOnlyWhenTheClipboardHoldsTheImage) {
  const Image8 im = Pattern(6, 3);
  {
    // With neither display variable set, no clipboard can be reached, so the call fails and prints
    // nothing.
    testing::ScopedEnv display("DISPLAY", std::nullopt);
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(SendToClipboard(im));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  testing::XvfbSession x;
  ASSERT_NE(x.Display(), "") << "Xvfb did not start";
  testing::ScopedEnv display("DISPLAY", x.Display());
  testing::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ::testing::internal::CaptureStdout();
  const bool sent = SendToClipboard(im);
  // The console line is printed only once the image is on the clipboard, and exactly once.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SPECIAL CLIPBOARDLOAD CLIPBOARDIMAGE\n");
  ASSERT_TRUE(sent);
  const std::vector<unsigned char> png = testing::PastePng();
  platform::ByteSource source = platform::ByteSource::FromMemory(png.data(), png.size());
  const std::optional<Bitmap> pasted = platform::DecodeImage(source);
  ASSERT_TRUE(pasted.has_value());
  ASSERT_EQ(pasted->Width(), 6);
  ASSERT_EQ(pasted->Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pasted->Row(y)[x], Value(x, y));

  Image8 empty;
  Resize(empty, 0, 4);
  // An image with zero width throws instead of returning false.
  EXPECT_THROW(SendToClipboard(empty), std::invalid_argument);
}

}  // namespace
}  // namespace strialis
