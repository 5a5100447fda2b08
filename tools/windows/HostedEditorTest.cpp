// The editor opened by a Windows host: the plug-in's own window inside the host's,
// at the default size, painted with the editor's background, and closed again.

#include "host/HostTestSupport.h"

#include "editor/ui/Palette.h"

#include <windows.h>

#include <algorithm>

namespace
{
using namespace quillfen::test;

struct WindowSearch
{
    HINSTANCE module;
    HWND found = nullptr;
};

// The plug-in's window is the descendant whose window class belongs to the DLL.
HWND findWindowOfModule (HWND top, HINSTANCE module)
{
    WindowSearch search { module };
    EnumChildWindows (top, [] (HWND window, LPARAM data) -> BOOL
    {
        auto& s = *reinterpret_cast<WindowSearch*> (data);

        if ((HINSTANCE) GetWindowLongPtrW (window, GWLP_HINSTANCE) != s.module)
            return TRUE;

        s.found = window;
        return FALSE;
    }, reinterpret_cast<LPARAM> (&search));
    return search.found;
}

/** The window's client area as 0xRRGGBB words, read back from the screen. */
std::vector<uint32_t> capture (HWND window, int width, int height)
{
    HDC source = GetDC (window);
    HDC memory = CreateCompatibleDC (source);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;      // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, width, height, source, 0, 0, SRCCOPY);

    std::vector<uint32_t> pixels ((size_t) width * (size_t) height);
    const auto* words = static_cast<const uint32_t*> (bits);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = words[i] & 0xFFFFFFu;

    SelectObject (memory, previous);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (window, source);
    return pixels;
}

TEST (HostedEditor, OpensInTheHostsWindowAtTheDefaultSizeAndCloses)
{
    auto plugin = loadModule();
    ASSERT_NE (plugin, nullptr);
    auto& instance = plugin->instance();
    ASSERT_TRUE (instance.hasEditor());

    const auto module = GetModuleHandleW (L"Quillfen Sidechain.vst3");
    ASSERT_NE (module, nullptr) << "the module is not loaded under its own name";

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 500);
        EXPECT_EQ (editor->getHeight(), 345);

        // Putting the host's window on screen attaches the plug-in's view to it.
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);

        const auto top = static_cast<HWND> (editor->getPeer()->getNativeHandle());
        const auto pluginWindow = findWindowOfModule (top, module);
        ASSERT_NE (pluginWindow, nullptr) << "no window of the plug-in inside the host's";

        RECT client {};
        GetClientRect (pluginWindow, &client);
        EXPECT_EQ (client.right - client.left, 500);
        EXPECT_EQ (client.bottom - client.top, 345);

        // Paint now, then read back what is on screen.
        RedrawWindow (pluginWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        const auto pixels = capture (pluginWindow, 500, 345);

        // The editor paints its section panels, the window background between them
        // and cyan accents; a host window left black or blank has none of them.
        const auto count = [&pixels] (juce::Colour colour)
        {
            return (long) std::count (pixels.begin(), pixels.end(), colour.getARGB() & 0xFFFFFFu);
        };
        const auto total = (long) pixels.size();
        EXPECT_GT (count (ui::palette::panel), total / 5);
        EXPECT_GT (count (ui::palette::bg), total / 20);
        EXPECT_GT (count (ui::palette::cyan), 100);
    }

    // Closing removes the view; the plug-in can open a new one.
    EXPECT_EQ (instance.getActiveEditor(), nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> again (instance.createEditorIfNeeded());
    EXPECT_NE (again, nullptr);
}

} // namespace
