// The built module under a DAW's load: an audio thread processes blocks without a
// break on a playing transport (sidechain kicks, MIDI, tempo changes, loops) while
// the message thread automates parameters with gestures, changes programs, saves
// and restores state, re-prepares at other rates and block sizes and opens and
// closes the editor. Seeded, so the same things are done on every run.

#include "HostTestSupport.h"
#include "support/StressJitter.h"

#include "curve/CurveText.h"
#include "curve/FactoryPrograms.h"
#include "hosting/HostedEditor.h"
#include "plugin/Parameters.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    constexpr double kRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    constexpr int kActions = 15000;
    constexpr int kMaxBlockSizes[] = { 1, 2, 7, 64, 128, 256, 441, 512, 1000, 1024, 2048, 4096, 8192 };

    /** The host's audio thread. It runs blocks back to back; the message thread
        pauses it around prepareToPlay as a DAW stops its engine, and can wait for
        blocks to have run, so that every action really meets running audio.
    */
    class AudioThread
    {
    public:
        explicit AudioThread (hosting::HostedPlugin& p, StressJitter::Stream jitterStream = {})
            : plugin (p), buffer (4, 8192), jitter (jitterStream)
        {
            midi.ensureSize (4096);
        }

        ~AudioThread() { stop(); }

        void start (double rate, int maxBlock)
        {
            sampleRate = rate;
            maxBlockSize = maxBlock;
            thread = std::thread ([this] { run(); });
        }

        void stop()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                stopping = true;
            }

            changed.notify_all();

            if (thread.joinable())
                thread.join();
        }

        /** Returns once the thread sits between blocks; it stays there until resume(). */
        void pause()
        {
            std::unique_lock<std::mutex> lock (mutex);
            pauseRequested = true;
            changed.wait (lock, [this] { return paused; });
        }

        void resume (double rate, int maxBlock)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                sampleRate = rate;
                maxBlockSize = maxBlock;
                pauseRequested = false;
            }

            changed.notify_all();
        }

        /** Waits until count more blocks have been processed. */
        void waitForBlocks (int count)
        {
            std::unique_lock<std::mutex> lock (mutex);
            const auto target = blocksDone + count;
            changed.wait (lock, [&] { return blocksDone >= target; });
        }

        long long blocks()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return blocksDone;
        }

        std::atomic<long long> nonFiniteSamples { 0 };
        std::atomic<long long> samplesProcessed { 0 };

    private:
        void run()
        {
            juce::Random rng (777);
            double rate = 0.0;
            int maxBlock = 1;

            for (;;)
            {
                {
                    std::unique_lock<std::mutex> lock (mutex);

                    if (pauseRequested && ! stopping)
                    {
                        paused = true;
                        changed.notify_all();
                        changed.wait (lock, [this] { return ! pauseRequested || stopping; });
                        paused = false;
                    }

                    if (stopping)
                        return;

                    rate = sampleRate;
                    maxBlock = maxBlockSize;
                }

                jitter.point();
                processOneBlock (rng, rate, maxBlock);

                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    ++blocksDone;
                }

                changed.notify_all();
            }
        }

        void processOneBlock (juce::Random& rng, double rate, int maxBlock)
        {
            auto& head = plugin.playHead;

            // The transport: mostly playing on, now and then a tempo change, a loop jump or a stop.
            switch (rng.nextInt (200))
            {
                case 0:  head.bpm = 10.0 + 290.0 * rng.nextDouble(); break;
                case 1:  head.ppq = 16.0 * rng.nextDouble(); break;
                case 2:  head.playing = ! head.playing; break;
                case 3:  head.hasPosition = ! head.hasPosition; break;
                default: break;
            }

            // Mostly full blocks, as a DAW sends them; sometimes any size up to the maximum.
            const int n = rng.nextInt (3) == 0 ? 1 + rng.nextInt (maxBlock) : maxBlock;
            const int channels = juce::jmax (2, plugin.instance().getTotalNumInputChannels());
            buffer.setSize (channels, n, false, false, true);

            const double beatsPerSample = head.bpm / 60.0 / rate;
            const float loudness = rng.nextInt (20) == 0 ? 4.0f : 0.5f;

            for (int j = 0; j < n; ++j)
            {
                const float noise = (rng.nextFloat() - 0.5f) * loudness;
                buffer.setSample (0, j, noise);
                buffer.setSample (1, j, -noise);

                // A 60 Hz kick on every quarter note.
                const double beat = head.ppq + j * beatsPerSample;
                const double secondsIntoBeat = (beat - std::floor (beat)) * 60.0 / head.bpm;
                const float kick = 0.8f * (float) (std::exp (-secondsIntoBeat / 0.03)
                                                   * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * secondsIntoBeat));

                for (int c = 2; c < channels; ++c)
                    buffer.setSample (c, j, kick);
            }

            midi.clear();

            for (int k = rng.nextInt (4); --k >= 0;)
                midi.addEvent (juce::MidiMessage::noteOn (1, 30 + rng.nextInt (20), (juce::uint8) (1 + rng.nextInt (127))), rng.nextInt (n));

            jitter.point();
            plugin.instance().processBlock (buffer, midi);
            jitter.point();

            long long bad = 0;

            for (int c = 0; c < 2; ++c)
            {
                const float* out = buffer.getReadPointer (c);

                for (int j = 0; j < n; ++j)
                    bad += std::isfinite (out[j]) ? 0 : 1;
            }

            if (bad > 0)
                nonFiniteSamples += bad;

            samplesProcessed += n;
            head.advance (n, rate);
        }

        hosting::HostedPlugin& plugin;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        StressJitter::Stream jitter;
        std::thread thread;

        std::mutex mutex;
        std::condition_variable changed;
        bool pauseRequested = false, paused = false, stopping = false;
        double sampleRate = 48000.0;
        int maxBlockSize = 512;
        long long blocksDone = 0;
    };

    //==============================================================================
    std::map<juce::String, double> savedValues (const juce::MemoryBlock& block)
    {
        std::map<juce::String, double> values;

        if (const auto xml = xmlOf (block))
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");

        return values;
    }

    /** What is wrong with a saved block, or nothing: a STATE holding, besides its program,
        curve and editor width, one PARAM for each parameter the instance has, each with a
        value in its range, and nothing else.
    */
    juce::String problemWith (const juce::MemoryBlock& block, const juce::AudioProcessorValueTreeState& parameters)
    {
        const auto xml = xmlOf (block);

        if (xml == nullptr)
            return "not a state block";

        if (! xml->hasTagName ("STATE"))
            return "a root named " + xml->getTagName();

        for (int i = 0; i < xml->getNumAttributes(); ++i)
            if (! juce::StringArray { "program", "curve", "uiW" }.contains (xml->getAttributeName (i)))
                return "an unknown attribute \"" + xml->getAttributeName (i) + "\"";

        const int program = xml->getIntAttribute ("program", -1);

        if (program < 0 || program >= kNumPrograms)
            return "program " + juce::String (program);

        const auto curve = parseCurveText (xml->getStringAttribute ("curve").toStdString());

        if (curve.size() < 2 || curve.size() > (size_t) kMaxCurvePoints)
            return "a curve of " + juce::String ((int) curve.size()) + " points";

        std::set<juce::String> named;

        for (auto* child : xml->getChildIterator())
        {
            if (! child->hasTagName ("PARAM"))
                return "a child named " + child->getTagName();

            const auto id = child->getStringAttribute ("id");
            const auto* parameter = parameters.getParameter (id);

            if (parameter == nullptr)
                return "a saved PARAM names no parameter: \"" + id + "\"";

            if (! named.insert (id).second)
                return "two PARAMs name " + id;

            if (! child->hasAttribute ("value"))
                return id + " has no value";

            // Saved as text from a float: compare as the float it reads back as.
            const auto value = (float) child->getDoubleAttribute ("value");
            const auto& range = parameter->getNormalisableRange();

            if (! (value >= range.start && value <= range.end))
                return id + " " + child->getStringAttribute ("value") + " lies outside its range";
        }

        if (named.size() != std::size (kParameterIds))
            return "PARAMs for " + juce::String ((int) named.size()) + " parameters";

        return {};
    }

    size_t hashOf (const juce::MemoryBlock& block)
    {
        return std::hash<std::string_view> {} (std::string_view (static_cast<const char*> (block.getData()), block.getSize()));
    }

    /** The last actions of a run, for the message of a failure they may have led to. */
    class ActionLog
    {
    public:
        /** A line that heads every printout, such as how the run's threads were varied. */
        void setHeader (const juce::String& line)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            header = line;
        }

        void add (const juce::String& action)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            recent[next++ % recent.size()] = action;
        }

        juce::String lastActions()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            juce::String text (header + "\nthe last actions, oldest first:\n");

            for (size_t k = next > recent.size() ? next - recent.size() : 0; k < next; ++k)
                text << "  " << recent[k % recent.size()] << "\n";

            return text;
        }

    private:
        std::mutex mutex;
        juce::String header;
        std::array<juce::String, 32> recent;
        size_t next = 0;
    };

    /** A state of random values, program and curve, made by the processor itself. */
    juce::MemoryBlock randomState (juce::Random& rng)
    {
        QuillfenSidechain p;
        p.setCurrentProgram (rng.nextInt (kNumPrograms));

        for (const char* id : kParameterIds)
            p.setParameterPlain (id, p.apvts.getParameter (id)->convertFrom0to1 (rng.nextFloat()));

        std::vector<CurvePoint> points ((size_t) rng.nextInt (14));

        for (auto& point : points)
            point = { rng.nextFloat(), rng.nextFloat() };

        p.setCurvePoints (points);

        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
}

