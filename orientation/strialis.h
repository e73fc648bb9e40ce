// The local orientation field: structure tensor from the integer gradient,
// two box-mean passes per tensor component, and per pixel the eigenvector of
// the smaller eigenvalue, its angle and the eigenvalue ratio.
#pragma once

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

// One finished row of the field: element x of row y in each array. The arrays
// are valid during the call only. jxx, jyy and jxy are the structure tensor
// after both box passes (integers held as doubles), with a zero cross term
// still 0: the 0.1 that stands in for it belongs to the eigen step alone.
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

// The same rows from several workers at once (below 1: as for the flat form):
// sink is called concurrently from up to that many threads, each row once,
// top to bottom within each worker's stripe of rows but in no order across
// stripes. ready, if given, runs on the calling thread once all working
// memory is taken, before the first row. An exception from sink ends the
// other workers' stripes early and reaches the caller after they stop.
void StrialisRowsConcurrent(const unsigned char* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready = {});

}  // namespace strialis
