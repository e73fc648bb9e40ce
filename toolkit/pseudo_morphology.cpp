// Pseudo-morphological filters: the half-width rules of this family (a
// vertical half-width below 1 follows the horizontal one) over the soft
// extrema of the normalisation.
#include "toolkit/pseudo_morphology.h"

#include "toolkit/normalisation.h"

namespace strialis {
namespace {

// tvh is checked after tvw is raised, so tvw 0 with tvh 0 gives 1 and 1, while tvw 3 with tvh 0 on
// a 5 x 2 image gives tvh 3, then held to 1.
void LimitHalfWidths(const F2DTModel<unsigned char>& I, int& tvw, int& tvh) {
  if (tvw < 1) tvw = 1;
  if (tvh < 1) tvh = tvw;
  if (tvh >= I.H) tvh = I.H - 1;
  if (tvw >= I.W) tvw = I.W - 1;
}

}  // namespace

bool PseudoErosionBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                            int power, int tvw, int tvh) {
  // The family's rule that a tvh below 1 follows tvw is applied here, before the soft extremum is
  // taken.
  LimitHalfWidths(I, tvw, tvh);
  LocalPowerMax(I, R, power, tvw, tvh);
  return true;
}

bool PseudoDilatationBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                               int power, int tvw, int tvh) {
  LimitHalfWidths(I, tvw, tvh);
  LocalPowerMin(I, R, power, tvw, tvh);
  return true;
}

bool PseudoFermetureBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                              int power, int tvw, int tvh) {
  // The intermediate is its own image, so R may be I; the second pass gets the raw tvw and tvh,
  // which limit the same way since dilated has I's size.
  F2DTModel<unsigned char> dilated;
  PseudoDilatationBoxFilter(I, dilated, power, tvw, tvh);
  return PseudoErosionBoxFilter(dilated, R, power, tvw, tvh);
}

bool PseudoOuvertureBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                              int power, int tvw, int tvh) {
  // The same two passes as PseudoFermetureBoxFilter, in the opposite order.
  F2DTModel<unsigned char> eroded;
  PseudoErosionBoxFilter(I, eroded, power, tvw, tvh);
  return PseudoDilatationBoxFilter(eroded, R, power, tvw, tvh);
}

}  // namespace strialis
