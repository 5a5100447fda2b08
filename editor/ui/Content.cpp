#include "Content.h"

#include "CurveCommands.h"

#include "DeviceLayer.h"
#include "Fonts.h"
#include "Palette.h"

namespace ui
{

namespace
{
    struct KnobRow
    {
        const char* parameterId;
        const char* caption;
        const char* suffix;
        int decimals;
        const juce::Colour& colour;
    };

    // The colour marks the section: trigger, envelope, master.
    const KnobRow knobTable[] = {
        { "thr",    "Threshold",   " dB", 1, palette::cyan },
        { "scfreq", "Kick Filter", " Hz", 0, palette::cyan },
        { "mingap", "Min Gap",     " ms", 0, palette::cyan },
        { "depth",  "Depth",       " %",  0, palette::pink },
        { "att",    "Attack",      " ms", 2, palette::pink },
        { "smooth", "Smooth",      " ms", 1, palette::pink },
        { "mix",    "Mix",         " %",  0, palette::green },
        { "out",    "Output",      " dB", 1, palette::green },
    };

    const char* const helpText =
        "Audio sidechain depends on the routing of your DAW. MIDI and Pattern do not: switch Pattern on "
        "(or press LEARN while the kick plays) and the ducking keeps working even if the sidechain link "
        "is lost, e.g. after you add an EQ to the kick channel.";

    float rawValue (QuillfenSidechain& processor, const char* id)
    {
        if (auto* value = processor.apvts.getRawParameterValue (id))
            return value->load();

        return 0.0f;
    }

    struct Section
    {
        juce::Rectangle<float> bounds;
        const char* title;
    };

    // The four section panels, in painting order.
    const Section sections[] = {
        { { 10.0f, 446.0f, 640.0f, 104.0f }, "PATTERN  (host sync, 16 steps of 1/16, 4/4)" },
        { { 660.0f, 80.0f, 330.0f, 250.0f }, "TRIGGER" },
        { { 660.0f, 340.0f, 330.0f, 210.0f }, "ENVELOPE" },
        { { 10.0f, 560.0f, 980.0f, 120.0f }, "MASTER / LINK" },
    };

    // Holds the title and all three glow passes, with room to spare on every side.
    const juce::Rectangle<float> titleArea { 14.0f, 2.0f, 480.0f, 70.0f };

