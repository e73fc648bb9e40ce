// The exact rank of a symmetric 3 x 3 matrix of integers, for the structure
// tensors of integer samples, whose box sums are exact: there a zero
// eigenvalue is a fact that floating point can only approximate.
#pragma once

#include <cstdint>

namespace strialis {

// A box sum of gradient products: 32 or 64 bits in most runs, up to 127 where
// a wide gradient kernel and a large box need them.
__extension__ using ExactSum = __int128;

// The rank, 0 to 3, of [[xx, xy, xz], [xy, yy, yz], [xz, yz, zz]] given as
// s = {xx, yy, zz, xy, xz, yz}, exactly for any entries: the 2 x 2 minors'
// products in 256 bits, the determinant's six terms in 384.
int IntegerTensorRank(const ExactSum s[6]);
// The same for entries of 64 bits, the sums of most runs, in less time.
int IntegerTensorRank(const std::int64_t s[6]);

}  // namespace strialis
