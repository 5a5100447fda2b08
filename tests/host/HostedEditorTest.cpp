// The plug-in's own editor, opened through the built VST3 module as a DAW opens it:
// its window on the X display (read back from the server, so these are the pixels
// the plug-in itself painted), resized by the host, and its width carried by the
// saved state into the next instance, and its text in the typeface built into it.

#include "HostTestSupport.h"

#include "editor/ui/Palette.h"
#include "hosting/HostedEditor.h"
#include "support/CaptionDots.h"
#include "hosting/WindowCapture.h"

#include <functional>

using namespace quillfen;
using namespace quillfen::test;

namespace
{
    constexpr int kMinWidth = 360, kMinHeight = 249, kMaxWidth = 2000, kMaxHeight = 1380;

    /** Runs the message loop (the plug-in's timers and painting with it) until done() holds. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            hosting::HostedEditor::runFor (10);
        }

        return true;
    }

    int countOf (const juce::Image& image, juce::Colour colour)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y) == colour ? 1 : 0;

        return count;
    }

    /** What a person sees of the neon editor at any size: its background at the
        top left and along the bottom edge (under the last panel, so the plug-in
        has painted all of its window, not just the part it had before a resize),
        and the cyan of the title glow's accent and the Audio SC toggle.
    */
    bool showsTheEditor (const juce::Image& image)
    {
        if (! image.isValid())
            return false;

        const int w = image.getWidth(), h = image.getHeight();
        const auto bg = ui::palette::bg;
        return image.getPixelAt (4, 4) == bg && image.getPixelAt (w / 2, h - 2) == bg
               && image.getPixelAt (w / 4, h - 2) == bg && countOf (image, ui::palette::cyan) > w / 4;
    }

    juce::Image captureOnceItShowsTheEditor (hosting::HostedEditor& editor)
    {
        juce::Image image;
        juce::String error;
        const bool shown = runUntil ([&]
        {
            image = editor.capture (error);
            return showsTheEditor (image) && image.getBounds() == editor.size();
        });

        EXPECT_TRUE (shown) << "the window never showed the editor at " << editor.size().toString()
                            << (error.isNotEmpty() ? " (" + error + ")" : juce::String());
        return image;
    }

    std::optional<int> savedWidth (hosting::HostedPlugin& plugin)
    {
        const auto xml = xmlOf (plugin.getPluginState());

        if (xml == nullptr || ! xml->hasAttribute ("uiW"))
            return {};

        return xml->getIntAttribute ("uiW");
    }

    struct HostedEditorTest : ::testing::Test
    {
        std::unique_ptr<hosting::HostedPlugin> plugin = loadModule();

        void SetUp() override
        {
            ASSERT_NE (plugin, nullptr);
            const auto problem = hosting::xDisplayProblem();
            ASSERT_TRUE (problem.empty()) << problem << " (./dev.sh test starts one)";
        }

        std::unique_ptr<hosting::HostedEditor> open (hosting::HostedPlugin& target)
        {
            juce::String error;
            auto editor = hosting::HostedEditor::open (target, error);
            EXPECT_NE (editor, nullptr) << error;
            return editor;
        }
    };
}

TEST_F (HostedEditorTest, OpensPaintedAtItsLastWidthEveryTimeItIsOpened)
{
    // A fresh instance opens at 500 wide; each later window opens as wide as the last one was left.
    const struct { int resizeTo; int expectedWidth, expectedHeight; } openings[] = {
        { 1000, 500, 345 },
        { 740, 1000, 690 },
        { 1000, 740, 511 },
        { 500, 1000, 690 },
        { 500, 500, 345 },
    };

    for (const auto& opening : openings)
    {
        SCOPED_TRACE ("opened " + juce::String (opening.expectedWidth) + " wide");
        auto editor = open (*plugin);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->size(), juce::Rectangle<int> (opening.expectedWidth, opening.expectedHeight));
        EXPECT_EQ (plugin->instance().getActiveEditor(), &editor->editor());

        captureOnceItShowsTheEditor (*editor);

        editor->resize (opening.resizeTo, (int) std::lround (opening.resizeTo * 0.69));
        EXPECT_EQ (editor->size().getWidth(), opening.resizeTo);
        editor.reset();

        EXPECT_EQ (plugin->instance().getActiveEditor(), nullptr);
    }

    // Still a working plug-in after all that opening and closing.
    EXPECT_TRUE (plugin->setPlain ("depth", 50.0));
    EXPECT_EQ (plugin->pluginValue ("depth"), std::optional<double> (50.0));
}

