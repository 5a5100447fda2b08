#include "plugin/QuillfenSidechain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Pins every computed sample: a fixed input rendered through the processor must
// give exactly the output it gave when the checksums below were recorded. Any
// optimisation of the audio path has to keep these; a deliberate change of the
// sound records new ones (the failure message prints them).
//
// The input is made from integer phase counters, an LCG and multiplications only,
// so it does not depend on the maths library; the processor's own use of exp, pow,
// sin and cos does, so a different libm can move a checksum.

using namespace quillfen;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr double kBpm = 124.0;
    constexpr double kStartPpq = -0.5;                  // half a beat of pre-roll
    constexpr int kLength = 4 * 4 * 23226;              // about four bars at 124 BPM

    // Triangle wave in -1..1 from a 32-bit phase counter.
    float triangle (uint32_t phase)
    {
        const double rising = phase < 0x80000000u ? (double) phase : 4294967296.0 - (double) phase;
        return (float) (rising / 1073741824.0 - 1.0);
    }

    uint32_t phaseStep (double hz) { return (uint32_t) (hz / kRate * 4294967296.0); }

    struct FixedInput
    {
        std::vector<float> mainLeft, mainRight, sidechain;
        std::vector<std::pair<int, juce::MidiMessage>> midi;

        FixedInput()
        {
            mainLeft.resize (kLength);
            mainRight.resize (kLength);
            sidechain.resize (kLength);

            const int beat = (int) (kRate * 60.0 / kBpm);      // 23225 samples
            uint32_t chord[3] = {}, kickPhase = 0, noise = 2024u;
            float kickLevel = 0.0f;

            for (int i = 0; i < kLength; ++i)
            {
                const double hz[3] = { 220.0, 277.18, 329.63 };
                float sum = 0.0f;

                for (int k = 0; k < 3; ++k)
                {
                    chord[k] += phaseStep (hz[k]);
                    sum += triangle (chord[k]) * 0.2f;
                }

                noise = noise * 1664525u + 1013904223u;
                const float hiss = ((float) (noise >> 9) / 8388608.0f - 0.5f) * 0.01f;
                mainLeft[(size_t) i] = sum + hiss;
                mainRight[(size_t) i] = sum * 0.8f - hiss;

                // Kick on every beat but the sixth, plus an off-beat ghost kick in bar 3.
                const int b = i / beat, t = i % beat;
                if (t == 0 && b != 5)
                    kickLevel = 0.9f;
                if (b == 9 && t == beat / 2)
                    kickLevel = 0.35f;

                kickPhase += phaseStep (52.0);
                kickLevel *= 0.99965f;
                sidechain[(size_t) i] = triangle (kickPhase) * kickLevel + hiss * 0.5f;
            }

            // Note-ons on a dotted-eighth grid (36 and 38 alternating, one with
            // velocity 0), note-offs between them.
            for (int at = beat / 3, k = 0; at < kLength; at += beat * 3 / 4, ++k)
            {
                const int note = k % 2 == 0 ? 36 : 38;
                midi.push_back ({ at, juce::MidiMessage::noteOn (1 + k % 3, note, (juce::uint8) (k % 7 == 3 ? 0 : 100)) });
                midi.push_back ({ at + 900, juce::MidiMessage::noteOff (1 + k % 3, note) });
            }
        }
    };

    const FixedInput& fixedInput()
    {
        static const FixedInput input;
        return input;
    }

    struct PlayHead : juce::AudioPlayHead
    {
        double ppq = kStartPpq;
        double bpm = kBpm;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            return info;
        }
    };

    struct Setting { const char* id; float value; };

    struct Case
    {
        const char* name;
        std::vector<int> blockSizes;                 // cycled
        std::vector<Setting> settings;
        std::vector<CurvePoint> curve;               // empty: the default curve
        std::vector<Setting> changeEveryFifthBlock;  // alternates with the settings' values
        uint64_t expectedChecksum;
        double hostBpm = kBpm;                       // the tempo the host reports
        int loopLength = 0;                          // samples; the host jumps back to the start (0: no loop)
    };

    // FNV-1a over the bit patterns of both output channels.
    uint64_t render (const Case& c)
    {
        const auto& in = fixedInput();

        QuillfenSidechain p;
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        p.setBusesLayout (layout);

        PlayHead head;
        head.bpm = c.hostBpm;
        p.setPlayHead (&head);

        for (const auto& s : c.settings)
            p.setParameterPlain (s.id, s.value);

        if (! c.curve.empty())
            p.setCurvePoints (c.curve);

        p.prepareToPlay (kRate, 4096);

        juce::AudioBuffer<float> buffer (4, 4096);
        juce::MidiBuffer midi;
        uint64_t hash = 14695981039346656037ull;
        size_t nextMidi = 0;
        int block = 0;

        for (int start = 0; start < kLength; ++block)
        {
            const int n = std::min (c.blockSizes[(size_t) block % c.blockSizes.size()], kLength - start);

            if (block % 5 == 4)
                for (size_t k = 0; k < c.changeEveryFifthBlock.size(); ++k)
                {
                    const auto& change = c.changeEveryFifthBlock[k];
                    const bool odd = (block / 5) % 2 == 0;
                    float value = change.value;

                    if (! odd)
                        for (const auto& s : c.settings)
                            if (std::strcmp (s.id, change.id) == 0)
                                value = s.value;

                    p.setParameterPlain (change.id, value);
                }

            for (int j = 0; j < n; ++j)
            {
                const auto i = (size_t) (start + j);
                buffer.setSample (0, j, in.mainLeft[i]);
                buffer.setSample (1, j, in.mainRight[i]);
                buffer.setSample (2, j, in.sidechain[i]);
                buffer.setSample (3, j, in.sidechain[i] * 0.75f);
            }

            midi.clear();
            while (nextMidi < in.midi.size() && in.midi[nextMidi].first < start + n)
            {
                midi.addEvent (in.midi[nextMidi].second, in.midi[nextMidi].first - start);
                ++nextMidi;
            }

            const int played = c.loopLength > 0 ? start % c.loopLength : start;
            head.ppq = kStartPpq + played * c.hostBpm / 60.0 / kRate;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 4, n);
            p.processBlock (view, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < n; ++j)
                {
                    uint32_t bits;
                    const float v = view.getSample (ch, j);
                    std::memcpy (&bits, &v, sizeof (bits));

                    for (int byte = 0; byte < 4; ++byte)
                    {
                        hash ^= (bits >> (8 * byte)) & 0xFFu;
                        hash *= 1099511628211ull;
                    }
                }

            start += n;
        }

        p.setPlayHead (nullptr);
        return hash;
    }
}

