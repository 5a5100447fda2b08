#include "HostedEditor.h"

#include "WindowCapture.h"

namespace quillfen::hosting
{

/** A bare top-level window holding the editor, sized to it as a DAW's plug-in window is. */
struct HostedEditor::Window final : juce::Component, private juce::ComponentListener
{
    explicit Window (juce::Component& editorIn) : editor (&editorIn)
    {
        setOpaque (true);
        addAndMakeVisible (editorIn);
        editorIn.addComponentListener (this);
        setSize (editorIn.getWidth(), editorIn.getHeight());
    }

    // The editor is deleted before its window, as a DAW closes a plug-in window.
    ~Window() override
    {
        if (editor != nullptr)
            editor->removeComponentListener (this);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (c.getWidth(), c.getHeight());
    }

    juce::Component::SafePointer<juce::Component> editor;
};

std::unique_ptr<HostedEditor> HostedEditor::open (HostedPlugin& plugin, juce::String& error)
{
    if (const auto problem = xDisplayProblem(); ! problem.empty())
    {
        error = problem;
        return nullptr;
    }

    installHostXErrorHandler();

    std::unique_ptr<HostedEditor> opened (new HostedEditor());
    opened->hostEditor.reset (plugin.instance().createEditorIfNeeded());

    if (opened->hostEditor == nullptr)
    {
        error = "the plug-in offers no editor";
        return nullptr;
    }

    opened->window = std::make_unique<Window> (*opened->hostEditor);
    opened->window->setTopLeftPosition (0, 0);
    opened->window->addToDesktop (0);

    auto* peer = opened->window->getPeer();

    if (peer == nullptr)
    {
        error = "cannot open a window on the display";
        return nullptr;
    }

    // Watched before the window is first shown, so its first paint is already kept.
    opened->windowCapture = std::make_unique<WindowCapture> ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());

    // Showing the window is what makes the host side attach the plug-in's view to it.
    opened->window->setVisible (true);
    return opened;
}

HostedEditor::~HostedEditor()
{
    // The X11 embedding of JUCE's VST3 host answers each resize of the
    // plug-in's window with an asynchronous call on itself, not guarded against
    // its deletion. Let the events of the last changes arrive and every call
    // queued so far run before the embedding goes.
    runFor (50);
    bool drained = false;
    juce::MessageManager::callAsync ([&drained] { drained = true; });
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;

    while (! drained && juce::Time::getMillisecondCounterHiRes() < deadline)
        runFor (5);

    windowCapture.reset();

    // The editor goes first, while its window is still on the desktop, as when a
    // DAW closes a plug-in window.
    hostEditor.reset();
    window.reset();
}

juce::Rectangle<int> HostedEditor::size() const
{
    return hostEditor->getLocalBounds();
}

juce::Rectangle<int> HostedEditor::resize (int width, int height)
{
    hostEditor->setSize (width, height);
    return size();
}

void HostedEditor::runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::Image HostedEditor::capture (juce::String& error)
{
    std::string problem;
    const auto pixels = windowCapture->capture (problem);

    if (pixels.argb.empty())
    {
        error = problem;
        return {};
    }

    juce::Image image (juce::Image::ARGB, pixels.width, pixels.height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels.argb[(size_t) (y * pixels.width + x)]));

    return image;
}

} // namespace quillfen::hosting
