#include "Fonts.h"

#include <QuillfenFonts.h>

namespace ui
{

namespace
{
    // Made once per module on the message thread and released with JUCE's other
    // singletons, before the font engine shuts down.
    struct EditorTypefaces : private juce::DeletedAtShutdown
    {
        EditorTypefaces()
            : plain (juce::Typeface::createSystemTypefaceFor (QuillfenFonts::B612Regular_otf, QuillfenFonts::B612Regular_otfSize)),
              bold (juce::Typeface::createSystemTypefaceFor (QuillfenFonts::B612Bold_otf, QuillfenFonts::B612Bold_otfSize))
        {
        }

        ~EditorTypefaces() override { clearSingletonInstance(); }

        juce::Typeface::Ptr plain, bold;

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EditorTypefaces)
    };

    JUCE_IMPLEMENT_SINGLETON (EditorTypefaces)
}

juce::Font editorFont (float height, bool bold)
{
    auto& faces = *EditorTypefaces::getInstance();
    auto typeface = bold ? faces.bold : faces.plain;

    // Should the data ever fail to load, the system's sans-serif still shows the text.
    if (typeface == nullptr)
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);

    return juce::Font (typeface).withHeight (height);
}

juce::Font withEditorTypeface (const juce::Font& font)
{
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return font;

    return editorFont (font.getHeight(), font.isBold()).withHorizontalScale (font.getHorizontalScale());
}

} // namespace ui
