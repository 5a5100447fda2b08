/*
 * Drives the 16-step pattern grid with hand-made mouse events and checks three things: the bits
 * left in the "pattern" parameter, the gestures the host hears, and the pixels drawn. A shared
 * fixture owns a processor, a view on it and a listener that writes the host's notifications down
 * as letters. Stroke tests set a starting mask, which also empties the log, then press, drag and
 * release; picture tests render the view and look at chosen pixels. The coordinates hold for a 612
 * x 66 view, so a change of size or layout means working the numbers out again.
 */
#include "ViewTestHelpers.h"

#include "editor/ui/Fonts.h"
#include "editor/ui/Palette.h"
#include "editor/ui/PatternView.h"

#include <string>
#include <vector>

using namespace quillfen::viewtest;

namespace
{

// At 612 x 66 a cell is 34.5 wide on a stride of 38.5; cells are 50 high, labels below.
constexpr float kStride = 38.5f;

// Takes a 0-based step. The exact middle is 17.25 into the cell, and 17.0 is near enough to hit
// it: step 4 gives 4 * 38.5 + 17 = 171.
float cellCentreX (int step)
{
    return kStride * (float) step + 17.0f;
}

/** Records what the host hears about "pattern": B begin, V value, E end. */
struct HostLog : juce::AudioProcessorParameter::Listener
{
    // Counts writes, not changes: the first stroke case expects four V although only one bit of
    // the mask changes.
    void parameterValueChanged (int, float) override        { events += 'V'; }
    void parameterGestureChanged (int, bool starting) override { events += starting ? 'B' : 'E'; }

    std::string events;
};

struct PatternViewTest : ::testing::Test
{
    PatternViewTest()
    {
        view.setBounds (0, 0, 612, 66);
        parameter->addListener (&log);
    }

    ~PatternViewTest() override
    {
        // The log is declared after the processor and so destroyed before it; it has to leave the
        // listener list while both are still alive.
        parameter->removeListener (&log);
    }

    // The parameter holds the 16 bits as a float, which is exact for whole numbers up to 0xFFFF.
    int mask() const { return (int) processor.apvts.getRawParameterValue ("pattern")->load(); }

    void setMask (int m)
    {
        processor.setParameterPlain ("pattern", (float) m);
        // The write above can reach the listener too, so the log is emptied after it and then
        // holds just the stroke under test.
        log.events.clear();
    }

    void press (juce::Point<float> p) { view.mouseDown (mouseAt (view, p)); }
    void dragTo (juce::Point<float> p) { view.mouseDrag (mouseAt (view, p)); }
    // Releases at (0, 0), inside cell 0, so a view that painted on release would show up as a
    // wrong bit 0: the jump from 1 to 5 expects 0x0022.
    void release()                     { view.mouseUp (mouseAt (view, {})); }

