// Quillfen: a local addition to clap-juce-extensions, free of the CLAP headers so that
// a processor's own header can include it.

#ifndef CLAP_JUCE_STATE_LOAD_H
#define CLAP_JUCE_STATE_LOAD_H

namespace clap_juce_extensions
{
/*
 * setStateInformation cannot report a failure. A processor that implements this says
 * whether the last call took the bytes it was given, and the wrapper's state.load
 * answers with it.
 */
struct clap_juce_state_load_result
{
    virtual ~clap_juce_state_load_result() = default;
    virtual bool lastStateWasTaken() const noexcept = 0;
};
} // namespace clap_juce_extensions

#endif
