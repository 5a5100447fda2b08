// The polling binding between a control and a parameter: the control shows a
// parameter change on the next poll (never before), the user's changes reach the
// host as whole gestures, and the control ends up showing what the parameter kept.

#include "ViewTestHelpers.h"
#include "support/HostEar.h"

#include "editor/ui/ParameterBinding.h"
#include "plugin/QuillfenSidechain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using quillfen::test::HostEar;

namespace
{

/** One kind of control bound to one parameter, driven as the user drives it. */
struct Bound
{
    std::unique_ptr<juce::Component> control;
    std::unique_ptr<ui::ParameterBinding> binding;
    std::function<float()> shown;              // the plain value the control shows
    std::function<void (float)> userSets;      // the user moves the control to a plain value
};

struct Case
{
    const char* id;
    float hostValue;      // what the host sets
    float userValue;      // what the user then picks; a drag goes where the mouse takes it
    std::function<Bound (juce::RangedAudioParameter&)> make;
};

Bound slider (juce::RangedAudioParameter& p)
{
    auto s = std::make_unique<juce::Slider>();
    auto* raw = s.get();
    Bound b { std::move (s), std::make_unique<ui::SliderBinding> (p, *raw), [raw] { return (float) raw->getValue(); }, {} };
    // A drag along the track: press at the middle, move to three quarters, release.
    raw->setSliderStyle (juce::Slider::LinearHorizontal);
    raw->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    raw->setBounds (0, 0, 200, 20);
    b.userSets = [raw] (float)
    {
        using quillfen::viewtest::mouseAt;
        raw->mouseDown (mouseAt (*raw, { 100.0f, 10.0f }));
        raw->mouseDrag (mouseAt (*raw, { 150.0f, 10.0f }));
        raw->mouseUp (mouseAt (*raw, { 150.0f, 10.0f }));
    };
    return b;
}


Bound toggle (juce::RangedAudioParameter& p)
{
    auto t = std::make_unique<juce::ToggleButton>();
    auto* raw = t.get();
    return { std::move (t), std::make_unique<ui::ButtonBinding> (p, *raw), [raw] { return raw->getToggleState() ? 1.0f : 0.0f; },
             [raw] (float v) { raw->setToggleState (v >= 0.5f, juce::sendNotificationSync); } };
}

Bound comboBox (juce::RangedAudioParameter& p)
{
    auto c = std::make_unique<juce::ComboBox>();
    auto* raw = c.get();

    for (int i = 0; i < p.getNumSteps(); ++i)
        raw->addItem ("item " + juce::String (i), i + 1);

    return { std::move (c), std::make_unique<ui::ComboBoxBinding> (p, *raw), [raw] { return (float) raw->getSelectedItemIndex(); },
             [raw] (float v) { raw->setSelectedItemIndex ((int) v, juce::sendNotificationSync); } };
}

const Case cases[] = {
    { "thr",     -24.0f, 0.0f, slider },
    { "mingap",  250.0f, 0.0f, slider },     // in whole ms
    { "scfreq",  90.0f,  0.0f, slider },     // skewed
    { "usemidi", 1.0f,   0.0f, toggle },
    { "lensync", 4.0f,   1.0f, comboBox },
    { "lenmode", 1.0f,   0.0f, comboBox },
};

TEST (ParameterBinding, ShowsHostChangesOnThePollAndSendsUserChangesAsGestures)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        QuillfenSidechain processor;
        auto* parameter = processor.apvts.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);

        auto bound = c.make (*parameter);
        const auto before = bound.shown();
        EXPECT_FLOAT_EQ (before, parameter->convertFrom0to1 (parameter->getValue()));   // shown from the start

        // The host's change shows on the next poll and not before.
        processor.setParameterPlain (c.id, c.hostValue);
        EXPECT_FLOAT_EQ (bound.shown(), before);
        bound.binding->poll();
        EXPECT_NEAR (bound.shown(), c.hostValue, 1.0e-4f);

        // A poll that finds nothing new tells the host nothing.
        HostEar ear (*parameter);
        bound.binding->poll();
        EXPECT_TRUE (ear.events.empty());

        bound.userSets (c.userValue);
        // A drag may send several values; one gesture holds them all.
        ear.events.erase (std::unique (ear.events.begin(), ear.events.end()), ear.events.end());
        EXPECT_THAT (ear.events, ::testing::ElementsAre ("begin", "value", "end"));

        // The control shows what the parameter kept, snapped to its steps.
        const auto kept = processor.getParameterPlain (c.id);
        EXPECT_NE (kept, c.hostValue);
        EXPECT_EQ (bound.shown(), kept);
        EXPECT_EQ (kept, parameter->convertFrom0to1 (parameter->convertTo0to1 (kept)));

        // Nor does the poll after the user's change: it finds what the control shows.
        ear.events.clear();
        bound.binding->poll();
        EXPECT_TRUE (ear.events.empty());
    }
}

TEST (ParameterBinding, SliderTakesTheParametersRangeTextsAndDefault)
{
    QuillfenSidechain processor;
    auto* parameter = processor.apvts.getParameter ("mingap");
    juce::Slider s;
    ui::SliderBinding binding (*parameter, s);

    EXPECT_DOUBLE_EQ (s.getMinimum(), (double) parameter->getNormalisableRange().start);
    EXPECT_DOUBLE_EQ (s.getMaximum(), (double) parameter->getNormalisableRange().end);
    EXPECT_DOUBLE_EQ (s.getInterval(), (double) parameter->getNormalisableRange().interval);
    EXPECT_TRUE (s.isDoubleClickReturnEnabled());
    EXPECT_NEAR (s.getDoubleClickReturnValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()), 1.0e-4);
    EXPECT_EQ (s.getTextFromValue (120.0), parameter->getText (parameter->convertTo0to1 (120.0f), 0));
    EXPECT_NEAR (s.getValueFromText ("200"), 200.0, 1.0e-4);

    // The slider's proportion is the parameter's normalised value, skew and all.
    EXPECT_NEAR (s.valueToProportionOfLength (120.0), parameter->convertTo0to1 (120.0f), 1.0e-5);
}

} // namespace