TEST (OutputChecksum, FixedInputRendersToTheRecordedOutput)
{
    const std::vector<CurvePoint> twelvePoints {
        { 0.0f, 0.0f }, { 0.05f, 0.0f }, { 0.12f, 0.3f }, { 0.2f, 0.2f }, { 0.3f, 0.5f }, { 0.38f, 0.45f },
        { 0.5f, 0.7f }, { 0.6f, 0.65f }, { 0.7f, 0.85f }, { 0.8f, 0.8f }, { 0.9f, 0.95f }, { 1.0f, 0.9f },
    };

    const Case cases[] = {
        { "sidechain only, defaults, 512-sample blocks", { 512 }, {}, {}, {}, 0xcc6b7ceec6257392ull },

        { "all three sources, 1/8 sync, 32-sample blocks", { 32 },
          { { "usesc", 1 }, { "usemidi", 1 }, { "usepat", 1 }, { "pattern", 0x5A5A }, { "midinote", 36 },
            { "lensync", 1 }, { "depth", 80 }, { "att", 0.5f }, { "smooth", 20 }, { "thr", -24 } },
          {}, {}, 0x2d7fd97c5f7cae4full },

        { "free length, 12-point curve, mix and out, 4096-sample blocks", { 4096 },
          { { "usesc", 1 }, { "usemidi", 1 }, { "usepat", 1 }, { "midinote", -1 }, { "lenmode", 1 }, { "lenms", 120 },
            { "mix", 70 }, { "out", -3 }, { "mingap", 150 }, { "scfreq", 120 } },
          twelvePoints, {}, 0x8bb78612465191c1ull },

        { "irregular blocks with parameter changes between them", { 1, 17, 256, 1000, 4096, 3, 0, 64 },
          { { "usesc", 1 }, { "usemidi", 1 }, { "usepat", 1 }, { "pattern", 0x1111 }, { "lensync", 3 } },
          {},
          { { "scfreq", 90 }, { "thr", -40 }, { "depth", 55 }, { "lensync", 0 }, { "usepat", 0 }, { "out", 2.5f } },
          // Re-recorded when "out" began to glide instead of stepping (was 0xc28ec15b876e1419).
          0x14a78326e9b31f6bull },

        { "odd tempo, a host loop, pattern and 1/16 ducks", { 480, 333, 1024 },
          { { "usesc", 0 }, { "usemidi", 1 }, { "usepat", 1 }, { "pattern", 0xB6D3 }, { "lensync", 0 }, { "smooth", 1 } },
          {}, {}, 0xcc532629e5977a94ull, 97.3, 37000 },
    };

    for (const auto& c : cases)
    {
        const auto checksum = render (c);
        EXPECT_EQ (checksum, c.expectedChecksum)
            << c.name << ": got 0x" << std::hex << checksum << "ull";
    }
}
