#pragma once

// The dots of the lower-case i's of the knob captions (bold 14, the smallest bold
// text with an i in it) as a window shows them: for each i, the faintest row between
// the dot and the bottom of the stem as a share of the strongest. A typeface that
// keeps the dot apart leaves a clear gap (near 0); one that merges it into the stem,
// as DejaVu Sans does at 100 %, leaves no break (near 1).

#include "editor/QuillfenEditor.h"
#include "editor/ui/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quillfen::test
{

struct CaptionDot
{
    juce::String caption;
    float left = 0.0f;        // the glyph's left edge, in the label's units
    float faintest = 1.0f;
};

inline int inkOf (juce::Colour pixel, juce::Colour backdrop)
{
    return std::abs (pixel.getRed() - backdrop.getRed()) + std::abs (pixel.getGreen() - backdrop.getGreen())
           + std::abs (pixel.getBlue() - backdrop.getBlue());
}

/** Row by row over the columns of area, the strongest ink there. */
inline std::vector<int> rowInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour backdrop)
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
inline float faintestInside (const std::vector<int>& rows)
{
    if (rows.empty())
        return 1.0f;

    const auto peak = *std::max_element (rows.begin(), rows.end());
    const auto inked = [peak] (int ink) { return ink > peak / 4; };

    const auto first = std::find_if (rows.begin(), rows.end(), inked);
    const auto last = std::find_if (rows.rbegin(), rows.rend(), inked).base();

    if (peak == 0 || first >= last)
        return 1.0f;

    return (float) *std::min_element (first, last) / (float) peak;
}

/** Every i of the knob captions of layout, measured in frame: a picture of a window
    laid out as layout is (the same editor at the same size), one pixel per unit.
*/
inline std::vector<CaptionDot> knobCaptionDots (QuillfenEditor& layout, const juce::Image& frame)
{
    std::vector<CaptionDot> dots;

    for (auto& knob : layout.content.knobs)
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
            const auto topLeft = layout.getLocalPoint (&label, juce::Point<float> (box.getX(), 0.0f));
            const auto bottomRight = layout.getLocalPoint (&label, juce::Point<float> (box.getRight(), (float) label.getHeight()));
            const auto columns = juce::Rectangle<float>::leftTopRightBottom (topLeft.x, topLeft.y, bottomRight.x, bottomRight.y)
                                     .toNearestIntEdges();

            dots.push_back ({ text, glyph.getLeft(), faintestInside (rowInk (frame, columns, ui::palette::panel)) });
        }
    }

    return dots;
}

} // namespace quillfen::test
