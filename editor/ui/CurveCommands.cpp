/*
 * Maps a key press to a curve command and, as a separate step, carries it out on the processor, so
 * a caller can drop the command in between, as Content does during a drag.
 */
#include "CurveCommands.h"

#include "../../curve/CurveText.h"

namespace ui
{

CurveCommand curveCommandFor (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown() || mods.isAltDown())
        return CurveCommand::none;

    const auto shift = mods.isShiftDown();
    const auto code = key.getKeyCode();
    // Case is folded so Shift cannot hide a letter: 90 ('Z') becomes 122 ('z'), which with Shift
    // gives redo. Codes from 256 up stay unchanged and match no case.
    const auto letter = code < 256 ? (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) : code;

    switch (letter)
    {
        case 'z': return shift ? CurveCommand::redo : CurveCommand::undo;
        case 'y': return shift ? CurveCommand::none : CurveCommand::redo;
        case 'c': return shift ? CurveCommand::none : CurveCommand::copy;
        case 'v': return shift ? CurveCommand::none : CurveCommand::paste;
        default:  return CurveCommand::none;
    }
}

// On false, Content::keyPressed leaves the key unconsumed and skips its curve refresh.
bool performCurveCommand (CurveCommand command, QuillfenSidechain& processor)
{
    switch (command)
    {
        case CurveCommand::undo: return curveedits::undo (processor);
        case CurveCommand::redo: return curveedits::redo (processor);

        case CurveCommand::copy:
            juce::SystemClipboard::copyTextToClipboard (quillfen::formatCurveText (processor.getCurvePoints()));
            return true;

        case CurveCommand::paste:
        {
            const auto text = juce::SystemClipboard::getTextFromClipboard().toStdString();

            // Tested before install, so unrelated clipboard text leaves the curve as it was.
            if (! quillfen::readsAsCurveText (text))
                return false;

            curveedits::install (processor, quillfen::parseCurveText (text));
            return true;
        }

        case CurveCommand::none:
            break;
    }

    return false;
}

} // namespace ui
