#pragma once

#include "Accessibility.h"

#include "../../plugin/QuillfenSidechain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace ui
{

/** Thumbnails of the sixteen library shapes in two rows of eight. A click installs
    a shape; the strip highlights and names the shape the installed curve matches,
    or reads "custom curve".
*/
struct ShapeStrip : public juce::Component,
                    public juce::Timer
{
    explicit ShapeStrip (QuillfenSidechain& processorToEdit);
    ~ShapeStrip() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Installs shape i as one undo step, as a click on its thumbnail does. */
    void installShape (int i);

    /** The cell whose rectangle holds position, or -1 in gaps, margins and the title row. */
    int cellAt (juce::Point<float> position) const;

    QuillfenSidechain& processor;
    std::array<std::vector<quillfen::CurvePoint>, 16> thumbnails;
    int matchedShape = -1;
    int hoverIndex = -1;
    int seenVersion = -1;

    // The thumbnails for the keyboard and screen readers, in the strip's reading order.
    std::array<CellItem, 16> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeStrip)
};

} // namespace ui
