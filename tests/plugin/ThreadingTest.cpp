// The processor called the way hosts call it: blocks on an audio thread while other
// threads install curves, save state, change programs and ask for learning. These
// run in the ordinary test run and, built with ThreadSanitizer, prove the sharing
// free of data races.

#include "support/ProcessorHarness.h"
#include "support/StressJitter.h"

#include "curve/CurveText.h"
#include "curve/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

using namespace quillfen;

namespace
{
    using test::save;

    constexpr double kRate = 48000.0;
    constexpr int kMaxBlock = 1024;
    constexpr int kQuarter = 24000;                 // at 120 BPM and 48 kHz

    /** Processes blocks of varying size on its own thread until told to stop, or
        for a fixed number of blocks: a chord on the main pair, a kick on every
        quarter note on the sidechain, MIDI notes, and a playing host.
    */
    struct AudioThread
    {
        explicit AudioThread (QuillfenSidechain& processor) : p (processor)
        {
            auto layout = p.getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            p.setBusesLayout (layout);
            p.setPlayHead (&head);
            p.prepareToPlay (kRate, kMaxBlock);
            head.playing = true;
            kickLoop = test::ProcessorHarness::kicks (kQuarter, { 0 }, kRate);
        }

        ~AudioThread()
        {
            stop();
            p.setPlayHead (nullptr);
        }

        void start (long blocks = -1)
        {
            remaining = blocks;
            thread = std::thread ([this] { run(); });
        }

        /** Waits for a run with a block limit to end. */
        void join()
        {
            if (thread.joinable())
                thread.join();
        }

        /** Ends the run at the next block boundary. */
        void stop()
        {
            stopRequested.store (true);
            if (thread.joinable())
                thread.join();
            stopRequested.store (false);
        }

        bool finished() const { return done.load(); }

        int fixedBlock = 0;                     // 0: random sizes from 1 to kMaxBlock

        void run()
        {
            std::mt19937 rng (7);
            juce::AudioBuffer<float> buffer (4, kMaxBlock);
            juce::MidiBuffer midi;

            while (! stopRequested.load() && remaining != 0)
            {
                const int n = fixedBlock > 0 ? fixedBlock : 1 + (int) (rng() % kMaxBlock);
                fill (buffer, n);
                midi.clear();

                if (rng() % 8 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), (int) (rng() % (unsigned) n));

                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 4, n);
                p.processBlock (block, midi);

                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < n; ++j)
                        if (! std::isfinite (block.getSample (c, j)))
                            nonFinite.store (true);

                head.ppq = *head.ppq + n * 120.0 / 60.0 / kRate;
                blocksDone.fetch_add (1);

                if (remaining > 0)
                    --remaining;
            }

            done.store (true);
        }

        void fill (juce::AudioBuffer<float>& buffer, int n)
        {
            for (int j = 0; j < n; ++j)
            {
                const auto t = (double) (position + j) / kRate;
                const auto chord = (float) (0.3 * std::sin (2.0 * 3.141592653589793 * 220.0 * t));
                const float kick = kickLoop[(size_t) ((position + j) % kQuarter)];
                buffer.setSample (0, j, chord);
                buffer.setSample (1, j, chord);
                buffer.setSample (2, j, kick);
                buffer.setSample (3, j, kick);
            }

            position += n;
        }

        QuillfenSidechain& p;
        test::ScriptedPlayHead head;
        std::vector<float> kickLoop;
        int64_t position = 0;
        long remaining = -1;
        std::thread thread;
        std::atomic<bool> stopRequested { false };
        std::atomic<bool> done { false };
        std::atomic<bool> nonFinite { false };
        std::atomic<long> blocksDone { 0 };
    };

    std::vector<CurvePoint> randomCurve (std::mt19937& rng)
    {
        std::uniform_int_distribution<int> count (2, 12);
        std::uniform_real_distribution<float> coordinate (0.0f, 1.0f);
        std::vector<CurvePoint> points ((size_t) count (rng));

        for (auto& point : points)
            point = { coordinate (rng), coordinate (rng) };

        return points;
    }

    juce::String attributeOf (const juce::MemoryBlock& block, const char* name)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr ? xml->getStringAttribute (name) : juce::String();
    }
}

