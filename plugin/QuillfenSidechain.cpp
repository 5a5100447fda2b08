#include "QuillfenSidechain.h"
#include "LearnControl.h"
#include "StateText.h"

#include "../curve/CurveText.h"
#include "../curve/FactoryPrograms.h"
#include "../engine/DuckEnvelope.h"
#include "../editor/QuillfenEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace quillfen;

namespace
{
    enum RawIndex
    {
        rUseSidechain, rUseMidi, rUsePattern, rThreshold, rKickFilter, rMinGap, rMidiNote, rPattern,
        rLengthMode, rLengthSync, rLengthMs, rDepth, rAttack, rSmooth, rMix, rOutput, rDetector
    };

    // Made once: an Identifier made from text looks its name up in JUCE's string pool,
    // and a restore asks for these for every child and parameter.
    const juce::Identifier kIdKey ("id"), kValueKey ("value"), kProgramKey ("program"), kCurveKey ("curve"),
                           kEditorWidthKey ("uiW"), kParamType ("PARAM");

    // The parameter a saved child names, or -1: a restore asks once per child rather
    // than once per child and parameter.
    int parameterIndexOf (const juce::ValueTree& child)
    {
        const auto id = child.getProperty (kIdKey).toString();

        for (int i = 0; i < kNumParameters; ++i)
            if (id == kParameterIds[i])
                return i;

        return -1;
    }
}

namespace quillfen
{
    DEF_CLASS_IID (ILearnControl)
}

// Owned by the processor: the reference count only satisfies the COM rules.
struct QuillfenSidechain::LearnControl : public ILearnControl
{
    explicit LearnControl (QuillfenSidechain& p) : owner (p) {}
    virtual ~LearnControl() = default;

    void PLUGIN_API toggleLearn() override                   { owner.toggleLearn(); }
    Steinberg::int32 PLUGIN_API getLearnState() override     { return owner.learnState.load(); }
    float PLUGIN_API getLearnProgress() override             { return owner.learnProgress.load(); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (queried, ILearnControl::iid)
            || Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::FUnknown::iid))
        {
            *obj = static_cast<ILearnControl*> (this);
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    QuillfenSidechain& owner;
};

//==============================================================================
QuillfenSidechain::QuillfenSidechain()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "STATE", createParameterLayout()),
      learnControl (std::make_unique<LearnControl> (*this))
{
    // The audio thread reads every parameter through these once per block; looking
    // them up by ID there would mean string compares on every block.
    for (int i = 0; i < kNumParameters; ++i)
    {
        raw.values[i] = apvts.getRawParameterValue (kParameterIds[i]);
        raw.parameters[i] = apvts.getParameter (kParameterIds[i]);
        raw.isSwitch[i] = dynamic_cast<juce::AudioParameterBool*> (raw.parameters[i]) != nullptr;
    }

    const auto& init = kFactoryPrograms[0];
    setCurvePoints ({ init.points, init.points + init.pointCount });

    kickLookAhead.store (kickLookAheadSamples (sampleRate));

    startTimer (66);
}

QuillfenSidechain::~QuillfenSidechain()
{
    stopTimer();
}

int32_t QuillfenSidechain::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    if (Steinberg::FUnknownPrivate::iidEqual (iid, ILearnControl::iid))
    {
        *obj = static_cast<ILearnControl*> (learnControl.get());
        return Steinberg::kResultOk;
    }

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

//==============================================================================
bool QuillfenSidechain::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.getMainInputChannelSet() != stereo)
        return false;

    if (layouts.getMainOutputChannelSet() != stereo)
        return false;

    const auto sidechain = layouts.inputBuses.size() > 1 ? layouts.getChannelSet (true, 1)
                                                         : juce::AudioChannelSet::disabled();
    return sidechain.isDisabled() || sidechain == stereo;
}

void QuillfenSidechain::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    engine.prepare (newSampleRate);
    // A restart stands "mix" and "out" where they are: only a change after it glides.
    engine.setGainStage (mixFactorNow(), outputGainNow());
    audioTableVersion = -1;

    // The coefficients depend on the rate.
    attackCoeffOf.reset();
    smoothCoeffOf.reset();

    // A listening window cannot survive a new rate or a restart; it ends without a result.
    learning.store (false);

    kickLookAhead.store (kickLookAheadSamples (newSampleRate));
    reportLatency();

    prepared = true;
}

