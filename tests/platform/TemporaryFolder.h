#pragma once

#include <juce_core/juce_core.h>

namespace quillfen::test
{

/** A fresh folder under the system temp folder, removed with its contents at the end. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("quillfen-test", {}, false) };
};

} // namespace quillfen::test
