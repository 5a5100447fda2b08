/*
 * Draws and edits a sixteen-step trigger pattern held as a bit mask in one processor parameter,
 * bit i for step i. Mouse strokes and the child items' press callbacks both end in setStep(),
 * which writes the parameter; drawing, item state and the accessible text read it back through
 * readMask(). A timer compares a fresh Look with the one in shown and asks for repaints, so a
 * change made by the host appears the same way as a click. stepAt(), resized(), cellArea() and
 * paint() each work out the same cell grid, so a change to its constants must reach all of them.
 */
#include "PatternView.h"

#include "Fonts.h"
#include "Palette.h"

namespace ui
{

namespace
{
    constexpr int kNumSteps = 16;

    // The raw value is a float, which holds every 16-bit mask exactly, so the cast loses no step.
    // A missing parameter reads as an empty pattern.
    int readMask (QuillfenSidechain& processor)
    {
        if (auto* raw = processor.apvts.getRawParameterValue (quillfen::ids::pattern))
            return (int) raw->load();

        return 0;
    }

    // Sixteen cells share what fifteen gaps of 4 leave: at width 700 that is 640 / 16 = 40, so
    // cells start every 44 and the last one ends at 700. Below width 60 the result is negative,
    // which resized() and cellArea() clamp to zero.
    float cellWidthOf (const juce::Component& c) noexcept
    {
        return ((float) c.getWidth() - 60.0f) * 0.0625f;
    }
}

PatternView::PatternView (QuillfenSidechain& processorToEdit)
    : processor (processorToEdit)
{
    setTitle ("Pattern");

    for (int i = 0; i < kNumSteps; ++i)
    {
        auto& item = items[(size_t) i];
        item.setTitle ("Step " + juce::String (i + 1));
        item.setDescription ("beat " + juce::String (i / 4 + 1) + ", sixteenth " + juce::String (i % 4 + 1));
        item.setExplicitFocusOrder (i + 1);
        item.press = [this, i] { toggleStep (i); };
        item.isOn = [this, i] { return (readMask (processor) & (1 << i)) != 0; };
        // The target is clamped, not wrapped: moving on from the last step keeps the focus there.
        item.moveFocus = [this, i] (int delta) { items[(size_t) juce::jlimit (0, kNumSteps - 1, i + delta)].grabKeyboardFocus(); };
        addAndMakeVisible (item);
    }

    startTimer (33);
}

PatternView::~PatternView() = default;

int PatternView::stepAt (juce::Point<float> position) const
{
    const auto height = (float) getHeight();
    const auto stride = cellWidthOf (*this) + 4.0f;

    // Only x decides: the label row and anything above or below map onto the cells.
    const juce::Point<float> p (position.x, position.y < 0.0f ? 0.0f : juce::jmin (height - 17.0f, position.y));

    for (int i = 0; i < kNumSteps; ++i)
    {
        // Each area is one stride wide, so together they tile the row from -2 to width + 2 without
        // holes. At width 700, step 1 answers for x from 42 up to but not including 86. contains()
        // leaves out the bottom edge at height - 16, hence the limit of height - 17 on y above.
        const juce::Rectangle<float> hitArea (stride * (float) i - 2.0f, 0.0f,
                                              juce::jmax (stride, 0.0f), juce::jmax (height - 16.0f, 0.0f));
        if (hitArea.contains (p))
            return i;
    }

    return -1;
}

// Opens no gesture of its own, because a drag makes several writes within one. With mask 5,
// setting step 1 gives 7 and clearing step 2 gives 1.
void PatternView::setStep (int step, bool on)
{
    auto mask = readMask (processor);
    mask = on ? (mask | (1 << step)) : (mask & ~(1 << step));

    // The host call takes a normalised value, so the mask has to pass through convertTo0to1()
    // first.
    if (auto* parameter = processor.apvts.getParameter (quillfen::ids::pattern))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) mask));
}

void PatternView::toggleStep (int step)
{
    // A press while a stroke holds the gesture open would end it early.
    if (lastStep >= 0)
        return;

    if (auto* parameter = processor.apvts.getParameter (quillfen::ids::pattern))
    {
        parameter->beginChangeGesture();
        setStep (step, (readMask (processor) & (1 << step)) == 0);
        parameter->endChangeGesture();
    }
}

void PatternView::resized()
{
    const auto cellW = cellWidthOf (*this);

    for (int i = 0; i < kNumSteps; ++i)
        items[(size_t) i].setBounds (juce::Rectangle<float> ((cellW + 4.0f) * (float) i, 0.0f, juce::jmax (cellW, 0.0f),
                                                             juce::jmax ((float) getHeight() - 16.0f, 0.0f)).toNearestInt());
}

std::unique_ptr<juce::AccessibilityHandler> PatternView::createAccessibilityHandler()
{
    // The mask is read when the text is asked for. Mask 17 has bits 0 and 4 set and reads "steps
    // 1, 5".
    return readOnlyValueHandler (*this, juce::AccessibilityRole::group, [this]
    {
        juce::StringArray on;

        for (int i = 0; i < kNumSteps; ++i)
            if ((readMask (processor) & (1 << i)) != 0)
                on.add (juce::String (i + 1));

        return on.isEmpty() ? juce::String ("no steps") : "steps " + on.joinIntoString (", ");
    });
}