//==============================================================================
struct HostStress : ::testing::Test
{
    std::unique_ptr<hosting::HostedPlugin> plugin = loadModule();
    QuillfenSidechain reference;   // the parameter ranges, as the plug-in builds them

    // Off unless asked for in the environment; see StressJitter.h.
    StressJitter jitter = StressJitter::fromEnvironment();
    ThreadNudger nudger { jitter };
    ActionLog log;

    void SetUp() override
    {
        ASSERT_NE (plugin, nullptr);
        log.setHeader (jitter.describe());
        std::cout << jitter.describe() << std::endl;
    }

    void TearDown() override
    {
        if (jitter.enabled())
            std::cout << "threads nudged: " << nudger.nudges() << std::endl;
    }

    /** Every value the host reads is a normalised value, and the block is whole and sound. */
    void expectValuesInRange (const juce::MemoryBlock& saved)
    {
        for (auto* parameter : plugin->instance().getParameters())
        {
            const float value = parameter->getValue();
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << parameter->getName (64) << " " << value;
        }

        expectSound (saved, "saved");
    }

    void expectSound (const juce::MemoryBlock& block, const char* what)
    {
        const auto problem = problemWith (block, reference.apvts);
        ASSERT_TRUE (problem.isEmpty()) << "a " << what << " block holds " << problem << "\n"
                                        << log.lastActions() << block.toString();
    }
};

