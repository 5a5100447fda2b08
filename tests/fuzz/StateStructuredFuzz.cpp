// Saved state blocks built from a recipe in the fuzz bytes (StateRecipes.h) into
// setStateInformation, held to the same rules as arbitrary bytes.

#include "StateChecks.h"
#include "StateRecipes.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* checker = new quillfen::fuzz::StateRestoreCheck();

    quillfen::fuzz::FuzzInput in (data, size);
    const auto block = quillfen::fuzz::recipes::structuredBlock (in);
    checker->run (block.data(), block.size());
    checker->endInput();
    return 0;
}
