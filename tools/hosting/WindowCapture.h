#pragma once

// Reads back what an X11 window shows, the windows embedded in it included. A
// VST3 editor on Linux is its own X window inside the host's, drawn by the
// plug-in's own copy of the GUI library, so only the X server has both sets of
// pixels together. Plain C++ on purpose: the X headers stay inside the .cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::hosting
{

/** Why no X display can be used, or empty when one can: it has to be reachable
    and show 24-bit (or deeper) true colour, as the captures are read in that form.
*/
std::string xDisplayProblem();

/** Makes X errors non-fatal for the whole process, as a DAW does for the plug-ins
    it hosts: Xlib's default handler would end the process on the first one.
*/
void installHostXErrorHandler();

struct CapturedPixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // row by row, opaque 0xFFRRGGBB
};

/** One top-level window watched for capture. Made before the window is first
    mapped, it asks the server (Composite extension) to keep the whole window
    hierarchy in an off-screen pixmap, so parts outside the screen or under other
    windows are still captured; without Composite only what is on the screen is.
*/
class WindowCapture
{
public:
    explicit WindowCapture (unsigned long windowId);
    ~WindowCapture();

    WindowCapture (const WindowCapture&) = delete;
    WindowCapture& operator= (const WindowCapture&) = delete;

    /** The window's current contents; empty pixels and a reason in error on failure. */
    CapturedPixels capture (std::string& error);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace quillfen::hosting
