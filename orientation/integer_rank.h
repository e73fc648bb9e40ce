// The exact rank of a symmetric 3 x 3 matrix of 64-bit integers, for the
// structure tensors of integer samples, whose box sums are exact: there a
// zero eigenvalue is a fact that floating point can only approximate.
#pragma once

#include <cstdint>

namespace strialis {

// The rank, 0 to 3, of [[xx, xy, xz], [xy, yy, yz], [xz, yz, zz]] given as
// s = {xx, yy, zz, xy, xz, yz}, exactly for every int64 entry: the 2 x 2
// minors in 128 bits, the determinant's six terms in 192.
int IntegerTensorRank(const std::int64_t s[6]);

}  // namespace strialis