void QuillfenSidechain::reportLatency()
{
    const int wanted = raw.values[rDetector]->load() >= 0.5f ? kickLookAhead.load() : 0;

    // The timer ticks on the message thread and a host prepares on a thread of its own;
    // they compare with the last latency told, and only a change touches the processor's
    // own value, one at a time. The host may then restart the processing.
    if (wanted == latencyTold.load())
        return;

    const juce::ScopedLock told (latencyLock);

    if (wanted != latencyTold.load())
    {
        latencyTold.store (wanted);
        setLatencySamples (wanted);
    }
}

void QuillfenSidechain::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();

    if (buffer.getNumChannels() < 2 || ! prepared || n <= 0)
    {
        midiMessages.clear();
        return;
    }

    DuckBlock block;
    block.left = buffer.getWritePointer (0);
    block.right = buffer.getWritePointer (1);
    block.numSamples = n;
    block.curveTable = audioTable;
    findSidechainPair (buffer, block);
    scConnected.store (block.sidechainLeft != nullptr);

    const auto transport = readTransport();
    hostPlaying.store (transport.playing);

    if (! transport.playing)
        currentStep.store (-1);

    const auto settings = readBlockSettings (transport.tempoUsed);
    pickUpCurve();
    collectMidiTriggers (midiMessages, n);
    takeLearnRequests();

    const bool countForLearning = transport.playing && transport.havePpq && learning.load();
    const auto result = engine.process (block, settings, transport, countForLearning);
    publish (result, transport, countForLearning, n);
}

void QuillfenSidechain::findSidechainPair (juce::AudioBuffer<float>& buffer, DuckBlock& block) noexcept
{
    auto* bus = getBus (true, 1);

    if (bus == nullptr || ! bus->isEnabled())
        return;

    const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);

    if (bus->getNumberOfChannels() >= 2 && first >= 0 && first + 1 < buffer.getNumChannels())
    {
        block.sidechainLeft = buffer.getReadPointer (first);
        block.sidechainRight = buffer.getReadPointer (first + 1);
    }
}

DuckTransport QuillfenSidechain::readTransport() const noexcept
{
    DuckTransport transport;
    double tempo = 120.0;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            transport.playing = position->getIsPlaying();

            // A NaN or infinite tempo or position is no value at all: used as one, it
            // would turn the step clock's index into NaN.
            if (const auto bpm = position->getBpm(); bpm && std::isfinite (*bpm))
                tempo = *bpm;

            if (const auto quarterNotes = position->getPpqPosition(); quarterNotes && std::isfinite (*quarterNotes))
            {
                transport.havePpq = true;
                transport.ppq = *quarterNotes;
            }
        }
    }

    transport.tempoUsed = std::max (tempo, 20.0);
    return transport;
}

DuckSettings QuillfenSidechain::readBlockSettings (double tempoUsed) noexcept
{
    const auto value = [this] (int index) { return raw.values[index]->load(); };
    const auto rate = (float) sampleRate;

    DuckSettings s;
    s.useSidechain = value (rUseSidechain) > 0.5f;
    s.useMidi = value (rUseMidi) > 0.5f;
    s.usePattern = value (rUsePattern) > 0.5f;
    s.patternBits = (int) value (rPattern);
    s.depthFactor = value (rDepth) * 0.01f;
    s.mixFactor = mixFactorNow();
    s.outputGain = outputGainNow();
    s.attackCoeff = attackCoeffOf (value (rAttack), [rate] (float ms) { return onePoleCoefficient (ms, rate); });
    s.smoothCoeff = smoothCoeffOf (value (rSmooth), [rate] (float ms) { return onePoleCoefficient (ms, rate); });
    s.duckGapSamples = (int64_t) ((double) value (rMinGap) * 0.001 * sampleRate);
    s.duckLength = computeDuckLength (value (rLengthMode), value (rLengthSync), value (rLengthMs), tempoUsed, sampleRate);
    s.thresholdDb = value (rThreshold);
    s.kickFilterHz = value (rKickFilter);
    s.minGapMs = value (rMinGap);
    s.detector = value (rDetector) >= 0.5f ? DetectorKind::kick : DetectorKind::peak;
    return s;
}

float QuillfenSidechain::mixFactorNow() noexcept
{
    return raw.values[rMix]->load() * 0.01f;
}

float QuillfenSidechain::outputGainNow() noexcept
{
    return outputGainOf (raw.values[rOutput]->load(), [] (float db) { return juce::Decibels::decibelsToGain (db); });
}

// Never waits for the message thread: the block keeps the old table if it is busy.
void QuillfenSidechain::pickUpCurve() noexcept
{
    if (stagedTableVersion.load() != audioTableVersion && curveLock.tryEnter())
    {
        std::memcpy (audioTable, stagedTable, sizeof (audioTable));
        audioTableVersion = stagedTableVersion.load();
        curveLock.exit();
    }
}