PatternView::Look PatternView::lookNow() const
{
    auto* usePattern = processor.apvts.getRawParameterValue (quillfen::ids::usePattern);
    return { readMask (processor), processor.currentStep.load(), usePattern != nullptr && usePattern->load() > 0.5f };
}

void PatternView::timerCallback()
{
    const auto look = lookNow();

    // shown starts with mask -1, which differs even from an empty pattern, so the first tick
    // repaints the whole view.
    if (look == shown)
        return;

    // While the transport runs only the running step's mark moves: the two cells it
    // leaves and enters are enough.
    if (look.mask == shown.mask && look.lit == shown.lit)
    {
        // A step outside 0 to 15 gives an empty rectangle, and repainting that does nothing, so no
        // separate case is needed when no step is running.
        repaint (cellArea (shown.running));
        repaint (cellArea (look.running));
    }
    else
    {
        repaint();
    }

    // Stored last because the old running step is needed above to erase its mark. Painting happens
    // after this callback, so a partial paint() already finds the new step here.
    shown = look;
}

juce::Rectangle<int> PatternView::cellArea (int step) const
{
    if (step < 0 || step >= kNumSteps)
        return {};

    // The cell with its running-step outline, which reaches 2.1 units outside it.
    const auto cellW = cellWidthOf (*this);
    return juce::Rectangle<float> ((cellW + 4.0f) * (float) step, 0.0f, juce::jmax (cellW, 0.0f),
                                   juce::jmax ((float) getHeight() - 16.0f, 0.0f))
        .expanded (3.0f).getSmallestIntegerContainer();
}

void PatternView::mouseDown (const juce::MouseEvent& e)
{
    const auto i = stepAt (e.position);

    if (i < 0)
        return;

    lastStep = i;
    // Decided once, from the first cell: pressing a lit step makes the whole stroke clear, even
    // over cells that are already off.
    paintValue = (readMask (processor) & (1 << i)) == 0;

    if (auto* parameter = processor.apvts.getParameter (quillfen::ids::pattern))
        parameter->beginChangeGesture();

    setStep (i, paintValue);
}

void PatternView::mouseDrag (const juce::MouseEvent& e)
{
    const auto i = stepAt (e.position);

    // Only cells an event lands in are written; a fast stroke skips the ones between.
    if (i >= 0 && i != lastStep)
    {
        // Remembering the cell keeps further movement inside it from writing the same bit again.
        lastStep = i;
        setStep (i, paintValue);
    }
}

void PatternView::mouseUp (const juce::MouseEvent&)
{
    // lastStep is set exactly while a press holds a gesture open; never end one we did not begin.
    if (lastStep >= 0)
        if (auto* parameter = processor.apvts.getParameter (quillfen::ids::pattern))
            parameter->endChangeGesture();

    lastStep = -1;
}

void PatternView::paint (juce::Graphics& g)
{
    const auto height = (float) getHeight();
    const auto cellW = cellWidthOf (*this);

    const auto mask = readMask (processor);
    // Repainting cells, the mark goes where the last tick found it, whose cell is among
    // them: the step may have moved on since, to a cell outside the clip.
    const auto running = g.getClipBounds().contains (getLocalBounds()) ? processor.currentStep.load() : shown.running;
    auto* usePattern = processor.apvts.getRawParameterValue (quillfen::ids::usePattern);
    // With the pattern trigger switched off, set steps stay visible but dimmed, at 0.9 * 0.45 =
    // 0.405.
    const auto onAlpha = usePattern != nullptr && usePattern->load() > 0.5f ? 0.9f : 0.9f * 0.45f;

    g.setFont (editorFont (11.0f));

    for (int i = 0; i < kNumSteps; ++i)
    {
        const auto x = (cellW + 4.0f) * (float) i;
        const auto firstOfBeat = i % 4 == 0;

        if ((mask & (1 << i)) != 0)
            g.setColour (palette::cyan.withAlpha (onAlpha));
        else
            g.setColour (juce::Colours::white.withAlpha (firstOfBeat ? 0.11f : 0.06f));

        g.fillRoundedRectangle (juce::Rectangle<float> (x, 0.0f, cellW, height - 16.0f), 4.0f);

        if (i == running)
        {
            g.setColour (palette::orange);
            g.drawRoundedRectangle (juce::Rectangle<float> (x - 1.0f, -1.0f, juce::jmax (cellW + 2.0f, 0.0f),
                                                            juce::jmax (height - 16.0f + 2.0f, 0.0f)),
                                    4.0f, 2.2f);
        }

        // Steps 0, 4, 8 and 12 carry the beat numbers 1 to 4, in the band of 16 left free below
        // the cells.
        if (firstOfBeat)
        {
            g.setColour (juce::Colours::white.withAlpha (0.55f));
            g.drawText (juce::String (i / 4 + 1), juce::Rectangle<float> (x, height - 14.0f, cellW, 14.0f),
                        juce::Justification::centred, true);
        }
    }
}

} // namespace ui
