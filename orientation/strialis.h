// The local orientation field: structure tensor from the integer gradient,
// two box-mean passes per tensor component, and per pixel the eigenvector of
// the smaller eigenvalue, its angle and the eigenvalue ratio.
#pragma once

#include <cstdint>
#include <functional>

#include "containers/grids.h"

namespace strialis {

// For every pixel of Im (W x H, both at least 1): the orientation angle theta
// = atan2(vx, vy) in [0, PI] (the result), the unit eigenvector (vx, vy) of the
// smaller eigenvalue with vx >= 0, and the confidence |lambda1 / lambda2| (0
// unless both eigenvalues are positive). tailleV is limited to W/2, then H/2,
// then raised to 0; the box radius is tailleV/4, at least 1. The optional
// outputs are resized to W x H. An image without rows or columns gives empty
// results; a row shorter than row 0 throws std::invalid_argument.
V2D Strialis(const V2UC& Im, int tailleV);
V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy);
V2D Strialis(const V2UC& Im, int tailleV, V2D& conf);
V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy, V2D& conf);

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
                  double* vx, double* vy, double* conf, int workers = 0);

// The same field from 16-bit samples, by the same integer arithmetic: a byte
// image given as 16-bit samples gives the byte results to the bit. Products
// reach 65535^2 < 2^32 and are held, with every window sum, in 64 bits; each
// mean is the exact integer quotient truncated toward zero. A window holds at
// most (2r + 1)^2 samples with 2r + 1 <= min(W, H) / 4 + 1, so within
// platform::kMaxImagePixels (min(W, H) <= 2^14) at most (2^12 + 1)^2 and its
// sums stay below 2^57. Windows of more than 2^31 samples, whose sums could
// pass 2^63, throw std::length_error before anything is read.
void StrialisRows(const std::uint16_t* const* rows, int W, int H, int tailleV, double* theta,
                  double* vx, double* vy, double* conf, int workers = 0);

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
                  double* vy, double* conf, int workers = 0);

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
                  const std::function<void(const StrialisRow&)>& sink);
void StrialisRows(const std::uint16_t* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink);
void StrialisRows(const float* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink);

// The same rows from several workers at once (below 1: as for the flat form):
// sink is called concurrently from up to that many threads, each row once,
// top to bottom within each worker's stripe of rows but in no order across
// stripes. ready, if given, runs on the calling thread once all working
// memory is taken, before the first row. An exception from sink ends the
// other workers' stripes early and reaches the caller after they stop.
void StrialisRowsConcurrent(const unsigned char* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready = {});
void StrialisRowsConcurrent(const std::uint16_t* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready = {});
void StrialisRowsConcurrent(const float* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready = {});

// For callers that cut a large image into tiles: the samples of context that
// a pixel's result needs on each side in a full_W x full_H image, 2r + 1 with
// r the box radius of tailleV (one for the gradient, r for each box pass);
// 0 when full_W or full_H is below 1.
int StrialisHalo(int full_W, int full_H, int tailleV);

// The field of a w x h part of a full_W x full_H image whose top-left sample
// is (x0, y0) of the image, from the part's h rows of w samples, into flat
// w x h outputs as for StrialisRows. Each pixel whose part holds every sample
// within StrialisHalo of it (or the image's edge comes first) gets the bits of
// the whole image's field; nearer to a side of the part that is not a side of
// the image the results are meaningless. The window, the counts of the
// windows cut by the image's edges and the float summation order follow the
// whole image; the gradient is 0 on every side of the part. Does nothing when
// w or h is below 1 or rows is null; throws std::invalid_argument when the
// part does not lie inside the image.
void StrialisRegion(const unsigned char* const* rows, int w, int h, int x0, int y0, int full_W,
                    int full_H, int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers = 0);
void StrialisRegion(const std::uint16_t* const* rows, int w, int h, int x0, int y0, int full_W,
                    int full_H, int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers = 0);
void StrialisRegion(const float* const* rows, int w, int h, int x0, int y0, int full_W, int full_H,
                    int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers = 0);

// The same part delivered row by row to sink, as StrialisRowsConcurrent does
// for a whole image: row y of the part (0 first), with the smoothed tensor,
// so that tiled callers can derive what the tensor gives (the coherency).
// The rows that hold the whole image's bits are those of StrialisRegion.
void StrialisRegionConcurrent(const unsigned char* const* rows, int w, int h, int x0, int y0,
                              int full_W, int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers);
void StrialisRegionConcurrent(const std::uint16_t* const* rows, int w, int h, int x0, int y0,
                              int full_W, int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers);
void StrialisRegionConcurrent(const float* const* rows, int w, int h, int x0, int y0, int full_W,
                              int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers);

}  // namespace strialis
