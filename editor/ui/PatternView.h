#pragma once

#include "Accessibility.h"

#include "../../plugin/QuillfenSidechain.h"

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{

/** The sixteen step cells of the "pattern" parameter. A press toggles one step and
    a drag paints the same state onto every further cell it lands in, all inside
    one host change gesture. Works on the parameter directly and keeps no copy.
*/
struct PatternView : public juce::Component,
                     public juce::Timer
{
    explicit PatternView (QuillfenSidechain& processorToEdit);
    ~PatternView() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Flips one step inside a change gesture of its own, as a click without a drag does. */
    void toggleStep (int step);

    /** The cell whose hit area holds position (areas reach 2 units into the gaps), or -1. */
    int stepAt (juce::Point<float> position) const;

    /** Writes one bit of the mask, re-reading the parameter so other bits survive. */
    void setStep (int step, bool on);

    QuillfenSidechain& processor;
    bool paintValue = true;
    int lastStep = -1;

    // The steps for the keyboard and screen readers.
    std::array<CellItem, 16> items;

private:
    /** What paint() draws from: the mask, the running step and whether the trigger is on. */
    struct Look
    {
        int mask = -1, running = -1;
        bool lit = false;
        bool operator== (const Look& o) const noexcept { return mask == o.mask && running == o.running && lit == o.lit; }
    };

    Look lookNow() const;

    /** The part of the view one step's cell and its running mark cover; empty for no step. */
    juce::Rectangle<int> cellArea (int step) const;

    Look shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternView)
};

} // namespace ui
