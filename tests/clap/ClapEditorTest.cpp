#include "ClapTestSupport.h"

#include "support/AudioThreadMonitor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <map>
#include <thread>

// The editor through clap.gui, embedded in an X11 window of this host as a DAW
// embeds it. The plug-in's JUCE runs its message loop from the host's timer
// support, so everything below happens as idle() calls come in.
namespace
{
// Xlib's handler is one per process and its default exits; a host keeps running
// whatever a plug-in's connection trips over, so this one only remembers.
std::string firstXError;

int rememberXError (Display* display, XErrorEvent* error)
{
    if (firstXError.empty())
    {
        char text[256] {};
        XGetErrorText (display, error->error_code, text, sizeof (text));
        firstXError = std::string (text) + ", request " + std::to_string ((int) error->request_code);
    }

    return 0;
}

// One connection for the process, opened on first use and kept: opening a new one
// right after a plug-in instance has closed its own now and then fails on Xvfb.
Display* sharedDisplay()
{
    static Display* const display = XOpenDisplay (nullptr);
    return display;
}

struct X11Host
{
    Display* display = sharedDisplay();
    Window parent = 0;

    X11Host()
    {
        if (display == nullptr)
            return;

        XSetErrorHandler (rememberXError);

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1400, 1000, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
    }

    ~X11Host()
    {
        if (display == nullptr)
            return;

        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    std::vector<Window> children() const
    {
        Window root = 0, parentOfParent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> out;

        if (XQueryTree (display, parent, &root, &parentOfParent, &list, &count) != 0)
            out.assign (list, list + count);

        if (list != nullptr)
            XFree (list);

        return out;
    }

    /** The one embedded window when it is mapped and viewable, else 0. */
    Window viewableChild() const
    {
        const auto list = children();

        if (list.size() != 1)
            return 0;

        XWindowAttributes attributes {};
        XGetWindowAttributes (display, list[0], &attributes);
        return attributes.map_state == IsViewable ? list[0] : 0;
    }

    std::pair<int, int> sizeOf (Window w) const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, w, &attributes);
        return { attributes.width, attributes.height };
    }

    void click (Window w, int x, int y) const
    {
        for (const int type : { ButtonPress, ButtonRelease })
        {
            XEvent e {};
            e.xbutton.type = type;
            e.xbutton.display = display;
            e.xbutton.window = w;
            e.xbutton.root = DefaultRootWindow (display);
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = Button1;
            e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            e.xbutton.same_screen = True;
            e.xbutton.time = CurrentTime;
            XSendEvent (display, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }

        XSync (display, False);
    }
};

/** Idles the plug-in until the condition holds; a bounded number of rounds, each a
    round trip to the X server so the plug-in's own requests get through too.
*/
template <typename Condition>
bool idleUntil (quillfen::clap::Instance& instance, const X11Host& x, Condition condition)
{
    for (int round = 0; round < 3000; ++round)
    {
        if (condition())
            return true;

        instance.idle();
        XSync (x.display, False);
    }

    return condition();
}
} // namespace

struct ClapEditor : quillfen::test::ClapFixture
{
    X11Host x;
    const clap_plugin_gui* gui = nullptr;

    void SetUp() override
    {
        ClapFixture::SetUp();

        if (x.display == nullptr)
            GTEST_SKIP() << "no X display: " << (std::getenv ("DISPLAY") ? std::getenv ("DISPLAY") : "(unset)");

        gui = instance->extension<clap_plugin_gui> (CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);
    }

    Window open()
    {
        const auto* p = &instance->plugin();
        EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true));
        EXPECT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
        gui->set_scale (p, 1.0);

        clap_window window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = x.parent;
        EXPECT_TRUE (gui->set_parent (p, &window));
        EXPECT_TRUE (gui->show (p));

        Window child = 0;
        EXPECT_TRUE (idleUntil (*instance, x, [&] { return (child = x.viewableChild()) != 0; }));
        return child;
    }
};