//==============================================================================
// Every block saved while another thread installs curves holds one whole curve that
// was installed, never a mix of two; the audio output stays finite throughout.
TEST (Threads, CurveInstallsAndStateSavesWhileProcessing)
{
    QuillfenSidechain p;
    AudioThread audio (p);

    constexpr int kInstalls = 300;
    std::vector<std::string> installedTexts;
    std::mt19937 rng (11);

    for (int i = 0; i < kInstalls; ++i)
        installedTexts.push_back (formatCurveText (normaliseCurvePoints (randomCurve (rng))));

    const auto initial = formatCurveText (p.getCurvePoints());
    audio.start();

    std::thread installer ([&]
    {
        std::mt19937 curveRng (11);
        for (int i = 0; i < kInstalls; ++i)
            p.setCurvePoints (randomCurve (curveRng));
    });

    std::vector<juce::MemoryBlock> saved;
    std::thread saver ([&]
    {
        for (int i = 0; i < 200; ++i)
            saved.push_back (save (p));
    });

    // The message thread reads what the editor reads.
    float table[kCurveTableSize];
    for (int i = 0; i < 200; ++i)
    {
        p.getCurveTable (table);
        for (const float v : table)
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
    }

    installer.join();
    saver.join();
    audio.stop();

    EXPECT_FALSE (audio.nonFinite.load());
    EXPECT_GT (audio.blocksDone.load(), 0);

    const std::set<std::string> known (installedTexts.begin(), installedTexts.end());

    for (const auto& block : saved)
    {
        const auto text = attributeOf (block, "curve").toStdString();
        EXPECT_TRUE (known.count (text) == 1 || text == initial) << text;
    }

    // The last install is what a save holds now and what the next block plays.
    EXPECT_EQ (attributeOf (save (p), "curve").toStdString(), installedTexts.back());
}

// Program changes come from the host's own thread while blocks run and another
// thread saves; the saved program is always one of the list, and the last one
// chosen is what is saved at the end, with its values.
TEST (Threads, ProgramChangesFromAHostThreadWhileProcessingAndSaving)
{
    QuillfenSidechain p;
    AudioThread audio (p);
    audio.start();

    std::thread host ([&]
    {
        std::mt19937 rng (3);
        for (int i = 0; i < 200; ++i)
            p.setCurrentProgram ((int) (rng() % (unsigned) kNumPrograms));
        p.setCurrentProgram (5);
    });

    std::vector<juce::MemoryBlock> saved;
    std::thread saver ([&]
    {
        for (int i = 0; i < 200; ++i)
            saved.push_back (save (p));
    });

    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (p.getCurrentProgram() >= 0 && p.getCurrentProgram() < kNumPrograms);

    host.join();
    saver.join();
    audio.stop();

    EXPECT_FALSE (audio.nonFinite.load());

    for (const auto& block : saved)
    {
        const int program = attributeOf (block, "program").getIntValue();
        EXPECT_TRUE (program >= 0 && program < kNumPrograms) << program;
    }

    const auto finalBlock = save (p);
    EXPECT_EQ (attributeOf (finalBlock, "program").getIntValue(), 5);

    QuillfenSidechain restored;
    restored.setStateInformation (finalBlock.getData(), (int) finalBlock.getSize());
    EXPECT_EQ (restored.getCurrentProgram(), 5);
    EXPECT_NEAR (restored.getParameterPlain ("depth"), kFactoryPrograms[5].depth, 1e-4f);
    EXPECT_EQ (formatCurveText (restored.getCurvePoints()),
               formatCurveText ({ kFactoryPrograms[5].points, kFactoryPrograms[5].points + kFactoryPrograms[5].pointCount }));
}

// The learn button pressed at any moment while blocks run: starts, cancels and the
// timer's commits interleave with the audio thread's counting. Afterwards a window
// left to finish learns the kick on every quarter note.
TEST (Threads, LearnRequestsWhileProcessing)
{
    QuillfenSidechain p;
    p.setParameterPlain ("usepat", 0.0f);
    AudioThread audio (p);
    audio.start (3000);

    std::mt19937 rng (5);
    int toggles = 0;

    while (! audio.finished())
    {
        if (rng() % 3 == 0)
        {
            p.toggleLearn();
            ++toggles;
        }

        p.timerCallback();

        const int state = p.learnState.load();
        ASSERT_TRUE (state >= 0 && state <= 3) << state;
        const float progress = p.learnProgress.load();
        ASSERT_TRUE (progress >= 0.0f && progress <= 1.0f) << progress;
    }

    audio.stop();
    EXPECT_GT (toggles, 0);
    EXPECT_FALSE (audio.nonFinite.load());

    // Whatever state that left, the timer settles it; then one clean window.
    for (int i = 0; i < QuillfenSidechain::kLearnResultTicks + 1; ++i)
        p.timerCallback();

    if (p.learnState.load() == 1)
        p.toggleLearn();

    ASSERT_EQ (p.learnState.load(), 0);

    // Sixteen quarter notes and a little more; a new start, so the window opens after it.
    AudioThread window (p);
    window.fixedBlock = 512;
    p.toggleLearn();
    window.start (16 * kQuarter / 512 + 8);
    window.join();
    p.timerCallback();

    EXPECT_EQ (p.learnState.load(), 2);
    EXPECT_EQ ((int) p.getParameterPlain ("pattern"), 0x1111);
    EXPECT_EQ (p.getParameterPlain ("usepat"), 1.0f);
}