    void paintTitle (juce::Graphics& g)
    {
        const juce::String title ("QUILLFEN / SIDECHAIN");
        g.setFont (editorFont (26.0f, true));

        // Three faint passes in growing rectangles around one centre make the glow.
        g.setColour (palette::cyan.withAlpha (0.12f));

        for (const auto d : { 5.0f, 3.0f, 1.5f })
            g.drawText (title, juce::Rectangle<float> (24.0f - d, 12.0f - d, 460.0f + 2.0f * d, 50.0f + 2.0f * d),
                        juce::Justification::centredLeft, true);

        g.setColour (juce::Colours::white);
        g.drawText (title, juce::Rectangle<float> (24.0f, 12.0f, 460.0f, 50.0f), juce::Justification::centredLeft, true);
    }
}

Content::Content (QuillfenSidechain& processorToShow)
    : processor (processorToShow),
      curveView (processorToShow),
      shapeStrip (processorToShow),
      patternView (processorToShow)
{
    buildCurveSection();
    buildPatternSection();
    buildTriggerSection();
    buildEnvelopeSection();
    buildMasterSection();
    buildProgramRow();
    keepStillControlsAsImages();

    // Takes the focus on a click anywhere, so the curve keys work without aiming at a control.
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    addMouseListener (this, true);
    setTitle ("Quillfen Sidechain");
    labelForAccess();
    setTabOrder();

    setSize (1000, 690);

    // The window's 33 ms timers restarted together, so that they fall due together and
    // one wake-up of the message thread serves them all.
    startTimer (33);

    for (auto* timer : std::initializer_list<juce::Timer*> { &curveView, &patternView, &duckMeter, &scMeter })
        timer->startTimer (33);
}

void Content::addKnob (size_t index)
{
    const auto& row = knobTable[index];
    knobs[index].reset (new Knob (processor.apvts, row.parameterId, row.caption, row.colour, row.suffix, row.decimals));
    addAndMakeVisible (*knobs[index]);
}

void Content::buildCurveSection()
{
    addAndMakeVisible (curveView);
    addAndMakeVisible (shapeStrip);
}

void Content::buildPatternSection()
{
    addAndMakeVisible (patternView);

    learnButton.getProperties().set ("auto", true);
    learnButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    learnButton.onClick = [this] { processor.toggleLearn(); };
    addAndMakeVisible (learnButton);
}

void Content::buildTriggerSection()
{
    auto& state = processor.apvts;

    for (size_t i = 0; i < 3; ++i)
        addKnob (i);

    // Toggles first, so that each lamp lies above the free left end of its toggle.
    juce::ToggleButton* toggles[] = { &scToggle, &midiToggle, &patToggle };
    const juce::Colour triggerColours[] = { palette::cyan, palette::violet, palette::yellow };

    for (size_t k = 0; k < 3; ++k)
    {
        toggles[k]->setColour (juce::ToggleButton::tickColourId, triggerColours[k]);
        triggerLamps[k].colour = triggerColours[k];
    }

    for (auto* toggle : toggles)
        addAndMakeVisible (*toggle);

    for (auto& lamp : triggerLamps)
        addAndMakeVisible (lamp);

    scBinding = bindParameter<ButtonBinding> (state, "usesc", scToggle);
    midiBinding = bindParameter<ButtonBinding> (state, "usemidi", midiToggle);
    patBinding = bindParameter<ButtonBinding> (state, "usepat", patToggle);

    // Item ID = choice index + 1, as in the length boxes.
    detectorBox.addItem ("Peak", 1);
    detectorBox.addItem ("Kick", 2);
    detectorBox.setColour (juce::ComboBox::outlineColourId, palette::cyan);
    addAndMakeVisible (detectorBox);
    detectorBinding = bindParameter<ComboBoxBinding> (state, "scdet", detectorBox);

    midiNoteLabel.setText ("MIDI note", juce::dontSendNotification);
    midiNoteLabel.setFont (editorFont (13.0f, true));
    addAndMakeVisible (midiNoteLabel);

    addAndMakeVisible (midiNoteSlider);
    midiNoteSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 22);
    midiNoteBinding = bindParameter<SliderBinding> (state, "midinote", midiNoteSlider);
    midiNoteSlider.parameter = state.getParameter ("midinote");

    // Replaces the binding's texts: note names with middle C as C3, and "Any" for -1.
    midiNoteSlider.textFromValueFunction = [] (double value)
    {
        if (value < 0.0)
            return juce::String ("Any");

        return juce::MidiMessage::getMidiNoteName ((int) value, true, true, 3);
    };
    midiNoteSlider.valueFromTextFunction = [] (const juce::String& text)
    {
        return text.equalsIgnoreCase ("any") ? -1.0 : text.getDoubleValue();
    };
    midiNoteSlider.updateText();

    addAndMakeVisible (statusLamp);

    statusLabel.setFont (editorFont (13.0f, true));
    addAndMakeVisible (statusLabel);
}

void Content::buildEnvelopeSection()
{
    auto& state = processor.apvts;

    for (size_t i = 3; i < 6; ++i)
        addKnob (i);

    // Item ID = choice index + 1: the binding picks items by index.
    lenModeBox.addItem ("Sync", 1);
    lenModeBox.addItem ("Free", 2);

    const char* syncNames[] = { "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars" };

    for (int i = 0; i < 6; ++i)
        lenSyncBox.addItem (syncNames[i], i + 1);

    lenModeBox.setColour (juce::ComboBox::outlineColourId, palette::pink);
    lenSyncBox.setColour (juce::ComboBox::outlineColourId, palette::pink);
    addAndMakeVisible (lenModeBox);
    addAndMakeVisible (lenSyncBox);
    addAndMakeVisible (lenMsSlider);

    lenMsSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 22);
    lenModeBinding = bindParameter<ComboBoxBinding> (state, "lenmode", lenModeBox);
    lenSyncBinding = bindParameter<ComboBoxBinding> (state, "lensync", lenSyncBox);
    lenMsBinding = bindParameter<SliderBinding> (state, "lenms", lenMsSlider);
    lenMsSlider.parameter = state.getParameter ("lenms");

    lenMsSlider.textFromValueFunction = [] (double value) { return juce::String (juce::roundToInt (value)) + " ms"; };
    lenMsSlider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    lenMsSlider.updateText();
}

