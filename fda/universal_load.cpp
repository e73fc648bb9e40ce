// Dispatch on the format code. Both forms share one table walk; they differ in
// which codes they take and in whether a failed load stops them.
#include "fda/universal_load.h"

#include "containers/complex_parts.h"
#include "containers/type_conversions.h"
#include "fda/fda_codes.h"
#include "fda/fda_format.h"
#include "fda/fda_variants.h"

namespace strialis {
namespace {

// References to the caller's containers; Load writes the file's values and the 8-bit result
// through them.
struct Targets2D {
  F2DTModel<unsigned char>& uc;
  F2DTModel<int>& i;
  F2DTModel<float>& f;
  F2DTModel<double>& d;
  F2DTModel<CompX>& cx;
  F2DTModel<unsigned char>& r;
  F2DTModel<unsigned char>& g;
  F2DTModel<unsigned char>& b;

  // Used for every 2D code except 210, whose loader fills the colour planes from the file.
  void CopyGreyToColours() {
    r = uc;
    g = uc;
    b = uc;
  }
};

struct Targets3D {
  F3DTModel<unsigned char>& uc;
  F3DTModel<int>& i;
  F3DTModel<float>& f;
  F3DTModel<double>& d;
  // In the first form these pointers are null, which makes Load return kNotHandled for 304 and
  // 310.
  F3DTModel<CompX>* cx;  // the complex and colour volumes only in the second form
  F3DTModel<unsigned char>* r;
  F3DTModel<unsigned char>* g;
  F3DTModel<unsigned char>* b;
};

enum class Outcome { kLoaded, kLoadFailed, kNotHandled };

// Loads fn as code and converts it to 8 bits. With stop_on_failure, a failed
// load returns at once; otherwise the conversion runs on what the container
// holds.
Outcome Load(const std::string& fn, int code, Targets2D& t2, Targets3D& t3, bool stop_on_failure) {
  bool ok = true;
  // Records the loader's result and tells whether the conversion should still run. In the first
  // form a failed LoadF2DT<int> sets ok to false but returns true, so F2ItoF2UC converts whatever
  // t2.i held.
  auto loaded = [&](bool result) {
    ok = result;
    return result || !stop_on_failure;
  };
  switch (code) {
    case kFdaImageU8.code:
      // An 8-bit image needs no conversion: the loaded plane is already the grey plane.
      if (!loaded(LoadF2DT<unsigned char>(fn, t2.uc))) break;
      t2.CopyGreyToColours();
      break;
    case kFdaImageInt32.code:
      if (!loaded(LoadF2DT<int>(fn, t2.i))) break;
      F2ItoF2UC(t2.i, t2.uc);
      t2.CopyGreyToColours();
      break;
    case kFdaImageFloat32.code:
      if (!loaded(LoadF2DT<float>(fn, t2.f))) break;
      F2FtoF2UC(t2.f, t2.uc);
      t2.CopyGreyToColours();
      break;
    case kFdaImageFloat64.code:
      if (!loaded(LoadF2DT<double>(fn, t2.d))) break;
      F2DtoF2UC(t2.d, t2.uc);
      t2.CopyGreyToColours();
      break;
    case kFdaImageComplex.code:
      if (!loaded(LoadF2CX(fn, t2.cx))) break;
      // The real parts go into t2.d, which F2DtoF2UC then turns into the 8-bit plane.
      GetRe(t2.cx, t2.d);
      F2DtoF2UC(t2.d, t2.uc);
      t2.CopyGreyToColours();
      break;
    case kFdaImageRgb.code:
      // This loader fills r, g, b and the grey uc itself, so no copy follows.
      loaded(LoadRGBF2UC(fn, t2.r, t2.g, t2.b, t2.uc));
      break;
    case kFdaVolumeU8.code:
      loaded(LoadF3DT<unsigned char>(fn, t3.uc));
      break;
    case kFdaVolumeInt32.code:
      if (!loaded(LoadF3DT<int>(fn, t3.i))) break;
      F3ItoF3UC(t3.i, t3.uc);
      break;
    case kFdaVolumeFloat32.code:
      if (!loaded(LoadF3DT<float>(fn, t3.f))) break;
      F3FtoF3UC(t3.f, t3.uc);
      break;
    case kFdaVolumeFloat64.code:
      if (!loaded(LoadF3DT<double>(fn, t3.d))) break;
      F3DtoF3UC(t3.d, t3.uc);
      break;
    case kFdaVolumeComplex.code:
      // Reached as null only from the first form.
      if (t3.cx == nullptr) return Outcome::kNotHandled;
      if (!loaded(LoadF3DT<CompX>(fn, *t3.cx))) break;
      GetRe(*t3.cx, t3.d);
      F3DtoF3UC(t3.d, t3.uc);
      break;
    case kFdaVolumeRgb.code:
      // Only r is tested; the second form sets r, g and b together.
      if (t3.r == nullptr) return Outcome::kNotHandled;
      loaded(LoadRGBF3UC(fn, *t3.r, *t3.g, *t3.b, t3.uc));
      break;
    default:
      return Outcome::kNotHandled;
  }
  // Unhandled codes have already returned, so only kLoaded or kLoadFailed can come out here.
  return ok ? Outcome::kLoaded : Outcome::kLoadFailed;
}

}  // namespace

int UniversalLoad(const std::string& fn, F2DTModel<unsigned char>& I2UC, F2DTModel<int>& I2I,
                  F2DTModel<float>& I2F, F2DTModel<double>& I2D, F2DTModel<CompX>& I2CX,
                  F2DTModel<unsigned char>& I2UCR, F2DTModel<unsigned char>& I2UCG,
                  F2DTModel<unsigned char>& I2UCB, F3DTModel<unsigned char>& VUC,
                  F3DTModel<int>& VI, F3DTModel<float>& VF, F3DTModel<double>& VD) {
  // A code of 0 or any other unlisted code falls to the default case and loads nothing.
  const int code = GetTypeFastDAtA(fn);
  Targets2D t2{I2UC, I2I, I2F, I2D, I2CX, I2UCR, I2UCG, I2UCB};
  Targets3D t3{VUC, VI, VF, VD, nullptr, nullptr, nullptr, nullptr};
  // The outcome is discarded; the caller gets only the code.
  Load(fn, code, t2, t3, /*stop_on_failure=*/false);
  return code;
}

bool UniversalLoad(const std::string& fn, F2DTModel<unsigned char>& I2UC, F2DTModel<int>& I2I,
                   F2DTModel<float>& I2F, F2DTModel<double>& I2D, F2DTModel<CompX>& I2CX,
                   F2DTModel<unsigned char>& I2UCR, F2DTModel<unsigned char>& I2UCG,
                   F2DTModel<unsigned char>& I2UCB, F3DTModel<unsigned char>& VUC,
                   F3DTModel<int>& VI, F3DTModel<float>& VF, F3DTModel<double>& VD,
                   F3DTModel<CompX>& VCX, F3DTModel<unsigned char>& VUCR,
                   F3DTModel<unsigned char>& VUCG, F3DTModel<unsigned char>& VUCB, int& code) {
  code = GetTypeFastDAtA(fn);
  Targets2D t2{I2UC, I2I, I2F, I2D, I2CX, I2UCR, I2UCG, I2UCB};
  Targets3D t3{VUC, VI, VF, VD, &VCX, &VUCR, &VUCG, &VUCB};
  // kLoadFailed and kNotHandled both give false.
  return Load(fn, code, t2, t3, /*stop_on_failure=*/true) == Outcome::kLoaded;
}

}  // namespace strialis
