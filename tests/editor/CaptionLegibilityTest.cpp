// The editor's text as a person reads it: every lower-case i of the knob captions
// (bold 14, the smallest bold text with an i in it) shows its dot apart from its
// stem, so "Kick Filter" never reads "Klck Fllter". Checked in the window at 100 %
// and at 150 %.

#include "EditorPixels.h"

#include "support/CaptionDots.h"

using namespace quillfen::editortest;
using namespace quillfen::test;

namespace
{

struct Window
{
    explicit Window (int width)
    {
        processor.apvts.state.setProperty ("uiW", width, nullptr);
        editor = std::make_unique<QuillfenEditor> (processor);

        frame = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
    }

    QuillfenSidechain processor;
    std::unique_ptr<QuillfenEditor> editor;
    juce::Image frame;
};

class CaptionLegibility : public ::testing::TestWithParam<int> {};

TEST_P (CaptionLegibility, EveryIOfTheKnobCaptionsHasADetachedDot)
{
    Window window (GetParam());
    dumpForInspection (window.frame, "captions-" + juce::String (GetParam()));
    const auto dots = knobCaptionDots (*window.editor, window.frame);

    for (const auto& dot : dots)
        EXPECT_LE (dot.faintest, 0.4f) << "the dot of the i at " << dot.left << " of " << dot.caption << " runs into its stem";

    EXPECT_EQ (dots.size(), 4u) << "Kick Filter has two, Min Gap and Mix one each";
}

INSTANTIATE_TEST_SUITE_P (Widths, CaptionLegibility, ::testing::Values (1000, 1500));

} // namespace