void Content::buildMasterSection()
{
    for (size_t i = 6; i < 8; ++i)
        addKnob (i);

    helpLabel.setFont (editorFont (12.0f, false));
    helpLabel.setJustificationType (juce::Justification::topLeft);
    helpLabel.setColour (juce::Label::textColourId, palette::text.withAlpha (0.65f));
    helpLabel.setText (helpText, juce::dontSendNotification);
    addAndMakeVisible (helpLabel);

    duckMeter.caption = "DUCKING";
    duckMeter.suffix = " dB";
    duckMeter.minValue = 0.0f;
    duckMeter.maxValue = 24.0f;
    duckMeter.colour = palette::pink;
    // The gain reduction as a positive number of dB, 60 when the gain is gone. Subtracted
    // from 0 rather than negated, so that no gain reduction reads 0.0 and never -0.0.
    duckMeter.source = [this] { return 0.0f - juce::Decibels::gainToDecibels (processor.currentGain.load(), -60.0f); };

    scMeter.caption = "SIDECHAIN INPUT";
    scMeter.suffix = " dB";
    scMeter.minValue = -80.0f;
    scMeter.maxValue = 0.0f;
    scMeter.colour = palette::cyan;
    scMeter.source = [this] { return processor.scLevelDb.load(); };

    addAndMakeVisible (duckMeter);
    addAndMakeVisible (scMeter);
}

void Content::buildProgramRow()
{
    // addItem ignores an empty name; the other IDs still equal program index + 1.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        programBox.addItem (processor.getProgramName (i), i + 1);

    showProgram();
    programBox.setColour (juce::ComboBox::outlineColourId, palette::cyan);
    programBox.onChange = [this]
    {
        // A program change made elsewhere after the pick, and shown by a tick before the
        // box reported the pick, has the last word and is not applied a second time.
        if (programBox.getSelectedId() - 1 != shownProgram)
            processor.setCurrentProgram (programBox.getSelectedId() - 1);

        showProgram();
    };
    prevButton.onClick = [this] { stepProgram (-1); };
    nextButton.onClick = [this] { stepProgram (+1); };
    addAndMakeVisible (programBox);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
}

void Content::keepStillControlsAsImages()
{
    // Controls that change only when they repaint themselves are kept as images of
    // themselves over what lies beneath them: the panels' fill, or the window background
    // for the program row and the shape strip. The learn button, lamps, meters, curve
    // and step grid are left out: they repaint whenever what they show moves.
    cacheOver (shapeStrip, palette::bg);

    for (auto& knob : knobs)
        cacheOver (*knob, palette::panel);

    const std::initializer_list<juce::Component*> onPanels { &detectorBox, &scToggle, &midiToggle, &patToggle,
                                                             &midiNoteLabel, &midiNoteSlider, &statusLabel, &lenModeBox,
                                                             &lenSyncBox, &lenMsSlider, &helpLabel };
    for (auto* control : onPanels)
        cacheOver (*control, palette::panel);

    for (auto* control : { &prevButton, &nextButton })
        cacheOver (*control, palette::bg);

    cacheOver (programBox, palette::bg);
}

void Content::setTabOrder()
{
    // The views handle the mouse themselves; a click must not hand the focus to a cell.
    for (auto* view : std::initializer_list<juce::Component*> { &curveView, &shapeStrip, &patternView })
        view->setMouseClickGrabsKeyboardFocus (false);

    // Tab order: the program row, then the left column top to bottom, then the right.
    int order = 0;
    for (auto* control : std::initializer_list<juce::Component*> {
             &prevButton, &programBox, &nextButton, &curveView, &shapeStrip, &learnButton, &patternView,
             &detectorBox, &scToggle, &midiToggle, &patToggle, knobs[0].get(), knobs[1].get(), knobs[2].get(),
             &midiNoteSlider, knobs[3].get(), knobs[4].get(), knobs[5].get(), &lenModeBox, &lenSyncBox, &lenMsSlider,
             knobs[6].get(), knobs[7].get() })
        control->setExplicitFocusOrder (++order);
}

Content::~Content()
{
    removeMouseListener (this);
}

