// Geometry and compositing of 8-bit images and volumes: cropping, placing a
// scaled copy (MiseAEchelle, the drawing step of every zoomed view), aspect
// fits, zoom and motion blur, side-by-side and four-up layouts, blending,
// trapezoid warps and quadrilateral extraction. Sampling is nearest-neighbour
// by truncation throughout. The plane extractions (GetZPlane, GetYPlane,
// GetXPlane) live with the other slices in containers/plane_slices.h.
#pragma once

#include "containers/models.h"
#include "containers/plane_slices.h"

namespace strialis {

using Image8 = F2DTModel<unsigned char>;
using Volume8 = F3DTModel<unsigned char>;

// Copies the Out-sized window of In whose top-left corner is (posX, posY);
// pixels where the window leaves In are 0.
bool Crop(const Image8& In, Image8& Out, int posX, int posY);

// Draws In as a Wn x Hn image with its top-left corner at (X, Y), touching
// only Out's columns [w0, w1) and rows [h0, h1), which are first set to val0.
// Wn = 0 means Out's width, Wn <= -1 means In's width / |Wn|; Hn likewise. A
// w1 or h1 of 0 or less (or past Out) means Out's far edge.
bool MiseAEchelle(const Image8& In, Image8& Out, int X, int Y, int Wn, int Hn, int w0, int w1,
                  int h0, int h1, unsigned char val0);
// MiseAEchelle without the background: pixels outside the drawn image keep
// their values, so a second image can be drawn into a composition.
bool MiseAEchelleWithoutInit(const Image8& In, Image8& Out, int X, int Y, int Wn, int Hn, int w0,
                             int w1, int h0, int h1);
// Fits In into Out keeping its proportions, centred between bands of 0; a
// square input is stretched over the whole output.
bool MiseAEchelleAspectRatio(const Image8& In, Image8& Out);
// Resamples the whole volume In to Out's size.
bool MiseAEchelle(const Volume8& In, Volume8& Out);
// The size (Wn, Hn, Zn) and offset (X, Y, ZZ) at which In fits Out's box with
// its proportions kept; neither volume is touched.
void FacteurAspectRatio(const Volume8& In, const Volume8& Out, int& Wn, int& Hn, int& Zn, int& X,
                        int& Y, int& ZZ);

// Blends In, nbite times, with a zoom of itself by vscale about (X, Y).
bool ZoomBlur(Image8& In, int X, int Y, double vscale, int nbite);
// Blends In, nbite times, with copies shifted by up to (vX, vY) toward the
// upper left.
bool MotionBlur(Image8& In, int vX, int vY, int nbite);

// PI0 and PI1 side by side in R, drawn at their own sizes over background 64.
// False, drawing nothing, unless both have R's height and their widths add
// up to R's.
bool Duo(const Image8& PI0, const Image8& PI1, Image8& R);
// PI0 and PI1 copied side by side into R; the same checks as Duo.
bool CoteACote(const Image8& PI0, const Image8& PI1, Image8& R);
// IMR = IM0 and IM1 blended with IM1 weighing opa percent where both cover,
// the one image where only one does, 0 elsewhere; sized to the larger width
// by the larger height. False, IMR untouched, for opa outside 0 to 100.
bool Mix(const Image8& IM0, const Image8& IM1, Image8& IMR, int opa);
// Four images in R's quadrants: PI0 top left, PI1 top right, PI2 bottom left,
// PI3 bottom right. False, drawing nothing, unless the widths of each row and
// the heights of each column add up to R's size.
bool Quatro(const Image8& PI0, const Image8& PI1, const Image8& PI2, const Image8& PI3, Image8& R);

// Horizontal trapezoid warp: the top row spans columns x0 to x1, the bottom
// row approaches x2 to x3. Out takes I's size; pixels from outside I are 0.
// Edge coordinates are held within +-2^30, far outside any image.
bool ParalaxeX(const Image8& I, Image8& Out, int x0, int x1, int x2, int x3);
// Vertical trapezoid warp: the left column spans rows y0 to y1, the right
// column approaches y2 to y3.
bool ParalaxeY(const Image8& I, Image8& Out, int y0, int y1, int y2, int y3);
// Both warps at once.
bool ParalaxeXY(const Image8& I, Image8& Out, int x0, int x1, int x2, int x3, int y0, int y1,
                int y2, int y3);
// The source position (xf, yf) that ParalaxeXY samples for output point (x, y)
// of a W x H image.
bool ParalaxeXY(int x, int y, int& xf, int& yf, int W, int H, int x0, int x1, int x2, int x3,
                int y0, int y1, int y2, int y3);

// Linear interpolation from a0 (x = 0) to a1 (x = 1).
double IPL(double a0, double a1, double x);
// Maps the quadrilateral with corners (x0, y0) top left, (x1, y1) top right,
// (x2, y2) bottom left, (x3, y3) bottom right onto Out; samples outside In are 0.
bool Extract(const Image8& In, Image8& Out, int x0, int y0, int x1, int y1, int x2, int y2, int x3,
             int y3);

}  // namespace strialis
