/*
 * Copies an X11 window's pixels into plain ARGB over a connection of its own. The constructor asks
 * the server to redirect the window off-screen; capture() later reads that pixmap or, without
 * redirection, the window itself, and toPixels() converts the image. ErrorCheck judges the
 * requests from what noteXError() records, so installHostXErrorHandler() has to run first. The
 * recorded error and the watched connection are process-wide, so one check can be active at a
 * time.
 */
#include "WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <atomic>
#include <cstdlib>

namespace quillfen::hosting
{

namespace
{
    // X errors go to one handler for the whole process, and Xlib's default one
    // exits. The GUI library installs its own only in stand-alone applications,
    // not in a plug-in host or a plug-in, so the host installs one as a DAW does:
    // errors are noted (for our own requests to check) and otherwise ignored.
    std::atomic<int> lastXError { 0 };
    // The connection whose errors count. It is null between checks, so nothing is recorded then.
    std::atomic<Display*> checkedDisplay { nullptr };

    int noteXError (Display* display, XErrorEvent* event)
    {
        if (display == checkedDisplay.load())
            lastXError = event->error_code;

        return 0;
    }

    /** Tells whether our own requests on a connection, since it was made, failed. */
    struct ErrorCheck
    {
        explicit ErrorCheck (Display* d) : display (d)
        {
            // Errors arrive later than the requests that caused them. This round trip brings in
            // those of earlier requests before lastXError is cleared, so they are not blamed on
            // this check.
            XSync (display, False);
            checkedDisplay = display;
            lastXError = 0;
        }

        ~ErrorCheck() { checkedDisplay = nullptr; }

        bool failed()
        {
            // Waits until the server has dealt with everything sent so far. The result is
            // cumulative: after one error, later calls on the same check report failure too.
            XSync (display, False);
            return lastXError != 0;
        }

        Display* display;
    };

    std::string displayName()
    {
        const char* name = std::getenv ("DISPLAY");
        return name != nullptr ? name : "";
    }

    // Counts the zero bits below the lowest set bit: 0xFF0000 gives 16. A zero mask gives 0
    // instead of looping forever.
    int shiftOf (unsigned long mask)
    {
        int shift = 0;

        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        return shift;
    }

    // Scales one colour field to 0..255, rounded to nearest. Mask 0xF800 has shift 11 and maximum
    // 31, so a field value of 16 becomes (4080 + 15) / 31 = 132; 8-bit fields come out unchanged.
    std::uint32_t channel (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        const auto value = (pixel & mask) >> shiftOf (mask);
        const auto maximum = mask >> shiftOf (mask);
        return (std::uint32_t) ((value * 255 + maximum / 2) / maximum);
    }