void Content::labelForAccess()
{
    prevButton.setTitle ("Previous program");
    nextButton.setTitle ("Next program");
    // JUCE names a combo box by the item it shows; what it chooses goes in its description.
    programBox.setDescription ("Program");
    lenModeBox.setDescription ("Length mode");
    lenSyncBox.setDescription ("Synced length");
    detectorBox.setDescription ("Sidechain detector");
    midiNoteSlider.setTitle ("MIDI note");
    lenMsSlider.setTitle ("Free length");
    statusLabel.setTitle ("Sidechain input");
    midiNoteLabel.setAccessible (false);   // the slider carries the same title

    const char* lampTitles[] = { "Audio SC trigger lamp", "MIDI trigger lamp", "Pattern trigger lamp" };

    for (size_t k = 0; k < triggerLamps.size(); ++k)
        triggerLamps[k].setTitle (lampTitles[k]);

    statusLamp.setTitle ("Sidechain input lamp");

    // Sliders step by their parameter's interval on the arrow keys once they can take the focus.
    midiNoteSlider.setWantsKeyboardFocus (true);
    lenMsSlider.setWantsKeyboardFocus (true);
}

namespace
{
    struct ControlTraverser : juce::ComponentTraverser
    {
        explicit ControlTraverser (juce::Component& windowIn) : window (windowIn) {}

        static bool isValueBox (const juce::Component* c)
        {
            return dynamic_cast<const juce::Label*> (c) != nullptr
                   && dynamic_cast<const juce::Slider*> (c->getParentComponent()) != nullptr;
        }

        std::vector<juce::Component*> getAllComponents (juce::Component*) override
        {
            auto all = juce::KeyboardFocusTraverser().getAllComponents (&window);
            all.erase (std::remove_if (all.begin(), all.end(), isValueBox), all.end());
            return all;
        }

        juce::Component* getDefaultComponent (juce::Component* parent) override
        {
            const auto all = getAllComponents (parent);
            return all.empty() ? nullptr : all.front();
        }

        // Round at both ends, and from the window itself to the first (or last) control.
        juce::Component* step (juce::Component* current, int delta)
        {
            const auto all = getAllComponents (&window);

            if (all.empty())
                return nullptr;

            const auto at = std::find (all.begin(), all.end(), current);

            if (at == all.end())
                return delta > 0 ? all.front() : all.back();

            const auto n = (int) all.size();
            return all[(size_t) (((int) (at - all.begin()) + delta + n) % n)];
        }

        juce::Component* getNextComponent (juce::Component* current) override     { return step (current, +1); }
        juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }

        juce::Component& window;
    };
}

std::unique_ptr<juce::ComponentTraverser> Content::createKeyboardFocusTraverser()
{
    return std::make_unique<ControlTraverser> (*this);
}

void Content::moveFocus (bool forward)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto traverser = createKeyboardFocusTraverser();
    auto* next = forward ? traverser->getNextComponent (focused) : traverser->getPreviousComponent (focused);

    focusMarkVisible = true;

    if (next != nullptr)
        next->grabKeyboardFocus();

    updateFocusMark();
}

void Content::mouseDown (const juce::MouseEvent& e)
{
    focusMarkVisible = false;

    if (e.originalComponent == nullptr || ! e.originalComponent->hasKeyboardFocus (true))
        grabKeyboardFocus();

    updateFocusMark();
}

juce::Rectangle<int> Content::focusMarkArea() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (! focusMarkVisible || focused == nullptr || focused == this || ! isParentOf (focused) || ! focused->isShowing())
        return {};

    return getLocalArea (focused, focused->getLocalBounds()).expanded (3);
}

void Content::updateFocusMark()
{
    const auto area = focusMarkArea();

    if (area == shownFocusMark)
        return;

    repaint (shownFocusMark);
    repaint (area);
    shownFocusMark = area;
}

void Content::paintOverChildren (juce::Graphics& g)
{
    if (shownFocusMark.isEmpty())
        return;

    g.setColour (palette::text.withAlpha (0.85f));
    g.drawRoundedRectangle (shownFocusMark.toFloat().reduced (1.0f), 5.0f, 1.5f);
}

void Content::stepProgram (int delta)
{
    const auto n = processor.getNumPrograms();
    processor.setCurrentProgram ((n + processor.getCurrentProgram() + delta) % n);
    showProgram();
}

void Content::showProgram()
{
    shownProgram = processor.getCurrentProgram();
    programBox.setSelectedId (shownProgram + 1, juce::dontSendNotification);
}

