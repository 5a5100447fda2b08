#include "DuckingEngine.h"
#include "DuckEnvelope.h"
#include "SectionPipeline.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// Branch hints for the per-sample loop: the rare paths are laid out away from it.
#if defined (__GNUC__)
 #define QUILLFEN_RARELY(condition) __builtin_expect (! ! (condition), 0)
#else
 #define QUILLFEN_RARELY(condition) (condition)
#endif

namespace quillfen
{

namespace
{
    constexpr int kChunk = 256;

    /** smoothTowards, with a branch in place of the select: the direction changes
        seldom, so the branch is nearly free where the select is not.
    */
    inline float smoothTowardsBranching (float gain, float target, float attackCoeff, float smoothCoeff) noexcept
    {
        if (QUILLFEN_RARELY (gain > target))
            return gain + (target - gain) * attackCoeff;

        return gain + (target - gain) * smoothCoeff;
    }

    /** The detector's input, (left + right) * 0.5, for count samples; returns the
        largest magnitude among them and peak. NaNs are passed over, as
        std::max (peak, |x|) passes them over.
    */
    float mixSidechain (const float* left, const float* right, float* mono, int count, float peak) noexcept
    {
        int k = 0;
       #if defined (__SSE2__)
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 lanes = _mm_set1_ps (peak);

        // maxps (a, b) gives b when either is a NaN, and lanes is never one.
        for (; k + 4 <= count; k += 4)
        {
            const __m128 x = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (left + k), _mm_loadu_ps (right + k)), half);
            _mm_storeu_ps (mono + k, x);
            lanes = _mm_max_ps (_mm_and_ps (x, magnitude), lanes);
        }

        float lane[4];
        _mm_storeu_ps (lane, lanes);

        for (const float v : lane)
            peak = std::max (peak, v);
       #endif

        for (; k < count; ++k)
        {
            mono[k] = (left[k] + right[k]) * 0.5f;
            peak = std::max (peak, std::abs (mono[k]));
        }

