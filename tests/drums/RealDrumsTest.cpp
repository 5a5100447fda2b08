// A small part of the real-drum benchmark (tools/drums): two of Hydrogen's kits, the
// kick track, the drum bus and the bus with a bass line, scored with "Kick" and its
// defaults against what it must reach.

#include "DrumBench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace quillfen;
using namespace quillfen::drums;

namespace
{
    const KitRoles* kitNamed (const char* name)
    {
        for (int k = 0; k < kNumKits; ++k)
            if (std::strcmp (kKits[k].kit, name) == 0)
                return &kKits[k];
        return nullptr;
    }

    struct Case
    {
        const char* kit;
        Sequence sequence;
    };

    class RealDrums : public ::testing::TestWithParam<Case> {};
}

TEST_P (RealDrums, KickReachesItsTargets)
{
    const auto [name, sequence] = GetParam();
    const KitRoles* kit = kitNamed (name);
    ASSERT_NE (kit, nullptr);

    if (! std::filesystem::exists (std::filesystem::path (kDefaultKitFolder) / name / "drumkit.xml"))
        GTEST_SKIP() << "Hydrogen's drum kits are not installed (" << kDefaultKitFolder << "/" << name
                     << "): apt-get install hydrogen-drumkits hydrogen-data";

    const auto rendered = render (*kit, sequence);
    const auto s = score (rendered, sequence, DetectorKind::kick);
    const auto target = targetFor (sequence);

    EXPECT_GE (s.caughtPercent(), target.minCaughtPercent) << s.caught << " of " << s.kicks << " kicks";
    EXPECT_LT (s.falsePercent(), target.maxFalsePercent) << s.falseTriggers << " false triggers on " << s.othersHit;
    EXPECT_LE (std::abs (s.medianDelayMs), kMaxMedianDelayMs);
    EXPECT_LE (s.maxDelayMs, kMaxDelayMs);
}

INSTANTIATE_TEST_SUITE_P (TwoKits, RealDrums,
                          ::testing::Values (Case { "Millo-Drums_v.1", Sequence::kickTrack },
                                             Case { "Millo-Drums_v.1", Sequence::drumBus },
                                             Case { "Millo-Drums_v.1", Sequence::busWithBass },
                                             Case { "The Black Pearl 1.0", Sequence::kickTrack },
                                             Case { "The Black Pearl 1.0", Sequence::drumBus },
                                             Case { "The Black Pearl 1.0", Sequence::busWithBass }),
                          [] (const auto& info)
                          {
                              std::string n = std::string (info.param.kit) + "_" + nameOf (info.param.sequence);
                              for (auto& c : n)
                                  if (! std::isalnum ((unsigned char) c))
                                      c = '_';
                              return n;
                          });
