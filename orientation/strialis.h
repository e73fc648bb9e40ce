// The local orientation field: structure tensor from the integer gradient,
// two box-mean passes per tensor component, and per pixel the eigenvector of
// the smaller eigenvalue, its angle and the eigenvalue ratio.
#pragma once

#include <cstdint>
#include <functional>

#include "containers/grids.h"

namespace strialis {

// What the field takes beyond the window. Every form below takes it last,
// defaulted: a caller that leaves it out gets the central-difference field.
struct StrialisSettings {
  // The scale of the gradient, in pixels. 0: the central difference (gx =
  // s(x + 1) - s(x - 1), 0 on the first and last columns, gy likewise down
  // the rows). Above 0: the binomial derivative D_n along the derivative's
  // axis and the binomial smoothing B_n along the other, n = max(2, 2 round(2
  // sigma^2)), the even order whose variance n / 4 is nearest sigma^2 (n = 2,
  // Sobel, stands for sigma 0.71, n = 4 for 1, n = 8 for 1.41, n = 16 for 2;
  // the table is in orientation/smooth_gradient.h), with samples beyond a
  // side of the image, or of the part at hand, repeating the sample on that
  // side: every pixel has a gradient, the border included. A gradient of
  // about a pixel's scale takes away most of the central difference's pull
  // of directions towards the diagonals.
  //
  // Integer samples keep exact integer gradients, products and window sums:
  // the kernels' weights scale the gradients by a constant (a ramp's by
  // 2^(2n - 1), against 2 for the central difference), so each box mean is
  // truncated toward zero on larger numbers than with central differences. Directions do not depend
  // on that scale, nor does the confidence, a ratio; the tensor of a streamed row grows with it.
  // Float samples take the same kernels in double precision, added in the order of their
  // definition, and a gradient that weighs a NaN or an infinity is 0.
  //
  // Sums: byte gradients of n <= 4 lie within 2^14 and their products within
  // 2^28, and are summed in doubles, exactly as long as the image's width
  // times 2r + 1 times the largest product stays below 2^53 (else as below).
  // The others are summed in 64-bit integers while the largest window sum
  // (samples of the window times the square of the largest gradient, the
  // largest sample times 2^n C(n - 1, n/2 - 1)) stays below 2^63, else in
  // 128 bits. These hold every window of any image for bytes, and for 16-bit
  // samples of every image whose shorter side is below 2^20 (at n = 16: up
  // to 1 887 831 samples on square images); past 2^127 the call throws
  // std::length_error before any memory is taken or any sample read. NaN, a
  // negative sigma, or one above about 2.06 (n above 16) throws
  // std::invalid_argument likewise, whatever the image.
  double gradient_sigma = 0.0;
};

// For every pixel of Im (W x H, both at least 1): the orientation angle theta
// = atan2(vx, vy) in [0, PI] (the result), the unit eigenvector (vx, vy) of the
// smaller eigenvalue with vx >= 0, and the confidence |lambda1 / lambda2| (0
// unless both eigenvalues are positive). tailleV is limited to W/2, then H/2,
// then raised to 0; the box radius is tailleV/4, at least 1. The optional
// outputs are resized to W x H. An image without rows or columns gives empty
// results; a row shorter than row 0 throws std::invalid_argument.
V2D Strialis(const V2UC& Im, int tailleV, const StrialisSettings& settings = {});
V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy, const StrialisSettings& settings = {});
V2D Strialis(const V2UC& Im, int tailleV, V2D& conf, const StrialisSettings& settings = {});
V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy, V2D& conf,
             const StrialisSettings& settings = {});

// The same field from H row pointers of W grey bytes each, into flat outputs
// (element (y, x) at y * W + x) that the caller sizes. Each output may be null
// to skip it; the values are those of the forms above, to the bit, whatever
// the number of workers: horizontal stripes computed by that many threads,
// the calling one included (below 1: every core the process may use, fewer
// on small images). Does nothing when W or H is below 1 or rows is null. The
// working memory grows with W, the box radius and the workers, never with the
// whole image; up to 16 MiB of it stays with the calling thread for its next
// call. The nested-grid forms above use every core likewise.
void StrialisRows(const unsigned char* const* rows, int W, int H, int tailleV, double* theta,
                  double* vx, double* vy, double* conf, int workers = 0,
                  const StrialisSettings& settings = {});

// The same field from 16-bit samples, by the same integer arithmetic: a byte
// image given as 16-bit samples gives the byte results to the bit. With the
// central difference (for gradients at a scale, see StrialisSettings),
// products reach 65535^2 < 2^32 and are held, with every window sum, in 64 bits; each
// mean is the exact integer quotient truncated toward zero. A window holds at
// most (2r + 1)^2 samples with 2r + 1 <= min(W, H) / 4 + 1, so within
// platform::kMaxImagePixels (min(W, H) <= 2^14) at most (2^12 + 1)^2 and its
// sums stay below 2^57. Windows of more than 2^31 samples, whose sums could
// pass 2^63, throw std::length_error before anything is read.
void StrialisRows(const std::uint16_t* const* rows, int W, int H, int tailleV, double* theta,
                  double* vx, double* vy, double* conf, int workers = 0,
                  const StrialisSettings& settings = {});