bool Content::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::tabKey && ! key.getModifiers().isCommandDown() && ! key.getModifiers().isAltDown())
    {
        moveFocus (! key.getModifiers().isShiftDown());
        return true;
    }

    // JUCE's buttons take Return only; Space presses them too, as everywhere else.
    if (key == juce::KeyPress::spaceKey)
        if (auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent()))
            if (isParentOf (button) && button->isEnabled())
            {
                button->triggerClick();
                return true;
            }

    const auto command = curveCommandFor (key);

    // A drag owns the curve until release.
    if (command == CurveCommand::none || curveView.dragIndex >= 0)
        return false;

    if (! performCurveCommand (command, processor))
        return false;

    // Shown at once rather than on the next tick.
    curveView.timerCallback();
    return true;
}

void Content::resized()
{
    prevButton.setBounds (594, 22, 28, 28);
    programBox.setBounds (628, 22, 300, 28);
    nextButton.setBounds (934, 22, 28, 28);

    curveView.setBounds (10, 80, 640, 258);
    shapeStrip.setBounds (10, 346, 640, 94);
    patternView.setBounds (24, 472, 612, 66);
    learnButton.setBounds (404, 448, 232, 22);

    // At the right of the panel's heading, as the learn button sits in its own.
    detectorBox.setBounds (884, 84, 96, 22);

    scToggle.setBounds (672, 108, 100, 28);
    midiToggle.setBounds (778, 108, 100, 28);
    patToggle.setBounds (884, 108, 96, 28);

    // Over the free left end of each toggle, whose text starts 15 units in.
    triggerLamps[0].setBounds (scToggle.getX() + 8, 115, 12, 12);
    triggerLamps[1].setBounds (midiToggle.getX() + 8, 115, 12, 12);
    triggerLamps[2].setBounds (patToggle.getX() + 8, 115, 12, 12);

    for (int i = 0; i < 3; ++i)
        knobs[(size_t) i]->setBounds (672 + 102 * i, 142, 100, 106);

    midiNoteLabel.setBounds (672, 254, 80, 24);
    midiNoteSlider.setBounds (752, 254, 228, 24);
    statusLamp.setBounds (674, 290, 12, 12);
    statusLabel.setBounds (692, 284, 280, 24);

    for (int i = 3; i < 6; ++i)
        knobs[(size_t) i]->setBounds (366 + 102 * i, 362, 100, 106);

    // The two length controls share one place; the timer shows the one that applies.
    lenModeBox.setBounds (724, 470, 76, 26);
    lenSyncBox.setBounds (806, 470, 174, 26);
    lenMsSlider.setBounds (806, 470, 174, 26);

    knobs[6]->setBounds (22, 582, 100, 92);
    knobs[7]->setBounds (128, 582, 100, 92);
    duckMeter.setBounds (250, 586, 250, 40);
    scMeter.setBounds (250, 634, 250, 40);
    helpLabel.setBounds (520, 582, 460, 92);
}

void Content::drawSection (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title)
{
    g.setColour (palette::panel);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (palette::line);
    g.drawRoundedRectangle (r, 8.0f, 1.4f);

    g.setColour (palette::text);
    g.setFont (editorFont (13.0f, true));
    g.drawText (title, juce::Rectangle<int> ((int) r.getX() + 14, (int) r.getY() + 6, 300, 18),
                juce::Justification::centredLeft, true);
}

void Content::paint (juce::Graphics& g)
{
    {
        // A panel covers its inside opaquely, so the background is not filled there first.
        // Only the part clear of the rounded corners and the outline is left out.
        juce::Graphics::ScopedSaveState state (g);

        for (const auto& section : sections)
            g.excludeClipRegion (section.bounds.reduced (8.0f).toNearestInt());

        g.fillAll (palette::bg);
    }

    // Four passes of large glyphs, the same in every frame: kept as an image.
    if (! titleLayer.draw (g, *this, titleArea, [] (juce::Graphics& layer)
                           {
                               layer.fillAll (palette::bg);
                               paintTitle (layer);
                           }))
        paintTitle (g);

    for (const auto& section : sections)
        drawSection (g, section.bounds, section.title);

    g.setColour (palette::text);
    g.setFont (editorFont (13.0f, true));
    g.drawText ("Length", juce::Rectangle<float> (672.0f, 470.0f, 50.0f, 26.0f), juce::Justification::centredLeft, true);
    g.drawText ("Detector", juce::Rectangle<float> (800.0f, 86.0f, 78.0f, 18.0f), juce::Justification::centredRight, true);
}

