// A window on the desktop that shows nothing new lets the message thread sleep: JUCE's
// Linux window ticks a refresh timer at the display's rate (100 Hz under Xvfb), which
// the build's copy of it stops once the window has nothing to paint, and starts again
// at the next repaint. Counted in the wake-ups of JUCE's timer thread, which with no
// timer due wakes at most ten times a second.

#include "hosting/WindowCapture.h"
#include "support/ThreadStats.h"
#include "support/ThreadWaits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{

struct CountedWindow : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkslateblue);
        ++paints;
    }

    int paints = 0;
};

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the loop in slices until the window has painted more than it had. */
bool paintsAgain (CountedWindow& window, int before)
{
    for (int slice = 0; slice < 40 && window.paints <= before; ++slice)
        runMessageLoop (50);

    return window.paints > before;
}

/** How often JUCE's timer threads went to sleep of their own accord so far; each such
    sleep ends in a wake-up. */
long long timerThreadSleeps()
{
    long long total = 0;

    for (const auto& [id, stats] : quillfen::test::readThreads())
        if (stats.name == "JUCE Timer")
            total += stats.voluntary;

    return total;
}

} // namespace

TEST (WindowRest, AWindowThatShowsNothingNewLetsTheTimerThreadSleepAndPaintsWhenAskedAgain)
{
    if (const char* why = quillfen::test::threadWaitsUnseen())
        GTEST_SKIP() << why;

    quillfen::hosting::installHostXErrorHandler();   // no window manager under Xvfb

    CountedWindow window;
    window.setSize (400, 300);
    window.setTopLeftPosition (0, 0);
    window.addToDesktop (0);
    window.setVisible (true);

    if (window.getPeer() == nullptr)
        GTEST_SKIP() << "no X display";

    ASSERT_TRUE (paintsAgain (window, 0)) << "the window never painted";
    ASSERT_GT (timerThreadSleeps(), 0) << "no JUCE timer thread to watch";

    // JUCE keeps a window's back buffer for three seconds after its last paint, and
    // ticks meanwhile; half-second slices from then on should each see a few wake-ups
    // at most (the timer thread's own 100 ms look-out), against fifty or more while
    // the refresh timer runs.
    long long lastSlice = -1;

    for (int slice = 0; slice < 16; ++slice)
    {
        const auto before = timerThreadSleeps();
        runMessageLoop (500);
        lastSlice = timerThreadSleeps() - before;

        if (lastSlice < 20)
            break;
    }

    EXPECT_LT (lastSlice, 20) << "JUCE's timer thread still wakes " << lastSlice
                              << " times in half a second, eight seconds after the window's last paint";

    const int painted = window.paints;
    window.repaint();
    EXPECT_TRUE (paintsAgain (window, painted)) << "a resting window did not paint when asked";

    window.removeFromDesktop();
}
