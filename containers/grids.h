// Nested-vector grids: 1D vectors, 2D grids of rows ([y][x]) and 3D volumes of
// planes ([z][y][x]), with their size queries, Resize and Create functions.
// Sizes are passed width first; a grid's width is the length of its first row.
#pragma once

#include <vector>

#include "containers/compx.h"

namespace strialis {

using VUC = std::vector<unsigned char>;
using VI = std::vector<int>;
using VD = std::vector<double>;
using VCX = std::vector<CompX>;

using V2UC = std::vector<VUC>;
using V2I = std::vector<VI>;
using V2UI = std::vector<std::vector<unsigned int>>;
using V2D = std::vector<VD>;
using V2CX = std::vector<VCX>;

using V3UC = std::vector<V2UC>;
using V3I = std::vector<V2I>;
using V3UI = std::vector<V2UI>;
using V3D = std::vector<V2D>;
using V3CX = std::vector<V2CX>;

// Sizes. The 2D and 3D forms read row 0 (of plane 0): a grid without rows
// (or planes) has width 0 here, and a volume without planes has height 0.
int GetW(const VUC& v);
int GetW(const VI& v);
int GetW(const VD& v);
int GetW(const VCX& v);
int GetW(const V2UC& g);
int GetW(const V2I& g);
int GetW(const V2UI& g);
int GetW(const V2D& g);
int GetW(const V2CX& g);
int GetH(const V2UC& g);
int GetH(const V2I& g);
int GetH(const V2UI& g);
int GetH(const V2D& g);
int GetH(const V2CX& g);
int GetW(const V3UC& v);
int GetW(const V3I& v);
int GetW(const V3UI& v);
int GetW(const V3D& v);
int GetW(const V3CX& v);
int GetH(const V3UC& v);
int GetH(const V3I& v);
int GetH(const V3UI& v);
int GetH(const V3D& v);
int GetH(const V3CX& v);
int GetZ(const V3UC& v);
int GetZ(const V3I& v);
int GetZ(const V3UI& v);
int GetZ(const V3D& v);
int GetZ(const V3CX& v);

// Resize keeps the overlap of the old and new extents and zero-fills the rest.
// A negative size throws std::length_error (outer levels may already be resized).
void Resize(VUC& v, int W);
void Resize(VI& v, int W);
void Resize(VD& v, int W);
void Resize(VCX& v, int W);
void Resize(V2UC& g, int W, int H);
void Resize(V2I& g, int W, int H);
void Resize(V2UI& g, int W, int H);
void Resize(V2D& g, int W, int H);
void Resize(V2CX& g, int W, int H);
void Resize(V3UC& v, int W, int H, int Z);
void Resize(V3I& v, int W, int H, int Z);
void Resize(V3UI& v, int W, int H, int Z);
void Resize(V3D& v, int W, int H, int Z);
void Resize(V3CX& v, int W, int H, int Z);

// Creation: every element zero, or the given fill value.
VUC CreateVUC(int W);
VUC CreateVUC(int W, unsigned char val);
VI CreateVI(int W);
VD CreateVD(int W);
VD CreateVD(int W, double val);
VCX CreateVCX(int W);
VCX CreateVCX(int W, double re, double im);
V2UC CreateV2UC(int W, int H);
V2I CreateV2I(int W, int H);
V2UI CreateV2UI(int W, int H);
V2D CreateV2D(int W, int H);
V2D CreateV2D(int W, int H, double val);
V2CX CreateV2CX(int W, int H);
V3UC CreateV3UC(int W, int H, int Z);
V3I CreateV3I(int W, int H, int Z);
V3UI CreateV3UI(int W, int H, int Z);
V3D CreateV3D(int W, int H, int Z);
V3D CreateV3D(int W, int H, int Z, double val);
V3CX CreateV3CX(int W, int H, int Z);

}  // namespace strialis