TEST_F (ClapEditor, OpensEmbeddedResizesWithItsRatioAndCloses)
{
    const auto* p = &instance->plugin();
    const Window child = open();
    ASSERT_NE (child, 0u);

    // A fresh instance opens at 500 wide, 1000:690.
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (w, 500u);
    EXPECT_EQ (h, 345u);
    EXPECT_TRUE (idleUntil (*instance, x, [&] { return x.sizeOf (child) == std::make_pair (500, 345); }));

    // A drag to 1300 x 500 keeps the editor's 1000:690 ratio, led by the height.
    ASSERT_TRUE (gui->can_resize (p));
    uint32_t aw = 1300, ah = 500;
    ASSERT_TRUE (gui->adjust_size (p, &aw, &ah));
    EXPECT_EQ (ah, 500u);
    EXPECT_EQ (aw, 725u);
    ASSERT_TRUE (gui->set_size (p, aw, ah));
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (std::make_pair (w, h), std::make_pair (aw, ah));
    EXPECT_TRUE (idleUntil (*instance, x, [&] { return x.sizeOf (child) == std::make_pair ((int) aw, (int) ah); }));

    // The width travels with the state, as it does from the VST3.
    const auto state = instance->saveState();
    ASSERT_TRUE (state.has_value());
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state->data(), (int) state->size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiW"), 725);

    // The wrapper has no hide of its own (show only reports the embedding); a host
    // closing the window destroys the editor.
    gui->destroy (p);
    EXPECT_TRUE (idleUntil (*instance, x, [&] { return x.children().empty(); }));
}

