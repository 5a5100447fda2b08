#pragma once

#include <juce_core/juce_core.h>

namespace quillfen::test
{

/** A fresh folder under the system temp folder, removed with its contents at the end.
    Its name is random: tests run side by side in processes of their own, and two that
    looked for the first free name at once would share the folder, each deleting it
    under the other. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("quillfen-test-" + juce::Uuid().toString(), {}, false) };
};

} // namespace quillfen::test