TEST_F (HostStress, ThousandsOfHostActionsWhileAudioRuns)
{
    ASSERT_TRUE (plugin->setLayout (true));
    ASSERT_TRUE (plugin->hasSidechain());

    juce::Random rng (20261221);
    double rate = 48000.0;
    int maxBlock = 512;
    plugin->instance().setNonRealtime (false);
    plugin->instance().prepareToPlay (rate, maxBlock);

    // Parameters the host automates: all the plug-in's own, by ID.
    std::vector<juce::AudioProcessorParameter*> automated;

    for (const char* id : kParameterIds)
    {
        automated.push_back (plugin->parameter (id));
        ASSERT_NE (automated.back(), nullptr) << id;
    }

    std::vector<juce::MemoryBlock> savedStates;
    std::vector<size_t> savedHashes;
    std::unique_ptr<hosting::HostedEditor> editor;
    int editorOpenings = 0, prepares = 0, programChanges = 0, restores = 0, gestures = 0;

    AudioThread audio (*plugin, jitter.stream (1));
    audio.start (rate, maxBlock);
    auto hostThread = jitter.stream (2);

    for (int action = 0; action < kActions; ++action)
    {
        hostThread.point();
        const int kind = rng.nextInt (100);

        if (kind < 70)
        {
            // A gesture: one or a few parameters moved as a mouse or an automation lane moves them.
            const int index = rng.nextInt ((int) automated.size());
            auto* parameter = automated[(size_t) index];
            parameter->beginChangeGesture();
            const int steps = 1 + rng.nextInt (6);

            for (int step = steps; --step >= 0;)
                parameter->setValueNotifyingHost (rng.nextInt (10) == 0 ? (float) rng.nextInt (2) : rng.nextFloat());

            parameter->endChangeGesture();
            log.add (juce::String (action) + ": a gesture of " + juce::String (steps) + " on " + kParameterIds[index]);
            ++gestures;
        }
        else if (kind < 78)
        {
            // From the host's program list, which offers only the plug-in's programs.
            const int program = rng.nextInt (kNumPrograms);
            plugin->instance().setCurrentProgram (program);
            log.add (juce::String (action) + ": program " + juce::String (program));
            ++programChanges;
        }
        else if (kind < 92)
        {
            // Save, and now and then restore an earlier save, a host-side state or a new random state.
            const auto saved = plugin->getPluginState();
            log.add (juce::String (action) + ": save " + juce::String ((int) savedStates.size()));
            ASSERT_NO_FATAL_FAILURE (expectValuesInRange (saved));
            savedStates.push_back (saved);
            savedHashes.push_back (hashOf (saved));
            hostThread.point();

            switch (rng.nextInt (4))
            {
                case 0:
                {
                    // Compared with itself at its save: a block that changed since was written over.
                    const int which = rng.nextInt ((int) savedStates.size());
                    ASSERT_EQ (hashOf (savedStates[(size_t) which]), savedHashes[(size_t) which])
                        << "save " << which << " changed after it was made\n" << log.lastActions();
                    log.add (juce::String (action) + ": restore save " + juce::String (which));
                    plugin->setPluginState (savedStates[(size_t) which]);
                    ++restores;
                    break;
                }
                case 1:
                {
                    const auto made = randomState (rng);
                    ASSERT_NO_FATAL_FAILURE (expectSound (made, "made"));
                    log.add (juce::String (action) + ": restore a new random state");
                    plugin->setPluginState (made);
                    ++restores;
                    break;
                }
                case 2:
                {
                    // The host's own state: the plug-in's block in JUCE's host wrapper.
                    const auto hostState = plugin->getState();
                    log.add (juce::String (action) + ": save the host state");
                    ASSERT_NO_FATAL_FAILURE (expectSound (hosting::HostedPlugin::pluginStateOf (hostState), "host-saved"));
                    log.add (juce::String (action) + ": restore the host state");
                    plugin->setState (hostState);
                    ++restores;
                    break;
                }
                default: break;
            }
        }
        else if (kind < 96)
        {
            // A new rate or block size, with the engine stopped as a DAW stops it.
            audio.pause();
            rate = kRates[rng.nextInt ((int) std::size (kRates))];
            maxBlock = kMaxBlockSizes[rng.nextInt ((int) std::size (kMaxBlockSizes))];
            plugin->instance().releaseResources();
            plugin->instance().prepareToPlay (rate, maxBlock);
            audio.resume (rate, maxBlock);
            log.add (juce::String (action) + ": prepare at " + juce::String (rate) + " Hz, " + juce::String (maxBlock));
            ++prepares;
        }
        else if (kind < 98)
        {
            if (editor == nullptr)
            {
                juce::String error;
                editor = hosting::HostedEditor::open (*plugin, error);
                ASSERT_NE (editor, nullptr) << error;
                log.add (juce::String (action) + ": editor opened");
                ++editorOpenings;
            }
            else
            {
                editor.reset();
                log.add (juce::String (action) + ": editor closed");
            }
        }
        else
        {
            // The message loop: the plug-in's timers and the editor's polling and painting.
            hosting::HostedEditor::runFor (2);
            log.add (juce::String (action) + ": message loop");
        }

        // Every action meets running audio.
        audio.waitForBlocks (1);

        ASSERT_EQ (audio.nonFiniteSamples.load(), 0) << "after action " << action;
    }

    editor.reset();
    const auto blocksBeforeEnd = audio.blocks();

    // At the end: a known state set while audio runs comes back as it was set.
    const auto known = randomState (rng);
    audio.waitForBlocks (2);          // automation sent so far has reached the plug-in
    plugin->setPluginState (known);
    audio.waitForBlocks (2);
    const auto saved = plugin->getPluginState();
    expectValuesInRange (saved);

    audio.stop();
    EXPECT_EQ (audio.nonFiniteSamples.load(), 0);
    EXPECT_GE (blocksBeforeEnd, kActions);

    const auto knownXml = xmlOf (known), savedXml = xmlOf (saved);
    ASSERT_NE (knownXml, nullptr);
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedValues (saved), savedValues (known));
    EXPECT_EQ (savedXml->getIntAttribute ("program"), knownXml->getIntAttribute ("program"));
    EXPECT_EQ (savedXml->getStringAttribute ("curve"), knownXml->getStringAttribute ("curve"));

    // The saved block restores into a fresh instance, which saves the same again.
    auto fresh = loadModule();
    ASSERT_NE (fresh, nullptr);
    fresh->setPluginState (saved);
    const auto again = fresh->getPluginState();
    EXPECT_TRUE (xmlOf (again)->isEquivalentTo (savedXml.get(), false));
    EXPECT_EQ (fresh->getPluginState(), again);

    // The run did what it says.
    EXPECT_GT (gestures, kActions / 2);
    EXPECT_GT (programChanges, kActions / 20);
    EXPECT_GT (restores, kActions / 50);
    EXPECT_GT (prepares, kActions / 50);
    EXPECT_GT (editorOpenings, kActions / 200);
}

