// A host session from a recipe: layouts, prepares, blocks of any size (0, short,
// the prepared size and beyond), buffers with the expected or fewer channels,
// sidechain on or off, MIDI events of odd sizes at odd positions, a play head that
// is missing or reports negative, huge, NaN or no positions and tempos, and
// parameter, curve, program and learn changes between blocks.
//
// After every block: the MIDI is consumed; an unusable block passes untouched and
// publishes nothing; otherwise finite input gives finite output no louder than the
// output gain allows (exactly that gain with "mix" at 0), the sidechain channels are
// only read, and the published values are in their ranges. While "mix" or "out"
// glides to a new value, the output stays within the loudest level of the glide. Parameters stay in range
// and the curve normalised after every change.

#include "JuceFuzzSupport.h"
#include "tests/support/ProcessorHarness.h"

#include <cstring>
#include <limits>

using namespace quillfen;
using namespace quillfen::fuzz;

namespace
{
    // Turns one fuzz input into a run of operations on one plugin processor. The bytes are read
    // front to back: first a noise seed, then operation choices and the values each of them needs.
    // Session owns the processor, its play head and the running sample count; set-up operations
    // change these, and block operations render a signal, process it and compare the result with
    // copies taken beforehand. GainStageWatch carries over from block to block, because a gain
    // glide may end in a later block than it began. Blocks must pass through untouched until a
    // prepare has run.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();

    // Choices 0..16 index the 17 table entries, 17 gives no tempo, and 18 and 19 draw one from
    // 0..400. A new table entry means moving these limits too.
    juce::Optional<double> oddTempo (FuzzInput& in)
    {
        static const double kTempos[] = { 120.0, 60.0, 174.0, 10.0, 20.0, 0.0, -0.0, -120.0, 1.0e-300, 4.9e-324,
                                          999.0, 1.0e6, 1.0e300, -1.0e300, kNaN, kInf, -kInf };
        const int choice = in.pick (20);

        if (choice == 17)
            return {};

        if (choice >= 18)
            return (double) in.unitRange (0.0f, 400.0f);

        return kTempos[choice];
    }

    // Built like oddTempo: 0..12 index the table, 13 gives no position and 14..16 draw one from
    // -100..100.
    juce::Optional<double> oddPosition (FuzzInput& in)
    {
        static const double kPositions[] = { 0.0, -1.0, -0.0001, 3.99999999, 4.0, 1.0e15, 9.2e18, 1.0e300,
                                             -1.0e300, kNaN, kInf, -kInf, 4.9e-324 };
        const int choice = in.pick (17);

        if (choice == 13)
            return {};

        if (choice >= 14)
            return (double) in.unitRange (-100.0f, 100.0f);

        return kPositions[choice];
    }

    // Input signals from a small generator, so a recipe of a few bytes fills long blocks.
    struct Noise
    {
        uint32_t state;
        float next() noexcept
        {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on
            // every platform and a saved input replays exactly.
            state = state * 1664525u + 1013904223u;
            // The upper half of the unsigned range becomes negative, which spreads the values over
            // -1..1: state 0x40000000 gives 0.5 and 0xC0000000 gives -0.5.
            return (float) (int32_t) state / 2147483648.0f;
        }
    };

    // The offset is the number of samples already processed and matters to kind 3 alone, whose
    // waveform carries on across block borders. The NaN and infinity kinds count from the block's
    // own start, so sample 0 of such a block is already non-finite.
    void fillSignal (float* dest, int n, int kind, Noise& noise, int offset)
    {
        for (int j = 0; j < n; ++j)
        {
            float v;

            switch (kind)
            {
                case 0:  v = 0.0f; break;
                case 1:  v = 0.5f; break;
                case 2:  v = noise.next(); break;
                // One hit every 12,000 samples. The envelope falls from 0.9 to about 0.33 after
                // 1,500 samples and is close to silence when the next hit starts; at 48 kHz the
                // sine is near 60 Hz.
                case 3:  v = 0.9f * std::exp (-(float) ((j + offset) % 12000) / 1500.0f)
                             * std::sin (0.0078f * (float) ((j + offset) % 12000)); break;      // kicks
                case 4:  v = 1.0e30f * noise.next(); break;
                case 5:  v = 1.0e-40f * noise.next(); break;                                     // denormals
                case 6:  v = (j % 97 == 0) ? std::numeric_limits<float>::quiet_NaN() : noise.next(); break;
                // Even multiples of 89 give plus infinity and odd ones minus infinity: sample 0 is
                // positive, 89 negative, 178 positive.
                case 7:  v = (j % 89 == 0) ? (j % 2 ? -1.0f : 1.0f) * std::numeric_limits<float>::infinity() : noise.next(); break;
                default: v = 4.0f * noise.next(); break;
            }

            dest[j] = v;
        }
    }