//==============================================================================
namespace
{
    /** What is wrong with a saved block's parameters, or nothing: one PARAM for each
        parameter, naming it, with a value in its range, and no other child.
    */
    std::string parameterProblem (const juce::MemoryBlock& block, QuillfenSidechain& reference)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (xml == nullptr)
            return "not a state block";

        std::set<juce::String> named;

        for (auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            const auto* parameter = reference.apvts.getParameter (id);

            if (! child->hasTagName ("PARAM") || parameter == nullptr || ! named.insert (id).second
                || ! child->hasAttribute ("value"))
                return "the child " + child->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

            const auto value = (float) child->getDoubleAttribute ("value");
            const auto& range = parameter->getNormalisableRange();

            if (! (value >= range.start && value <= range.end))
                return "the value of " + child->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
        }

        if (named.size() != std::size (kParameterIds))
            return "children for " + std::to_string (named.size()) + " parameters";

        return {};
    }
}

// Restores, saves and program changes on the host's thread while the parameters move
// on the audio thread (as the VST3 client sets them from a block's changes) and another
// thread keeps taking the tree's lock to write their values into it, as its timer does
// on the message thread. Every block saved names each parameter once, with its value.
TEST (Threads, StateRestoresWhileTheTreeIsWrittenAndParametersMove)
{
    QuillfenSidechain p, reference;

    // Off unless asked for in the environment; see StressJitter.h.
    const auto jitter = test::StressJitter::fromEnvironment();
    test::ThreadNudger nudger { jitter };
    AudioThread audio (p);
    audio.start();

    std::atomic<bool> stopping { false };

    std::thread automation ([&]
    {
        std::mt19937 rng (5);
        auto& parameters = p.getParameters();

        while (! stopping.load())
            parameters[(int) (rng() % (unsigned) parameters.size())]->setValueNotifyingHost ((float) (rng() % 1001) / 1000.0f);
    });

    std::thread flusher ([&]
    {
        while (! stopping.load())
            p.apvts.copyState();
    });

    // Blocks to restore: saves of instances holding other values, one with a child missing.
    std::vector<juce::MemoryBlock> blocks;
    std::mt19937 rng (9);

    for (int k = 0; k < 8; ++k)
    {
        QuillfenSidechain other;
        other.setCurrentProgram ((int) (rng() % (unsigned) kNumPrograms));

        for (auto* parameter : other.getParameters())
            parameter->setValueNotifyingHost ((float) (rng() % 1001) / 1000.0f);

        blocks.push_back (save (other));
    }

    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (blocks[0].getData(), (int) blocks[0].getSize());
        xml->removeChildElement (xml->getChildElement (3), true);
        blocks.push_back (test::wrap (*xml));
    }

    std::string problem;

    for (int i = 0; i < 1500 && problem.empty(); ++i)
    {
        switch (rng() % 4)
        {
            case 0:  p.setCurrentProgram ((int) (rng() % (unsigned) kNumPrograms)); break;
            case 1:
            {
                const auto& block = blocks[rng() % blocks.size()];
                p.setStateInformation (block.getData(), (int) block.getSize());
                break;
            }
            default:
            {
                const auto block = save (p);
                problem = parameterProblem (block, reference);

                if (problem.empty() && blocks.size() < 40)
                    blocks.push_back (block);
                break;
            }
        }
    }

    stopping.store (true);
    automation.join();
    flusher.join();
    audio.stop();

    EXPECT_TRUE (problem.empty()) << "a saved block holds " << problem << " (" << jitter.describe() << ")";
    EXPECT_FALSE (audio.nonFinite.load());
}