    CapturedPixels toPixels (XImage& image, const Visual& visual)
    {
        CapturedPixels pixels;
        pixels.width = image.width;
        pixels.height = image.height;
        pixels.argb.resize ((size_t) image.width * (size_t) image.height);

        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
            {
                // XGetPixel deals with the image's byte order and row padding, so the visual's
                // masks are enough to split the value.
                const auto pixel = XGetPixel (&image, x, y);
                pixels.argb[(size_t) y * (size_t) image.width + (size_t) x]
                    = 0xFF000000u | (channel (pixel, visual.red_mask) << 16)
                      | (channel (pixel, visual.green_mask) << 8) | channel (pixel, visual.blue_mask);
            }

        return pixels;
    }
}

void installHostXErrorHandler()
{
    XSetErrorHandler (noteXError);
}

std::string xDisplayProblem()
{
    if (displayName().empty())
        return "no X display (DISPLAY is not set); run it under a virtual one, "
               "e.g. xvfb-run -a -s '-screen 0 1920x1080x24' ...";

    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return "cannot open the X display '" + displayName() + "'";

    // Depth and visual class are copied out here because they cannot be read once the connection
    // is closed.
    const int screen = DefaultScreen (display);
    const int depth = DefaultDepth (display, screen);
    const bool trueColour = DefaultVisual (display, screen)->c_class == TrueColor;
    XCloseDisplay (display);

    if (depth < 24 || ! trueColour)
        return "the X display '" + displayName() + "' has " + std::to_string (depth)
               + "-bit colour; it needs 24-bit true colour, e.g. xvfb-run -a -s '-screen 0 1920x1080x24' ...";

    return {};
}

//==============================================================================
struct WindowCapture::State
{
    Display* display = nullptr;
    Window window = 0;
    bool redirected = false;
};

// Failure is not reported here: a null display is kept for capture() to report, and a refused
// redirection selects its on-screen path.
WindowCapture::WindowCapture (unsigned long windowId)
    : state (std::make_unique<State>())
{
    state->display = XOpenDisplay (nullptr);
    state->window = (Window) windowId;

    if (state->display == nullptr)
        return;

    int eventBase = 0, errorBase = 0, major = 0, minor = 2;

    // Naming the window's pixmap needs Composite 0.2.
    if (XCompositeQueryExtension (state->display, &eventBase, &errorBase)
        && XCompositeQueryVersion (state->display, &major, &minor)
        && (major > 0 || minor >= 2))
    {
        ErrorCheck trap (state->display);
        // In automatic mode the server goes on painting the window to the screen itself.
        XCompositeRedirectWindow (state->display, state->window, CompositeRedirectAutomatic);
        state->redirected = ! trap.failed();
    }
}

WindowCapture::~WindowCapture()
{
    // Closing the connection also ends the redirection it asked for.
    if (state->display != nullptr)
        XCloseDisplay (state->display);
}

CapturedPixels WindowCapture::capture (std::string& error)
{
    auto* display = state->display;

    if (display == nullptr)
    {
        error = "cannot open the X display '" + displayName() + "'";
        return {};
    }

    ErrorCheck trap (display);
    XWindowAttributes attributes {};

    // Asked anew for every capture, since the window may have been resized or closed in the
    // meantime.
    if (XGetWindowAttributes (display, state->window, &attributes) == 0 || trap.failed())
    {
        error = "the window to capture is gone";
        return {};
    }

    // Viewable means that the window and all its ancestors are mapped; otherwise the server
    // refuses to name its pixmap or read its contents.
    if (attributes.map_state != IsViewable)
    {
        error = "the window to capture is not shown";
        return {};
    }

    XImage* image = nullptr;

    if (state->redirected)
    {
        // Named afresh each time because the server allocates a new pixmap when the window is
        // resized or mapped again; an old name would keep the old contents.
        const auto pixmap = XCompositeNameWindowPixmap (display, state->window);

        if (! trap.failed())
        {
            image = XGetImage (display, pixmap, 0, 0, (unsigned int) attributes.width,
                               (unsigned int) attributes.height, AllPlanes, ZPixmap);
            // Drops only this client's name for the pixmap. The image is a separate copy in client
            // memory.
            XFreePixmap (display, pixmap);
        }
    }
    else
    {
        // Without an off-screen copy only the part on the screen has defined contents.
        int x = 0, y = 0;
        Window child = 0;
        // The window's own x and y are relative to its parent, which may be a window manager's
        // frame, so its origin is translated to root coordinates.
        XTranslateCoordinates (display, state->window, attributes.root, 0, 0, &x, &y, &child);
        XWindowAttributes root {};
        XGetWindowAttributes (display, attributes.root, &root);

        // XGetImage fails for a window reaching past the screen. At x = 1200, a window 800 wide
        // ends at 2000 and is refused on a 1920-wide screen.
        if (x < 0 || y < 0 || x + attributes.width > root.width || y + attributes.height > root.height)
        {
            error = "the window (" + std::to_string (attributes.width) + " x " + std::to_string (attributes.height)
                    + ") does not fit on the " + std::to_string (root.width) + " x " + std::to_string (root.height)
                    + " screen, and the X server has no Composite extension to read it off-screen";
            return {};
        }

        image = XGetImage (display, state->window, 0, 0, (unsigned int) attributes.width,
                           (unsigned int) attributes.height, AllPlanes, ZPixmap);
    }

    if (image == nullptr || trap.failed())
    {
        if (image != nullptr)
            XDestroyImage (image);

        error = "the X server did not return the window's contents";
        return {};
    }

    // The masks come from the window's visual because an image read from a pixmap carries none.
    auto pixels = toPixels (*image, *attributes.visual);
    XDestroyImage (image);
    return pixels;
}

} // namespace quillfen::hosting