    // True for an empty range.
    bool allFinite (const float* x, int n)
    {
        for (int j = 0; j < n; ++j)
            if (! std::isfinite (x[j]))
                return false;

        return true;
    }

    // A copy of the values the processor publishes. The atomics are loaded one after another, so
    // the copy describes a single moment only if no block runs meanwhile; it is taken just before
    // and just after processBlock.
    struct Published
    {
        int scHits, midiHits, patternHits, step;
        float gain, phase, levelDb, silent, progress;
        bool connected, playing;

        static Published of (QuillfenSidechain& p)
        {
            return { p.scHitCount.load(), p.midiHitCount.load(), p.patternHitCount.load(), p.currentStep.load(),
                     p.currentGain.load(), p.duckPhase.load(), p.scLevelDb.load(), p.scSilentSeconds.load(),
                     p.learnProgress.load(), p.scConnected.load(), p.hostPlaying.load() };
        }

        bool operator== (const Published& o) const
        {
            // Compares bits, not values: a NaN left from an earlier block counts as unchanged,
            // while a switch from 0.0 to -0.0 counts as a change.
            const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
            return scHits == o.scHits && midiHits == o.midiHits && patternHits == o.patternHits && step == o.step
                && same (gain, o.gain) && same (phase, o.phase) && same (levelDb, o.levelDb) && same (silent, o.silent)
                && same (progress, o.progress) && connected == o.connected && playing == o.playing;
        }
    };

    /** Where the gain stage stands, from the values of "mix" and "out" the processed
        blocks began with: a change glides for 10 ms from its block's first sample, so
        the exact checks apply only once it has landed.
    */
    struct GainStageWatch
    {
        // The values the last processed block began with, which are the targets of a glide that is
        // still running.
        float mix = 0.0f, outGain = 1.0f;
        float loudest = 1.0f;              // the highest output level a running glide passes
        int64_t landsAt = 0;               // the first sample at the new values
        float slack = 1.0f;                // how far past its ends a running glide may round

        // Takes the values as already reached. Sample positions start at 0 and do not go negative,
        // so landsAt 0 makes landed() true everywhere.
        void standAt (float newMix, float newOutGain) noexcept
        {
            mix = newMix;
            outGain = loudest = newOutGain;
            landsAt = 0;
        }

        // Call once for each processed block, before its samples are checked. Unchanged values
        // return early and leave a running glide's end and bounds as they are.
        void blockStarts (float newMix, float newOutGain, int64_t start, double rate) noexcept
        {
            if (newMix == mix && newOutGain == outGain)
                return;

            // A glide interrupted by a new one may still be near its old peak, so that peak stays
            // in the bound: going from 1 towards 2 and redirected to 0.5 halfway, loudest remains
            // 2. With no glide running, the old level is the starting point, so this must come
            // before outGain is overwritten.
            loudest = std::max (start < landsAt ? loudest : outGain, newOutGain);
            const auto glideSamples = (int64_t) (0.01 * rate);
            // The first sample already takes a step, hence the minus one: at 48 kHz a glide has
            // 480 steps, and one starting at sample 1000 lands at 1479.
            landsAt = start + glideSamples - 1;

            // Each ramp adds its step once a sample in float, as JUCE's smoothed value
            // does: up to half an ulp each time, so at 384 kHz (3,840 steps) the two of
            // them may pass their ends by some 0.05 %.
            slack = 1.0f + 2.0f * (float) (glideSamples + 8) * std::numeric_limits<float>::epsilon();
            mix = newMix;
            outGain = newOutGain;
        }

