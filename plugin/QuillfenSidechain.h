#pragma once

#include "CurveHistory.h"
#include "Parameters.h"
#include "../curve/CurveModel.h"
#include "../engine/DuckingEngine.h"
#include "../engine/Memoised.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <clap-juce-extensions/clap-juce-state-load.h>

#include <atomic>
#include <vector>

/** The plug-in's audio processor: ducks the main stereo pair with a drawn curve,
    restarted by sidechain kicks, MIDI note-ons or a host-synced step pattern.

    Threads: processBlock runs on the audio thread and never allocates, blocks or
    waits; its one lock operation is a tryEnter on curveLock. Everything else runs
    on the message thread (or whichever thread the host uses for state and
    programs). Engine results cross to the editor as the public atomics below.
*/
class QuillfenSidechain : public juce::AudioProcessor,
                          public juce::Timer,
                          public juce::VST3ClientExtensions,
                          public clap_juce_extensions::clap_juce_state_load_result
{
public:
    QuillfenSidechain();
    ~QuillfenSidechain() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Quillfen Sidechain"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool lastStateWasTaken() const noexcept override { return lastStateTaken.load(); }

    //==============================================================================
    /** Sets a parameter from a plain value (snapped to its range) and tells the host.
        Unknown IDs are ignored.
    */
    void setParameterPlain (const juce::String& id, float plainValue);
    float getParameterPlain (const juce::String& id) const;

    /** Normalises, renders and installs a curve; readers see the new version after it. */
    void setCurvePoints (std::vector<quillfen::CurvePoint> points);
    std::vector<quillfen::CurvePoint> getCurvePoints() const;
    void getCurveTable (float* dest) const;

    /** The editor's width as the state keeps it ("uiW" in the tree), or fallback when it
        has none. The editor reads and writes it from its own thread while a host may save
        or restore on another: both go through the lock of the state calls.
    */
    int getEditorWidth (int fallback) const;
    void setEditorWidth (int width);

    /** Starts a listening window, or cancels the one running (the learn button). */
    void toggleLearn();

    /** Offers the learn controls to VST3 hosts as a vendor interface. */
    int32_t queryIAudioProcessor (const Steinberg::TUID, void** obj) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

    // Published for the editor; each is written by one side only.
    std::atomic<int> scHitCount { 0 };
    std::atomic<int> midiHitCount { 0 };
    std::atomic<int> patternHitCount { 0 };
    std::atomic<int> currentStep { -1 };
    std::atomic<int> learnState { 0 };          // 0 idle, 1 listening, 2 learned, 3 no kick heard
    std::atomic<float> learnProgress { 0.0f };
    std::atomic<float> scLevelDb { -100.0f };
    std::atomic<float> scSilentSeconds { 99.0f };
    std::atomic<bool> scConnected { false };
    std::atomic<float> currentGain { 1.0f };
    std::atomic<float> duckPhase { 1.0f };
    std::atomic<bool> hostPlaying { false };

    std::atomic<int> stagedTableVersion { 0 };

    /** The editor's curve edits, for undo and redo; message thread only, never saved. */
    CurveHistory curveHistory;

    static constexpr int kLearnResultTicks = 45;

    /** The 66 ms message-thread tick: reports the latency the detector needs, commits a
        finished learn window and times its display.
    */
    void timerCallback() override;

private:

    // The stages of processBlock around the engine's call.
    void findSidechainPair (juce::AudioBuffer<float>& buffer, quillfen::DuckBlock& block) noexcept;
    quillfen::DuckTransport readTransport() const noexcept;
    quillfen::DuckSettings readBlockSettings (double tempoUsed) noexcept;
    float mixFactorNow() noexcept;         // "mix" / 100
    float outputGainNow() noexcept;        // "out" as a linear gain
    void pickUpCurve() noexcept;
    void collectMidiTriggers (juce::MidiBuffer& midiMessages, int numSamples) noexcept;
    void takeLearnRequests() noexcept;
    void publish (const quillfen::DuckBlockResult& result, const quillfen::DuckTransport& transport,
                  bool countedForLearning, int numSamples) noexcept;
    void restoreExactPlainValues (const juce::ValueTree& savedTree, const float* kept);
    void setExactPlainValue (int index, float plain);
    static void keepOneParamChildEach (juce::ValueTree& savedTree);
    void writeEveryValueToTree();

    /** Tells the host the latency of the chosen detector: the look-ahead of "Kick" at the
        prepared rate, none with "Peak". Message thread only: the host hears of it there.
    */
    void reportLatency();

    struct RawParameters
    {
        std::atomic<float>* values[quillfen::kNumParameters];
        juce::RangedAudioParameter* parameters[quillfen::kNumParameters];     // a restore sets each, looked up once
        bool isSwitch[quillfen::kNumParameters];
    };

    double sampleRate = 44100.0;
    std::atomic<int> kickLookAhead { 0 };      // samples at the prepared rate; the timer reads it
    std::atomic<int> latencyTold { 0 };        // the latency last given to setLatencySamples
    juce::CriticalSection latencyLock;         // message thread and the host's prepare only
    std::atomic<bool> lastStateTaken { true };  // the CLAP host hears whether a load took
    std::atomic<int> currentProgram { 0 };      // hosts change programs from threads of their own

    // Held by a save's copy of the tree, a restore and the editor's width: the tree's own
    // lock covers what its timer writes, not a property the editor sets on its root.
    juce::CriticalSection stateLock;

    juce::SpinLock curveLock;
    std::vector<quillfen::CurvePoint> curvePoints;
    float stagedTable[quillfen::kCurveTableSize] {};
    float audioTable[quillfen::kCurveTableSize] {};
    int audioTableVersion = -1;

    quillfen::DuckingEngine engine;
    bool prepared = false;

    std::atomic<bool> learning { false };
    std::atomic<bool> learnStartRequest { false };
    std::atomic<bool> learnCancelRequest { false };
    std::atomic<bool> learnDone { false };
    std::atomic<int> learnCounts[16] {};        // written by blocks, read by the timer's commit
    double learnBeats = 0.0;
    int learnResultTicks = 0;

    RawParameters raw;
    quillfen::Memoised outputGainOf, attackCoeffOf, smoothCoeffOf;

    struct LearnControl;
    std::unique_ptr<LearnControl> learnControl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillfenSidechain)
};
