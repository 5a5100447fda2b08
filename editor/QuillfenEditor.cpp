#include "QuillfenEditor.h"

#include "ui/Palette.h"

#include <cmath>

namespace
{
    constexpr int kDesignWidth = 1000;
    constexpr int kDesignHeight = 690;
}

QuillfenEditor::QuillfenEditor (QuillfenSidechain& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      content (processorToEdit)
{
    setLookAndFeel (&lnf);
    addAndMakeVisible (content);

    constrainer.setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    constrainer.setSizeLimits (360, 249, 2000, 1380);
    setConstrainer (&constrainer);

    const auto savedWidth = processorRef.getEditorWidth (500);
    const auto width = juce::jlimit (360, 2000, savedWidth);

    setResizable (true, true);

    // Set directly, not through the constrainer: 360 wide opens 248 high, below its minimum.
    setSize (width, (int) std::lround (width * (double) kDesignHeight / (double) kDesignWidth));
}

QuillfenEditor::~QuillfenEditor()
{
    setLookAndFeel (nullptr);
}

void QuillfenEditor::paint (juce::Graphics& g)
{
    // Content fills all of its area with this same colour, so only what it may leave
    // uncovered is filled here: the window's height is rounded, the canvas is not. The
    // margin keeps pixels that the canvas covers only in part (at a fractional display
    // scale) out of the excluded area.
    const auto canvas = content.getBounds().toFloat().transformedBy (content.getTransform()).reduced (2.0f);
    g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (canvas.getX()), (int) std::ceil (canvas.getY()),
                                                                   (int) std::floor (canvas.getRight()), (int) std::floor (canvas.getBottom())));
    g.fillAll (ui::palette::bg);
}

void QuillfenEditor::resized()
{
    const auto scale = (float) getWidth() / (float) kDesignWidth;
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, kDesignWidth, kDesignHeight);

    // Travels with the plug-in state, so the window reopens at this width.
    processorRef.setEditorWidth (getWidth());
}