        bool landed (int64_t sample) const noexcept { return sample >= landsAt; }
    };

    // One host session. The operations share the members below, and run() is the single way in.
    class Session
    {
    public:
        Session()
        {
            // No tempo and no position until the input sets them.
            playHead.bpm = {};
            playHead.ppq = {};
            processor.setPlayHead (&playHead);
        }

        // Members are destroyed in reverse order, so the play head goes before the processor.
        // Clearing the pointer first keeps the processor from holding one to a destroyed object.
        ~Session() { processor.setPlayHead (nullptr); }

        void run (FuzzInput& in)
        {
            // Takes the first four bytes; a shorter input fills the rest of the seed with zeros.
            noise.state = in.u32();
            int totalSamples = 0;

            // Both limits bound the time one input can take. The sample count is tested before an
            // operation, so the last block may go past 65,536 by up to 8,191 samples. Blocks that
            // pass untouched count here as well.
            for (int op = 0; op < 200 && ! in.empty() && totalSamples < 65536; ++op)
            {
                // Values 7..15 all process a block, so about nine operations in sixteen produce
                // audio and the others change the state between blocks.
                switch (in.pick (16))
                {
                    case 0:  prepare (in); break;
                    case 1:  changeLayout (in); break;
                    case 2:  setParameter (in); break;
                    case 3:  installCurve (in); break;
                    case 4:  changeProgram (in); break;
                    case 5:  learnAndTimer (in); break;
                    case 6:  changePlayHead (in); break;
                    default: totalSamples += processOneBlock (in); break;
                }
            }
        }

    private:
        void prepare (FuzzInput& in)
        {
            static const double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 8000.0, 11025.0, 384000.0 };
            rate = kRates[in.pick (8)];
            maxBlock = 1 + (int) (in.u16() % 4096);
            processor.prepareToPlay (rate, maxBlock);
            prepared = true;
            // Read after prepareToPlay and treated as landed: if "mix" and "out" stay the same,
            // the next block is held to the exact output level from its first sample.
            gainStage.standAt (processor.getParameterPlain (ids::mix),
                               juce::Decibels::decibelsToGain (processor.getParameterPlain (ids::output)));
        }

        void changeLayout (FuzzInput& in)
        {
            static const juce::AudioChannelSet kSets[] = { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(),
                                                           juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1() };
            // Starts from the current layout and replaces only the second input bus, so the answer
            // depends on the sidechain request alone. Mono and 5.1 must be refused.
            auto layout = processor.getBusesLayout();
            const auto requested = kSets[in.pick (4)];
            layout.inputBuses.getReference (1) = requested;
            const bool accepted = processor.setBusesLayout (layout);
            const bool shouldAccept = requested.isDisabled() || requested == juce::AudioChannelSet::stereo();
            check (accepted == shouldAccept, "sidechain layout answer is wrong", requested.getDescription().toStdString());

            // Preparing again is optional: without it, the following blocks use the new channel
            // count with the earlier rate and block size.
            if (in.flag())
                prepare (in);
        }

        void setParameter (FuzzInput& in)
        {
            // Needs at least 16 entries in kParameterIds.
            const char* id = kParameterIds[in.pick (16)];

            switch (in.pick (4))
            {
                // May be NaN, infinite or far out of range; the check below still expects a finite
                // value within the parameter's range.
                case 0:  processor.setParameterPlain (id, in.rawFloat()); break;
                case 1:  processor.setParameterPlain (id, in.unitRange (-70000.0f, 70000.0f)); break;
                case 2:  processor.setParameterPlain (id, in.unitRange (-2.0f, 130.0f)); break;
                default: processor.apvts.getParameter (id)->setValueNotifyingHost (in.unitRange (0.0f, 1.0f)); break;   // host automation
            }

            checkParameters (processor, "after a parameter change");
        }

