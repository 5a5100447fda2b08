#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

// Pins the whole audio path over long random host sessions: both output channels
// and every published value are hashed after every block, and the digest of all
// sessions must equal the one recorded. The sessions reach what the fixed
// checksum scenarios do not: blocks of 0 to 8192 samples, note floods, "mingap"
// and "lenms" at their ends, transport stops, jumps and bad values, curve and
// program changes, learn presses and the timer, re-prepares at other rates and a
// sidechain that comes and goes.
//
// With QUILLFEN_SESSION_HASHES=<file> the per-session hashes are written there,
// so two builds can be compared session by session. As with the fixed checksums,
// the processor's own exp, pow, sin and cos come from libm, so another libm can
// move the digest.

using namespace quillfen;

namespace
{
    /** splitmix64: the same numbers from every standard library. */
    struct Random
    {
        uint64_t state;

        // Unsigned arithmetic wraps by definition, so the overflowing additions and
        // multiplications here are intended.
        uint64_t next()
        {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        }

        // n must be above zero, since it is the divisor; callers with a block length check for an
        // empty block first.
        int below (int n) { return (int) (next() % (uint64_t) n); }
        // A draw is used up whatever the percentage, even for 0, which never succeeds.
        bool chance (int percent) { return below (100) < percent; }
        // Keeps the top 53 bits and scales by 2^-53. A double holds each such value exactly, so
        // the result is at least 0 and always below 1.
        double unit() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
        double between (double lo, double hi) { return lo + (hi - lo) * unit(); }
    };

    struct Digest
    {
        // The start value must not be zero: zero words added to a zero value would leave it at
        // zero and go unnoticed.
        uint64_t value = 14695981039346656037ull;

        // Both steps can be undone (XOR, then multiplication by an odd number modulo 2^64), so two
        // runs that differ in a single word cannot end on the same value. The order of the words
        // matters too.
        void add (uint64_t word)
        {
            value ^= word;
            value *= 1099511628211ull;
        }

        // Hashes the bit pattern, so the match is exact: 0.0 and -0.0 differ, and a NaN can be
        // hashed like any other value. With this overload present, a plain int or bool argument
        // would be ambiguous, hence the casts in publish.
        void add (float f)
        {
            uint32_t bits;
            std::memcpy (&bits, &f, sizeof (bits));
            add ((uint64_t) bits);
        }
    };

    // The position in this list is also the index into the ranges in plainValueFor, and the
    // callers use the literal 16, so an insertion or reorder has to be made in all these places.
    constexpr const char* kPlainIds[] = { "usesc", "usemidi", "usepat", "thr", "scfreq", "mingap", "midinote", "pattern",
                                          "lenmode", "lensync", "lenms", "depth", "att", "smooth", "mix", "out" };

    /** A plain value for a parameter: mostly inside the range, its ends often, now and then outside. */
    float plainValueFor (Random& random, int index)
    {
        struct Range { float lo, hi; };
        constexpr Range ranges[] = { { 0, 1 }, { 0, 1 }, { 0, 1 }, { -60, 0 }, { 40, 2000 }, { 10, 500 }, { -1, 127 },
                                     { 0, 65535 }, { 0, 1 }, { 0, 5 }, { 20, 2000 }, { 0, 100 }, { 0.05f, 50 },
                                     { 0.1f, 200 }, { 0, 100 }, { -12, 12 } };
        const auto r = ranges[index];

        // Of eight equal outcomes, one is the low end, one the high end, one lies up to 100 under
        // the low end and five fall inside. For "out" (-12 to 12) case 2 gives values from -112 to
        // -12. Switch-like parameters get fractions as well, such as 0.37.
        switch (random.below (8))
        {
            case 0:  return r.lo;
            case 1:  return r.hi;
            case 2:  return r.lo - (float) random.between (0.0, 100.0);
            default: return (float) random.between (r.lo, r.hi);
        }
    }

    std::vector<CurvePoint> randomCurve (Random& random)
    {
        // Between 0 and 14 points, left unsorted and partly outside 0 to 1. The braces below fix
        // the order of the two draws, x before y, which function arguments would not.
        std::vector<CurvePoint> points ((size_t) random.below (15));

        for (auto& p : points)
            p = { (float) random.between (-0.1, 1.1), (float) random.between (-0.1, 1.1) };

        return points;
    }