        return peak;
    }

    /** The first sample after j, within a block of n, whose 16th-note index differs from s
        (n if none does); stepAt gives the index at a sample. The index never decreases
        within a block (each operation of the clock is monotone while the tempo is
        positive), so the change is found by bisection.
    */
    template <typename StepAt>
    int firstStepChange (const StepAt& stepAt, int j, int n, int64_t s) noexcept
    {
        if (stepAt (n - 1) == s)
            return n;

        int lo = j, hi = n - 1;          // stepAt (lo) == s, stepAt (hi) != s

        while (hi - lo > 1)
        {
            const int mid = lo + (hi - lo) / 2;
            (stepAt (mid) == s ? lo : hi) = mid;
        }

        return hi;
    }

    /** The gain targets for samples [from, to) of targets, whose duck positions count up
        from position. Inside a running duck the position is a whole number below
        duckLength, so it counts exactly in a double; once the duck is over the target
        stands still at endTarget.
    */
    void readDuckTargets (const float* table, double duckLength, float depthFactor, float endTarget,
                          float* targets, int from, int to, int64_t position) noexcept
    {
        int k = from;

        if (duckLength <= (double) kLongAgo)
        {
            // A whole position p is below duckLength exactly when it is below its ceiling.
            const int64_t running = std::max ((int64_t) std::ceil (duckLength) - position, (int64_t) 0);
            const int runEnd = (int) std::min ((int64_t) to, (int64_t) from + running);
            readRunningTargets (table, (double) position, duckLength, depthFactor, targets + k, runEnd - k);
            k = std::max (k, runEnd);

            for (; k < to; ++k)
                targets[k] = endTarget;
        }
        else
        {
            // A duck longer than kLongAgo samples: the position stops counting while
            // the duck still runs.
            for (; k < to; ++k)
            {
                targets[k] = 1.0f - (1.0f - readCurveTable (table, position, duckLength)) * depthFactor;

                if (position < kLongAgo)
                    ++position;
            }
        }
    }

    /** The detector's filters, follower and mean with the gain smoother, sample by
        sample over [k, stop) of a chunk of m samples. It stops after the first sample
        the detector hits on; the hit needs the gap counter, which after chunk sample k
        is gapBase + k + 1. Returns the index after the last sample run.

        The filters and the smoother are serial chains that do not depend on each
        other, so sharing a loop lets them overlap. Nothing in here calls a library
        function: a call would force their state out of registers on every sample.
    */
    struct FollowAndSmooth
    {
        const float* input;
        const float* targets;
        float* gains;
        int m;
        float attackCoeff, smoothCoeff;

       #if defined (__SSE2__)
        // The sections run as a pipeline, which stays primed between the stretches of a
        // chunk and drains on its last sample, where the next input is not yet there.
        int operator() (SectionPipeline& sections, KickDetector& kick, float& smoothedGain, int k, int stop,
                        int64_t gapBase, bool& hit) const noexcept
        {
            SectionPipeline pipe = sections;
            KickDetector detector = kick;
            float gain = smoothedGain;
            hit = false;

            if (! pipe.primed)
                pipe.prime (input[k]);

            // A pointer-sized index saves a widening per sample.
            std::ptrdiff_t j = k;
            const std::ptrdiff_t ahead = std::min (stop, m - 1), end = stop;

            for (;;)
            {
                if (j < ahead)
                    detector.followFiltered (pipe.advance (input[j + 1]));
                else if (j < end)
                    detector.followFiltered (pipe.drain());
                else
                    break;

                gain = smoothTowardsBranching (gain, targets[j], attackCoeff, smoothCoeff);
                gains[j] = gain;
                ++j;

                if (QUILLFEN_RARELY (detector.levelSaysHit() && gapBase + j >= detector.minGapSamples))
                {
                    hit = true;
                    break;
                }
            }

            sections = pipe;
            kick = detector;
            smoothedGain = gain;
            return (int) j;
        }
       #else
        int operator() (KickDetector& kick, float& smoothedGain, int k, int stop, int64_t gapBase, bool& hit) const noexcept
        {
            KickDetector detector = kick;
            float gain = smoothedGain;
            hit = false;

            while (k < stop)
            {
                detector.followLevel (input[k]);
                gain = smoothTowards (gain, targets[k], attackCoeff, smoothCoeff);
                gains[k] = gain;
                ++k;

                if (QUILLFEN_RARELY (detector.levelSaysHit() && gapBase + k >= detector.minGapSamples))
                {
                    hit = true;
                    break;
                }
            }

            kick = detector;
            smoothedGain = gain;
            return k;
        }
       #endif
    };

    /** One block on its way through the loop.

        It works on local copies of the engine's state: the audio buffers are floats the
        compiler must assume may alias the engine's members, which would force every
        state word through memory on every sample.

        Counters that move by one every sample are kept as a base and an index, so the
        samples that only count pay nothing: the duck position at sample j is
        min (restartPos + (j - restartJ), kLongAgo), and the detector's gap counter
        after sample j is hitBase + j + 1.

        Each chunk of the block goes through passes: the sidechain mix (vectorised);
        the curve targets, read as if no trigger came in the chunk; the detector and
        the triggers together with the gain smoother; and the output multiply
        (vectorised). A restart changes the targets from its sample on: those are read
        again and the smoother runs again from there. Every sample still sees the same
        operations in the same order.
    */
    struct BlockRun
    {
        BlockRun (DuckingEngine& engineToRun, const DuckBlock& audio, const DuckSettings& blockSettings,
                  const DuckTransport& transport, bool countLearnHits, DuckBlockResult& blockResult) noexcept
            : engine (engineToRun), block (audio), settings (blockSettings), result (blockResult),
              n (audio.numSamples),
              beatsPerSample (beatsPerSampleOf (transport.tempoUsed, engineToRun.sampleRate)),
              ppq (transport.ppq),
              countForLearning (countLearnHits),
              // Within a block the 16th-note index never decreases with j (each operation
              // of stepAt is monotone while beatsPerSample is positive), so the samples
              // where it changes are found by bisection.
              clockIsMonotone (beatsPerSample > 0.0 && std::isfinite (beatsPerSample) && std::isfinite (ppq)),
              detector (engineToRun.kick),
              notes (engineToRun.midiTriggers),
              gain (engineToRun.smoothedGain),
              stepIndex (engineToRun.lastStepIndex),
              restartPos (engineToRun.duckPos),
              hitBase (engineToRun.kick.samplesSinceHit),
              table (audio.curveTable),
              endTarget (1.0f - (1.0f - audio.curveTable[1023]) * blockSettings.depthFactor)
        {
           #if defined (__SSE2__)
            sections.load (detector.lowpass1, detector.lowpass2);
           #endif

            nextNote = nextNoteAfter();
            nextClockCheck = transport.playing && transport.havePpq ? 0 : n;
            nextEvent = std::min (nextNote, nextClockCheck);

            if (block.sidechainLeft == nullptr)
                std::fill (input, input + kChunk, 0.0f);
        }

        void run() noexcept
        {
            for (int base = 0; base < n; base += kChunk)
                runChunk (base, std::min (kChunk, n - base));

           #if defined (__SSE2__)
            sections.store (detector.lowpass1, detector.lowpass2);     // drained at every chunk's end
           #endif
            detector.samplesSinceHit = hitBase + n;
            engine.kick = detector;
            engine.midiTriggers = notes;
            engine.duckPos = positionAt (n);
            engine.smoothedGain = gain;
            engine.lastStepIndex = stepIndex;

            result.finalGain = gain;
            result.duckPhase = duckPhaseOf (engine.duckPos, settings.duckLength);
        }

    private:
        int64_t positionAt (int j) const noexcept
        {
            const int64_t p = restartPos + (j - restartJ);
            return p < kLongAgo ? p : kLongAgo;
        }

        int64_t stepAt (int j) const noexcept { return sixteenthIndexAt ((double) j * beatsPerSample + ppq); }

        int firstStepChangeAfter (int j, int64_t s) const noexcept
        {
            return firstStepChange ([this] (int i) { return stepAt (i); }, j, n, s);
        }

        // A note is always consumed at exactly its own position, since takeDue leaves
        // the next one later than j.
        int nextNoteAfter() const noexcept
        {
            return notes.consumed < notes.count ? notes.positions[notes.consumed] : n;
        }

        void runChunk (int base, int m) noexcept
        {
            if (block.sidechainLeft != nullptr)
                result.sidechainPeak = mixSidechain (block.sidechainLeft + base, block.sidechainRight + base, input, m,
                                                     result.sidechainPeak);

            readTargets (0, m, positionAt (base));

            const float gainBeforeChunk = gain;
            const FollowAndSmooth follow { input, targets, gains, m, settings.attackCoeff, settings.smoothCoeff };
            restartCount = 0;

            // The loop stops at the samples where a note or step is due and at hits;
            // their work calls library functions and runs between the stretches.
            for (int k = 0; k < m;)
            {
                if (base + k == nextEvent)
                    takeEvents (base + k);

                bool hit = false;
                const int stop = std::min (m, nextEvent - base);      // nextEvent is past this sample
               #if defined (__SSE2__)
                k = follow (sections, detector, gain, k, stop, hitBase + base, hit);
               #else
                k = follow (detector, gain, k, stop, hitBase + base, hit);
               #endif

                if (hit)
                    takeHit (base + k - 1);
            }

            if (restartCount > 0)
                smoothAgainFromRestarts (m, gainBeforeChunk);

            applyGains (base, m);
        }

        // g = (1 - (1 - smoothed gain) * mix) * out. Once both glides are over, mix and
        // out are their targets, the block's own values, so the stage computes exactly
        // what it would with no glide at all.
        void applyGains (int base, int m) noexcept
        {
            int k = std::min (m, std::max (engine.mixRamp.countdown, engine.outputRamp.countdown));

            if (QUILLFEN_RARELY (k > 0))
                applyGlidingGains (base, k);

            for (; k < m; ++k)
            {
                const float g = (1.0f - (1.0f - gains[k]) * settings.mixFactor) * settings.outputGain;
                block.left[base + k] *= g;
                block.right[base + k] *= g;
            }
        }

        // Local copies: the audio stores could alias the engine's members.
        void applyGlidingGains (int base, int count) noexcept
        {
            LinearRamp mix = engine.mixRamp, output = engine.outputRamp;

            for (int k = 0; k < count; ++k)
            {
                const float mixFactor = mix.next();
                const float outputGain = output.next();
                const float g = (1.0f - (1.0f - gains[k]) * mixFactor) * outputGain;
                block.left[base + k] *= g;
                block.right[base + k] *= g;
            }

            engine.mixRamp = mix;
            engine.outputRamp = output;
        }

        // The notes due and the pattern clock at sample j.
        void takeEvents (int j) noexcept
        {
            bool trigger = false;

            if (j == nextNote)
            {
                result.midiHits += notes.takeDue (j);
                trigger = settings.useMidi;
                nextNote = nextNoteAfter();
            }

            if (j == nextClockCheck)
            {
                const auto s = stepAt (j);
                nextClockCheck = clockIsMonotone ? firstStepChangeAfter (j, s) : j + 1;

                if (s != stepIndex)
                {
                    stepIndex = s;
                    const int step = stepOfIndex (s);
                    result.stepEntered = step;

                    if ((settings.patternBits >> step) & 1)
                    {
                        ++result.patternHits;
                        trigger = trigger || settings.usePattern;
                    }
                }
            }

            if (trigger)
                retrigger (j);

            nextEvent = std::min (nextNote, nextClockCheck);
        }

        void takeHit (int j) noexcept
        {
            hitBase = -(int64_t) (j + 1);
            ++result.sidechainHits;

            if (settings.useSidechain)
                retrigger (j);

            if (countForLearning)
                ++result.learnHits[stepOfIndex (nearestSixteenthAt ((double) j * beatsPerSample + ppq))];
        }

        // Several sources on one sample make one restart; a second check on the same
        // sample changes nothing, so each source may check for itself.
        void retrigger (int j) noexcept
        {
            if (positionAt (j) >= settings.duckGapSamples)
            {
                restartPos = 0;
                restartJ = j;
                const int k = j % kChunk;

                if (restartCount == 0 || restarts[restartCount - 1] != k)
                    restarts[restartCount++] = k;
            }
        }

        // Each restart begins a duck at position 0 that runs to the next one.
        void smoothAgainFromRestarts (int m, float gainBeforeChunk) noexcept
        {
            for (int r = 0; r < restartCount; ++r)
                readTargets (restarts[r], r + 1 < restartCount ? restarts[r + 1] : m, 0);

            const int first = restarts[0];
            gain = first > 0 ? gains[first - 1] : gainBeforeChunk;

            for (int k = first; k < m; ++k)
            {
                gain = smoothTowards (gain, targets[k], settings.attackCoeff, settings.smoothCoeff);
                gains[k] = gain;
            }
        }

        void readTargets (int from, int to, int64_t position) noexcept
        {
            readDuckTargets (table, settings.duckLength, settings.depthFactor, endTarget, targets, from, to, position);
        }

        DuckingEngine& engine;
        const DuckBlock& block;
        const DuckSettings& settings;
        DuckBlockResult& result;

        const int n;
        const double beatsPerSample, ppq;
        const bool countForLearning, clockIsMonotone;

        KickDetector detector;
       #if defined (__SSE2__)
        SectionPipeline sections;
       #endif
        MidiTriggerList notes;
        float gain;
        int64_t stepIndex;
        int64_t restartPos;
        int restartJ = 0;
        int64_t hitBase;

        // The samples where a note is due or the clock must be looked at; every other
        // sample only runs the detector.
        int nextNote = 0, nextClockCheck = 0, nextEvent = 0;

        const float* table;
        const float endTarget;

        float input[kChunk];
        float targets[kChunk];
        float gains[kChunk];
        int restarts[kChunk];
        int restartCount = 0;
    };

    /** One block with "Kick": the detector, the notes and the pattern clock run on the
        input as it comes, and each trigger waits lookAhead samples, as the main pair
        does in its delay line; a kick waits from its onset, so the duck starts on its
        first sample once the host has made up for the delay.

        Simpler than BlockRun: each chunk of the block goes through the sidechain mix,
        the input side sample by sample, the duck restarts due in the chunk, the
        targets, the gain smoother and the delayed output.
    */
    struct KickRun
    {
        KickRun (DuckingEngine& engineToRun, const DuckBlock& audio, const DuckSettings& blockSettings,
                 const DuckTransport& transport, bool countLearnHits, DuckBlockResult& blockResult) noexcept
            : engine (engineToRun), block (audio), settings (blockSettings), result (blockResult),
              n (audio.numSamples),
              lookAhead (engineToRun.lookAhead.delay),
              beatsPerSample (beatsPerSampleOf (transport.tempoUsed, engineToRun.sampleRate)),
              ppq (transport.ppq),
              countForLearning (countLearnHits),
              clockIsMonotone (beatsPerSample > 0.0 && std::isfinite (beatsPerSample) && std::isfinite (ppq)),
              clock (engineToRun.kickClock),
              table (audio.curveTable),
              endTarget (1.0f - (1.0f - audio.curveTable[1023]) * blockSettings.depthFactor)
        {
            nextNote = nextNoteAfter();
            nextClockCheck = transport.playing && transport.havePpq ? 0 : n;
            nextEvent = std::min (nextNote, nextClockCheck);

            if (block.sidechainLeft == nullptr)
                std::fill (input, input + kChunk, 0.0f);
        }

        void run() noexcept
        {
            for (int base = 0; base < n; base += kChunk)
                runChunk (base, std::min (kChunk, n - base));

            engine.kickClock = clock + n;
            engine.duckPos = positionAt (n);
            engine.smoothedGain = gain;
            engine.lastStepIndex = stepIndex;

            result.finalGain = gain;
            result.duckPhase = duckPhaseOf (engine.duckPos, settings.duckLength);
        }

    private:
        int64_t positionAt (int j) const noexcept
        {
            const int64_t p = restartPos + (j - restartJ);
            return p < kLongAgo ? p : kLongAgo;
        }

        void runChunk (int base, int m) noexcept
        {
            if (block.sidechainLeft != nullptr)
                result.sidechainPeak = mixSidechain (block.sidechainLeft + base, block.sidechainRight + base, input, m,
                                                     result.sidechainPeak);

            takeInput (base, m);
            restartDue (base, m);
            smooth (m);
            delayAndApplyGains (base, m);
        }

        // The detector runs in stretches between the samples where a note is due or the
        // pattern clock must be looked at.
        void takeInput (int base, int m) noexcept
        {
            for (int k = 0; k < m;)
            {
                if (base + k == nextEvent)
                    takeEvents (base + k);

                const int stop = std::min (m, nextEvent - base);
                const int from = base + k;
                engine.kickOnset.run (input + k, stop - k,
                                      [this, from] (int i, int back) { takeKick (from + i, std::min (back, lookAhead)); });
                k = stop;
            }
        }

        void takeEvents (int j) noexcept
        {
            if (j == nextNote)
            {
                result.midiHits += engine.midiTriggers.takeDue (j);

                if (settings.useMidi)
                    schedule (j);

                nextNote = nextNoteAfter();
            }

            if (j == nextClockCheck)
            {
                const auto s = stepAt (j);
                nextClockCheck = clockIsMonotone ? firstStepChangeAfter (j, s) : j + 1;
                takeStep (j, s);
            }

            nextEvent = std::min (nextNote, nextClockCheck);
        }

        int nextNoteAfter() const noexcept
        {
            const auto& notes = engine.midiTriggers;
            return notes.consumed < notes.count ? notes.positions[notes.consumed] : n;
        }

        int64_t stepAt (int j) const noexcept { return sixteenthIndexAt ((double) j * beatsPerSample + ppq); }

        int firstStepChangeAfter (int j, int64_t s) const noexcept
        {
            return firstStepChange ([this] (int i) { return stepAt (i); }, j, n, s);
        }

        void schedule (int j) noexcept { engine.pendingTriggers.add (clock + j + lookAhead); }

        void takeStep (int j, int64_t s) noexcept
        {
            if (s == stepIndex)
                return;

            stepIndex = s;
            const int step = stepOfIndex (s);
            result.stepEntered = step;

            if ((settings.patternBits >> step) & 1)
            {
                ++result.patternHits;

                if (settings.usePattern)
                    schedule (j);
            }
        }

        // A kick found at sample j that began onset samples earlier.
        void takeKick (int j, int onset) noexcept
        {
            ++result.sidechainHits;

            if (settings.useSidechain)
                schedule (j - onset);

            if (countForLearning)
                ++result.learnHits[stepOfIndex (nearestSixteenthAt ((double) (j - onset) * beatsPerSample + ppq))];
        }

        // The restarts whose time has come in this chunk, each as BlockRun's retrigger.
        void restartDue (int base, int m) noexcept
        {
            auto& pending = engine.pendingTriggers;
            int from = 0;
            int64_t position = positionAt (base);

            while (pending.dueBefore (clock + base + m))
            {
                const int64_t due = pending.take() - clock - base;
                const int k = (int) std::max (due, (int64_t) from);      // none is late, but never go back

                if (positionAt (base + k) < settings.duckGapSamples)
                    continue;

                readTargets (from, k, position);
                restartPos = 0;
                restartJ = base + k;
                from = k;
                position = 0;
            }

            readTargets (from, m, position);
        }

        // smoothTowards, with a branch in place of the select as FollowAndSmooth has it,
        // on locals the stores into gains cannot alias.
        void smooth (int m) noexcept
        {
            const float attackCoeff = settings.attackCoeff, smoothCoeff = settings.smoothCoeff;
            float g = gain;

            const auto next = [&] (int k)
            {
                g = smoothTowardsBranching (g, targets[k], attackCoeff, smoothCoeff);
                gains[k] = g;
            };

            // Two at a time: half the loop's own counting.
            int k = 0;

            for (; k + 1 < m; k += 2)
            {
                next (k);
                next (k + 1);
            }

            if (k < m)
                next (k);

            gain = g;
        }

        // The chunk goes into the delay line and the chunk lookAhead samples older comes
        // out, then the gains as BlockRun applies them.
        void delayAndApplyGains (int base, int m) noexcept
        {
            LinearRamp& mix = engine.mixRamp;
            LinearRamp& output = engine.outputRamp;
            int k = std::min (m, std::max (mix.countdown, output.countdown));

            // No glide: the gains go on as the frames come out of the delay, in one pass.
            if (k == 0)
            {
                const float mixFactor = settings.mixFactor, outputGain = settings.outputGain;
                const float* const g = gains;
                engine.lookAhead.process (block.left + base, block.right + base, m,
                                          [=] (int i) { return (1.0f - (1.0f - g[i]) * mixFactor) * outputGain; });
                return;
            }

            engine.lookAhead.process (block.left + base, block.right + base, m);

            for (int i = 0; i < k; ++i)
            {
                const float mixFactor = mix.next();
                const float outputGain = output.next();
                const float g = (1.0f - (1.0f - gains[i]) * mixFactor) * outputGain;
                block.left[base + i] *= g;
                block.right[base + i] *= g;
            }

            float* const left = block.left + base;
            float* const right = block.right + base;
            const float mixFactor = settings.mixFactor, outputGain = settings.outputGain;

            for (; k < m; ++k)
            {
                const float g = (1.0f - (1.0f - gains[k]) * mixFactor) * outputGain;
                left[k] *= g;
                right[k] *= g;
            }
        }

        void readTargets (int from, int to, int64_t position) noexcept
        {
            readDuckTargets (table, settings.duckLength, settings.depthFactor, endTarget, targets, from, to, position);
        }

        DuckingEngine& engine;
        const DuckBlock& block;
        const DuckSettings& settings;
        DuckBlockResult& result;

        const int n, lookAhead;
        const double beatsPerSample, ppq;
        const bool countForLearning, clockIsMonotone;
        const int64_t clock;
        int nextNote = 0, nextClockCheck = 0, nextEvent = 0;
        float gain = engine.smoothedGain;
        int64_t stepIndex = engine.lastStepIndex;
        int64_t restartPos = engine.duckPos;
        int restartJ = 0;

        const float* table;
        const float endTarget;

        float input[kChunk];
        float targets[kChunk];
        float gains[kChunk];
    };
}