void QuillfenSidechain::collectMidiTriggers (juce::MidiBuffer& midiMessages, int numSamples) noexcept
{
    const int noteFilter = (int) raw.values[rMidiNote]->load();
    auto& notes = engine.midiTriggers;
    notes.clear();

    for (const auto event : midiMessages)
        notes.addEvent (event.data, event.numBytes, event.samplePosition, numSamples, noteFilter);

    midiMessages.clear();
}

void QuillfenSidechain::takeLearnRequests() noexcept
{
    if (learnStartRequest.exchange (false))
    {
        for (auto& count : learnCounts)
            count.store (0, std::memory_order_relaxed);
        learnBeats = 0.0;
        learning.store (true);
    }

    if (learnCancelRequest.exchange (false))
        learning.store (false);
}

void QuillfenSidechain::publish (const DuckBlockResult& result, const DuckTransport& transport,
                                 bool countedForLearning, int numSamples) noexcept
{
    if (result.stepEntered >= 0)
        currentStep.store (result.stepEntered, std::memory_order_relaxed);

    // The counters only ever go up; one atomic add per block is enough for the lamps.
    if (result.midiHits > 0)      midiHitCount.fetch_add (result.midiHits);
    if (result.patternHits > 0)   patternHitCount.fetch_add (result.patternHits);
    if (result.sidechainHits > 0) scHitCount.fetch_add (result.sidechainHits);

    currentGain.store (result.finalGain);
    duckPhase.store (result.duckPhase);
    scLevelDb.store (juce::Decibels::gainToDecibels (result.sidechainPeak));

    if (result.sidechainPeak > 0.0003f)
        scSilentSeconds.store (0.0f);
    else
        scSilentSeconds.store (std::min (scSilentSeconds.load() + (float) ((double) numSamples / sampleRate), 99.0f));

    if (! countedForLearning)
        return;

    // Only this thread writes the counts: no read-modify-write needed.
    for (int k = 0; k < 16; ++k)
        if (result.learnHits[k] > 0)
            learnCounts[k].store (learnCounts[k].load (std::memory_order_relaxed) + result.learnHits[k],
                                  std::memory_order_relaxed);

    learnBeats += numSamples * beatsPerSampleOf (transport.tempoUsed, sampleRate);
    learnProgress.store ((float) std::min (learnBeats * 0.0625, 1.0));

    if (learnBeats >= 16.0)
    {
        // Cleared before learnDone, so the timer never reads counts still being written.
        learning.store (false);
        learnDone.store (true);
    }
}

//==============================================================================
void QuillfenSidechain::toggleLearn()
{
    // Each press takes back the other kind of request still waiting for a block, so
    // presses made while no blocks run end as the last one says.
    if (learnState.load() == 1)
    {
        learnStartRequest.store (false);
        learnCancelRequest.store (true);
        learnState.store (0);
        return;
    }

    learnProgress.store (0.0f);
    learnState.store (1);
    learnCancelRequest.store (false);
    learnStartRequest.store (true);
}

void QuillfenSidechain::timerCallback()
{
    // The host or its automation may have changed the detector on any thread; the
    // latency that goes with it is told to the host from here.
    reportLatency();

    if (learnDone.exchange (false))
    {
        int mask = 0;

        for (int k = 0; k < 16; ++k)
            if (learnCounts[k].load (std::memory_order_relaxed) >= 2)
                mask |= 1 << k;

        if (mask != 0)
        {
            setParameterPlain (ids::pattern, (float) mask);

            if (auto* usePattern = apvts.getParameter (ids::usePattern))
                usePattern->setValueNotifyingHost (1.0f);
        }

        learnState.store (mask != 0 ? 2 : 3);
        learnResultTicks = kLearnResultTicks;
        return;
    }

    if (const int state = learnState.load(); state == 2 || state == 3)
        if (--learnResultTicks <= 0)
            learnState.store (0);
}