    // The largest result is 4097 + 4095 = 8192, which is the size runSession prepares the
    // processor and its buffer for. Raising one means raising the other.
    int randomBlockSize (Random& random)
    {
        switch (random.below (10))
        {
            case 0:  return random.below (3);              // 0, 1 or 2
            case 1:  return 1 + random.below (64);
            case 2:  return 4097 + random.below (4096);
            case 3:  return 256 * (1 + random.below (16));
            default: return 1 + random.below (2048);
        }
    }

    /** The transport a host reports, moved on with every block and now and then upset. */
    struct Transport
    {
        test::ScriptedPlayHead head;
        bool attached = true;
        // The bound of the draw in advance, not the overall rate: each of the 11 upsets comes once
        // in this many blocks on average. At 60 some upset hits 11 blocks in 60, at 600 only 11 in
        // 600.
        int upsetOneIn = 60;

        void advance (Random& random, int n, double rate)
        {
            // A missing or infinite position is left as it is; it stays so until a later upset
            // puts a new one in its place.
            if (head.playing && head.ppq.hasValue() && std::isfinite (*head.ppq))
            {
                // The head moves at 120 BPM when the tempo is missing or NaN, and at no less than
                // 20, though the processor is still shown the raw value. A NaN used here would
                // spoil the position for good.
                const double bpm = head.bpm.hasValue() && std::isfinite (*head.bpm) ? std::max (*head.bpm, 20.0) : 120.0;
                // Positions count quarter notes: 24000 samples at 120 BPM and 48 kHz add 24000 *
                // 120 / 60 / 48000 = 1.
                head.ppq = *head.ppq + n * bpm / 60.0 / rate;
            }

            switch (random.below (upsetOneIn))
            {
                case 0:  head.playing = ! head.playing; break;
                case 1:  head.ppq = random.between (-4.0, 64.0); break;              // a jump or a loop
                case 2:  head.ppq = {}; break;
                case 3:  head.ppq = random.between (-0.02, 0.02); break;             // about the downbeat
                case 4:  head.bpm = random.between (5.0, 300.0); break;
                case 5:  head.bpm = {}; break;
                case 6:  head.hasPosition = ! head.hasPosition; break;
                case 7:  attached = ! attached; break;
                case 8:  head.bpm = std::numeric_limits<double>::quiet_NaN(); break;
                case 9:  head.ppq = std::numeric_limits<double>::infinity(); break;
                // Doubles of this size are 16 apart, so an advance of less than 8 quarter notes
                // rounds away and the position stands still while playing.
                case 10: head.ppq = 1.0e17; break;
                default: break;
            }
        }
    };

    /** The signals of one session, generated block by block. */
    struct Signals
    {
        double kickPeriod, kickLevel, phase = 0.0;
        uint32_t noise;
        int since = 0;
        bool poisonOnce;

        // Members are initialised in the order of their declaration, so that order decides which
        // draw goes to which. A silent kick (15 percent) skips the level draw.
        explicit Signals (Random& random)
            : kickPeriod (random.between (2000.0, 40000.0)),
              kickLevel (random.chance (15) ? 0.0 : random.between (0.01, 1.2)),
              noise ((uint32_t) random.next()),
              poisonOnce (random.chance (4))
        {
        }

        // Fills whatever channels the buffer has, even those the processor will not be shown, so
        // the signal state does not depend on the channel count. Phase, noise and kick position
        // carry over between blocks.
        void fill (Random& random, juce::AudioBuffer<float>& buffer, int n)
        {
            for (int j = 0; j < n; ++j)
            {
                noise = noise * 1664525u + 1013904223u;
                const float hiss = ((float) (noise >> 9) / 8388608.0f - 0.5f) * 0.02f;
                phase += 0.0131;
                const float tone = (float) std::sin (phase) * 0.4f;

                if (++since >= (int) kickPeriod)
                    since = 0;

                const float kick = (float) (kickLevel * std::exp (-since / 1500.0) * std::sin (since * 0.0078));

                buffer.setSample (0, j, tone + hiss);
                buffer.setSample (1, j, tone * 0.7f - hiss);

                for (int c = 2; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, j, (c == 2 ? kick : kick * 0.8f) + hiss * 0.1f);
            }

            // Runs after the loop, which would otherwise overwrite the NaN. The test for n guards
            // below (n), and clearing the flag limits a session to one bad sample.
            if (poisonOnce && buffer.getNumChannels() > 2 && n > 0 && random.chance (5))
            {
                buffer.setSample (2, random.below (n), std::numeric_limits<float>::quiet_NaN());
                poisonOnce = false;
            }
        }
    };

