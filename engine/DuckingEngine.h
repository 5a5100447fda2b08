#pragma once

#include "KickDetector.h"
#include "KickOnsetDetector.h"
#include "LinearRamp.h"
#include "LookAhead.h"
#include "TriggerSources.h"

#include <cstdint>

namespace quillfen
{

/** Which sidechain detector finds the hits: "Peak", the level detector, or "Kick",
    which tells a kick drum from toms, snares and bass notes and looks a few
    milliseconds ahead to do so.
*/
enum class DetectorKind { peak = 0, kick = 1 };

/** One block's parameters, already in the units the sample loop uses. */
struct DuckSettings
{
    bool useSidechain = true, useMidi = false, usePattern = false;
    int patternBits = 0;
    float depthFactor = 1.0f;          // "depth" / 100
    float mixFactor = 1.0f;            // "mix" / 100
    float outputGain = 1.0f;           // "out" as a linear gain
    float attackCoeff = 1.0f, smoothCoeff = 1.0f;
    int64_t duckGapSamples = 0;        // "mingap" in samples: the nearest a restart may follow the last
    double duckLength = 16.0;          // samples, from computeDuckLength

    // The detector's settings, in the parameters' own units.
    float thresholdDb = -30.0f, kickFilterHz = 200.0f, minGapMs = 60.0f;
    DetectorKind detector = DetectorKind::peak;
};

/** The look-ahead "Kick" needs, in samples at sampleRate: with it the main pair comes
    out that much later, and so does every trigger, so that once the host has made up
    for it the duck starts on the kick's first sample. None for "Peak".
*/
int kickLookAheadSamples (double sampleRate) noexcept;

/** The host's transport as one block sees it. */
struct DuckTransport
{
    bool playing = false;
    double tempoUsed = 120.0;          // BPM, never below 20
    bool havePpq = false;              // the host gave a finite quarter-note position
    double ppq = 0.0;                  // at the block's first sample
};

/** The audio of one block: the main pair is ducked in place, the sidechain pair only
    read (both null when there is none). The curve table has kCurveTableEntries values.
*/
struct DuckBlock
{
    float* left = nullptr;
    float* right = nullptr;
    const float* sidechainLeft = nullptr;
    const float* sidechainRight = nullptr;
    int numSamples = 0;
    const float* curveTable = nullptr;
};

/** What one block leaves for the rest of the plug-in. */
struct DuckBlockResult
{
    int sidechainHits = 0, midiHits = 0, patternHits = 0;
    int stepEntered = -1;              // the last pattern step entered, 0..15, or -1 for none
    float sidechainPeak = 0.0f;        // largest |(left + right) / 2| of the sidechain
    float finalGain = 1.0f;            // the smoothed duck gain after the last sample
    float duckPhase = 1.0f;            // duckPhaseOf after the last sample
    int learnHits[16] {};              // sidechain hits per nearest step, when counted
};

/** Quarter notes per sample at a tempo. */
inline double beatsPerSampleOf (double tempoUsed, double sampleRate) noexcept
{
    return tempoUsed / 60.0 / sampleRate;
}

/** The ducking engine: the per-sample state of the audio path and the block loop that
    moves it on. Each sample takes the MIDI notes due, the pattern clock and the kick
    detector, restarts the duck on a trigger, reads the curve, smooths the gain and
    scales the main pair.

    "mix" and "out" come once per block; each glides to a new value over 10 ms from
    the block's first sample, so moving them neither steps nor clicks.
*/
struct DuckingEngine
{
    double sampleRate = 44100.0;
    KickDetector kick;
    int64_t duckPos = kLongAgo;                 // samples since the duck last restarted, saturating
    float smoothedGain = 1.0f;
    int64_t lastStepIndex = kNoStepIndex;       // the 16th-note index the pattern clock last saw
    MidiTriggerList midiTriggers;               // this block's note-ons; fill it before process
    LinearRamp mixRamp, outputRamp;             // the mix factor and the linear output gain
    bool gainStageSet = false;                  // false: the next block's values are taken as they are

    // "Kick": its detector, the main pair's delay, the triggers waiting for it and the
    // sample clock they are timed on. Cleared whenever "Kick" is chosen again.
    KickOnsetDetector kickOnset;
    LookAheadDelay lookAhead;
    PendingTriggers pendingTriggers;
    int64_t kickClock = 0;
    DetectorKind detectorInUse = DetectorKind::peak;

    /** Sets the rate and starts over: no duck running, the detector cleared. */
    void prepare (double newSampleRate) noexcept;

    /** Starts over at the same rate. The gain stage is left unset, so the next block
        stands at its "mix" and "out" without a glide, unless setGainStage comes first.
    */
    void reset() noexcept;

    /** Clears what "Kick" keeps: its detector, the delay line and the waiting triggers. */
    void startKick() noexcept;

    /** Stands the gain stage at these values with no glide running, as after a
        restart with the parameters where they are.
    */
    void setGainStage (float mixFactor, float outputGain) noexcept;

    /** Runs one block of at least one sample. Hits are counted per step into the
        result's learnHits only with countLearnHits (a learn window open, the host
        playing with a position).
    */
    DuckBlockResult process (const DuckBlock& block, const DuckSettings& settings,
                             const DuckTransport& transport, bool countLearnHits) noexcept;
};

} // namespace quillfen
