#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <iterator>

namespace quillfen
{

/** The parameter IDs: the stable keys of automation, saved states and programs. */
namespace ids
{
    inline constexpr const char* useSidechain = "usesc";
    inline constexpr const char* useMidi      = "usemidi";
    inline constexpr const char* usePattern   = "usepat";
    inline constexpr const char* threshold    = "thr";
    inline constexpr const char* kickFilter   = "scfreq";
    inline constexpr const char* minGap       = "mingap";
    inline constexpr const char* midiNote     = "midinote";
    inline constexpr const char* pattern      = "pattern";
    inline constexpr const char* lengthMode   = "lenmode";
    inline constexpr const char* lengthSync   = "lensync";
    inline constexpr const char* lengthMs     = "lenms";
    inline constexpr const char* depth        = "depth";
    inline constexpr const char* attack       = "att";
    inline constexpr const char* smooth       = "smooth";
    inline constexpr const char* mix          = "mix";
    inline constexpr const char* output       = "out";
    inline constexpr const char* detector     = "scdet";
}

/** All of them, in the order the host lists them. The detector came last, so that
    the others kept their places in every host's list.
*/
inline constexpr const char* kParameterIds[] = {
    ids::useSidechain, ids::useMidi, ids::usePattern, ids::threshold, ids::kickFilter, ids::minGap,
    ids::midiNote, ids::pattern, ids::lengthMode, ids::lengthSync, ids::lengthMs, ids::depth,
    ids::attack, ids::smooth, ids::mix, ids::output, ids::detector,
};

inline constexpr int kNumParameters = (int) std::size (kParameterIds);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace quillfen
