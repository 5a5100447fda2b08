#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ui
{

/** An accessibility handler that shows a value a screen reader may read but not set
    (meters, lamps, the curve's selected point). text, and title when given in place
    of the component's own, are asked each time.
*/
std::unique_ptr<juce::AccessibilityHandler> readOnlyValueHandler (juce::Component& component, juce::AccessibilityRole role,
                                                                  std::function<juce::String()> text,
                                                                  std::function<juce::String()> title = {});

/** A focusable stand-in for one cell of a view that draws its cells itself (a step of
    the pattern grid, a thumbnail of the shape strip). It paints nothing and lets the
    mouse through to the view; the keyboard and screen readers reach the cell through it.
    Space and Enter press it, the arrow keys move the focus by the steps the owner gives.
*/
struct CellItem : public juce::Component
{
    CellItem();
    ~CellItem() override;

    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void()> press;
    std::function<bool()> isOn;             // set for a toggle: its state
    std::function<void (int)> moveFocus;    // by -1 / +1 across, -rowStep / +rowStep down
    int rowStep = 0;                        // 0: Up and Down move like Left and Right

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CellItem)
};

} // namespace ui