    QuillfenSidechain processor;
    ui::PatternView view { processor };
    juce::RangedAudioParameter* parameter = processor.apvts.getParameter ("pattern");
    HostLog log;
};

//==============================================================================
struct StrokeCase
{
    const char* what;
    // Bit n is step n, so 0x1111 has steps 0, 4, 8 and 12 set.
    int startMask;
    std::vector<juce::Point<float>> path;   // the press, then each drag event
    int expectedMask;
    const char* expectedEvents;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PatternViewStrokes : public PatternViewTest,
                           public ::testing::WithParamInterface<StrokeCase> {};

TEST_P (PatternViewStrokes, PaintsTheCellsItLandsInInsideOneGesture)
{
    const auto& c = GetParam();
    setMask (c.startMask);

    press (c.path.front());
    for (size_t k = 1; k < c.path.size(); ++k)
        dragTo (c.path[k]);

    EXPECT_EQ (log.events.find ('E'), std::string::npos) << "the gesture stays open while the button is down";
    release();

    EXPECT_EQ (mask(), c.expectedMask) << c.what;
    EXPECT_EQ (log.events, c.expectedEvents) << c.what;
    // With no step remembered, the next stroke starts afresh even on the cell where this one
    // ended.
    EXPECT_EQ (view.lastStep, -1);
}

constexpr float y = 25.0f;   // mid-height of the cells

// The press decides whether the stroke sets or clears, and each cell entered after it gets the
// same value. From 0xFFFF the path 3, 4, 3, 2 clears bits 2 to 4, so 0xFFFF - 0x001C = 0xFFE3.
INSTANTIATE_TEST_SUITE_P (Strokes, PatternViewStrokes, ::testing::Values (
    StrokeCase { "press on a set step clears it and the stroke keeps 1..3 clear", 0x1111,
                 { { cellCentreX (0), y }, { cellCentreX (1), y }, { cellCentreX (2), y }, { cellCentreX (3), y } },
                 0x1110, "BVVVVE" },
    StrokeCase { "press on a clear step sets it and a slow stroke sets 2 and 3", 0x1111,
                 { { cellCentreX (1), y }, { cellCentreX (2), y }, { cellCentreX (3), y } },
                 0x111F, "BVVVE" },
    StrokeCase { "a jump from 1 to 5 leaves 2..4 alone", 0,
                 { { cellCentreX (1), y }, { cellCentreX (5), y } },
                 0x0022, "BVVE" },
    StrokeCase { "staying within a cell sends nothing more", 0,
                 { { cellCentreX (6), y }, { cellCentreX (6) + 5.0f, y }, { cellCentreX (6) - 5.0f, 40.0f } },
                 0x0040, "BVE" },
    StrokeCase { "moving back onto a painted cell writes it again", 0xFFFF,
                 { { cellCentreX (3), y }, { cellCentreX (4), y }, { cellCentreX (3), y }, { cellCentreX (2), y } },
                 0xFFE3, "BVVVVE" },
    StrokeCase { "leaving the view on either side stops painting until it comes back", 0,
                 { { cellCentreX (1), y }, { -3.0f, y }, { 614.0f, y }, { 600.0f, y } },
                 0x8002, "BVVE" },
    StrokeCase { "a press in the label row picks the cell above it", 0,
                 { { cellCentreX (9), 60.0f } },
                 0x0200, "BVE" },
    StrokeCase { "a press in a gap picks the nearer cell", 0,
                 { { 36.0f, y }, { 37.0f, y } },
                 0x0003, "BVVE" }));

TEST_F (PatternViewTest, EachWriteKeepsBitsChangedMeanwhile)
{
    setMask (0);
    press ({ cellCentreX (1), y });

    // The learn result or automation lands mid-stroke.
    processor.setParameterPlain ("pattern", (float) (mask() | (1 << 9)));

    // This write has to start from the parameter's present mask, 0x0202, to end at 0x0206; one
    // built on the mask read at the press would drop bit 9.
    dragTo ({ cellCentreX (2), y });
    release();

    EXPECT_EQ (mask(), (1 << 1) | (1 << 2) | (1 << 9));
}

TEST_F (PatternViewTest, EveryStrokeIsItsOwnGesture)
{
    setMask (0);

    // The strokes run 0 to 8, 1 to 9 and 2 to 10 over clear cells, which sets three bits in each
    // byte: 0x0707.
    for (int stroke = 0; stroke < 3; ++stroke)
    {
        press ({ cellCentreX (stroke), y });
        dragTo ({ cellCentreX (stroke + 8), y });
        release();
    }

    EXPECT_EQ (log.events, "BVVEBVVEBVVE");
    EXPECT_EQ (mask(), 0x0707);
}

struct HitCase
{
    juce::Point<float> position;
    int expected;
};

class PatternViewHits : public PatternViewTest,
                        public ::testing::WithParamInterface<HitCase> {};

TEST_P (PatternViewHits, HitAreasTileTheWidthAndIgnoreHeight)
{
    EXPECT_EQ (view.stepAt (GetParam().position), GetParam().expected)
        << "at " << GetParam().position.toString();
}

// A hit area reaches half the 4-unit gap beyond each side of its cell. Cell 0 takes x from -2 up
// to but not including 36.5, and cell 15 ends just before 614.
INSTANTIATE_TEST_SUITE_P (Hits, PatternViewHits, ::testing::Values (
    HitCase { { 0.0f, 25.0f }, 0 },
    HitCase { { -2.0f, 25.0f }, 0 },
    HitCase { { -2.01f, 25.0f }, -1 },
    HitCase { { 36.49f, 25.0f }, 0 },
    HitCase { { 36.5f, 25.0f }, 1 },
    HitCase { { 17.0f, 60.0f }, 0 },
    HitCase { { 17.0f, -30.0f }, 0 },
    HitCase { { 17.0f, 500.0f }, 0 },
    HitCase { { 611.0f, 25.0f }, 15 },
    HitCase { { 613.9f, 25.0f }, 15 },
    HitCase { { 614.0f, 25.0f }, -1 }));

//==============================================================================
struct DimCase
{
    bool usePattern;
    // Alpha of the cyan in a set cell. Unset cells are expected to look the same in both cases.
    juce::uint8 setAlpha;
};

class PatternViewDimming : public PatternViewTest,
                           public ::testing::WithParamInterface<DimCase> {};

TEST_P (PatternViewDimming, SetCellsAreCyanAndDimmedWhilePatternIsOff)
{
    processor.setParameterPlain ("usepat", GetParam().usePattern ? 1.0f : 0.0f);
    setMask (0x0001);

    const auto backdrop = ui::palette::panel;
    auto image = render (view, backdrop);

    // Column 17 lies in cell 0, 171 in cell 4 and 209 in cell 5, while 36 falls in the gap from
    // 34.5 to 38.5.
    EXPECT_TRUE (pixelIs (image, 17, 25, backdrop.overlaidWith (ui::palette::cyan.withAlpha (GetParam().setAlpha))));
    EXPECT_TRUE (pixelIs (image, 171, 25, backdrop.overlaidWith (juce::Colour (0x1CFFFFFF)))) << "first step of beat 2";
    EXPECT_TRUE (pixelIs (image, 209, 25, backdrop.overlaidWith (juce::Colour (0x0FFFFFFF)))) << "an off-beat step";
    EXPECT_TRUE (pixelIs (image, 36, 25, backdrop)) << "the panel shows through the gaps";

    // Dimmed cells still edit.
    press ({ cellCentreX (4), y });
    release();
    image = render (view, backdrop);
    // Cell 4 was drawn as unset in the first picture, so cyan here shows that the press took
    // effect.
    EXPECT_TRUE (pixelIs (image, 171, 25, backdrop.overlaidWith (ui::palette::cyan.withAlpha (GetParam().setAlpha))));
}

INSTANTIATE_TEST_SUITE_P (UsePattern, PatternViewDimming, ::testing::Values (
    DimCase { true, 0xE6 },
    DimCase { false, 0x67 }));

TEST_F (PatternViewTest, OutlinesTheRunningStepOnly)
{
    const auto backdrop = ui::palette::panel;
    const auto orangeCount = [&] (const juce::Image& image, juce::Rectangle<int> area)
    {
        return pixelsLike (image, area, ui::palette::orange, 40);
    };

    processor.currentStep = -1;
    auto image = render (view, backdrop);
    EXPECT_EQ (orangeCount (image, image.getBounds()), 0) << "stopped: no outline";

    processor.currentStep = 5;   // cell 5 spans x 192.5..227
    image = render (view, backdrop);
    // One unit outside the cell puts the side lines at x 191.5 and 228 and the bottom line at y
    // 51.
    EXPECT_TRUE (pixelIs (image, 191, 25, ui::palette::orange));
    EXPECT_TRUE (pixelIs (image, 228, 25, ui::palette::orange));
    EXPECT_TRUE (pixelIs (image, 210, 51, ui::palette::orange)) << "the outline sits one unit outside the cell";
    EXPECT_GT (orangeCount (image, { 189, 0, 42, 53 }), 100);
    // Equal counts mean that no orange lies outside the box around cell 5.
    EXPECT_EQ (orangeCount (image, image.getBounds()), orangeCount (image, { 189, 0, 42, 53 }));
}

TEST_F (PatternViewTest, LabelsTheFirstStepOfEachBeat)
{
    const auto backdrop = ui::palette::panel;
    const auto image = render (view, backdrop);

    for (int step = 0; step < 16; ++step)
    {
        const auto x = kStride * (float) step;
        const juce::Rectangle<float> labelArea (x, 52.0f, 34.5f, 14.0f);
        // Odd steps start on a half pixel, so the area is rounded outwards: step 1 covers 38.5 to
        // 73 and is checked from 38 to 73.
        const auto pixels = labelArea.getSmallestIntegerContainer().getIntersection (image.getBounds());

        if (step % 4 == 0)
        {
            const auto expected = textReference (612, 66, backdrop, juce::String (step / 4 + 1), ui::editorFont (11.0f),
                                                 juce::Colours::white.withAlpha (0.55f), labelArea,
                                                 juce::Justification::centred);
            // Two blank areas would also match each other, so the label must first be seen to have
            // drawn something.
            EXPECT_GT (pixelsUnlike (image, pixels, backdrop), 5) << "step " << step;
            EXPECT_TRUE (regionsMatch (image, expected, pixels)) << "step " << step;
        }
        else
        {
            EXPECT_EQ (pixelsUnlike (image, pixels, backdrop, 0), 0) << "step " << step;
        }
    }
}

} // namespace
