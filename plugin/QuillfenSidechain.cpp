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

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

using namespace quillfen;

// Branch hints for the per-sample loop: the rare paths are laid out away from it.
#if defined (__GNUC__)
 #define QUILLFEN_RARELY(condition) __builtin_expect (! ! (condition), 0)
#else
 #define QUILLFEN_RARELY(condition) (condition)
#endif

namespace
{
    /** Largest |x| over count samples, starting from peak. NaNs are passed over, as
        std::max (peak, |x|) passes them over.
    */
    float peakMagnitude (const float* x, int count, float peak) noexcept
    {
        int k = 0;
       #if defined (__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 lanes = _mm_set1_ps (peak);

        // maxps (a, b) gives b when either is a NaN, and lanes is never one.
        for (; k + 4 <= count; k += 4)
            lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + k), magnitude), lanes);

        float lane[4];
        _mm_storeu_ps (lane, lanes);

        for (const float v : lane)
            peak = std::max (peak, v);
       #endif

        for (; k < count; ++k)
            peak = std::max (peak, std::abs (x[k]));

        return peak;
    }

    enum RawIndex
    {
        rUseSidechain, rUseMidi, rUsePattern, rThreshold, rKickFilter, rMinGap, rMidiNote, rPattern,
        rLengthMode, rLengthSync, rLengthMs, rDepth, rAttack, rSmooth, rMix, rOutput
    };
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
    for (int i = 0; i < 16; ++i)
        raw.values[i] = apvts.getRawParameterValue (kParameterIds[i]);

    const auto& init = kFactoryPrograms[0];
    setCurvePoints ({ init.points, init.points + init.pointCount });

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
    kick.prepare (newSampleRate);

    duckPos = kLongAgo;
    smoothedGain = 1.0f;
    lastStepIndex = kNoStepIndex;
    audioTableVersion = -1;

    // The coefficients depend on the rate.
    attackCoeffOf.reset();
    smoothCoeffOf.reset();

    // A listening window cannot survive a new rate or a restart; it ends without a result.
    learning.store (false);

    prepared = true;
}