// What a person sees: the editor's own dark background and its drawing, not an
// empty or black window.
TEST_F (ClapEditor, PaintsItsOwnPixelsIntoTheHostWindow)
{
    const Window child = open();
    ASSERT_NE (child, 0u);

    const auto [width, height] = x.sizeOf (child);
    const auto painted = [&, width = width, height = height]
    {
        XImage* image = XGetImage (x.display, child, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return false;

        // The window background and the section panels, and the many colours of
        // the drawing on them.
        int darkSurfaces = 0;
        std::map<unsigned long, int> colours;

        for (int yy = 0; yy < height; yy += 5)
            for (int xx = 0; xx < width; xx += 5)
            {
                const auto pixel = XGetPixel (image, xx, yy) & 0xffffff;
                darkSurfaces += pixel == 0x0e1322 || pixel == 0x151b2f ? 1 : 0;
                ++colours[pixel];
            }

        XDestroyImage (image);
        const int total = ((width + 4) / 5) * ((height + 4) / 5);
        return darkSurfaces > total * 3 / 10 && colours.size() > 50;
    };

    EXPECT_TRUE (idleUntil (*instance, x, painted));
    gui->destroy (&instance->plugin());
}

// A click on a pattern step is one gesture on "pattern": the host hears begin,
// the new value and end, in that order, when it flushes.
TEST_F (ClapEditor, AStepClickReachesTheHostAsAGestureWithItsValue)
{
    const Window child = open();
    ASSERT_NE (child, 0u);
    const auto pattern = instance->parameter ("Pattern");
    ASSERT_TRUE (pattern.has_value());

    // At 1000 wide the editor's coordinates are its design's: step 1 of the grid
    // (24, 472, 612 x 66) is 38.5 wide with its gaps.
    ASSERT_TRUE (gui->set_size (&instance->plugin(), 1000, 690));
    ASSERT_TRUE (idleUntil (*instance, x, [&] { return x.sizeOf (child) == std::make_pair (1000, 690); }));
    instance->outEvents.clear();
    const int flushesBefore = instance->flushRequests.load();
    x.click (child, 24 + 38 + 17, 472 + 20);

    quillfen::clap::EventList none;
    ASSERT_TRUE (idleUntil (*instance, x, [&]
    {
        instance->flushParams (none);
        return std::any_of (instance->outEvents.begin(), instance->outEvents.end(),
                            [] (const auto& e) { return e.type == CLAP_EVENT_PARAM_GESTURE_END; });
    }));
    EXPECT_GT (instance->flushRequests.load(), flushesBefore);

    std::vector<uint16_t> types;
    for (const auto& e : instance->outEvents)
    {
        EXPECT_EQ (e.paramId, pattern->info.id);
        types.push_back (e.type);
    }

    EXPECT_EQ (types, (std::vector<uint16_t> { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END }));
    const auto value = std::find_if (instance->outEvents.begin(), instance->outEvents.end(),
                                     [] (const auto& e) { return e.type == CLAP_EVENT_PARAM_VALUE; });
    ASSERT_NE (value, instance->outEvents.end());
    EXPECT_FLOAT_EQ ((float) value->value, (float) (0x1111 | 0x2) / 65535.0f);
    EXPECT_FLOAT_EQ ((float) instance->parameter ("Pattern")->value, (float) (0x1111 | 0x2) / 65535.0f);

    gui->destroy (&instance->plugin());
}

// Host automation on the audio thread while the editor is open and the host's main
// thread keeps idling it: every parameter changes in every block. The editor's
// controls poll their parameters, so nothing is posted to the message thread from
// inside process; what is left is JUCE's own pair of listener locks per change.
TEST_F (ClapEditor, AutomatingEveryParameterWithTheEditorOpenNeverAllocatesAndTakesOnlyJucesListenerLocks)
{
    using namespace quillfen::test;

    if (! kAudioThreadMonitorActive)
        GTEST_SKIP() << "the monitor stands down in sanitizer builds";

    constexpr int kBlock = 512, kBlocks = 4000;
    ASSERT_TRUE (instance->activate (kRate, 1, kMaxBlock));
    const Window child = open();
    ASSERT_NE (child, 0u);

    const auto params = instance->parameters();
    ASSERT_EQ (params.size(), (size_t) quillfen::kNumParameters);

    const auto signal = HostedModule::noise (kBlock);
    std::vector<float> left ((size_t) kBlock), right ((size_t) kBlock);
    const float* in[2] = { signal.data(), signal.data() };
    float* outs[2] = { left.data(), right.data() };
    quillfen::clap::EventList events;

    const auto blockEvents = [&] (int block)
    {
        events.clear();

        for (size_t k = 0; k < params.size(); ++k)
        {
            const auto value = (block + (int) k) % 2 == 0 ? 0.25 : 0.75;
            events.add (quillfen::clap::paramValue (0, params[k].info.id, value, params[k].info.cookie).header);
        }
    };

    std::atomic<bool> finished { false };
    long changes = 0;

    std::thread audio ([&]
    {
        // First use on a fresh thread: the module's thread-local storage is made here.
        // The values are the opposite of the first counted block's.
        blockEvents (-1);
        instance->process (kBlock, in, outs, nullptr, events, nullptr);
        resetAudioThreadCounts();

        for (int block = 0; block < kBlocks; ++block)
        {
            blockEvents (block);
            changes += (long) params.size();
            const ScopedAudioCallback flagged;
            instance->process (kBlock, in, outs, nullptr, events, nullptr);
        }

        finished = true;
    });

    // The host's main thread meanwhile: the plug-in's timers, its X events, its painting.
    int idles = 0;

    while (! finished.load())
        idles += instance->idle() ? 1 : 0;

    audio.join();
    const auto counts = audioThreadCounts();

    EXPECT_GT (idles, 0);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);

    // The parameter's listener list and the value tree state's adapter's, both in JUCE's core.
    EXPECT_EQ (counts.blockingCalls, 2 * changes);
    EXPECT_STREQ (counts.firstBlockingCall, "pthread_mutex_lock");

    gui->destroy (&instance->plugin());
}
