#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui
{
    /** The editor's typeface at a height, bold or plain. Every editor font comes from
        here, so moving to a JUCE with juce::FontOptions is a change in one place.

        The typeface is B612, built into the module: the system's default sans-serif
        (DejaVu Sans on Debian) merges the dot of a bold 14 px "i" into its stem, and
        B612 was drawn to keep such letters apart on small screens.
    */
    juce::Font editorFont (float height, bool bold = false);

    /** A font of the default typeface turned into the same height and weight of the
        editor's; any other font as it is. For the texts JUCE's own controls make.
    */
    juce::Font withEditorTypeface (const juce::Font& font);
}