QuillfenSidechain::BlockSettings QuillfenSidechain::readBlockSettings() noexcept
{
    const auto value = [this] (int index) { return raw.values[index]->load(); };
    const auto rate = (float) sampleRate;

    BlockSettings s;
    s.useSidechain = value (rUseSidechain) > 0.5f;
    s.useMidi = value (rUseMidi) > 0.5f;
    s.usePattern = value (rUsePattern) > 0.5f;
    s.patternBits = (int) value (rPattern);
    s.noteFilter = (int) value (rMidiNote);
    s.depthFactor = value (rDepth) * 0.01f;
    s.mixFactor = value (rMix) * 0.01f;
    s.outputGain = outputGainOf (value (rOutput), [] (float db) { return juce::Decibels::decibelsToGain (db); });
    s.attackCoeff = attackCoeffOf (value (rAttack), [rate] (float ms) { return onePoleCoefficient (ms, rate); });
    s.smoothCoeff = smoothCoeffOf (value (rSmooth), [rate] (float ms) { return onePoleCoefficient (ms, rate); });
    s.duckGapSamples = (int64_t) ((double) value (rMinGap) * 0.001 * sampleRate);

    kick.setParameters (value (rThreshold), value (rKickFilter), value (rMinGap));
    return s;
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

    // Sidechain pair, when the host has routed one.
    const float* sc0 = nullptr;
    const float* sc1 = nullptr;

    if (auto* bus = getBus (true, 1); bus != nullptr && bus->isEnabled())
    {
        const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);

        if (bus->getNumberOfChannels() >= 2 && first >= 0 && first + 1 < buffer.getNumChannels())
        {
            sc0 = buffer.getReadPointer (first);
            sc1 = buffer.getReadPointer (first + 1);
        }
    }

    scConnected.store (sc0 != nullptr);

    const auto settings = readBlockSettings();

    // Transport.
    bool playing = false;
    double tempo = 120.0;
    bool havePpq = false;
    double ppq = 0.0;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            playing = position->getIsPlaying();

            // A NaN or infinite tempo or position is no value at all: used as one, it
            // would turn the step clock's index into NaN.
            if (const auto bpm = position->getBpm(); bpm && std::isfinite (*bpm))
                tempo = *bpm;

            if (const auto quarterNotes = position->getPpqPosition(); quarterNotes && std::isfinite (*quarterNotes))
            {
                havePpq = true;
                ppq = *quarterNotes;
            }
        }
    }

    const double tempoUsed = std::max (tempo, 20.0);
    const double beatsPerSample = tempoUsed / 60.0 / sampleRate;
    hostPlaying.store (playing);

    if (! playing)
    {
        lastStepIndex = kNoStepIndex;
        currentStep.store (-1);
    }

    const double duckLength = computeDuckLength (raw.values[rLengthMode]->load(), raw.values[rLengthSync]->load(),
                                                 raw.values[rLengthMs]->load(), tempoUsed, sampleRate);

    // Curve pick-up: never wait for the message thread, keep the old table if it is busy.
    if (stagedTableVersion.load() != audioTableVersion && curveLock.tryEnter())
    {
        std::memcpy (audioTable, stagedTable, sizeof (audioTable));
        audioTableVersion = stagedTableVersion.load();
        curveLock.exit();
    }

    midiTriggers.clear();

    for (const auto event : midiMessages)
        midiTriggers.addEvent (event.data, event.numBytes, event.samplePosition, n, settings.noteFilter);

    midiMessages.clear();

    if (learnStartRequest.exchange (false))
    {
        for (auto& count : learnCounts)
            count.store (0, std::memory_order_relaxed);
        learnBeats = 0.0;
        learning.store (true);
    }

    if (learnCancelRequest.exchange (false))
        learning.store (false);

    const bool runClock = playing && havePpq;
    const bool countForLearning = runClock && learning.load();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float scPeak = 0.0f;

    int midiHits = 0, patternHits = 0, scHits = 0;

    // The loop runs on local copies of the per-sample state: the audio buffers are
    // floats the compiler must assume may alias the members, which would force every
    // state word through memory on every sample.
    KickDetector detector = kick;
    MidiTriggerList dueNotes = midiTriggers;
    float gain = smoothedGain;
    int64_t stepIndex = lastStepIndex;

    // Counters that move by one every sample are kept as a base and an index, so the
    // samples that only count pay nothing. The duck position at sample j is
    // min (restartPos + (j - restartJ), kLongAgo); the detector's gap counter after
    // sample j is hitBase + j + 1.
    int64_t restartPos = duckPos;
    int restartJ = 0;
    int64_t hitBase = detector.samplesSinceHit;
    const auto positionAt = [&] (int j)
    {
        const int64_t p = restartPos + (j - restartJ);
        return p < kLongAgo ? p : kLongAgo;
    };

    // Within a block the 16th-note index never decreases with j (each operation of
    // stepAt is monotone while beatsPerSample is positive), so the samples where it
    // changes are found by bisection; the ones in between cannot enter a step.
    const auto stepAt = [&] (int j) { return sixteenthIndexAt ((double) j * beatsPerSample + ppq); };
    const bool clockIsMonotone = beatsPerSample > 0.0 && std::isfinite (beatsPerSample) && std::isfinite (ppq);
    const auto firstStepChangeAfter = [&] (int j, int64_t s)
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
    };

    // The samples where a note is due or the clock must be looked at; every other
    // sample only runs the detector. A note is always consumed at exactly its own
    // position, since takeDue leaves the next one later than j.
    const auto nextNoteAfter = [&dueNotes, n]
    {
        return dueNotes.consumed < dueNotes.count ? dueNotes.positions[dueNotes.consumed] : n;
    };
    int nextNote = nextNoteAfter();
    int nextClockCheck = runClock ? 0 : n;
    int nextEvent = std::min (nextNote, nextClockCheck);

    // Chunks of the block go through passes: the sidechain mix (vectorised); the
    // curve targets, read as if no trigger came in the chunk; the detector and
    // triggers together with the gain smoother; and the output multiply
    // (vectorised). The detector and the smoother are two serial chains that do not
    // depend on each other from sample to sample, so sharing one loop lets them
    // overlap. A restart changes the targets from its sample on: those are read
    // again and the smoother runs again from there. Restarts are few, so the
    // detector lists them instead of writing a position for every sample. Every
    // sample still sees the same operations in the same order.
    constexpr int kChunk = 256;
    float chunkInput[kChunk];
    float chunkTargets[kChunk];
    float chunkGains[kChunk];
    int restarts[kChunk];

    if (sc0 == nullptr)
        std::fill (chunkInput, chunkInput + kChunk, 0.0f);

    const float* table = audioTable;
    const float endTarget = 1.0f - (1.0f - table[1023]) * settings.depthFactor;
    const float depthFactor = settings.depthFactor;

    // Targets for samples [from, to) whose duck positions count up from position.
    // Inside a running duck the position is a whole number below duckLength, so it
    // counts exactly in a double; once the duck is over the target stands still.
    const auto readTargets = [&] (int from, int to, int64_t position)
    {
        int k = from;

        if (duckLength <= (double) kLongAgo)
        {
            // A whole position p is below duckLength exactly when it is below its ceiling.
            const int64_t running = std::max ((int64_t) std::ceil (duckLength) - position, (int64_t) 0);
            const int runEnd = (int) std::min ((int64_t) to, (int64_t) from + running);
            readRunningTargets (table, (double) position, duckLength, depthFactor, chunkTargets + k, runEnd - k);
            k = std::max (k, runEnd);

            for (; k < to; ++k)
                chunkTargets[k] = endTarget;
        }
        else
        {
            // A duck longer than kLongAgo samples: the position stops counting while
            // the duck still runs.
            for (; k < to; ++k)
            {
                chunkTargets[k] = 1.0f - (1.0f - readCurveTable (table, position, duckLength)) * depthFactor;

                if (position < kLongAgo)
                    ++position;
            }
        }
    };

    for (int base = 0; base < n; base += kChunk)
    {
        const int m = std::min (kChunk, n - base);

        if (sc0 != nullptr)
        {
            for (int k = 0; k < m; ++k)
                chunkInput[k] = (sc0[base + k] + sc1[base + k]) * 0.5f;

            scPeak = peakMagnitude (chunkInput, m, scPeak);
        }

        readTargets (0, m, positionAt (base));

        const float gainBeforeChunk = gain;
        int restartCount = 0;

        // Several sources on one sample make one restart; a second check on the same
        // sample changes nothing, so each source may check for itself.
        const auto retrigger = [&] (int j)
        {
            if (positionAt (j) >= settings.duckGapSamples)
            {
                restartPos = 0;
                restartJ = j;

                if (restartCount == 0 || restarts[restartCount - 1] != j - base)
                    restarts[restartCount++] = j - base;
            }
        };

        // The detector and the smoother run in a loop of their own between the samples
        // where a note or step is due and the hits: the work on those samples calls
        // library functions, and inside the loop the calls would force the serial
        // state out of registers on every sample.
        for (int k = 0; k < m;)
        {
            if (const int j = base + k; j == nextEvent)
            {
                bool trigger = false;

                if (j == nextNote)
                {
                    midiHits += dueNotes.takeDue (j);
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
                        currentStep.store (step, std::memory_order_relaxed);

                        if ((settings.patternBits >> step) & 1)
                        {
                            ++patternHits;
                            trigger = trigger || settings.usePattern;
                        }
                    }
                }

                if (trigger)
                    retrigger (j);

                nextEvent = std::min (nextNote, nextClockCheck);
            }

            const int stop = std::min (m, nextEvent - base);      // nextEvent is past this sample
            bool hit = false;

            while (k < stop)
            {
                detector.followLevel (chunkInput[k]);
                gain = smoothTowards (gain, chunkTargets[k], settings.attackCoeff, settings.smoothCoeff);
                chunkGains[k] = gain;
                ++k;

                if (QUILLFEN_RARELY (detector.levelSaysHit() && hitBase + base + k >= detector.minGapSamples))
                {
                    hit = true;
                    break;
                }
            }

            if (hit)
            {
                const int j = base + k - 1;

                hitBase = -(int64_t) (j + 1);
                ++scHits;

                if (settings.useSidechain)
                    retrigger (j);

                if (countForLearning)
                {
                    // Only this thread writes the counts: no read-modify-write needed.
                    auto& count = learnCounts[stepOfIndex (nearestSixteenthAt ((double) j * beatsPerSample + ppq))];
                    count.store (count.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                }
            }
        }

        if (restartCount > 0)
        {
            // Each restart begins a duck at position 0 that runs to the next one.
            for (int r = 0; r < restartCount; ++r)
                readTargets (restarts[r], r + 1 < restartCount ? restarts[r + 1] : m, 0);

            const int first = restarts[0];
            gain = first > 0 ? chunkGains[first - 1] : gainBeforeChunk;

            for (int k = first; k < m; ++k)
            {
                gain = smoothTowards (gain, chunkTargets[k], settings.attackCoeff, settings.smoothCoeff);
                chunkGains[k] = gain;
            }
        }

        for (int k = 0; k < m; ++k)
        {
            const float g = (1.0f - (1.0f - chunkGains[k]) * settings.mixFactor) * settings.outputGain;
            left[base + k] *= g;
            right[base + k] *= g;
        }
    }

    detector.samplesSinceHit = hitBase + n;
    kick = detector;
    midiTriggers = dueNotes;
    duckPos = positionAt (n);
    smoothedGain = gain;
    lastStepIndex = stepIndex;

    // The counters only ever go up; one atomic add per block is enough for the lamps.
    if (midiHits > 0)    midiHitCount.fetch_add (midiHits);
    if (patternHits > 0) patternHitCount.fetch_add (patternHits);
    if (scHits > 0)      scHitCount.fetch_add (scHits);

    currentGain.store (smoothedGain);
    duckPhase.store (duckPhaseOf (duckPos, duckLength));
    scLevelDb.store (juce::Decibels::gainToDecibels (scPeak));

    if (scPeak > 0.0003f)
        scSilentSeconds.store (0.0f);
    else
        scSilentSeconds.store (std::min (scSilentSeconds.load() + (float) ((double) n / sampleRate), 99.0f));

    if (countForLearning)
    {
        learnBeats += n * beatsPerSample;
        learnProgress.store ((float) std::min (learnBeats * 0.0625, 1.0));

        if (learnBeats >= 16.0)
        {
            // Cleared before learnDone, so the timer never reads counts still being written.
            learning.store (false);
            learnDone.store (true);
        }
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
    auto state = apvts.copyState();
    state.setProperty ("program", currentProgram.load(), nullptr);
    state.setProperty ("curve", juce::String (formatCurveText (getCurvePoints())), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillfenSidechain::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto savedTree = juce::ValueTree::fromXml (*xml);

    // A child whose value is "nan" counts as none: the tree would pass the NaN on and
    // a float parameter hold it outside its range.
    for (int i = savedTree.getNumChildren(); --i >= 0;)
        if (const auto value = savedTree.getChild (i).getProperty ("value"); ! value.isVoid() && std::isnan ((double) value))
            savedTree.removeChild (i, nullptr);

    float kept[16];

    for (int i = 0; i < 16; ++i)
        kept[i] = raw.values[i]->load();

    // The tree rewrites the saved values as it applies them, so keep them first.
    apvts.replaceState (savedTree.createCopy());
    restoreExactPlainValues (savedTree, kept);

    // A program index outside the list can only come from a damaged file. Left as it
    // is, the host's program parameter would clamp it, see a different program and
    // apply that one over everything just restored.
    currentProgram.store (juce::jlimit (0, kNumPrograms - 1, (int) apvts.state.getProperty ("program", 0)));

    const auto curveText = apvts.state.getProperty ("curve").toString();

    if (curveText.isEmpty())
        return;

    setCurvePoints (parseCurveText (curveText.toStdString()));
}

void QuillfenSidechain::restoreExactPlainValues (const juce::ValueTree& savedTree, const float* kept)
{
    for (int i = 0; i < 16; ++i)
    {
        // Of several children naming the parameter, the tree applies the last.
        juce::ValueTree child;

        for (const auto& candidate : savedTree)
            if (candidate.getProperty ("id").toString() == kParameterIds[i])
                child = candidate;

        // The tree gives a parameter without a child of its own its default; such a
        // parameter keeps the value it had. A child without a value does get the default.
        if (! child.isValid())
            setExactPlainValue (i, kept[i]);
        else if (child.hasProperty ("value"))
            setExactPlainValue (i, (float) (double) child.getProperty ("value"));
        else
            setExactPlainValue (i, raw.values[i]->load());
    }
}

void QuillfenSidechain::setExactPlainValue (int index, float plain)
{
    auto* parameter = apvts.getParameter (kParameterIds[index]);
    const float exact = parameter->convertTo0to1 (plain);

    // The tree skips a parameter whose plain value already matches, but a switch keeps
    // whatever raw number a host gave it (0.3 for off, say), and the host would go on
    // reading that after the restore. The other kinds compute their normalised value
    // from the plain one.
    const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;

    if (raw.values[index]->load() == plain && (! isSwitch || parameter->getValue() == exact))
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

//==============================================================================
juce::AudioProcessorEditor* QuillfenSidechain::createEditor()
{
    return new QuillfenEditor (*this);
}
