// Arbitrary bytes into setStateInformation.

#include "StateChecks.h"

// Restores raw bytes into one long-lived checker, which endInput resets for the next input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* checker = new quillfen::fuzz::StateRestoreCheck();
    checker->run (data, size);
    checker->endInput();
    return 0;
}
