// Display composition: every view is drawn by MiseAEchelle over background 64
// into planes of the window's size divided by the reduction factor; volume
// slices are cut one to one first and placed like images.
#include "imagefiles/display.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "codecs/imaging.h"
#include "containers/plane_slices.h"
#include "system/clipboard.h"
#include "system/console.h"

namespace strialis {

namespace {

// Passed only by Place; the additive form passes no background, so its planes keep the pixels they
// already hold.
constexpr unsigned char kBackground = 64;

// The host passes a factor of at least 1; a smaller one would divide by zero
// (or mirror the view), so it is read as 1.
int Factor(int fact) {
  return fact < 1 ? 1 : fact;
}

// A window side in display pixels; a negative window is an empty one.
int DisplaySide(int side, int fact) {
  // Integer division truncates: a 1000-pixel side at factor 3 gives 333 display pixels, and a side
  // of 3 at factor 4 gives 0.
  return std::max(side, 0) / Factor(fact);
}

// Integer part of size x zoom, held within int32 (NaN as 0) so that an
// extreme zoom cannot overflow the conversion.
int Scaled(int size, double zoom) {
  const double v = static_cast<double>(size) * zoom;
  // The comparison fails only for NaN, such as a NaN zoom or a size of 0 times an infinite zoom.
  if (!(v == v)) return 0;
  // Saturates before the cast, since converting a double outside int's range is undefined
  // behaviour.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  // Truncates toward zero: 100 x 1.5 gives 150, and 3 x 0.3 (0.8999…) gives 0.
  return static_cast<int>(v);
}

// The view arguments in the order decalX, decalY, sw, sh, fact that the brace initialisers below
// rely on; fact is kept raw and passed through Factor where it is used.
struct View {
  int decalX, decalY;
  double sw, sh;
  int fact;
};

// Draws src into out (already display-sized) as a W x H image zoomed by the
// view. Slices raise each target size to at least 1 pixel; images keep 0,
// which MiseAEchelle reads as the whole display side.
void Place(const Image8& src, int W, int H, Image8& out, const View& v, bool at_least_one) {
  // Example: W 100, sw 1.5, fact 2 gives a target width of 150 / 2 = 75, and decalX 31 gives
  // offset 15; a negative offset also truncates toward zero, so -31 gives -15.
  const int f = Factor(v.fact);
  int wn = Scaled(W, v.sw) / f;
  int hn = Scaled(H, v.sh) / f;
  if (at_least_one) {
    // A slice zoomed below one display pixel, such as width 3 at zoom 0.5 with factor 2 (1 / 2 =
    // 0), would otherwise be stretched over the whole side.
    wn = std::max(wn, 1);
    hn = std::max(hn, 1);
  }
  MiseAEchelle(src, out, v.decalX / f, v.decalY / f, wn, hn, 0, -1, 0, -1, kBackground);
}

void ResizeToDisplay(Image8& p, int WB, int HB, int fact) {
  Resize(p, DisplaySide(WB, fact), DisplaySide(HB, fact));
}

void Compose(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR, Image8& IMG,
             Image8& IMB, int WB, int HB, const View& v) {
  // Each display plane is resized before its Place, so MiseAEchelle always draws into planes of
  // the window's reduced size.
  ResizeToDisplay(IMR, WB, HB, v.fact);
  ResizeToDisplay(IMG, WB, HB, v.fact);
  ResizeToDisplay(IMB, WB, HB, v.fact);
  // All three use IM0R's W and H for the target size, so the green and blue sources are drawn to
  // the red plane's footprint.
  Place(IM0R, IM0R.W, IM0R.H, IMR, v, false);
  Place(IM0G, IM0R.W, IM0R.H, IMG, v, false);
  Place(IM0B, IM0R.W, IM0R.H, IMB, v, false);
}

// The slice of VOL along Axe at its natural size, cut one to one; a single 0
// pixel for an unknown axis.
Image8 Slice(const Volume8& VOL, int Plan, int Axe) {
  Image8 slice;
  // Volume sides are compared as 64-bit values; one past int32 cannot be an Image8 side, so it
  // throws instead of being narrowed.
  auto sized = [&](std::int64_t w, std::int64_t h) {
    if (w > INT32_MAX || h > INT32_MAX) throw std::bad_array_new_length();
    Resize(slice, static_cast<int>(w), static_cast<int>(h));
  };
  switch (Axe) {
    case 0:
      sized(VOL.W, VOL.H);
      GetZPlane(VOL, slice, Plan, -1, -1, 0, 0);
      break;
    case 1:
      sized(VOL.Z, VOL.W);
      GetYPlane(VOL, slice, Plan, -1, -1, 0, 0);
      break;
    case 2:
      sized(VOL.H, VOL.Z);
      GetXPlane(VOL, slice, Plan, -1, -1, 0, 0);
      break;
    default:
      Resize(slice, 1, 1);
      slice.DT[0] = 0;
      break;
  }
  return slice;
}

void PlaceSlice(const Volume8& VOL, Image8& IM, int WB, int HB, int Plan, int Axe, const View& v) {
  // The slice is cut at its natural size before the display plane is resized, so the zoom applies
  // to the slice's W and H exactly as to an image.
  const Image8 slice = Slice(VOL, Plan, Axe);
  ResizeToDisplay(IM, WB, HB, v.fact);
  Place(slice, slice.W, slice.H, IM, v, true);
}

void PlaceSlice3(const Volume8& VOL, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                 int Plan, int Axe, const View& v) {
  PlaceSlice(VOL, IMR, WB, HB, Plan, Axe, v);
  // The grey slice is placed once and copied, so the earlier contents of IMG and IMB are replaced
  // by IMR's.
  IMG = IMR;
  IMB = IMR;
}

void PlaceVolume(int Type, const Volume8& VOL, const Volume8& VOLR, const Volume8& VOLG,
                 const Volume8& VOLB, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                 int Plan, int Axe, const View& v) {
  constexpr int kColourVolume = 310;
  // Any other code, 0 included, takes the grey path and ignores VOLR, VOLG and VOLB.
  if (Type == kColourVolume) {
    PlaceSlice(VOLR, IMR, WB, HB, Plan, Axe, v);
    PlaceSlice(VOLG, IMG, WB, HB, Plan, Axe, v);
    PlaceSlice(VOLB, IMB, WB, HB, Plan, Axe, v);
  } else {
    PlaceSlice3(VOL, IMR, IMG, IMB, WB, HB, Plan, Axe, v);
  }
}

}  // namespace

bool F2UCPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                       Image8& IMG, Image8& IMB, int WB, int HB, const cLUT& CLUT, int decalX,
                       int decalY, double s, int fact) {
  // The single zoom s is passed as both sw and sh.
  return F2UCPourAffichage(IM0R, IM0G, IM0B, IMR, IMG, IMB, WB, HB, CLUT, decalX, decalY, s, s,
                           fact);
}