        void installCurve (FuzzInput& in)
        {
            // 0..15 points, so lists below the minimum of 2 and above the maximum of 12 both
            // occur.
            std::vector<CurvePoint> points ((size_t) in.pick (16));
            const bool raw = in.flag();

            // Braced initialisation evaluates left to right, so x is read from the input before y
            // with every compiler. The narrower range goes 0.2 past both ends to exercise
            // clamping.
            for (auto& p : points)
                p = raw ? CurvePoint { in.rawFloat(), in.rawFloat() } : CurvePoint { in.unitRange (-0.2f, 1.2f), in.unitRange (-0.2f, 1.2f) };

            processor.setCurvePoints (std::move (points));
            checkInstalledCurve (processor, "after a curve install");
        }

        void changeProgram (FuzzInput& in)
        {
            // Either an index in 0..13 or any 32-bit value, negative ones included.
            processor.setCurrentProgram (in.flag() ? in.pick (14) : (int) in.u32());
            checkParameters (processor, "after a program change");
            checkInstalledCurve (processor, "after a program change");
        }

        void learnAndTimer (FuzzInput& in)
        {
            if (in.flag())
                processor.toggleLearn();

            // The callback is called directly, up to 59 times, so the timer's work happens at a
            // point the input decides and not when a message loop gets to it.
            for (int ticks = in.pick (60); ticks > 0; --ticks)
                processor.timerCallback();

            const int state = processor.learnState.load();
            check (state >= 0 && state <= 3, "learn state outside 0..3", std::to_string (state));
            checkParameters (processor, "after the timer");
        }

        void changePlayHead (FuzzInput& in)
        {
            // Mode 0 detaches the play head and mode 1 leaves it attached with hasPosition off.
            // The other fields are drawn in every mode.
            const int mode = in.pick (8);
            processor.setPlayHead (mode == 0 ? nullptr : &playHead);
            playHead.hasPosition = mode != 1;
            playHead.playing = in.flag();
            playHead.bpm = oddTempo (in);
            playHead.ppq = oddPosition (in);
        }

        // Returns the block's length even when the block was unusable, so that run() can count it
        // towards its limit.
        int processOneBlock (FuzzInput& in)
        {
            int n;

            switch (in.pick (5))
            {
                case 0:  n = 0; break;
                case 1:  n = 1 + in.pick (16); break;
                case 2:  n = maxBlock; break;
                case 3:  n = 1 + (int) (in.u16() % (unsigned) maxBlock); break;
                default: n = 1 + (int) (in.u16() % 8192); break;              // more than the host said
            }

            // Read from the live layout, since a layout change may have come after the last
            // prepare. About one block in six takes a channel count from the table instead.
            const int layoutChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            static const int kOddChannels[] = { 0, 1, 2, 3, 5 };
            const int channels = in.pick (6) == 0 ? kOddChannels[in.pick (5)] : layoutChannels;

            juce::AudioBuffer<float> buffer (channels, n);
            const int mainKind = in.pick (9), sideKind = in.pick (9);

            // The first two channels share a signal kind but draw successive noise values, so
            // their noise differs. Channels from 2 up use the sidechain's kind.
            for (int c = 0; c < channels; ++c)
                fillSignal (buffer.getWritePointer (c), n, c < 2 ? mainKind : sideKind, noise, blockOffset);

            // processBlock works in place, so the checks need this copy of what went in.
            const juce::AudioBuffer<float> input (buffer);
            juce::MidiBuffer midi;
            addMidi (in, midi, n);

            // All expectations are gathered before the call: the published values, "mix", "out"
            // and the transport state the block begins with.
            const auto before = Published::of (processor);
            const float mix = processor.getParameterPlain (ids::mix);
            const float outGain = juce::Decibels::decibelsToGain (processor.getParameterPlain (ids::output));
            auto* head = processor.getPlayHead();
            const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
            const bool playing = position.hasValue() && position->getIsPlaying();

            processor.processBlock (buffer, midi);

            // Stands before the early return, so unusable blocks must consume their MIDI too.
            check (midi.isEmpty(), "MIDI left in the buffer");

            // Leaving here skips the gain watch, the transport and the sample position. A
            // parameter change made before such a block is picked up by the next usable one, where
            // its glide starts.
            if (channels < 2 || ! prepared || n == 0)
            {
                for (int c = 0; c < channels; ++c)
                    check (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * (size_t) n) == 0,
                           "an unusable block was changed");

                check (Published::of (processor) == before, "an unusable block published values");
                return n;
            }

