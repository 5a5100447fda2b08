/*
 * Holds the factory programs as a compile-time table, with a lookup that clamps the index and
 * returns a reference instead of a copy. An entry joins a list of curve points with the settings
 * that go with it, so one index yields both. Nothing here applies a program or normalises its
 * points.
 */
#pragma once

#include "CurveModel.h"

namespace quillfen
{

/** One factory program. Slots of points past pointCount hold (0, 0) and are never read. */
struct FactoryProgram
{
    const char* name;
    int pointCount;
    CurvePoint points[10];
    // In percent: the entry named 35% stores 35, the others 100.
    float depth;
    float attack;
    float smooth;
    int lengthMode;
    int lengthSync;
    float lengthMs;
    // The three flags are independent: entries marked SC + Pattern set two of them, and each entry
    // sets at least one.
    bool useSidechain;
    bool useMidi;
    bool usePattern;
    // A bit mask: 0x1111 sets bits 0, 4, 8 and 12, and 0x4444 sets 2, 6, 10 and 14. Entries with
    // usePattern off still carry 0x1111.
    int pattern;
    float threshold;
    float kickFilter;
    float minGap;
};

constexpr int kNumPrograms = 13;

// Values are matched to members by position. Swapping neighbours of the same type, such as attack
// and smooth, still compiles, so a new member order must be carried through every row.
constexpr FactoryProgram kFactoryPrograms[kNumPrograms] = {
    { "Init - Classic Pump", 4, { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 3.0f, 0, 2, 300.0f, true, false, false, 0x1111, -30.0f, 200.0f, 60.0f },
    { "House - Smooth Pump (SC + Pattern)", 4, { { 0.0f, 0.0f }, { 0.06f, 0.02f }, { 0.5f, 0.6f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 3.0f, 0, 2, 300.0f, true, false, true, 0x1111, -30.0f, 200.0f, 60.0f },
    { "Techno - Tight Duck (SC + Pattern)", 5, { { 0.0f, 0.0f }, { 0.04f, 0.0f }, { 0.25f, 0.72f }, { 0.6f, 0.96f }, { 1.0f, 1.0f } },
      100.0f, 0.5f, 2.0f, 0, 1, 300.0f, true, false, true, 0x1111, -30.0f, 200.0f, 60.0f },
    { "Trance - Long Pump (SC + Pattern)", 4, { { 0.0f, 0.0f }, { 0.18f, 0.0f }, { 0.65f, 0.55f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 4.0f, 0, 2, 300.0f, true, false, true, 0x1111, -30.0f, 200.0f, 60.0f },
    { "Big Room - Deep Pump (SC + Pattern)", 5, { { 0.0f, 0.0f }, { 0.12f, 0.0f }, { 0.4f, 0.35f }, { 0.75f, 0.8f }, { 1.0f, 1.0f } },
      100.0f, 0.5f, 4.0f, 0, 2, 300.0f, true, false, true, 0x1111, -30.0f, 200.0f, 60.0f },
    { "DnB - Two-Step Duck (SC + Pattern)", 4, { { 0.0f, 0.0f }, { 0.05f, 0.0f }, { 0.35f, 0.8f }, { 1.0f, 1.0f } },
      100.0f, 0.5f, 2.0f, 0, 1, 300.0f, true, false, true, 0x0401, -30.0f, 200.0f, 40.0f },
    { "Half-Time - Kick on 1 and 3 (SC + Pattern)", 4, { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 3.0f, 0, 3, 300.0f, true, false, true, 0x0101, -30.0f, 200.0f, 80.0f },
    { "Offbeat Bass Ducks (Pattern only)", 4, { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.5f, 0.7f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 3.0f, 0, 1, 300.0f, false, false, true, 0x4444, -30.0f, 200.0f, 60.0f },
    { "Hard Gate - 8ths (Pattern only)", 4, { { 0.0f, 0.0f }, { 0.4f, 0.0f }, { 0.43f, 1.0f }, { 1.0f, 1.0f } },
      100.0f, 0.3f, 1.0f, 0, 1, 300.0f, false, false, true, 0x5555, -30.0f, 200.0f, 60.0f },
    { "MIDI Kick Trigger", 4, { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 3.0f, 0, 2, 300.0f, false, true, false, 0x1111, -30.0f, 200.0f, 60.0f },
    { "Audio Kick Only (Sidechain)", 4, { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 3.0f, 0, 2, 300.0f, true, false, false, 0x1111, -30.0f, 200.0f, 60.0f },
    { "Bounce (SC + Pattern)", 5, { { 0.0f, 0.0f }, { 0.25f, 0.55f }, { 0.45f, 0.4f }, { 0.75f, 0.85f }, { 1.0f, 1.0f } },
      100.0f, 1.0f, 4.0f, 0, 2, 300.0f, true, false, true, 0x1111, -30.0f, 200.0f, 60.0f },
    { "Subtle Glue (Master, 35%)", 3, { { 0.0f, 0.2f }, { 0.3f, 0.7f }, { 1.0f, 1.0f } },
      35.0f, 2.0f, 6.0f, 0, 2, 300.0f, true, false, true, 0x1111, -30.0f, 200.0f, 60.0f },
};

// The reference points into static storage, so it stays valid for the whole run. -1 yields the
// first program and 13 the last.
inline const FactoryProgram& getFactoryProgram (int index) noexcept
{
    return kFactoryPrograms[index < 0 ? 0 : (index >= kNumPrograms ? kNumPrograms - 1 : index)];
}

} // namespace quillfen
