// Tests of the desktop clipboard against a real X server: an image copied
// through the seam is pasted back by another program and compared pixel for
// pixel; without a session, or without a working one, the copy fails.
#include "system/clipboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop_session.h"
#include "codecs/imaging.h"

namespace strialis::platform {
namespace {

using testing::PastePng;
using testing::ScopedEnv;
using testing::XvfbSession;

bool CopyImageToClipboard(const Bitmap& image) {
  return CopyPngToClipboard(EncodeImage(image, ImageFileFormat::kPng));
}

// A grey ramp whose width is not a multiple of 4, so row padding would show.
Bitmap GreyRamp(int W, int H) {
  Bitmap b = *Bitmap::Create(W, H, PixelFormat::kIndexed8);
  SetGreyPalette(b.Colors());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.Row(y)[x] = static_cast<unsigned char>((y * 37 + x * 11) % 256);
  return b;
}

TEST(Clipboard, ImagePastesBackInAnotherProgram) {
  for (const Bitmap& image : {GreyRamp(7, 5), GreyRamp(1, 1)}) {
    // A fresh server each time: no earlier owner can answer the paste.
    XvfbSession x;
    ASSERT_NE(x.Display(), "") << "Xvfb did not start";
    ScopedEnv display("DISPLAY", x.Display());
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ASSERT_TRUE(CopyImageToClipboard(image));
    const std::vector<unsigned char> png = PastePng();
    ASSERT_FALSE(png.empty()) << "nothing to paste";
    ByteSource source = ByteSource::FromMemory(png.data(), png.size());
    const std::optional<Bitmap> pasted = DecodeImage(source);
    ASSERT_TRUE(pasted.has_value());
    ASSERT_EQ(pasted->Width(), image.Width());
    ASSERT_EQ(pasted->Height(), image.Height());
    ASSERT_EQ(pasted->Format(), PixelFormat::kIndexed8);
    for (int y = 0; y < image.Height(); ++y)
      for (int x = 0; x < image.Width(); ++x)
        EXPECT_EQ(pasted->Row(y)[x], image.Row(y)[x]) << x << "," << y;
  }
}

TEST(Clipboard, FailsWithoutAWorkingSession) {
  const Bitmap image = GreyRamp(3, 2);
  {
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(CopyImageToClipboard(image));
  }
  {
    // A display nobody serves: the tool starts and fails.
    ScopedEnv display("DISPLAY", ":9873");
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(CopyImageToClipboard(image));
  }
  {
    // No clipboard tool to be found.
    ScopedEnv display("DISPLAY", ":0");
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_FALSE(CopyImageToClipboard(image));
  }
  EXPECT_FALSE(CopyImageToClipboard(Bitmap()));
}

}  // namespace
}  // namespace strialis::platform