void Content::timerCallback()
{
    // Arrow keys move the focus inside the grid and the strip without passing here.
    updateFocusMark();

    pollProgramRow();
    pollPatternSection();
    pollTriggerSection();
    pollEnvelopeSection();
    pollMasterSection();
}

void Content::pollProgramRow()
{
    // A program change made elsewhere shows within one tick, and only such a change: the
    // box takes a pick from its list or the arrow keys at once but reports it in a message
    // it posts, so putting the box back on the current program on every tick would undo
    // a pick whose message a tick overtook. Making the box report at once would mean
    // reworking JUCE's list and keys in a box of our own.
    if (processor.getCurrentProgram() != shownProgram)
        showProgram();
}

void Content::pollPatternSection()
{
    const auto learnState = processor.learnState.load();
    const auto learnProgress = processor.learnProgress.load();

    // The progress bar moves while the text stays the same, so both are watched.
    if (learnState == shownLearnState && learnProgress == shownLearnProgress)
        return;

    shownLearnState = learnState;
    shownLearnProgress = learnProgress;

    learnButton.getProperties().set ("listening", learnState == 1);
    learnButton.getProperties().set ("progress", (double) learnProgress);

    const auto percent = (int) (learnProgress * 100.0f);

    switch (learnState)
    {
        case 1:  learnButton.setButtonText ("LEARNING " + juce::String (percent) + "%  (play the kick)"); break;
        case 2:  learnButton.setButtonText ("PATTERN LEARNED!"); break;
        case 3:  learnButton.setButtonText ("NO KICK HEARD"); break;
        default: learnButton.setButtonText ("LEARN KICK PATTERN"); break;
    }

    learnButton.repaint();
}

void Content::pollTriggerSection()
{
    for (auto* binding : std::initializer_list<ParameterBinding*> { detectorBinding.get(), scBinding.get(), midiBinding.get(),
                                                                    patBinding.get(), midiNoteBinding.get() })
        if (binding != nullptr)
            binding->poll();

    for (size_t i = 0; i < 3; ++i)
        knobs[i]->poll();

    // All three counts are read before any lamp changes; several hits in one tick give one flash.
    const std::array<int, 3> counts { processor.scHitCount.load(), processor.midiHitCount.load(),
                                      processor.patternHitCount.load() };

    for (size_t k = 0; k < 3; ++k)
    {
        if (counts[k] == lastHitCounts[k])
        {
            triggerLamps[k].brightness *= 0.85f;
        }
        else
        {
            lastHitCounts[k] = counts[k];
            triggerLamps[k].brightness = 1.0f;
        }

        triggerLamps[k].refresh();
    }

    showSidechainStatus();
}

void Content::showSidechainStatus()
{
    const auto useSidechain = rawValue (processor, "usesc");
    const auto silentSeconds = processor.scSilentSeconds.load();

    juce::String statusText;
    juce::Colour statusColour;

    if (! processor.scConnected.load())
    {
        statusText = "SC input: not connected";
        statusColour = palette::orange;
    }
    else if (silentSeconds > 2.0f && processor.hostPlaying.load())
    {
        statusText = "SC input: no signal";
        statusColour = palette::pink;
    }
    else if (silentSeconds > 2.0f)
    {
        statusText = "SC input: connected";
        statusColour = palette::cyan;
    }
    else
    {
        statusText = "SC input: signal OK";
        statusColour = palette::green;
    }

    // Dimmed while the Audio SC trigger is off. The lamp draws with its own alphas,
    // so only the text shows the dimming.
    if (! (useSidechain > 0.5f))
        statusColour = statusColour.withAlpha (0.45f);

    statusLamp.colour = statusColour;
    statusLamp.brightness = 1.0f;
    statusLamp.refresh();
    statusLabel.setText (statusText, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, statusColour);
}

void Content::pollEnvelopeSection()
{
    for (auto* binding : std::initializer_list<ParameterBinding*> { lenModeBinding.get(), lenSyncBinding.get(), lenMsBinding.get() })
        if (binding != nullptr)
            binding->poll();

    for (size_t i = 3; i < 6; ++i)
        knobs[i]->poll();

    const auto lengthMode = rawValue (processor, "lenmode");
    lenSyncBox.setVisible (lengthMode < 0.5f);
    lenMsSlider.setVisible (lengthMode >= 0.5f);
}

void Content::pollMasterSection()
{
    for (size_t i = 6; i < 8; ++i)
        knobs[i]->poll();
}

} // namespace ui
