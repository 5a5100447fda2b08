#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace quillfen::test
{

/** What the host hears of one parameter: every gesture edge and value, in order. */
struct HostEar : juce::AudioProcessorParameter::Listener
{
    explicit HostEar (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostEar() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { events.push_back (insideGesture ? "value" : "value outside a gesture"); }
    void parameterGestureChanged (int, bool starting) override
    {
        insideGesture = starting;
        events.push_back (starting ? "begin" : "end");
    }

    juce::AudioProcessorParameter& parameter;
    bool insideGesture = false;
    std::vector<std::string> events;
};

} // namespace quillfen::test
