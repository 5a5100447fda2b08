#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillfen
{

/** The XML of a state block, read as juce::AudioProcessor::getXmlFromBinary reads it,
    or nothing unless the text is a document that reader takes as written: well-formed
    UTF-8, whole (not cut inside its root tag), no attribute twice in one tag, no
    processing instruction inside the root and no broken character reference.
    Saved projects travel between users, so the block is outside input.
*/
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

/** The number text with an exponent of more than five digits cut to 99999 (same sign):
    JUCE's number reader overflows an int on such an exponent, which is undefined
    behaviour. Either exponent puts any number a state block can hold beyond a
    double's range, so the value read is the same. Other text is returned as it is.
*/
juce::String withBoundedExponent (const juce::String& number);

} // namespace quillfen
