#pragma once

#include "CurveChecks.h"

#include "plugin/QuillfenSidechain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace quillfen::fuzz
{

/** JUCE needs its message manager for the processor's timer and value tree. Made at
    first use and never destroyed: the fuzzer exits without unwinding, and the replay
    runs one process per corpus anyway.
*/
inline void ensureJuce()
{
    static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInit;
}

/** Every parameter holds a plain value inside its range, on its step where it has one. */
inline void checkParameters (QuillfenSidechain& p, const char* where)
{
    for (const char* id : kParameterIds)
    {
        auto* parameter = p.apvts.getParameter (id);
        const float value = p.getParameterPlain (id);
        const auto& range = parameter->getNormalisableRange();
        const auto detail = [&] { return std::string (where) + ": " + id + " = " + std::to_string (value); };

        checkThat (std::isfinite (value) && value >= range.start && value <= range.end, "parameter outside its range", detail);

        if (range.interval > 0.0f)
        {
            const float steps = (value - range.start) / range.interval;
            checkThat (std::fabs (steps - std::round (steps)) < 0.01f, "parameter off its step", detail);
        }

        const float normalised = parameter->getValue();
        checkThat (normalised >= 0.0f && normalised <= 1.0f, "normalised parameter outside 0..1", detail);
    }
}

/** A curve as installed: its points and the table the audio thread plays. */
struct InstalledCurve
{
    std::vector<CurvePoint> points;
    float table[kCurveTableSize];

    explicit InstalledCurve (QuillfenSidechain& p) : points (p.getCurvePoints()) { p.getCurveTable (table); }

    bool operator== (const InstalledCurve& other) const
    {
        return std::equal (points.begin(), points.end(), other.points.begin(), other.points.end(),
                           [] (const CurvePoint& a, const CurvePoint& b) { return a.x == b.x && a.y == b.y; })
            && std::memcmp (table, other.table, sizeof (table)) == 0;
    }
};

/** The points are normalised and the table is the one rendered from them. */
inline void checkCurve (const InstalledCurve& curve, const char* where)
{
    checkNormalised (curve.points, where);
    checkTable (curve.table, curve.points, where);

    float expected[kCurveTableSize];
    renderCurveTable (curve.points, expected);

    for (int k = 0; k < kCurveTableSize; ++k)
        check (curve.table[k] == expected[k], "installed table is not the installed curve's", where);
}

inline void checkInstalledCurve (QuillfenSidechain& p, const char* where) { checkCurve (InstalledCurve (p), where); }

inline juce::MemoryBlock saveState (QuillfenSidechain& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

} // namespace quillfen::fuzz
