#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillfen
{

/** The XML of a state block, read as juce::AudioProcessor::getXmlFromBinary reads it,
    or nothing unless the text is a document that reader takes as written: well-formed
    UTF-8, whole (not cut inside its root tag), and no attribute twice in one tag.
    Saved projects travel between users, so the block is outside input.
*/
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

} // namespace quillfen