    void addRandomMidi (Random& random, juce::MidiBuffer& midi, int n)
    {
        // Three blocks in a hundred get a flood of 60 to 139 events, the others 0 to 3.
        const int events = random.chance (3) ? 60 + random.below (80) : random.below (4);

        for (int e = 0; e < events; ++e)
        {
            int at = n > 0 ? random.below (n) : 0;

            if (random.chance (3))
                at = random.chance (50) ? -3 : n + 5;      // stamps outside the block

            const int note = random.chance (50) ? 36 : random.below (128);

            // Half of the events are real note-ons. Velocity 0 has its own case because MIDI
            // treats such a note-on as a note-off.
            switch (random.below (6))
            {
                case 0:  midi.addEvent (juce::MidiMessage::noteOff (1, note), at); break;
                case 1:  midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), at); break;
                case 2:  midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 0), at); break;
                default: midi.addEvent (juce::MidiMessage::noteOn (1 + random.below (16), note, (juce::uint8) (1 + random.below (127))), at); break;
            }
        }
    }

    // Call this before prepareToPlay, as runSession does, so that the processor is prepared for
    // the layout it will run with.
    void setSidechain (QuillfenSidechain& p, bool connected)
    {
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (1) = connected ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        p.setBusesLayout (layout);
    }

    double randomRate (Random& random)
    {
        constexpr double rates[] = { 4000.0, 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 };
        return random.chance (20) ? random.between (4000.0, 96000.0) : rates[random.below (7)];
    }

    void changeBetweenBlocks (Random& random, QuillfenSidechain& p, bool calm)
    {
        const int changes = random.chance (30) ? 1 + random.below (4) : 0;

        for (int c = 0; c < changes; ++c)
        {
            const int index = random.below (16);
            p.setParameterPlain (kPlainIds[index], plainValueFor (random, index));
        }

        if (random.chance (3))  p.setCurvePoints (randomCurve (random));
        if (random.chance (1))  p.setCurrentProgram (random.below (13));
        // Drawn from 1000 because chance() knows only whole percents: 0.1 percent when calm, else
        // 1 percent. Frequent presses would disturb a learn window under way.
        if (random.below (1000) < (calm ? 1 : 10))  p.toggleLearn();
    }

    // Signed values go through uint32_t first, so -1 is hashed as 0xFFFFFFFF without sign
    // extension. The order of these calls is part of the digest.
    void publish (Digest& d, QuillfenSidechain& p)
    {
        d.add ((uint64_t) (uint32_t) p.scHitCount.load());
        d.add ((uint64_t) (uint32_t) p.midiHitCount.load());
        d.add ((uint64_t) (uint32_t) p.patternHitCount.load());
        d.add ((uint64_t) (uint32_t) p.currentStep.load());
        d.add ((uint64_t) (uint32_t) p.learnState.load());
        d.add (p.learnProgress.load());
        d.add (p.scLevelDb.load());
        d.add (p.scSilentSeconds.load());
        d.add ((uint64_t) p.scConnected.load());
        d.add (p.currentGain.load());
        d.add (p.duckPhase.load());
        d.add ((uint64_t) p.hostPlaying.load());
        d.add (p.getParameterPlain ("pattern"));
        d.add (p.getParameterPlain ("usepat"));
    }

    struct Session
    {
        // isLong comes from the number of samples rendered (over 100000), not from the longSession
        // choice, so a session with few but large blocks can count too.
        uint64_t hash;
        bool sidechainHit, midiHit, patternHit, learned, isLong;
    };

    Session runSession (uint64_t seed)
    {
        Random random { seed };
        QuillfenSidechain p;
        Transport transport;
        Signals signals (random);
        Digest d;
        int64_t samples = 0;
        bool learned = false;

        bool connected = random.chance (75);
        double rate = randomRate (random);
        setSidechain (p, connected);

        for (int i = 0; i < 16; ++i)
            if (random.chance (40))
                p.setParameterPlain (kPlainIds[i], plainValueFor (random, i));

        transport.head.playing = random.chance (80);
        transport.head.bpm = random.between (60.0, 180.0);
        transport.head.ppq = random.between (-1.0, 8.0);
        p.setPlayHead (&transport.head);
        p.prepareToPlay (rate, 8192);

        juce::AudioBuffer<float> buffer (4, 8192);
        juce::MidiBuffer midi;
        // Long sessions run steadier, so that learn windows can complete.
        const bool longSession = random.chance (12);
        const int blocks = longSession ? 300 + random.below (200) : 30 + random.below (60);
        transport.upsetOneIn = longSession ? 600 : 60;

        // A long session presses learn without using a draw, as || stops at the first true
        // operand.
        if (longSession || random.chance (30))
            p.toggleLearn();

        for (int b = 0; b < blocks; ++b)
        {
            // Long sessions pass 0 and so keep their rate and sidechain to the end.
            if (random.chance (longSession ? 0 : 2))
            {
                connected = random.chance (50) ? ! connected : connected;
                rate = randomRate (random);
                setSidechain (p, connected);
                p.prepareToPlay (rate, 8192);
            }

            changeBetweenBlocks (random, p, longSession);
            p.setPlayHead (transport.attached ? &transport.head : nullptr);

            const int n = randomBlockSize (random);
            int channels = connected ? 4 : 2;

            // Gives 2 or 3 channels where 4 are due, and 0 or 1 where 2 are due.
            if (random.chance (1))
                channels = random.below (2) + (connected ? 2 : 0);      // a host that sends too few

            signals.fill (random, buffer, n);
            midi.clear();
            addRandomMidi (random, midi, n);

            // The view shares the buffer's memory, so processBlock writes its output in place and
            // the loop below hashes just the n samples of this block.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
            p.processBlock (view, midi);

            for (int c = 0; c < std::min (channels, 2); ++c)
                for (int j = 0; j < n; ++j)
                    d.add (view.getSample (c, j));

            d.add ((uint64_t) midi.getNumEvents());
            publish (d, p);

            // Called by hand after blocks 2, 5, 8 and so on, which ties the timer work to block
            // numbers instead of the clock.
            if (b % 3 == 2)
                p.timerCallback();

            // Latched, since the state may have moved on from 2 by the end of the session.
            learned = learned || p.learnState.load() == 2;
            samples += n;

            // Comes after processing, so an upset is first seen by the next block, and uses the
            // rate this block was played at.
            transport.advance (random, n, rate);
        }

        // The transport is declared after the processor and so destroyed before it; detaching
        // keeps the processor from holding a dangling pointer.
        p.setPlayHead (nullptr);
        return { d.value, p.scHitCount.load() > 0, p.midiHitCount.load() > 0, p.patternHitCount.load() > 0,
                 learned, samples > 100000 };
    }

    /** Whether libm's log10f rounds correctly, as glibc's does from 2.41 (Debian 13) on.
        The published sidechain level is 20 log10 of the peak in float, and glibc before
        that (Debian 12's 2.36) is one unit in the last place off now and then: the digest
        is recorded for each. Every other function the processor calls gives the same
        bits in both. The probe is one input where the two differ; volatile keeps the
        compiler from working it out itself (correctly rounded) at compile time. */
    bool log10fIsCorrectlyRounded()
    {
        volatile float probe = 0x1.000044p-20f;
        return std::log10 ((float) probe) == (float) std::log10 ((double) probe);
    }
}

