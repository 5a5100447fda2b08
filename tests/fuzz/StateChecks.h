#pragma once

#include "JuceFuzzSupport.h"

#include <array>

namespace quillfen::fuzz
{

using ParameterValues = std::array<float, kNumParameters>;

/** An instance's parameters in ID order, looked up once: a lookup by ID is a search of
    a string map, and the checks read every parameter several times per input.
*/
class ParameterTable
{
public:
    explicit ParameterTable (QuillfenSidechain& p)
    {
        for (int i = 0; i < kNumParameters; ++i)
        {
            parameters[(size_t) i] = p.apvts.getParameter (kParameterIds[i]);
            plainValues[(size_t) i] = p.apvts.getRawParameterValue (kParameterIds[i]);
            check (parameters[(size_t) i] != nullptr && plainValues[(size_t) i] != nullptr, "a parameter is missing", kParameterIds[i]);
        }
    }

    /** What the processor reads (getParameterPlain reads the same value). */
    float plain (int i) const { return plainValues[(size_t) i]->load(); }

    /** The plain value a host reads: the one the normalised value stands for. */
    float host (int i) const
    {
        auto* parameter = parameters[(size_t) i];
        return parameter->convertFrom0to1 (parameter->getValue());
    }

private:
    std::array<juce::RangedAudioParameter*, kNumParameters> parameters {};
    std::array<std::atomic<float>*, kNumParameters> plainValues {};
};

inline std::string blockText (const juce::MemoryBlock& block)
{
    return printable (std::string (static_cast<const char*> (block.getData()), block.getSize()));
}

/** The value each parameter has in a saved block, in ID order. The block must read
    back and list every parameter exactly once, with its ID and a value, so a reader
    needs nothing but the block to know every value.
*/
inline ParameterValues readSavedValues (const juce::MemoryBlock& block, const char* where)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    check (xml != nullptr, "a saved block does not read back", where);

    std::array<const juce::XmlElement*, kNumParameters> found {};
    std::array<int, kNumParameters> count {};

    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto& id = child->getStringAttribute ("id");

        for (int i = 0; i < kNumParameters; ++i)
            if (id == kParameterIds[i])
                found[(size_t) i] = child, ++count[(size_t) i];
    }

    ParameterValues values {};

    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto detail = [&] { return std::string (where) + ": " + kParameterIds[i] + " in " + xml->toString().toStdString(); };
        checkThat (count[(size_t) i] == 1, "a saved block lists a parameter other than once", detail);
        checkThat (found[(size_t) i]->hasAttribute ("value"), "a saved parameter has no value", detail);
        values[(size_t) i] = (float) found[(size_t) i]->getDoubleAttribute ("value");
    }

    return values;
}

/** Every saved value is the one the host and the processor read. */
inline void checkHostReads (const ParameterTable& p, const ParameterValues& saved, const juce::MemoryBlock& block, const char* where)
{
    for (int i = 0; i < kNumParameters; ++i)
        checkThat (saved[(size_t) i] == p.host (i) && saved[(size_t) i] == p.plain (i), "a saved value is not the one the host reads", [&]
                   {
                       return std::string (where) + ": " + kParameterIds[i] + " = " + std::to_string (saved[(size_t) i]) + " reads "
                            + std::to_string (p.host (i)) + " in " + blockText (block);
                   });
}

/** Settings unlike a fresh instance's in every parameter, the program and the curve. */
inline void moveEverythingAway (QuillfenSidechain& p)
{
    p.setCurrentProgram (7);

    for (const char* id : kParameterIds)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.93f : 0.07f);
    }

    p.setCurvePoints ({ { 0.0f, 0.2f }, { 0.3f, 0.9f }, { 1.0f, 0.4f } });
}

/** Restores a block into a processor that starts from the same state every time,
    then holds the restore to what a host relies on: a block that is not a state
    changes nothing; any restore leaves the parameters in range and the curve
    normalised with its table in 0..1; the state it leaves saves every value, and
    restores into another instance at other settings as the same parameters,
    program and curve.

    Each input ends with endInput(), which puts back whichever instance it changed:
    what the input allocated is then freed within it, so libFuzzer sees no more
    allocations than frees and does not run the input a second time looking for a leak.
*/
class StateRestoreCheck
{
public:
    StateRestoreCheck()
    {
        ensureJuce();
        first = std::make_unique<QuillfenSidechain>();
        second = std::make_unique<QuillfenSidechain>();
        firstParameters = std::make_unique<ParameterTable> (*first);
        secondParameters = std::make_unique<ParameterTable> (*second);
        baseline = saveState (*first);

        moveEverythingAway (*second);
        elsewhere = saveState (*second);

        for (int i = 0; i < kNumParameters; ++i)
        {
            check (secondParameters->plain (i) != firstParameters->plain (i), "the other settings share a value", kParameterIds[i]);
            check (firstParameters->plain (i) == first->getParameterPlain (kParameterIds[i]), "a parameter reads two values", kParameterIds[i]);
        }

        // Restoring the baseline saves it again byte for byte, so a first instance the
        // last input left unchanged needs no reset.
        reset (*first, baseline);
        check (saveState (*first) == baseline, "the baseline does not restore to itself");
        check (first->lastStateWasTaken(), "the baseline is not taken as a state");

        // A restore that saves as the baseline leaves these values and this curve; they
        // are checked here once, and later inputs compare against them.
        baselineValues = readSavedValues (baseline, "baseline");
        checkHostReads (*firstParameters, baselineValues, baseline, "baseline");
        baselineCurve = std::make_unique<InstalledCurve> (*first);
        checkCurve (*baselineCurve, "baseline");

        reset (*second, elsewhere);
        roundTrip (baseline);
        endInput();
    }

