/*
 * Provides the fixture and the render helpers with which the CLAP tests drive both plugin formats.
 * A Session describes the input, and the two render overloads play it block by block through a
 * CLAP instance or the VST3 module and return the left channel for firstDifference to compare.
 * Settings go in through setPlain or setNormalised before rendering. The two loops must cut
 * blocks, place notes and advance the beat in the same way, so a change to one needs the same
 * change in the other.
 */
#pragma once

// Shared by the CLAP tests: the built .clap loaded through the project's own CLAP
// host, and the built VST3 module beside it for comparison.

#include "clap/ClapHost.h"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::test
{

inline constexpr const char* kClapId = "example.quillfen.sidechain";

/** A session both formats render alike: mono sources feed both channels of their pair. */
struct Session
{
    // Its length is the length of the session. A sidechain that is not empty must be at least as
    // long, since both are read at the same offsets.
    std::vector<float> main;
    std::vector<float> sidechain;                       // empty: the host leaves the port out
    // Needs at least one entry, as the block number is taken modulo the size. Entries must be
    // above zero for the loop to advance, and no larger than kMaxBlock, which sizes the scratch
    // buffers.
    std::vector<int> blockSizes { 512 };                // cycled
    // Positions count from the start of the session. Notes outside it are dropped without a
    // message.
    std::vector<std::pair<int, int>> clapNotes;         // (sample, key) as CLAP note-ons
    std::vector<std::pair<int, int>> midiNotes;         // (sample, key) as MIDI note-ons
    // Without transport the CLAP side gets a null pointer and the VST3 side no position. With it
    // but not playing, the position is sent and stands still.
    bool transport = true, playing = false;
    double bpm = 120.0, startBeats = 0.0;
    double rate = 48000.0;
};

/** The beat position CLAP carries: fixed point, 31 fraction bits. */
inline double clapBeats (double beats)
{
    // Rounds to the nearest representable step: 2.5 comes back unchanged, other values move by
    // half a step at most.
    return (double) std::llround (beats * (double) CLAP_BEATTIME_FACTOR) / (double) CLAP_BEATTIME_FACTOR;
}

struct ClapFixture : ::testing::Test
{
    static constexpr double kRate = 48000.0;
    static constexpr int kMaxBlock = 4096;

    // Declared before the instance, so that even without TearDown the instance is destroyed first.
    // Instances a test creates for itself are locals and are gone before TearDown releases the
    // module.
    std::unique_ptr<clap::Module> module;
    std::unique_ptr<clap::Instance> instance;

    void SetUp() override
    {
        std::string error;
        module = clap::Module::load (QUILLFEN_TEST_CLAP_MODULE, error);
        // A fatal failure here makes GoogleTest skip the test body, so tests may use both pointers
        // unchecked.
        ASSERT_NE (module, nullptr) << error;
        instance = create();
        ASSERT_NE (instance, nullptr);
    }

    void TearDown() override
    {
        instance.reset();
        module.reset();
    }

    // Can return null after recording a failure: ASSERT macros do not work in a function that
    // returns a value.
    std::unique_ptr<clap::Instance> create() const
    {
        std::string error;
        auto made = clap::Instance::create (*module, kClapId, error);
        EXPECT_NE (made, nullptr) << error;
        return made;
    }

    static clap_id idOf (const clap::Instance& target, const std::string& name)
    {
        const auto p = target.parameter (name);
        EXPECT_TRUE (p.has_value()) << name;
        return p.has_value() ? p->info.id : CLAP_INVALID_ID;
    }

    /** Sets parameters (by their display names) to normalised values through params.flush. */
    static void setNormalised (clap::Instance& target, const std::vector<std::pair<std::string, double>>& values)
    {
        // All changes go out in one flush. An unknown name returns before it, so none of them is
        // applied; the assertion ends only this helper, not the calling test.
        clap::EventList events;

        for (const auto& [name, value] : values)
        {
            const auto p = target.parameter (name);
            ASSERT_TRUE (p.has_value()) << name;
            const auto e = clap::paramValue (0, p->info.id, value, p->info.cookie);
            events.add (e.header);
        }

        target.flushParams (events);
    }

    /** The same plain values on both formats, converted by the VST3 module's own parameters. */
    static void setPlain (clap::Instance& target, hosting::HostedPlugin& vst3,
                          const std::vector<std::pair<const char*, const char*>>& values)
    {
        std::vector<std::pair<std::string, double>> normalised;

        for (const auto& [id, text] : values)
        {
            auto* parameter = vst3.parameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            const auto value = hosting::HostedPlugin::normalisedForPlain (*parameter, text);
            ASSERT_TRUE (value.has_value()) << id << " " << text;
            // The VST3 is set at once, while the CLAP values are collected for a single flush at
            // the end. Both receive the same converted float, so rounding cannot set them apart.
            parameter->setValueNotifyingHost (*value);
            normalised.emplace_back (parameter->getName (256).toStdString(), (double) *value);
        }

        setNormalised (target, normalised);
    }

    /** Renders a session through the CLAP instance (activating it); returns the left output. */
    static std::vector<float> render (clap::Instance& target, const Session& s)
    {
        // Nothing here deactivates the instance again, so it is still active when the output is
        // returned.
        EXPECT_TRUE (target.activate (s.rate, 1, kMaxBlock));

        const int total = (int) s.main.size();
        std::vector<float> out ((size_t) total), scratchRight ((size_t) kMaxBlock);
        clap::EventList events;
        double beats = s.startBeats;

        for (int start = 0, b = 0; start < total; ++b)
        {
            // The last block is cut to what is left: sizes 300 and 1024 over 96000 samples end
            // with a block of 372.
            const int n = std::min (s.blockSizes[(size_t) b % s.blockSizes.size()], total - start);
            const float* in[2] = { s.main.data() + start, s.main.data() + start };
            float* outs[2] = { out.data() + start, scratchRight.data() };
            const float* sc[2] = { nullptr, nullptr };
            const bool withSidechain = ! s.sidechain.empty();

            if (withSidechain)
                sc[0] = sc[1] = s.sidechain.data() + start;

            events.clear();

            // The range is half open, so a note exactly on a block boundary is sent once, at
            // offset 0 of the later block.
            for (const auto& [at, key] : s.clapNotes)
                if (at >= start && at < start + n)
                    events.add (clap::noteOn ((uint32_t) (at - start), (int16_t) key).header);

            for (const auto& [at, key] : s.midiNotes)
                if (at >= start && at < start + n)
                    events.add (clap::midiNoteOn ((uint32_t) (at - start), (uint8_t) key).header);

            const auto t = clap::transport (s.playing, s.bpm, beats);
            target.process ((uint32_t) n, in, outs, withSidechain ? sc : nullptr, events, s.transport ? &t : nullptr);

            // Advances after the block, since the transport gives the position at its start. At
            // 120 BPM and 48 kHz, 512 samples add about 0.0213 beats.
            if (s.playing)
                beats += n * s.bpm / (60.0 * s.rate);

            start += n;
        }

        return out;
    }

    /** The same session through the VST3 module, block for block, with the beat
        position CLAP would carry.
    */
    static std::vector<float> render (hosting::HostedPlugin& vst3, const Session& s)
    {
        const bool withSidechain = ! s.sidechain.empty();
        EXPECT_TRUE (vst3.setLayout (withSidechain));
        vst3.prepare (s.rate, kMaxBlock);

        const int total = (int) s.main.size();
        std::vector<float> out ((size_t) total);
        juce::AudioBuffer<float> block (4, kMaxBlock);
        juce::MidiBuffer midi;
        double beats = s.startBeats;

        for (int start = 0, b = 0; start < total; ++b)
        {
            const int n = std::min (s.blockSizes[(size_t) b % s.blockSizes.size()], total - start);
            // Sets the exact block length without reallocating. Old contents are not kept, so the
            // channels are filled again below.
            block.setSize (withSidechain ? 4 : 2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, s.main.data() + start, n);

            if (withSidechain)
                for (int ch = 2; ch < 4; ++ch)
                    block.copyFrom (ch, 0, s.sidechain.data() + start, n);

            midi.clear();

            // CLAP notes reach the VST3 as MIDI too. MidiBuffer sorts by time, so the two lists
            // can be added one after the other.
            for (const auto& [at, key] : s.clapNotes)
                if (at >= start && at < start + n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), at - start);

            for (const auto& [at, key] : s.midiNotes)
                if (at >= start && at < start + n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), at - start);

            vst3.playHead.hasPosition = s.transport;
            vst3.playHead.playing = s.playing;
            vst3.playHead.bpm = s.bpm;
            // Only the value handed over is rounded. The running count keeps full precision, so
            // the rounding does not add up over the blocks.
            vst3.playHead.ppq = clapBeats (beats);
            vst3.process (block, midi);
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + n, out.begin() + start);

            if (s.playing)
                beats += n * s.bpm / (60.0 * s.rate);

            start += n;
        }

        return out;
    }

    // Returns the first differing index or -1. Different lengths give 0, the same as a difference
    // in the first sample. Floats are compared by their bits, so 0.0 and -0.0 count as different.
    static int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return 0;

        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (int) i;

        return -1;
    }
};

} // namespace quillfen::test