//==============================================================================
void QuillfenSidechain::setParameterPlain (const juce::String& id, float plainValue)
{
    // The snap to the range passes a NaN through, and the parameter would hold it.
    if (std::isnan (plainValue))
        return;

    if (auto* parameter = apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float QuillfenSidechain::getParameterPlain (const juce::String& id) const
{
    if (auto* value = apvts.getRawParameterValue (id))
        return value->load();

    return 0.0f;
}

void QuillfenSidechain::setCurvePoints (std::vector<CurvePoint> points)
{
    auto normalised = normaliseCurvePoints (std::move (points));

    // Render outside the lock: the audio thread only ever tries it.
    float table[kCurveTableSize];
    renderCurveTable (normalised, table);

    {
        const juce::SpinLock::ScopedLockType lock (curveLock);
        curvePoints.swap (normalised);
        std::memcpy (stagedTable, table, sizeof (stagedTable));
    }

    ++stagedTableVersion;
}

std::vector<CurvePoint> QuillfenSidechain::getCurvePoints() const
{
    const juce::SpinLock::ScopedLockType lock (curveLock);
    return curvePoints;
}

void QuillfenSidechain::getCurveTable (float* dest) const
{
    const juce::SpinLock::ScopedLockType lock (curveLock);
    std::memcpy (dest, stagedTable, sizeof (stagedTable));
}

//==============================================================================
int QuillfenSidechain::getNumPrograms()
{
    return kNumPrograms;
}

int QuillfenSidechain::getCurrentProgram()
{
    return currentProgram.load();
}

const juce::String QuillfenSidechain::getProgramName (int index)
{
    return getFactoryProgram (index).name;
}

void QuillfenSidechain::setCurrentProgram (int index)
{
    const int chosen = juce::jlimit (0, kNumPrograms - 1, index);
    currentProgram.store (chosen);
    const auto& program = kFactoryPrograms[chosen];

    setParameterPlain (ids::depth, program.depth);
    setParameterPlain (ids::attack, program.attack);
    setParameterPlain (ids::smooth, program.smooth);
    setParameterPlain (ids::lengthMode, (float) program.lengthMode);
    setParameterPlain (ids::lengthSync, (float) program.lengthSync);
    setParameterPlain (ids::lengthMs, program.lengthMs);
    setParameterPlain (ids::useSidechain, program.useSidechain ? 1.0f : 0.0f);
    setParameterPlain (ids::useMidi, program.useMidi ? 1.0f : 0.0f);
    setParameterPlain (ids::usePattern, program.usePattern ? 1.0f : 0.0f);
    setParameterPlain (ids::pattern, (float) program.pattern);
    setParameterPlain (ids::threshold, program.threshold);
    setParameterPlain (ids::kickFilter, program.kickFilter);
    setParameterPlain (ids::minGap, program.minGap);
    setParameterPlain (ids::mix, 100.0f);

    setCurvePoints ({ program.points, program.points + program.pointCount });
}

//==============================================================================
void QuillfenSidechain::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = [this]
    {
        const juce::ScopedLock lock (stateLock);
        return apvts.copyState();
    }();

    state.setProperty (kProgramKey, currentProgram.load(), nullptr);
    state.setProperty (kCurveKey, juce::String (formatCurveText (getCurvePoints())), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillfenSidechain::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    lastStateTaken.store (xml != nullptr && xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()));

    if (! lastStateTaken.load())
        return;

    auto savedTree = juce::ValueTree::fromXml (*xml);
    const juce::ScopedLock lock (stateLock);

    for (auto child : savedTree)
        if (const auto value = child.getProperty (kValueKey); value.isString())
            child.setProperty (kValueKey, withBoundedExponent (value.toString()), nullptr);

    // A child whose value is "nan" counts as none: the tree would pass the NaN on and
    // a float parameter hold it outside its range.
    for (int i = savedTree.getNumChildren(); --i >= 0;)
        if (const auto value = savedTree.getChild (i).getProperty (kValueKey); ! value.isVoid() && std::isnan ((double) value))
            savedTree.removeChild (i, nullptr);

    keepOneParamChildEach (savedTree);

    float kept[kNumParameters];

    for (int i = 0; i < kNumParameters; ++i)
        kept[i] = raw.values[i]->load();

    // Every block saved before the choice of detector existed has no child for it, and
    // such a project must sound as it did: with the peak detector, whatever ran before.
    kept[rDetector] = raw.parameters[rDetector]->convertFrom0to1 (raw.parameters[rDetector]->getDefaultValue());

    // The tree rewrites the saved values as it applies them, so keep them first.
    apvts.replaceState (savedTree.createCopy());
    restoreExactPlainValues (savedTree, kept);
    writeEveryValueToTree();

    // A program index outside the list can only come from a damaged file. Left as it
    // is, the host's program parameter would clamp it, see a different program and
    // apply that one over everything just restored.
    currentProgram.store (juce::jlimit (0, kNumPrograms - 1, (int) apvts.state.getProperty (kProgramKey, 0)));

    const auto curveText = apvts.state.getProperty (kCurveKey).toString();

    if (curveText.isEmpty())
        return;

    setCurvePoints (parseCurveText (curveText.toStdString()));
}

void QuillfenSidechain::restoreExactPlainValues (const juce::ValueTree& savedTree, const float* kept)
{
    // Of several children naming a parameter, the tree applies the last.
    juce::ValueTree children[kNumParameters];

    for (const auto& candidate : savedTree)
        if (const int i = parameterIndexOf (candidate); i >= 0)
            children[i] = candidate;

    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto& child = children[i];

        // The tree gives a parameter without a child of its own its default; such a
        // parameter keeps the value it had. A child without a value does get the default.
        if (! child.isValid())
            setExactPlainValue (i, kept[i]);
        else if (child.hasProperty (kValueKey))
            setExactPlainValue (i, (float) (double) child.getProperty (kValueKey));
        else
            setExactPlainValue (i, raw.values[i]->load());
    }
}