int kickLookAheadSamples (double sampleRate) noexcept
{
    constexpr double seconds = 0.020;
    const double n = sampleRate * seconds + 0.5;
    return n < 1.0 ? 1 : (n > (double) (LookAheadDelay::kCapacity - 1) ? LookAheadDelay::kCapacity - 1 : (int) n);
}

void DuckingEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    kick.sampleRate = newSampleRate;
    kickOnset.prepare (newSampleRate);
    lookAhead.delay = kickLookAheadSamples (newSampleRate);
    mixRamp.prepare (newSampleRate);
    outputRamp.prepare (newSampleRate);
    reset();
}

void DuckingEngine::reset() noexcept
{
    kick.reset();
    duckPos = kLongAgo;
    smoothedGain = 1.0f;
    lastStepIndex = kNoStepIndex;
    midiTriggers.clear();
    gainStageSet = false;
    detectorInUse = DetectorKind::peak;        // the next "Kick" block starts it afresh
}

void DuckingEngine::startKick() noexcept
{
    kickOnset.reset();
    lookAhead.clear();
    pendingTriggers.clear();
    kickClock = 0;
}

void DuckingEngine::setGainStage (float mixFactor, float outputGain) noexcept
{
    mixRamp.reset (mixFactor);
    outputRamp.reset (outputGain);
    gainStageSet = true;
}

DuckBlockResult DuckingEngine::process (const DuckBlock& block, const DuckSettings& settings,
                                        const DuckTransport& transport, bool countLearnHits) noexcept
{
    if (! transport.playing)
        lastStepIndex = kNoStepIndex;

    if (gainStageSet)
    {
        mixRamp.setTarget (settings.mixFactor);
        outputRamp.setTarget (settings.outputGain);
    }
    else
    {
        setGainStage (settings.mixFactor, settings.outputGain);
    }

    DuckBlockResult result;

    if (settings.detector == DetectorKind::kick)
    {
        // Chosen again: the delay starts from silence and no old trigger is left waiting.
        if (detectorInUse != DetectorKind::kick)
            startKick();

        detectorInUse = DetectorKind::kick;
        kickOnset.setParameters (settings.thresholdDb, settings.kickFilterHz, settings.minGapMs);
        KickRun (*this, block, settings, transport, countLearnHits, result).run();
        return result;
    }

    detectorInUse = DetectorKind::peak;
    kick.setParameters (settings.thresholdDb, settings.kickFilterHz, settings.minGapMs);
    BlockRun (*this, block, settings, transport, countLearnHits, result).run();
    return result;
}

} // namespace quillfen
