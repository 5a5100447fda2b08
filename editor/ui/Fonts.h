#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui
{
    /** The default typeface at a height, bold or plain. Every editor font comes from
        here, so moving to a JUCE with juce::FontOptions is a change in one place.
    */
    inline juce::Font editorFont (float height, bool bold = false)
    {
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    }
}
