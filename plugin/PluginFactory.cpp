#include "QuillfenSidechain.h"

#include <clap-juce-extensions/clap-juce-extensions.h>

namespace
{
/** The processor as every format's client layer creates it. The CLAP wrapper finds
    the capabilities base by dynamic_cast; the other formats never look at it.
    Kept out of the processor's own header so that its users need no CLAP headers.
*/
struct PluginInstance final : QuillfenSidechain,
                              clap_juce_extensions::clap_juce_audio_processor_capabilities
{
    // Note-ons are triggers, so CLAP's own note events serve as well as MIDI ones;
    // the wrapper turns both into the MIDI note-ons the engine reads.
    bool supportsNoteDialectClap (bool isInput) override { return isInput; }
    bool prefersNoteDialectClap (bool isInput) override { return isInput; }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginInstance();
}