bool F2UCPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                       Image8& IMG, Image8& IMB, int WB, int HB, const cLUT& CLUT, int decalX,
                       int decalY, double sw, double sh, int fact) {
  // Composition comes first, so the table then acts on the display-sized planes, background pixels
  // of 64 included; its result is not used and true is always returned.
  Compose(IM0R, IM0G, IM0B, IMR, IMG, IMB, WB, HB, {decalX, decalY, sw, sh, fact});
  // An identity table reports false and leaves the planes: nothing to do.
  CLUT.Application(IMR, IMG, IMB);
  return true;
}

bool F2UCPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                       Image8& IMG, Image8& IMB, int WB, int HB, int decalX, int decalY, double sw,
                       double sh, int fact) {
  Compose(IM0R, IM0G, IM0B, IMR, IMG, IMB, WB, HB, {decalX, decalY, sw, sh, fact});
  return true;
}

bool F2UCPourAffichage(const Image8& IM, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       const cLUT& CLUT, int decalX, int decalY, double s, int fact) {
  // IM is passed three times, so all three display planes are drawn from the same source.
  return F2UCPourAffichage(IM, IM, IM, IMR, IMG, IMB, WB, HB, CLUT, decalX, decalY, s, s, fact);
}

bool F2UCPourAffichage(const Image8& IM, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       const cLUT& CLUT, int decalX, int decalY, double sw, double sh, int fact) {
  return F2UCPourAffichage(IM, IM, IM, IMR, IMG, IMB, WB, HB, CLUT, decalX, decalY, sw, sh, fact);
}

bool F2UCAddPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                          Image8& IMG, Image8& IMB, int WB, int HB, int decalX, int decalY,
                          double s, int fact) {
  return F2UCAddPourAffichage(IM0R, IM0G, IM0B, IMR, IMG, IMB, WB, HB, decalX, decalY, s, s, fact);
}

bool F2UCAddPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                          Image8& IMG, Image8& IMB, int /*WB*/, int /*HB*/, int decalX, int decalY,
                          double sw, double sh, int fact) {
  // The same scaling as Place, but without the raise to one pixel, and IMR, IMG and IMB are not
  // resized here, so they must already be display planes from an earlier composition.
  const int f = Factor(fact);
  const int wn = Scaled(IM0R.W, sw) / f, hn = Scaled(IM0R.H, sh) / f;
  MiseAEchelleWithoutInit(IM0R, IMR, decalX / f, decalY / f, wn, hn, 0, -1, 0, -1);
  MiseAEchelleWithoutInit(IM0G, IMG, decalX / f, decalY / f, wn, hn, 0, -1, 0, -1);
  MiseAEchelleWithoutInit(IM0B, IMB, decalX / f, decalY / f, wn, hn, 0, -1, 0, -1);
  return true;
}

