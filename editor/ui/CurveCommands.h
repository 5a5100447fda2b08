#pragma once

#include "../../plugin/QuillfenSidechain.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{

/** The editor's keyboard commands on the curve, wherever the focus is in the window. */
enum class CurveCommand
{
    none,
    undo,   // Ctrl+Z
    redo,   // Ctrl+Shift+Z, Ctrl+Y
    copy,   // Ctrl+C
    paste   // Ctrl+V
};

/** The command a key press asks for; Ctrl is Cmd on macOS, and Alt never takes part. */
CurveCommand curveCommandFor (const juce::KeyPress& key) noexcept;

/** Carries a command out on the processor's curve, through the undo history. Copy puts
    the installed curve on the system clipboard as the text the saved state carries;
    paste installs clipboard text that reads as curve text and leaves everything else.
    Returns whether the curve or the clipboard changed.
*/
bool performCurveCommand (CurveCommand command, QuillfenSidechain& processor);

} // namespace ui
