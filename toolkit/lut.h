// Colour lookup tables for false-colour display of 8-bit images: cLUT, its
// seven colour rules (grey ramps, glow, jet, cyclic) stretched over an input
// range, and their application to three planes in place.
#pragma once

#include "containers/models.h"

namespace strialis {

// Three 8-bit tables (red, green, blue) over the input range [Min, Max]
// stretched onto Nb positions; Type is the rule DefineLUT last built.
class cLUT {
 public:
  FDTModel<unsigned char> TabR;
  FDTModel<unsigned char> TabG;
  FDTModel<unsigned char> TabB;
  // The full 8-bit range on 256 positions, the size every rule is defined for,
  // so an owner that never sets the range still gets usable tables.
  int Min = 0;
  int Max = 255;
  int Nb = 256;
  int Type = 0;

  // Starts as the identity grey table of that range.
  cLUT() { DefineLUT(0); }

  // Table position of input value x: [Min, Max] stretched onto 0 .. Nb - 1.
  int Convert(int x) const;
  // Jet rainbow at position ind (0 .. 255): dark blue, cyan, yellow, dark red.
  bool LUTMatlabJet(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const;
  // Complement of the jet colour of position Nb - 1 - ind.
  bool LUTMatlabJetInv(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const;
  // Glow ramp at position ind: black, deep orange, pale yellow, white.
  bool LUT3DGlowInv(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const;
  // Complement of the glow colour of position Nb - 1 - ind: black, blues, white.
  bool LUT3DGlow(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const;
  // Cyclic ramp for angles (0 .. 256): black, magenta, cyan, yellow, back to
  // black. A position above 256 leaves the three bytes alone.
  bool LUTCyclique(int ind, unsigned char& icr, unsigned char& icg, unsigned char& icb) const;
  // Rebuilds the three tables (Nb entries each) for rule type: 0 grey ramp,
  // 1 inverted grey, 2 glow complement, 3 glow, 4 jet, 5 jet complement,
  // 6 cyclic. Another code sizes the tables and leaves their entries unset.
  bool DefineLUT(int type);
  // Replaces every value of IR, IG, IB by its entry in TabR, TabG, TabB.
  // False, changing nothing, for planes of unequal sizes or the identity table.
  bool Application(F2DTModel<unsigned char>& IR, F2DTModel<unsigned char>& IG,
                   F2DTModel<unsigned char>& IB) const;
};

}  // namespace strialis