// The state calls without the rest: a worker saves straight from the module's VST3
// component, as a host that writes its project on a thread of its own does, and checks
// every block at once, while the host's thread restores, changes programs and automates
// and the module's own message thread writes parameter values into its tree.
TEST_F (HostStress, StateSavedOnAWorkerWhileRestoresAndAutomationRun)
{
    constexpr int kCycles = 3000;
    ASSERT_TRUE (plugin->setLayout (true));
    plugin->instance().setNonRealtime (false);
    plugin->instance().prepareToPlay (48000.0, 128);

    std::vector<juce::AudioProcessorParameter*> automated;

    for (const char* id : kParameterIds)
    {
        automated.push_back (plugin->parameter (id));
        ASSERT_NE (automated.back(), nullptr) << id;
    }

    AudioThread audio (*plugin, jitter.stream (1));
    audio.start (48000.0, 128);
    auto hostThread = jitter.stream (2);

    std::atomic<bool> stopping { false };
    std::atomic<int> workerSaves { 0 };
    std::mutex problemMutex;
    juce::String firstProblem;

    std::thread worker ([&, workerThread = jitter.stream (3)]() mutable
    {
        while (! stopping.load())
        {
            workerThread.point();
            const auto block = plugin->componentState();
            ++workerSaves;

            if (const auto problem = problemWith (block, reference.apvts); problem.isNotEmpty())
            {
                const std::lock_guard<std::mutex> lock (problemMutex);

                if (firstProblem.isEmpty())
                    firstProblem = "a block saved on the worker holds " + problem + "\n" + log.lastActions() + block.toString();

                stopping.store (true);
            }
        }
    });

    juce::Random rng (20270104);
    std::vector<juce::MemoryBlock> saves;

    for (int cycle = 0; cycle < kCycles && ! stopping.load(); ++cycle)
    {
        hostThread.point();
        const int kind = rng.nextInt (10);

        if (kind < 4)
        {
            const int index = rng.nextInt ((int) automated.size());
            automated[(size_t) index]->beginChangeGesture();
            automated[(size_t) index]->setValueNotifyingHost (rng.nextFloat());
            automated[(size_t) index]->endChangeGesture();
            log.add (juce::String (cycle) + ": a gesture on " + kParameterIds[index]);
        }
        else if (kind < 5)
        {
            const int program = rng.nextInt (kNumPrograms);
            plugin->instance().setCurrentProgram (program);
            log.add (juce::String (cycle) + ": program " + juce::String (program));
        }
        else if (kind < 7)
        {
            saves.push_back (plugin->getPluginState());
            log.add (juce::String (cycle) + ": save " + juce::String ((int) saves.size() - 1));

            if (const auto problem = problemWith (saves.back(), reference.apvts); problem.isNotEmpty())
            {
                const std::lock_guard<std::mutex> lock (problemMutex);

                if (firstProblem.isEmpty())
                    firstProblem = "a block saved on the host's thread holds " + problem + "\n" + log.lastActions()
                                 + saves.back().toString();

                stopping.store (true);
            }
        }
        else if (kind < 9 && ! saves.empty())
        {
            const int which = rng.nextInt ((int) saves.size());
            log.add (juce::String (cycle) + ": restore save " + juce::String (which));
            plugin->setPluginState (saves[(size_t) which]);
        }
        else
        {
            const auto made = randomState (rng);
            log.add (juce::String (cycle) + ": restore a new random state");
            plugin->setPluginState (made);
        }

        audio.waitForBlocks (1);
    }

    stopping.store (true);
    worker.join();
    audio.stop();

    EXPECT_TRUE (firstProblem.isEmpty()) << firstProblem;
    EXPECT_GT (workerSaves.load(), kCycles / 10);
}