// The same field from 32-bit float samples, in double precision and without
// the truncations, which would flatten data between 0 and 1:
// - a central difference with a NaN or infinite operand is 0, so holes in the
//   data leave no edges behind and no NaN reaches the maps (NonFiniteSamples
//   counts such samples);
// - products are made +0.0 where they are zero, and each box mean is the
//   window sum over the sample count;
// - every window sum is added in one fixed order tied to the image's rows and
//   columns (orientation/block_sums.h: blocks of 2r + 1 anchored at row and
//   column 0, a suffix of one block plus a prefix of the next), so its bits do
//   not depend on the workers, the stripes or the tiles;
// - a zero cross term becomes the trace times 2^-13 (0.1 when the whole tensor
//   is 0, as for integer samples), the same slight tilt at every scale of the
//   data: data in 0 to 1 and in 0 to 65535 give the same directions.
// The angles and the reproducibility are those of the byte forms; the working
// memory, two rings of 2r + 2 rows of three doubles per column for the two
// box passes, grows likewise with W, the box radius and the workers only.
void StrialisRows(const float* const* rows, int W, int H, int tailleV, double* theta, double* vx,
                  double* vy, double* conf, int workers = 0, const StrialisSettings& settings = {});

// Samples that are NaN or infinite (the float forms take their gradients as 0).
std::int64_t NonFiniteSamples(const float* const* rows, int W, int H);

// One finished row of the field: element x of row y in each array. The arrays
// are valid during the call only. jxx, jyy and jxy are the structure tensor
// after both box passes (for integer samples, the truncated means as doubles;
// for floats, the plain means), with a zero cross term still 0: what stands in
// for it belongs to the eigen step alone.
struct StrialisRow {
  int y;
  const double* theta;
  const double* vx;
  const double* vy;
  const double* conf;
  const double* jxx;
  const double* jyy;
  const double* jxy;
  // The end (exclusive) of the run of rows this one belongs to: rows y + 1 up
  // to it follow on the same thread (H for the ordered form).
  int stripe_end;
};

// The same field delivered row by row, top to bottom, to sink, on the calling
// thread, for callers that stream the results on (to files, say) and never
// hold a whole map. The engine's working memory is allocated before the
// first row arrives.
void StrialisRows(const unsigned char* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink,
                  const StrialisSettings& settings = {});
void StrialisRows(const std::uint16_t* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink,
                  const StrialisSettings& settings = {});
void StrialisRows(const float* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink,
                  const StrialisSettings& settings = {});

// The same rows from several workers at once (below 1: as for the flat form):
// sink is called concurrently from up to that many threads, each row once,
// top to bottom within each worker's stripe of rows but in no order across
// stripes. ready, if given, runs on the calling thread once all working
// memory is taken, before the first row. An exception from sink ends the
// other workers' stripes early and reaches the caller after they stop.
void StrialisRowsConcurrent(const unsigned char* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready = {},
                            const StrialisSettings& settings = {});
void StrialisRowsConcurrent(const std::uint16_t* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready = {},
                            const StrialisSettings& settings = {});
void StrialisRowsConcurrent(const float* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready = {},
                            const StrialisSettings& settings = {});

// For callers that cut a large image into tiles: the samples of context that
// a pixel's result needs on each side in a full_W x full_H image, 2r + 1 with
// r the box radius of tailleV (one for the gradient, r for each box pass),
// 2r + n/2 with a gradient at a scale of order n; 0 when full_W or full_H is
// below 1.
int StrialisHalo(int full_W, int full_H, int tailleV, const StrialisSettings& settings = {});

// The field of a w x h part of a full_W x full_H image whose top-left sample
// is (x0, y0) of the image, from the part's h rows of w samples, into flat
// w x h outputs as for StrialisRows. Each pixel whose part holds every sample
// within StrialisHalo of it (or the image's edge comes first) gets the bits of
// the whole image's field; nearer to a side of the part that is not a side of
// the image the results are meaningless. The window, the counts of the
// windows cut by the image's edges and the float summation order follow the
// whole image; the central difference is 0 on every side of the part, and a
// gradient at a scale repeats the part's samples on that side. Does nothing when
// w or h is below 1 or rows is null; throws std::invalid_argument when the
// part does not lie inside the image.
void StrialisRegion(const unsigned char* const* rows, int w, int h, int x0, int y0, int full_W,
                    int full_H, int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers = 0, const StrialisSettings& settings = {});
void StrialisRegion(const std::uint16_t* const* rows, int w, int h, int x0, int y0, int full_W,
                    int full_H, int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers = 0, const StrialisSettings& settings = {});
void StrialisRegion(const float* const* rows, int w, int h, int x0, int y0, int full_W, int full_H,
                    int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers = 0, const StrialisSettings& settings = {});

// The same part delivered row by row to sink, as StrialisRowsConcurrent does
// for a whole image: row y of the part (0 first), with the smoothed tensor,
// so that tiled callers can derive what the tensor gives (the coherency).
// The rows that hold the whole image's bits are those of StrialisRegion.
void StrialisRegionConcurrent(const unsigned char* const* rows, int w, int h, int x0, int y0,
                              int full_W, int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers,
                              const StrialisSettings& settings = {});
void StrialisRegionConcurrent(const std::uint16_t* const* rows, int w, int h, int x0, int y0,
                              int full_W, int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers,
                              const StrialisSettings& settings = {});
void StrialisRegionConcurrent(const float* const* rows, int w, int h, int x0, int y0, int full_W,
                              int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers,
                              const StrialisSettings& settings = {});

}  // namespace strialis
