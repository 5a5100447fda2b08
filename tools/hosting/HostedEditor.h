#pragma once

#include "HostedPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quillfen::hosting
{

class WindowCapture;

/** The hosted plug-in's own editor, opened as a DAW opens it: created through the
    host layer and shown in a top-level window on the desktop, in which the
    plug-in attaches its view. The window follows the editor's size. Needs an X
    display; message thread only. Closing (destruction) deletes the editor as a
    host does when its window closes.
*/
class HostedEditor
{
public:
    /** Opens the editor of a loaded plug-in; nullptr and a reason in error when
        there is no usable display or the plug-in has no editor.
    */
    static std::unique_ptr<HostedEditor> open (HostedPlugin& plugin, juce::String& error);

    ~HostedEditor();

    /** The host-side editor (JUCE's wrapper around the plug-in's IPlugView). */
    juce::AudioProcessorEditor& editor() noexcept { return *hostEditor; }

    juce::Rectangle<int> size() const;

    /** Resizes the editor as a host does when its window is dragged: the host side
        asks the view to constrain the size, takes the answer and passes it to the
        view's onSize. Returns the size the editor ends up with.
    */
    juce::Rectangle<int> resize (int width, int height);

    /** Runs the message loop, which also drives the plug-in's timers and painting. */
    static void runFor (int milliseconds);

    /** The window as the X server shows it, the plug-in's own pixels included
        (a snapshot of the host-side component has only the host's black). Empty,
        with a reason in error, when it cannot be read.
    */
    juce::Image capture (juce::String& error);

private:
    struct Window;

    HostedEditor() = default;

    std::unique_ptr<Window> window;
    std::unique_ptr<juce::AudioProcessorEditor> hostEditor;
    std::unique_ptr<WindowCapture> windowCapture;
};

} // namespace quillfen::hosting
