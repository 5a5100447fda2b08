#pragma once

#include "JuceFuzzSupport.h"

namespace quillfen::fuzz
{

/** Restores a block into a processor that starts from the same state every time,
    then holds the restore to what a host relies on: a block that is not a state
    changes nothing; any restore leaves the parameters in range and the curve
    normalised with its table in 0..1; the state it leaves saves and restores into
    another instance as the same parameters, program and curve.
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
    }

    void run (const void* data, size_t size)
    {
        // libFuzzer inputs stay far below 2 GB; the host's int size is the real limit.
        const int length = (int) std::min (size, (size_t) 1 << 30);

        reset (*first);
        const auto before = saveState (*first);

        first->setStateInformation (data, length);
        const auto after = saveState (*first);

        if (after != before)
        {
            const auto xml = juce::AudioProcessor::getXmlFromBinary (data, length);
            check (xml != nullptr && xml->getTagName().equalsIgnoreCase ("STATE"),
                   "a block that is no state changed the processor");
        }

        checkParameters (*first, "after restore");
        checkInstalledCurve (*first, "after restore");
        (void) first->getProgramName (first->getCurrentProgram());

        reset (*second);
        second->setStateInformation (after.getData(), (int) after.getSize());

        for (const char* id : kParameterIds)
            checkThat (second->getParameterPlain (id) == first->getParameterPlain (id), "a saved parameter came back changed", [&]
                       {
                           return std::string (id) + ": " + std::to_string (first->getParameterPlain (id)) + " -> "
                                + std::to_string (second->getParameterPlain (id)) + " from "
                                + printable (std::string (static_cast<const char*> (after.getData()), after.getSize()));
                       });

        check (second->getCurrentProgram() == first->getCurrentProgram(), "the saved program came back changed");

        const auto a = first->getCurvePoints(), b = second->getCurvePoints();
        checkThat (a.size() == b.size(), "the saved curve came back with other points", [&] { return describe (a) + "/ " + describe (b); });

        for (size_t i = 0; i < a.size(); ++i)
            checkThat (std::fabs (a[i].x - b[i].x) <= 0.00005f + 1.0e-6f && std::fabs (a[i].y - b[i].y) <= 0.00005f + 1.0e-6f,
                       "the saved curve came back moved by more than its rounding", [&] { return describe (a) + "/ " + describe (b); });
    }

private:
    void reset (QuillfenSidechain& p) { p.setStateInformation (baseline.getData(), (int) baseline.getSize()); }

    std::unique_ptr<QuillfenSidechain> first, second;
    juce::MemoryBlock baseline;
};

} // namespace quillfen::fuzz
