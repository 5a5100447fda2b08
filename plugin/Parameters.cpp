/*
 * Builds the set of host parameters that the processor hands to its value tree at construction.
 * Two small helpers make the float ranges, one evenly spread and one skewed around a centre, and
 * the layout function pairs each ID with a label, range and default. The processor then looks the
 * parameters up by ID and reads their plain values, so units and choice indices here must agree
 * with its arithmetic.
 */
#include "Parameters.h"

namespace quillfen
{

namespace
{
    // Values snap to multiples of interval counted from start: with -60 to 0 and 0.1, a normalised
    // 0.5 gives -30.
    juce::NormalisableRange<float> linearRange (float start, float end, float interval)
    {
        return { start, end, interval };
    }

    // Half-way on a knob or in automation lands on a musically useful centre value.
    juce::NormalisableRange<float> centredRange (float start, float end, float centre)
    {
        // An interval of 0 means no snapping, so values stay continuous.
        juce::NormalisableRange<float> range (start, end, 0.0f);
        // The centre must lie strictly between start and end, as the skew is log(0.5) /
        // log((centre - start) / (end - start)); 40 to 2000 around 200 gives about 0.277.
        range.setSkewForCentre (centre);
        return range;
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Bool = juce::AudioParameterBool;
    using Int = juce::AudioParameterInt;
    using Choice = juce::AudioParameterChoice;
    using Float = juce::AudioParameterFloat;
    const auto id = [] (const char* name) { return juce::ParameterID { name, 1 }; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Choices are stored and read by index, so reordering their strings would change what saved
    // states and programs select. Pattern holds one bit per step: 0x1111 sets steps 0, 4, 8 and 12
    // of 16.
    layout.add (std::make_unique<Bool> (id (ids::useSidechain), "Trigger: Audio Sidechain", true),
                std::make_unique<Bool> (id (ids::useMidi), "Trigger: MIDI", false),
                std::make_unique<Bool> (id (ids::usePattern), "Trigger: Pattern", false),
                std::make_unique<Float> (id (ids::threshold), "SC Threshold", linearRange (-60.0f, 0.0f, 0.1f), -30.0f),
                std::make_unique<Float> (id (ids::kickFilter), "SC Kick Filter", centredRange (40.0f, 2000.0f, 200.0f), 200.0f),
                std::make_unique<Float> (id (ids::minGap), "Min Gap", centredRange (10.0f, 500.0f, 80.0f), 60.0f),
                std::make_unique<Int> (id (ids::midiNote), "MIDI Note (-1 = any)", -1, 127, -1),
                std::make_unique<Int> (id (ids::pattern), "Pattern", 0, 65535, 0x1111),
                std::make_unique<Choice> (id (ids::lengthMode), "Length Mode", juce::StringArray { "Sync", "Free" }, 0),
                std::make_unique<Choice> (id (ids::lengthSync), "Length (sync)",
                                          juce::StringArray { "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars" }, 2),
                std::make_unique<Float> (id (ids::lengthMs), "Length (ms)", centredRange (20.0f, 2000.0f, 300.0f), 300.0f),
                std::make_unique<Float> (id (ids::depth), "Depth", linearRange (0.0f, 100.0f, 0.1f), 100.0f),
                std::make_unique<Float> (id (ids::attack), "Attack", centredRange (0.05f, 50.0f, 3.0f), 1.0f),
                std::make_unique<Float> (id (ids::smooth), "Smooth", centredRange (0.1f, 200.0f, 10.0f), 3.0f),
                std::make_unique<Float> (id (ids::mix), "Mix", linearRange (0.0f, 100.0f, 0.1f), 100.0f),
                std::make_unique<Float> (id (ids::output), "Output", linearRange (-12.0f, 12.0f, 0.01f), 0.0f),
                std::make_unique<Choice> (id (ids::detector), "SC Detector", juce::StringArray { "Peak", "Kick" }, 0));

    return layout;
}

} // namespace quillfen