    void run (const void* data, size_t size)
    {
        // libFuzzer inputs stay far below 2 GB; the host's int size is the real limit.
        const int length = (int) std::min (size, (size_t) 1 << 30);

        // Normally endInput() has put it back already.
        if (firstChanged)
            reset (*first, baseline);

        first->setStateInformation (data, length);
        const auto after = saveState (*first);
        firstChanged = after != baseline;

        // The processor says whether it took the block, from its own read of it: only
        // XML with the state's tag is taken, so this needs no second parse.
        if (firstChanged)
            check (first->lastStateWasTaken(), "a block that is no state changed the processor");

        checkParameters (*first, "after restore");

        // A block saved as the baseline holds the baseline's values, read and checked
        // once at the start; so does the curve when it is the baseline's, point for
        // point and entry for entry.
        if (const InstalledCurve curve (*first); ! (curve == *baselineCurve))
            checkCurve (curve, "after restore");

        checkHostReads (*firstParameters, firstChanged ? readSavedValues (after, "saved after restore") : baselineValues,
                        after, "saved after restore");
        (void) first->getProgramName (first->getCurrentProgram());

        // A block that saves as the baseline restores as it, checked once at the start.
        if (firstChanged)
            roundTrip (after);
    }

    /** Every value in a block the first instance saved is the one the host reads. */
    void checkSavedBlock (const juce::MemoryBlock& saved, const char* where)
    {
        checkHostReads (*firstParameters, readSavedValues (saved, where), saved, where);
    }

    /** The block the first instance saved, restored into the second at other settings,
        gives it the first's parameters, program and curve.
    */
    void roundTrip (const juce::MemoryBlock& saved)
    {
        if (secondChanged)
            reset (*second, elsewhere);

        secondChanged = true;
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        checkSameSettings (saved);
    }

    /** Puts back what the input changed, so that the next one starts from the same state. */
    void endInput()
    {
        if (firstChanged)
            reset (*first, baseline);

        if (secondChanged)
            reset (*second, elsewhere);

        firstChanged = secondChanged = false;
    }

    QuillfenSidechain& firstInstance() { return *first; }

    /** Forces a reset, after a caller changed the first instance. */
    void firstInstanceTouched() { firstChanged = true; }

private:
    /** The second instance holds the first's parameters, program and curve. */
    void checkSameSettings (const juce::MemoryBlock& block)
    {
        const auto& a = *firstParameters;
        const auto& b = *secondParameters;

        for (int i = 0; i < kNumParameters; ++i)
            checkThat (b.plain (i) == a.plain (i) && b.host (i) == a.host (i), "a saved parameter came back changed", [&]
                       {
                           return std::string (kParameterIds[i]) + ": " + std::to_string (a.plain (i)) + " -> "
                                + std::to_string (b.plain (i)) + " from " + blockText (block);
                       });

        check (second->getCurrentProgram() == first->getCurrentProgram(), "the saved program came back changed");

        const auto pa = first->getCurvePoints(), pb = second->getCurvePoints();
        checkThat (pa.size() == pb.size(), "the saved curve came back with other points", [&] { return describe (pa) + "/ " + describe (pb); });

        for (size_t i = 0; i < pa.size(); ++i)
            checkThat (std::fabs (pa[i].x - pb[i].x) <= 0.00005f + 1.0e-6f && std::fabs (pa[i].y - pb[i].y) <= 0.00005f + 1.0e-6f,
                       "the saved curve came back moved by more than its rounding", [&] { return describe (pa) + "/ " + describe (pb); });
    }

    static void reset (QuillfenSidechain& p, const juce::MemoryBlock& state) { p.setStateInformation (state.getData(), (int) state.getSize()); }

    std::unique_ptr<QuillfenSidechain> first, second;
    std::unique_ptr<ParameterTable> firstParameters, secondParameters;
    juce::MemoryBlock baseline, elsewhere;
    ParameterValues baselineValues {};
    std::unique_ptr<InstalledCurve> baselineCurve;
    bool firstChanged = false, secondChanged = false;
};

} // namespace quillfen::fuzz
