#pragma once

#include "JuceFuzzSupport.h"

namespace quillfen::fuzz
{

/** The plain value a host reads for a parameter: the one its normalised value stands for. */
inline float hostPlain (QuillfenSidechain& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

/** A saved block lists every parameter exactly once, with its ID and the plain value
    the host reads, so a reader needs nothing but the block to know every value.
*/
inline void checkSavedValues (QuillfenSidechain& p, const juce::MemoryBlock& block, const char* where)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    check (xml != nullptr, "a saved block does not read back", where);

    for (const char* id : kParameterIds)
    {
        const juce::XmlElement* found = nullptr;
        int count = 0;

        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                found = child, ++count;

        const auto detail = [&] { return std::string (where) + ": " + id + " in " + xml->toString().toStdString(); };
        checkThat (count == 1, "a saved block lists a parameter other than once", detail);
        checkThat (found->hasAttribute ("value"), "a saved parameter has no value", detail);

        const float saved = (float) found->getDoubleAttribute ("value");
        checkThat (saved == hostPlain (p, id) && saved == p.getParameterPlain (id), "a saved value is not the one the host reads", [&]
                   { return detail() + " reads " + std::to_string (hostPlain (p, id)); });
    }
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
*/
class StateRestoreCheck
{
public:
    StateRestoreCheck()
    {
        ensureJuce();
        first = std::make_unique<QuillfenSidechain>();
        second = std::make_unique<QuillfenSidechain>();
        baseline = saveState (*first);

        moveEverythingAway (*second);
        elsewhere = saveState (*second);

        for (const char* id : kParameterIds)
            check (second->getParameterPlain (id) != first->getParameterPlain (id), "the other settings share a value", id);

        // Restoring the baseline saves it again byte for byte, so a first instance the
        // last input left unchanged needs no reset.
        reset (*first);
        check (saveState (*first) == baseline, "the baseline does not restore to itself");
        checkSavedValues (*first, baseline, "baseline");
        roundTrip (baseline);
    }

    void run (const void* data, size_t size)
    {
        // libFuzzer inputs stay far below 2 GB; the host's int size is the real limit.
        const int length = (int) std::min (size, (size_t) 1 << 30);

        if (firstChanged)
            reset (*first);

        first->setStateInformation (data, length);
        const auto after = saveState (*first);
        firstChanged = after != baseline;

        if (firstChanged)
        {
            const auto xml = juce::AudioProcessor::getXmlFromBinary (data, length);
            check (xml != nullptr && xml->getTagName().equalsIgnoreCase ("STATE"),
                   "a block that is no state changed the processor");
        }

        checkParameters (*first, "after restore");
        checkInstalledCurve (*first, "after restore");
        checkSavedValues (*first, after, "saved after restore");
        (void) first->getProgramName (first->getCurrentProgram());

        // A block that saves as the baseline restores as it, checked once at the start.
        if (firstChanged)
            roundTrip (after);
    }

    /** The second instance holds the first's parameters, program and curve. */
    static void checkSameSettings (QuillfenSidechain& a, QuillfenSidechain& b, const juce::MemoryBlock& block)
    {
        for (const char* id : kParameterIds)
            checkThat (b.getParameterPlain (id) == a.getParameterPlain (id) && hostPlain (b, id) == hostPlain (a, id),
                       "a saved parameter came back changed", [&]
                       {
                           return std::string (id) + ": " + std::to_string (a.getParameterPlain (id)) + " -> "
                                + std::to_string (b.getParameterPlain (id)) + " from "
                                + printable (std::string (static_cast<const char*> (block.getData()), block.getSize()));
                       });

        check (b.getCurrentProgram() == a.getCurrentProgram(), "the saved program came back changed");

        const auto pa = a.getCurvePoints(), pb = b.getCurvePoints();
        checkThat (pa.size() == pb.size(), "the saved curve came back with other points", [&] { return describe (pa) + "/ " + describe (pb); });

        for (size_t i = 0; i < pa.size(); ++i)
            checkThat (std::fabs (pa[i].x - pb[i].x) <= 0.00005f + 1.0e-6f && std::fabs (pa[i].y - pb[i].y) <= 0.00005f + 1.0e-6f,
                       "the saved curve came back moved by more than its rounding", [&] { return describe (pa) + "/ " + describe (pb); });
    }

    QuillfenSidechain& firstInstance() { return *first; }
    QuillfenSidechain& secondInstance() { return *second; }
    const juce::MemoryBlock& otherSettings() const { return elsewhere; }

    /** Forces a reset before the next input, after a caller changed the first instance. */
    void firstInstanceTouched() { firstChanged = true; }

private:
    void roundTrip (const juce::MemoryBlock& saved)
    {
        second->setStateInformation (elsewhere.getData(), (int) elsewhere.getSize());
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        checkSameSettings (*first, *second, saved);
    }

    void reset (QuillfenSidechain& p) { p.setStateInformation (baseline.getData(), (int) baseline.getSize()); }

    std::unique_ptr<QuillfenSidechain> first, second;
    juce::MemoryBlock baseline, elsewhere;
    bool firstChanged = false;
};

} // namespace quillfen::fuzz