TEST (OutputChecksum, RandomHostSessionsRenderToTheRecordedDigest)
{
    constexpr int kSessions = 300;
    Digest all;
    std::vector<uint64_t> sessions;
    int sidechainHits = 0, midiHits = 0, patternHits = 0, learned = 0, longSessions = 0;

    for (int s = 0; s < kSessions; ++s)
    {
        const auto session = runSession (0x51DECA11ull * (uint64_t) (s + 1));
        sessions.push_back (session.hash);
        all.add (session.hash);
        sidechainHits += session.sidechainHit;
        midiHits += session.midiHit;
        patternHits += session.patternHit;
        learned += session.learned;
        longSessions += session.isLong;
    }

    // The sessions must reach what they are there for.
    EXPECT_GT (sidechainHits, kSessions / 2);
    EXPECT_GT (midiHits, kSessions / 2);
    EXPECT_GT (patternHits, kSessions / 2);
    EXPECT_GT (learned, 2);
    EXPECT_GT (longSessions, kSessions / 3);

    if (const char* path = std::getenv ("QUILLFEN_SESSION_HASHES"))
    {
        std::ofstream out (path);

        for (int s = 0; s < kSessions; ++s)
            out << s << " " << std::hex << sessions[(size_t) s] << std::dec << "\n";
    }

    // Re-recorded when "mix" and "out" began to glide (was 0xaae9979f3c2696fc): 296 sessions
    // changed, each one in which a block moved "mix" or "out"; the sessions that never
    // move either kept their hashes.
    const auto recorded = log10fIsCorrectlyRounded() ? 0x3af7ab3804be2c26ull : 0x85122218ee564eceull;
    EXPECT_EQ (all.value, recorded) << "got 0x" << std::hex << all.value << "ull";
}
