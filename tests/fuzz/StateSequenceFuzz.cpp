// Restores, program changes, edits and reactivations in the order the bytes give;
// then the saved block carries every value the host reads and gives another instance
// at other settings the same ones. A restore is of a partial block, as a hand-written
// preset or an older save may be, or of a damaged one from the structured recipes.
// Checked once at the end: every shorter sequence is an input of its own.

#include "StateChecks.h"
#include "StateRecipes.h"

using namespace quillfen;
using namespace quillfen::fuzz;

namespace
{
    void restore (QuillfenSidechain& p, const void* data, size_t size)
    {
        p.setStateInformation (data, (int) size);
    }

    void runStep (FuzzInput& in, QuillfenSidechain& p)
    {
        switch (in.pick (5))
        {
            case 0:
            {
                const auto block = recipes::partialBlock (in, p);
                restore (p, block.getData(), block.getSize());
                break;
            }
            case 1:
            {
                const auto block = recipes::structuredBlock (in);
                restore (p, block.data(), block.size());
                break;
            }
            case 2:  p.setCurrentProgram (in.pick (kNumPrograms)); break;
            case 3:  p.apvts.getParameter (kParameterIds[in.pick (16)])->setValueNotifyingHost (in.unitRange (0.0f, 1.0f)); break;
            default: p.releaseResources(); p.prepareToPlay (48000.0, 64); break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* checker = new StateRestoreCheck();

    FuzzInput in (data, size);

    if (in.empty())
        return 0;

    auto& p = checker->firstInstance();

    for (int step = 0; step < 6 && ! in.empty(); ++step)
        runStep (in, p);

    checker->firstInstanceTouched();
    const auto saved = saveState (p);
    checker->checkSavedBlock (saved, "saved after a sequence");
    checkParameters (p, "after a sequence");
    checker->roundTrip (saved);
    checker->endInput();
    return 0;
}
