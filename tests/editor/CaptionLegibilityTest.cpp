// The editor's text as a person reads it: every lower-case i of the knob captions
// (bold 14, the smallest bold text with an i in it) shows its dot apart from its
// stem, so "Kick Filter" never reads "Klck Fllter". Checked in the window at 100 %
// and at 150 %.

#include "EditorPixels.h"

#include "editor/QuillfenEditor.h"
#include "editor/ui/Fonts.h"

using namespace quillfen::editortest;

namespace
{

int inkOf (juce::Colour pixel, juce::Colour backdrop)
{
    return std::abs (pixel.getRed() - backdrop.getRed()) + std::abs (pixel.getGreen() - backdrop.getGreen())
           + std::abs (pixel.getBlue() - backdrop.getBlue());
}

/** Row by row over the columns of area, the strongest ink there. */
std::vector<int> rowInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour backdrop)
{
    std::vector<int> rows;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int strongest = 0;

        for (int x = area.getX(); x < area.getRight(); ++x)
            strongest = juce::jmax (strongest, inkOf (image.getPixelAt (x, y), backdrop));

        rows.push_back (strongest);
    }

    return rows;
}

/** Between the first and the last inked row, the faintest row as a share of the
    strongest: 1 for a glyph drawn without a break, near 0 for a clean gap.
*/
float faintestInside (const std::vector<int>& rows)
{
    const auto peak = *std::max_element (rows.begin(), rows.end());
    const auto inked = [peak] (int ink) { return ink > peak / 4; };

    const auto first = std::find_if (rows.begin(), rows.end(), inked);
    const auto last = std::find_if (rows.rbegin(), rows.rend(), inked).base();

    if (peak == 0 || first >= last)
        return 1.0f;

    return (float) *std::min_element (first, last) / (float) peak;
}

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
    auto& editor = *window.editor;
    dumpForInspection (window.frame, "captions-" + juce::String (GetParam()));
    int checked = 0;

    for (auto& knob : editor.content.knobs)
    {
        auto& label = knob->label;
        const auto text = label.getText();

        if (! text.containsChar ('i'))
            continue;

        SCOPED_TRACE (text);
        const auto font = label.getLookAndFeel().getLabelFont (label);
        EXPECT_TRUE (font.isBold());
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);

        // The caption laid out as the label draws it, in the label's own units.
        const auto area = label.getLookAndFeel().getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                              (float) area.getHeight(), label.getJustificationType(),
                              juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                              label.getMinimumHorizontalScale());

        for (int k = 0; k < glyphs.getNumGlyphs(); ++k)
        {
            const auto& glyph = glyphs.getGlyph (k);

            if (glyph.getCharacter() != 'i')
                continue;

            // The window pixels of the glyph's outline across, of the caption's height down.
            juce::Path outline;
            glyph.createPath (outline);
            const auto box = outline.getBounds();
            const auto topLeft = editor.getLocalPoint (&label, juce::Point<float> (box.getX(), 0.0f));
            const auto bottomRight = editor.getLocalPoint (&label, juce::Point<float> (box.getRight(), (float) label.getHeight()));
            const auto columns = juce::Rectangle<float>::leftTopRightBottom (topLeft.x, topLeft.y, bottomRight.x, bottomRight.y)
                                     .toNearestIntEdges();

            const auto faintest = faintestInside (rowInk (window.frame, columns, ui::palette::panel));
            EXPECT_LE (faintest, 0.4f) << "the dot of the i at " << glyph.getLeft() << " runs into its stem";
            ++checked;
        }
    }

    EXPECT_EQ (checked, 4) << "Kick Filter has two, Min Gap and Mix one each";
}

INSTANTIATE_TEST_SUITE_P (Widths, CaptionLegibility, ::testing::Values (1000, 1500));

} // namespace