TEST_F (HostedEditorTest, HostResizesKeepTheRatioWithinTheLimitsAndRewriteUiW)
{
    auto editor = open (*plugin);
    ASSERT_NE (editor, nullptr);

    const struct { const char* name; int width, height; std::optional<int> expectedWidth; } requests[] = {
        { "Exact", 1000, 690, 1000 },
        { "RatioKept", 740, 511, 740 },
        { "TooTall", 800, 900, 800 },
        { "TooWide", 1600, 700, std::nullopt },
        { "BelowTheMinimum", 100, 80, std::nullopt },
        { "AboveTheMaximum", 3000, 2500, 2000 },
        { "Odd", 613, 401, std::nullopt },
    };

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.name);
        const auto size = editor->resize (request.width, request.height);
        const int w = size.getWidth(), h = size.getHeight();

        EXPECT_GE (w, kMinWidth);
        EXPECT_LE (w, kMaxWidth);
        EXPECT_GE (h, kMinHeight);
        EXPECT_LE (h, kMaxHeight);
        EXPECT_NEAR (h, w * 0.69, 1.0) << w << " x " << h;

        if (request.expectedWidth.has_value())
            EXPECT_EQ (w, *request.expectedWidth);

        // The plug-in took the size itself: it stored the width and painted the whole window.
        EXPECT_EQ (savedWidth (*plugin), std::optional<int> (w));
        const auto image = captureOnceItShowsTheEditor (*editor);
        EXPECT_EQ (image.getBounds(), size);
    }
}

TEST_F (HostedEditorTest, TheWidthTravelsWithTheSavedStateIntoAFreshInstance)
{
    {
        auto editor = open (*plugin);
        ASSERT_NE (editor, nullptr);
        editor->resize (740, 511);
    }

    // The host saves the project: the plug-in's part of the block carries the width.
    const auto saved = plugin->getState();
    ASSERT_FALSE (saved.isEmpty());
    EXPECT_EQ (savedWidth (*plugin), std::optional<int> (740));
    const auto xml = xmlOf (plugin->getPluginState());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("uiW"), "740");

    // Reloaded into a new instance, the editor opens at that width and shows it.
    auto reloaded = loadModule();
    ASSERT_NE (reloaded, nullptr);
    EXPECT_EQ (savedWidth (*reloaded), std::nullopt);
    reloaded->setState (saved);
    EXPECT_EQ (savedWidth (*reloaded), std::optional<int> (740));

    auto editor = open (*reloaded);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->size(), juce::Rectangle<int> (740, 511));
    EXPECT_EQ (captureOnceItShowsTheEditor (*editor).getBounds(), juce::Rectangle<int> (740, 511));
}

TEST_F (HostedEditorTest, TheWindowDrawsItsCaptionsInTheTypefaceBuiltIntoTheModule)
{
    // At 100 % the system's sans-serif merges the dot of a bold 14 px i into its stem; the
    // module's own typeface keeps it apart, whatever fonts the host's system has.
    auto editor = open (*plugin);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->resize (1000, 690), juce::Rectangle<int> (1000, 690));
    const auto window = captureOnceItShowsTheEditor (*editor);
    ASSERT_EQ (window.getBounds(), juce::Rectangle<int> (1000, 690));

    // Where the captions sit: the same editor laid out at the same size in this process.
    QuillfenSidechain processor;
    processor.apvts.state.setProperty ("uiW", 1000, nullptr);
    QuillfenEditor layout (processor);
    ASSERT_EQ (layout.getLocalBounds(), window.getBounds());

    const auto dots = knobCaptionDots (layout, window);
    EXPECT_EQ (dots.size(), 4u) << "Kick Filter has two, Min Gap and Mix one each";

    for (const auto& dot : dots)
        EXPECT_LE (dot.faintest, 0.4f) << "the dot of the i at " << dot.left << " of " << dot.caption
                                       << " runs into its stem in the hosted window";
}