            // blockOffset is still the position of this block's first sample; it moves on at the
            // end.
            gainStage.blockStarts (mix, outGain, blockOffset, rate);

            for (int c = 2; c < channels; ++c)
                check (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * (size_t) n) == 0,
                       "a sidechain channel was written");

            for (int c = 0; c < 2; ++c)
            {
                const float* x = input.getReadPointer (c);
                const float* y = buffer.getReadPointer (c);

                for (int j = 0; j < n; ++j)
                {
                    // Excuses this one sample. Its finite neighbours are still checked, so a NaN
                    // at sample 97 must not spread to sample 98.
                    if (! std::isfinite (x[j]))
                        continue;

                    const auto where = [&] { return "channel " + std::to_string (c) + " sample " + std::to_string (j) + " of "
                                                    + std::to_string (n) + ": " + std::to_string (x[j]) + " -> " + std::to_string (y[j]); };
                    checkThat (std::isfinite (y[j]), "finite input gave non-finite output", where);

                    if (! gainStage.landed (blockOffset + j))
                    {
                        // A glide adds its step sample by sample in float, so it may pass
                        // its ends by the rounding of those sums: louder than its loudest
                        // end, or, with "mix" just past 100 % in a full duck, the other
                        // way round by as little.
                        const float level = gainStage.loudest * gainStage.slack;
                        // The amount allowed with inverted sign: at 48 kHz slack is about 1.00012,
                        // so with a loudest level of 1 this is about 0.00012 of the input.
                        const float past = gainStage.loudest * (gainStage.slack - 1.0f);
                        checkThat (std::fabs (y[j]) <= std::fabs (x[j]) * level
                                       && (y[j] * x[j] >= 0.0f || std::fabs (y[j]) <= std::fabs (x[j]) * past),
                                   "output gain outside 0..the loudest level of a glide", where);
                        continue;
                    }

                    // The factor leaves room for a few float roundings. The product serves only
                    // for its sign: at 1e30 it overflows to an infinity of the right sign, and for
                    // tiny values it underflows to zero, which passes.
                    checkThat (std::fabs (y[j]) <= std::fabs (x[j]) * outGain * 1.000001f && y[j] * x[j] >= 0.0f,
                           "output gain outside 0..the output level", where);

                    // Denormals are flushed while the block runs.
                    const float expected = x[j] * outGain;
                    // Both sides must be below the smallest normal float, about 1.2e-38. An input
                    // of 1e-40 may come out as 0, but a normal expected value that comes out as 0
                    // still fails.
                    const bool flushed = std::fabs (expected) < std::numeric_limits<float>::min() && std::fabs (y[j]) < std::numeric_limits<float>::min();

                    if (mix == 0.0f)
                        checkThat (y[j] == expected || flushed, "with mix at 0 the output is not the output level", where);
                }
            }

            const auto after = Published::of (processor);
            const bool sidechainOn = processor.getBus (true, 1) != nullptr && processor.getBus (true, 1)->isEnabled();
            // Two main and two sidechain channels are needed, so an enabled bus with a buffer of 2
            // or 3 channels must report no connection.
            check (after.connected == (sidechainOn && channels >= 4), "sidechain connection reported wrongly");
            check (after.playing == playing, "host playing flag reported wrongly");
            // -1 stands for no step; 0..15 are valid only while the host plays.
            check (playing || after.step == -1, "a step runs while the host is stopped");
            check (after.step >= -1 && after.step <= 15, "current step outside -1..15", std::to_string (after.step));
            check (std::isfinite (after.gain) && after.gain >= 0.0f && after.gain <= 1.0f, "current gain outside 0..1",
                   std::to_string (after.gain));
            // A NaN fails these range checks too, because every comparison with it is false.
            check (after.phase >= 0.0f && after.phase <= 1.0f, "duck phase outside 0..1", std::to_string (after.phase));
            check (after.silent >= 0.0f && after.silent <= 99.0f, "silent seconds outside 0..99", std::to_string (after.silent));
            check (after.progress >= 0.0f && after.progress <= 1.0f, "learn progress outside 0..1", std::to_string (after.progress));
            // Compared with the copy from just before this block, so a counter reset by another
            // operation does not count as going down.
            check (after.scHits >= before.scHits && after.midiHits >= before.midiHits && after.patternHits >= before.patternHits,
                   "a hit counter went down");

            // Channels 2 and 3 can be read here because the connection check above has already
            // stopped the run if connected was set with fewer than four channels. Non-finite
            // sidechain input leaves the level unchecked.
            const bool sidechainFinite = ! after.connected || (allFinite (input.getReadPointer (2), n) && allFinite (input.getReadPointer (3), n));

            // There is no upper bound, as the loud signal kind reaches about 600 dB.
            if (sidechainFinite)
                check (std::isfinite (after.levelDb) && after.levelDb >= -100.0f, "sidechain level not finite or below the floor",
                       std::to_string (after.levelDb));

            if (! after.connected)
                check (after.levelDb == -100.0f, "a level without a sidechain", std::to_string (after.levelDb));

            advanceTransport (n);
            blockOffset += n;
            return n;
        }

        void addMidi (FuzzInput& in, juce::MidiBuffer& midi, int n)
        {
            // One time in four up to 89 events, otherwise at most 3.
            const int count = in.pick (4) == 0 ? in.pick (90) : in.pick (4);

            for (int i = 0; i < count; ++i)
            {
                uint8_t bytes[8];
                // 0..8 bytes, chosen without regard to the status byte, so messages may be cut
                // short or carry extra bytes. All eight are filled below, so any size reads
                // initialised memory.
                const int size = in.pick (9);
                static const uint8_t kStatus[] = { 0x90, 0x99, 0x80, 0xF0, 0xF7, 0xFF, 0xB0, 0xC0 };
                bytes[0] = in.pick (3) == 0 ? in.byte() : kStatus[in.pick (8)];

                // Mostly 36 in the second byte and 100 in the third, so that many messages have
                // plausible data.
                for (int k = 1; k < 8; ++k)
                    bytes[k] = in.pick (4) == 0 ? in.byte() : (uint8_t) (k == 2 ? 100 : 36);

                // Positions cover both edges, before the block, past its end and the limits of
                // int. In an empty block n - 1 is -1, and the last case avoids a remainder by
                // zero.
                int at;

                switch (in.pick (7))
                {
                    case 0:  at = 0; break;
                    case 1:  at = n - 1; break;
                    case 2:  at = n; break;
                    case 3:  at = -1 - in.pick (100); break;
                    case 4:  at = n + (int) in.u16(); break;
                    case 5:  at = in.flag() ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min(); break;
                    default: at = n > 0 ? (int) (in.u16() % (unsigned) n) : 0; break;
                }

                midi.addEvent (bytes, size, at);
            }
        }

        // A host's transport moves on by the block it played.
        void advanceTransport (int n)
        {
            // 512 samples at 120 bpm and 48 kHz add about 0.0213 quarter notes. A missing tempo
            // counts as 120 and a negative one moves backwards. If a NaN or infinite tempo makes
            // the position non-finite, it stays there until the play head is changed.
            if (playHead.playing && playHead.ppq.hasValue() && std::isfinite (*playHead.ppq))
                playHead.ppq = *playHead.ppq + n * (playHead.bpm.hasValue() ? *playHead.bpm : 120.0) / 60.0 / rate;
        }

        QuillfenSidechain processor;
        quillfen::test::ScriptedPlayHead playHead;
        Noise noise { 1 };
        double rate = 44100.0;
        // Limits the drawn block sizes even before the first prepare.
        int maxBlock = 512;
        // Set by the first prepare and not cleared again.
        bool prepared = false;
        // Position in samples over all usable blocks. It runs on across prepares, so glide ends
        // and the kick signal share one time line.
        int blockOffset = 0;
        GainStageWatch gainStage;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A new processor per input: a finding then replays from its own input alone.
    ensureJuce();
    // JUCE must be initialised before this point, because constructing the Session constructs the
    // processor.
    FuzzInput in (data, size);
    Session session;
    session.run (in);
    return 0;
}
