/*
 * Connects custom-drawn controls to JUCE's accessibility layer in two ways. For displays, a
 * factory wraps text and title callbacks in a handler that calls them on every query, so nothing
 * has to be pushed when the value changes. For cells, an invisible component offers the same press
 * callback to the keyboard and to screen readers, and its handler reads the on state live.
 */
#include "Accessibility.h"

namespace ui
{

namespace
{
    struct ReadOnlyText : juce::AccessibilityTextValueInterface
    {
        explicit ReadOnlyText (std::function<juce::String()> textIn) : text (std::move (textIn)) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return text(); }
        void setValueAsString (const juce::String&) override {}

        std::function<juce::String()> text;
    };

    struct ValueHandler : juce::AccessibilityHandler
    {
        ValueHandler (juce::Component& c, juce::AccessibilityRole roleIn, std::function<juce::String()> text,
                      std::function<juce::String()> titleIn)
            : juce::AccessibilityHandler (c, roleIn, juce::AccessibilityActions(),
                                          Interfaces (std::make_unique<ReadOnlyText> (std::move (text)))),
              title (std::move (titleIn))
        {
        }

        juce::String getTitle() const override
        {
            return title ? title() : juce::AccessibilityHandler::getTitle();
        }

        std::function<juce::String()> title;
    };

    struct CellHandler : juce::AccessibilityHandler
    {
        // The role and the actions are chosen once, here, so isOn must be assigned before the
        // handler is created; setting it later would leave a plain button.
        explicit CellHandler (CellItem& itemIn)
            : juce::AccessibilityHandler (itemIn,
                                          itemIn.isOn ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button,
                                          actionsFor (itemIn)),
              item (itemIn)
        {
        }

        // Static because it runs while the base class is being constructed, before the item member
        // is bound. The lambda looks up item.press when invoked, so that callback may be assigned
        // or replaced later.
        static juce::AccessibilityActions actionsFor (CellItem& item)
        {
            const auto press = [&item] { if (item.press) item.press(); };
            auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, press);

            if (item.isOn)
                actions.addAction (juce::AccessibilityActionType::toggle, press);

            return actions;
        }

        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState();

            if (item.isOn)
            {
                state = state.withCheckable();

                if (item.isOn())
                    state = state.withChecked();
            }

            return state;
        }

        CellItem& item;
    };
}

std::unique_ptr<juce::AccessibilityHandler> readOnlyValueHandler (juce::Component& component, juce::AccessibilityRole role,
                                                                  std::function<juce::String()> text,
                                                                  std::function<juce::String()> title)
{
    return std::make_unique<ValueHandler> (component, role, std::move (text), std::move (title));
}

CellItem::CellItem()
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

CellItem::~CellItem() = default;

bool CellItem::keyPressed (const juce::KeyPress& key)
{
    // Combinations with Shift, Ctrl, Alt or Command go unhandled to the parent components, which
    // may use them as commands.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (key == juce::KeyPress::spaceKey || key == juce::KeyPress::returnKey)
    {
        if (press)
            press();

        // The key counts as handled even without a press callback, so it does not travel on to the
        // parents.
        return true;
    }

    // With rowStep 8, Up gives -8 and Down +8; with 0 they give -1 and +1.
    const auto down = rowStep > 0 ? rowStep : 1;
    const auto delta = key == juce::KeyPress::leftKey ? -1
                     : key == juce::KeyPress::rightKey ? 1
                     : key == juce::KeyPress::upKey ? -down
                     : key == juce::KeyPress::downKey ? down
                     : 0;

    if (delta == 0 || ! moveFocus)
        return false;

    // The delta is not checked against the number of cells, so the callback must handle steps past
    // either end.
    moveFocus (delta);
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> CellItem::createAccessibilityHandler()
{
    return std::make_unique<CellHandler> (*this);
}

} // namespace ui
