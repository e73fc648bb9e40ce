// Tests of the KISS state and its seeding.
#include "toolkit/random.h"

#include <gtest/gtest.h>

namespace strialis {
namespace {

// A default state holds fixed seeds and a zeroed table. Calling settable with those same seeds
// fills t, and keeps a and b equal to its last two arguments.
TEST(Kiss, InitialStateAndPublishedTable) {
  const KissState fresh;
  EXPECT_EQ(fresh.z, 362436069u);
  EXPECT_EQ(fresh.w, 521288629u);
  EXPECT_EQ(fresh.jsr, 123456789u);
  EXPECT_EQ(fresh.jcong, 380116160u);
  EXPECT_EQ(fresh.a, 224466889u);
  EXPECT_EQ(fresh.b, 7584631u);
  for (std::uint32_t v : fresh.t) EXPECT_EQ(v, 0u);

  settable(362436069, 521288629, 123456789, 380116160, 224466889, 7584631);
  const KissState& s = KissGlobalState();
  EXPECT_EQ(s.t[0], 769445856u);
  EXPECT_EQ(s.t[1], 742012328u);
  EXPECT_EQ(s.t[255], 3200341615u);
  EXPECT_EQ(s.a, 224466889u);
  EXPECT_EQ(s.b, 7584631u);
}

// settable is deterministic and sensitive to each seed. A fresh state given only the first four
// seeds reproduces t through 256 KissStep calls. The matching step after that shows settable
// leaves the generator exactly where its table ends.
TEST(Kiss, SameSeedsSameTableOtherSeedsOtherTable) {
  settable(1, 2, 3, 4, 5, 6);
  const KissState first = KissGlobalState();
  settable(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(KissGlobalState().t, first.t);
  EXPECT_EQ(KissGlobalState().jsr, first.jsr);
  settable(1, 2, 3, 5, 5, 6);
  EXPECT_NE(KissGlobalState().t, first.t);
  // The table continues the generator: the next step follows t[255].
  KissState copy = first;
  KissState replay;
  replay.z = 1, replay.w = 2, replay.jsr = 3, replay.jcong = 4;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(KissStep(replay), first.t[i]);
  EXPECT_EQ(KissStep(copy), KissStep(replay));
}

}  // namespace
}  // namespace strialis
