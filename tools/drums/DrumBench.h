#pragma once

// The real-drum detector benchmark: drum sequences built from Hydrogen's drum kits,
// run through the DuckingEngine with either detector, each duck restart scored
// against where the kicks were placed.

#include "engine/DuckingEngine.h"

#include <string>
#include <vector>

namespace quillfen::drums
{

constexpr double kRate = 44100.0;
constexpr const char* kDefaultKitFolder = "/usr/share/hydrogen/data/drumkits";

/** Which instruments of a kit play which part (names as its drumkit.xml gives them;
    a name also matches an instrument whose name begins with it).
*/
struct KitRoles
{
    const char* kit;
    bool development;               // tuned on; the others only check
    const char* kick;
    const char* snare;
    const char* hat;
    const char* crash;
    const char* tomHigh;            // nullptr: the kit has no toms, the fills play the snare
    const char* tomMid;
    const char* floorTom;
};

extern const KitRoles kKits[];
extern const int kNumKits;

enum class Sequence { kickTrack, drumBus, busWithBass, kickTrack20dBDown, kickTrack30dBDown };
constexpr Sequence kSequences[] = { Sequence::kickTrack, Sequence::drumBus, Sequence::busWithBass,
                                    Sequence::kickTrack20dBDown, Sequence::kickTrack30dBDown };
const char* nameOf (Sequence) noexcept;

/** One rendered sequence: the mono sidechain and what was placed where. */
struct Rendered
{
    std::vector<float> audio;
    std::vector<int64_t> kicks;     // each kick's first sample
    std::vector<std::pair<int64_t, const char*>> others;    // every other hit's first sample and part
    int tomAndSnareHits = 0, bassNotes = 0;
};

/** Loads the kit (throws std::runtime_error when its files are not there) and renders. */
Rendered render (const KitRoles& kit, Sequence sequence, const std::string& kitFolder = kDefaultKitFolder);

struct Score
{
    int kicks = 0, caught = 0, falseTriggers = 0;
    int othersHit = 0;              // the hits false triggers are counted against
    double medianDelayMs = 0.0, maxDelayMs = 0.0;    // duck start after the kick's first sample
    std::vector<int64_t> missed, falseAt;           // the kicks missed and where the false triggers fell

    double caughtPercent() const noexcept { return kicks > 0 ? 100.0 * caught / kicks : 0.0; }
    double falsePercent() const noexcept { return othersHit > 0 ? 100.0 * falseTriggers / othersHit : 0.0; }
};

/** Runs the engine over the sequence with the parameters' defaults ("thr" at -50 for the
    quieter kick tracks) and scores where its ducks start, the look-ahead made up for.
*/
Score score (const Rendered& rendered, Sequence sequence, DetectorKind detector);

/** What each sequence must reach with "Kick". */
struct Target
{
    double minCaughtPercent, maxFalsePercent;
};

Target targetFor (Sequence) noexcept;
constexpr double kMaxMedianDelayMs = 2.0, kMaxDelayMs = 5.0;

} // namespace quillfen::drums