void QuillfenSidechain::keepOneParamChildEach (juce::ValueTree& savedTree)
{
    // The tree takes a child of any type that names a parameter, the last of several,
    // and saves that one's value there. A reader of the block looks for one PARAM per
    // parameter, so the one taken becomes a PARAM and the others go. One pass from the
    // last child serves every parameter: a removal never moves a child not yet visited.
    bool taken[kNumParameters] {};

    for (int i = savedTree.getNumChildren(); --i >= 0;)
    {
        const auto child = savedTree.getChild (i);
        const int index = parameterIndexOf (child);

        if (index < 0)
            continue;

        if (taken[index])
        {
            savedTree.removeChild (i, nullptr);
            continue;
        }

        taken[index] = true;

        if (! child.hasType (kParamType))
        {
            juce::ValueTree renamed (kParamType);
            renamed.copyPropertiesAndChildrenFrom (child, nullptr);
            savedTree.removeChild (i, nullptr);
            savedTree.addChild (renamed, i, nullptr);
        }
    }
}

void QuillfenSidechain::writeEveryValueToTree()
{
    // The tree writes a parameter's value into its child only once the parameter moves
    // after the restore. One the restore left where it was (no child, a child without a
    // value, or a value that snaps to the current one) would be saved without its value
    // or with the unsnapped one, and a block loaded elsewhere could not give it back.
    // The values go into a copy, which goes back through the tree's own lock: its timer
    // writes the live tree under that lock on the message thread, which need not be
    // this one. Each child then holds its parameter's value, so no parameter moves.
    auto tree = apvts.copyState();
    bool completed = false;

    // The first child naming each parameter, as the tree links them.
    juce::ValueTree children[kNumParameters];

    for (const auto& child : tree)
        if (const int i = parameterIndexOf (child); i >= 0 && ! children[i].isValid())
            children[i] = child;

    for (int i = 0; i < kNumParameters; ++i)
    {
        auto& child = children[i];
        const float plain = raw.values[i]->load();

        if (child.isValid() && (! child.hasProperty (kValueKey) || (float) (double) child.getProperty (kValueKey) != plain))
        {
            child.setProperty (kValueKey, plain, nullptr);
            completed = true;
        }
    }

    if (completed)
        apvts.replaceState (tree);
}

void QuillfenSidechain::setExactPlainValue (int index, float plain)
{
    auto* parameter = raw.parameters[index];
    const float exact = parameter->convertTo0to1 (plain);

    // The tree skips a parameter whose plain value already matches, but a switch keeps
    // whatever raw number a host gave it (0.3 for off, say), and the host would go on
    // reading that after the restore. The other kinds compute their normalised value
    // from the plain one.
    if (raw.values[index]->load() == plain && (! raw.isSwitch[index] || parameter->getValue() == exact))
        return;

    // A plain value reached through its normalised form can land a float step away
    // on a skewed range, so a reloaded project would not sound bit-identical. Every
    // saved value was reached from some normalised float once; look for it among the
    // neighbours of the first guess.
    float below = exact, above = exact;

    for (int step = 0; step < 16; ++step)
    {
        for (const float candidate : { below, above })
        {
            parameter->setValueNotifyingHost (candidate);

            if (raw.values[index]->load() == plain)
                return;
        }

        below = std::nextafter (below, 0.0f);
        above = std::nextafter (above, 1.0f);
    }

    // Out of the range or between two reachable values: the snapped value it stands for.
    parameter->setValueNotifyingHost (exact);
}

int QuillfenSidechain::getEditorWidth (int fallback) const
{
    const juce::ScopedLock lock (stateLock);
    return (int) apvts.state.getProperty (kEditorWidthKey, fallback);
}

void QuillfenSidechain::setEditorWidth (int width)
{
    const juce::ScopedLock lock (stateLock);
    apvts.state.setProperty (kEditorWidthKey, width, nullptr);
}

//==============================================================================
juce::AudioProcessorEditor* QuillfenSidechain::createEditor()
{
    return new QuillfenEditor (*this);
}
