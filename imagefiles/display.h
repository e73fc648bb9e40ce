// Composition of what the host's zoomable window shows: full-resolution 8-bit
// planes (or one slice of a volume) scaled and shifted into display planes of
// the window's size, reduced by a speed-up factor, over background grey 64,
// optionally false-coloured by a cLUT; also the composition as a bitmap and
// the copy of a grey image to the desktop clipboard.
//
// View arguments shared by every form: WB x HB is the window in screen
// pixels; fact (fAcc) the reduction factor, the display planes being
// (WB / fact) x (HB / fact); (decalX, decalY) the image's top-left corner in
// screen pixels; s (scale), or sw and sh (scalew, scaleh), the zoom. Volume
// slices: Plan (Plan3D) is the plane index, clamped to the volume, and Axe
// (Axe3D) 0, 1 or 2 cuts across z, y or x. Every composition returns true.
#pragma once

#include "containers/models.h"
#include "imagefiles/bitmap_encoding.h"
#include "toolkit/geometry.h"
#include "toolkit/lut.h"

namespace strialis {

// IM0R, IM0G, IM0B placed into IMR, IMG, IMB (resized to the display), then
// coloured through CLUT.
bool F2UCPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                       Image8& IMG, Image8& IMB, int WB, int HB, const cLUT& CLUT, int decalX,
                       int decalY, double s, int fact);
bool F2UCPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                       Image8& IMG, Image8& IMB, int WB, int HB, const cLUT& CLUT, int decalX,
                       int decalY, double sw, double sh, int fact);
// The same without a table.
bool F2UCPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                       Image8& IMG, Image8& IMB, int WB, int HB, int decalX, int decalY, double sw,
                       double sh, int fact);
// One source plane IM standing for all three.
bool F2UCPourAffichage(const Image8& IM, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       const cLUT& CLUT, int decalX, int decalY, double s, int fact);
bool F2UCPourAffichage(const Image8& IM, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       const cLUT& CLUT, int decalX, int decalY, double sw, double sh, int fact);

// Draws a second image into display planes as they are: no resizing, no
// background, pixels outside the placed image keep their values. WB and HB
// are not used.
bool F2UCAddPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                          Image8& IMG, Image8& IMB, int WB, int HB, int decalX, int decalY,
                          double s, int fact);
bool F2UCAddPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, Image8& IMR,
                          Image8& IMG, Image8& IMB, int WB, int HB, int decalX, int decalY,
                          double sw, double sh, int fact);

// The composition without a table as a 32-bit bitmap (F2UCToBmp).
Bitmap BitmapPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, int WB,
                           int HB, int decalX, int decalY, double s, int fact);
Bitmap BitmapPourAffichage(const Image8& IM0R, const Image8& IM0G, const Image8& IM0B, int WB,
                           int HB, int decalX, int decalY, double sw, double sh, int fact);

// Slice Plan of VOL across axis Axe placed into IM (resized to the display).
// Axe 0 gives a W x H slice of voxels (c, r, Plan), 1 a Z x W slice of
// (r, Plan, c), 2 an H x Z slice of (Plan, c, r), for slice pixel (c, r);
// any other Axe a single 0 pixel. Each target size is at least 1 pixel.
bool F3UCPourAffichage(const Volume8& VOL, Image8& IM, int WB, int HB, int Plan, int Axe,
                       int decalX, int decalY, double s, int fact);
bool F3UCPourAffichage(const Volume8& VOL, Image8& IM, int WB, int HB, int Plan, int Axe,
                       int decalX, int decalY, double sw, double sh, int fact);
// The slice placed into IMR and copied into IMG and IMB.
bool F3UCPourAffichage(const Volume8& VOL, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       int Plan, int Axe, int decalX, int decalY, double s, int fact);
bool F3UCPourAffichage(const Volume8& VOL, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       int Plan, int Axe, int decalX, int decalY, double sw, double sh, int fact);
// A volume of FDA code Type: 310 (colour) places VOLR, VOLG, VOLB into IMR,
// IMG, IMB; any other code places VOL as grey. Then CLUT colours the planes.
bool F3UCPourAffichage(int Type, const cLUT& CLUT, const Volume8& VOL, const Volume8& VOLR,
                       const Volume8& VOLG, const Volume8& VOLB, Image8& IMR, Image8& IMG,
                       Image8& IMB, int WB, int HB, int Plan3D, int Axe3D, int decalX, int decalY,
                       double scale, int fAcc);
bool F3UCPourAffichage(int Type, const cLUT& CLUT, const Volume8& VOL, const Volume8& VOLR,
                       const Volume8& VOLG, const Volume8& VOLB, Image8& IMR, Image8& IMG,
                       Image8& IMB, int WB, int HB, int Plan3D, int Axe3D, int decalX, int decalY,
                       double scalew, double scaleh, int fAcc);
// The same without a table.
bool F3UCPourAffichage(int Type, const Volume8& VOL, const Volume8& VOLR, const Volume8& VOLG,
                       const Volume8& VOLB, Image8& IMR, Image8& IMG, Image8& IMB, int WB, int HB,
                       int Plan3D, int Axe3D, int decalX, int decalY, double scalew, double scaleh,
                       int fAcc);

// Puts the grey image I on the desktop clipboard and asks the host to load it
// with the console line "SPECIAL CLIPBOARDLOAD CLIPBOARDIMAGE". False, and
// nothing printed, when the clipboard cannot be set (no desktop session).
// Throws std::invalid_argument for an image without pixels.
bool SendToClipboard(const Image8& I);

}  // namespace strialis
