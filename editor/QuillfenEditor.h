#pragma once

#include "ui/Content.h"
#include "ui/NeonLNF.h"

#include "../plugin/QuillfenSidechain.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in window. Content is laid out once on a 1000 x 690 canvas and scaled
    to the window by one transform; the window keeps that ratio within its limits
    and stores its width as "uiW" in the state tree, so it reopens at that width.
*/
class QuillfenEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuillfenEditor (QuillfenSidechain& processorToEdit);
    ~QuillfenEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    QuillfenSidechain& processorRef;
    ui::NeonLNF lnf;
    juce::ComponentBoundsConstrainer constrainer;
    ui::Content content;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillfenEditor)
};
