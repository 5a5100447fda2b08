// Writes saved states made by the processor itself, as seeds for the state fuzzer:
// quillfen_fuzz_seeds <directory>

#include "plugin/QuillfenSidechain.h"

// A run with anything but exactly one argument returns 2 before JUCE starts. Each seed comes from
// a processor of its own, so no change carries over into the next file.
int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInit;
    // getChildFile takes an absolute argument as it stands and resolves a relative one against the
    // working directory.
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    dir.createDirectory();

    const auto write = [&] (QuillfenSidechain& p, const char* name)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        dir.getChildFile (name).replaceWithData (block.getData(), block.getSize());
    };

    {
        QuillfenSidechain p;
        write (p, "defaults");
    }

    for (int program : { 3, 8, 12 })
    {
        QuillfenSidechain p;
        p.setCurrentProgram (program);
        write (p, ("program-" + std::to_string (program)).c_str());
    }

    {
        QuillfenSidechain p;
        p.setCurvePoints ({ { 0.0f, 1.0f }, { 0.02f, 0.0f }, { 0.3f, 0.2f }, { 0.31f, 0.9f }, { 0.7f, 0.4f }, { 1.0f, 0.8f } });
        p.setParameterPlain ("lenmode", 1.0f);
        p.setParameterPlain ("lenms", 1234.5f);
        p.setParameterPlain ("midinote", 36.0f);
        p.setParameterPlain ("pattern", 0xA5A5);
        // These two go straight into the state tree, so this seed also carries properties set
        // outside the parameter setters.
        p.apvts.state.setProperty ("uiW", 980, nullptr);
        p.apvts.state.setProperty ("extra", "kept", nullptr);
        write (p, "custom-curve");
    }

    return 0;
}