// A host that saves and restores on a worker thread while the user drags the editor's
// size on the host's thread: the editor keeps its width in the state's tree, which the
// worker's calls copy and replace meanwhile.
TEST_F (HostStress, StateSavedAndRestoredOnAWorkerWhileTheEditorResizes)
{
    constexpr int kResizes = 120;
    ASSERT_TRUE (plugin->setLayout (true));
    plugin->instance().prepareToPlay (48000.0, 128);

    juce::String error;
    auto editor = hosting::HostedEditor::open (*plugin, error);
    ASSERT_NE (editor, nullptr) << error;

    std::atomic<bool> stopping { false };
    std::atomic<int> workerSaves { 0 }, workerRestores { 0 };
    std::mutex problemMutex;
    juce::String firstProblem;

    std::thread worker ([&, workerThread = jitter.stream (3)]() mutable
    {
        while (! stopping.load())
        {
            workerThread.point();
            const auto block = plugin->componentState();
            ++workerSaves;

            if (const auto problem = problemWith (block, reference.apvts); problem.isNotEmpty())
            {
                const std::lock_guard<std::mutex> lock (problemMutex);

                if (firstProblem.isEmpty())
                    firstProblem = "a block saved on the worker holds " + problem + " (" + jitter.describe() + ")\n" + block.toString();

                stopping.store (true);
            }
            else if (workerSaves.load() % 3 == 0 && plugin->setComponentState (block))
            {
                ++workerRestores;
            }
        }
    });

    juce::Random rng (4);
    auto hostThread = jitter.stream (2);

    for (int i = 0; i < kResizes && ! stopping.load(); ++i)
    {
        hostThread.point();
        const int width = 360 + rng.nextInt (1200);
        editor->resize (width, width * 69 / 100);
        hosting::HostedEditor::runFor (1);
    }

    stopping.store (true);
    worker.join();
    const auto saved = plugin->componentState();
    editor.reset();

    EXPECT_TRUE (firstProblem.isEmpty()) << firstProblem;
    EXPECT_TRUE (problemWith (saved, reference.apvts).isEmpty()) << problemWith (saved, reference.apvts);
    EXPECT_GT (workerSaves.load(), 10);
    EXPECT_GT (workerRestores.load(), 3);

    // A width the editor took (or one a restore brought back, which it took before).
    const auto width = xmlOf (saved)->getIntAttribute ("uiW");
    EXPECT_TRUE (width >= 360 && width <= 2000) << width;
}