Bitmap BitmapPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, int WB,
                           int HB, int decalX, int decalY, double s, int fact) {
  return BitmapPourAffichage(IM0R, IM0G, IM0B, WB, HB, decalX, decalY, s, s, fact);
}

Bitmap BitmapPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, int WB,
                           int HB, int decalX, int decalY, double sw, double sh, int fact) {
  // Only the bitmap leaves the call. With a window smaller than fact (WB 3, fact 4), the planes
  // have no pixels, so F2UCToBmp returns its 1 x 1 placeholder.
  Image8 r, g, b;
  Compose(IM0R, IM0G, IM0B, r, g, b, WB, HB, {decalX, decalY, sw, sh, fact});
  return F2UCToBmp(r, g, b);
}

bool F3UCPourAffichage(const Volume8& VOL, Image8& IM, int WB, int HB, int Plan, int Axe,
                       int decalX, int decalY, double s, int fact) {
  // The one-plane form: no table, and only IM is touched.
  PlaceSlice(VOL, IM, WB, HB, Plan, Axe, {decalX, decalY, s, s, fact});
  return true;
}

bool F3UCPourAffichage(const Volume8& VOL, Image8& IM, int WB, int HB, int Plan, int Axe,
                       int decalX, int decalY, double sw, double sh, int fact) {
  PlaceSlice(VOL, IM, WB, HB, Plan, Axe, {decalX, decalY, sw, sh, fact});
  return true;
}

bool F3UCPourAffichage(const Volume8& VOL, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       int Plan, int Axe, int decalX, int decalY, double s, int fact) {
  PlaceSlice3(VOL, IMR, IMG, IMB, WB, HB, Plan, Axe, {decalX, decalY, s, s, fact});
  return true;
}

bool F3UCPourAffichage(const Volume8& VOL, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       int Plan, int Axe, int decalX, int decalY, double sw, double sh, int fact) {
  PlaceSlice3(VOL, IMR, IMG, IMB, WB, HB, Plan, Axe, {decalX, decalY, sw, sh, fact});
  return true;
}

bool F3UCPourAffichage(int Type, const cLUT& CLUT, const Volume8& VOL, const Volume8& VOLR,
                       const Volume8& VOLG, const Volume8& VOLB, Image8& IMR, Image8& IMG,
                       Image8& IMB, int WB, int HB, int Plan3D, int Axe3D, int decalX, int decalY,
                       double scale, int fAcc) {
  return F3UCPourAffichage(Type, CLUT, VOL, VOLR, VOLG, VOLB, IMR, IMG, IMB, WB, HB, Plan3D, Axe3D,
                           decalX, decalY, scale, scale, fAcc);
}

bool F3UCPourAffichage(int Type, const cLUT& CLUT, const Volume8& VOL, const Volume8& VOLR,
                       const Volume8& VOLG, const Volume8& VOLB, Image8& IMR, Image8& IMG,
                       Image8& IMB, int WB, int HB, int Plan3D, int Axe3D, int decalX, int decalY,
                       double scalew, double scaleh, int fAcc) {
  PlaceVolume(Type, VOL, VOLR, VOLG, VOLB, IMR, IMG, IMB, WB, HB, Plan3D, Axe3D,
              {decalX, decalY, scalew, scaleh, fAcc});
  // On the grey path the three planes are equal copies, so the table colours the single slice.
  CLUT.Application(IMR, IMG, IMB);
  return true;
}

bool F3UCPourAffichage(int Type, const Volume8& VOL, const Volume8& VOLR, const Volume8& VOLG,
                       const Volume8& VOLB, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       int Plan3D, int Axe3D, int decalX, int decalY, double scalew, double scaleh,
                       int fAcc) {
  PlaceVolume(Type, VOL, VOLR, VOLG, VOLB, IMR, IMG, IMB, WB, HB, Plan3D, Axe3D,
              {decalX, decalY, scalew, scaleh, fAcc});
  return true;
}

bool SendToClipboard(const Image8& I) {
  // An empty image throws instead of returning false, so a false result stays reserved for bitmap
  // or clipboard failures.
  if (I.W <= 0 || I.H <= 0) throw std::invalid_argument("an image without pixels has no bitmap");
  const Bitmap bitmap = F2UCToBmp(I);
  // An image past the bitmap ceiling comes back as a 1 x 1 placeholder,
  // which must not be handed over as if it were the image.
  if (bitmap.Width() != I.W || bitmap.Height() != I.H) return false;
  // The indexed grey bitmap is encoded as PNG in memory and handed to the clipboard. The console
  // line below is printed only after this succeeds, so the host is never asked to load a clipboard
  // that was not set.
  if (!platform::CopyPngToClipboard(platform::EncodeImage(bitmap, platform::ImageFileFormat::kPng)))
    return false;
  platform::WriteConsoleLine("SPECIAL CLIPBOARDLOAD CLIPBOARDIMAGE");
  return true;
}

}  // namespace strialis
