// quillfen-render: renders audio offline through the built VST3 module, loaded
// by path exactly as a DAW loads it. See usageText() for the options.

#include "AudioFiles.h"
#include "DemoSignal.h"
#include "Plot.h"
#include "RenderSettings.h"
#include "hosting/HostedEditor.h"
#include "hosting/HostedPlugin.h"
#include "hosting/WindowCapture.h"

// Renders a WAV file or the built-in demo through the hosted plug-in and writes the result,
// optionally with the plug-in's state, a plot and an editor picture. Control goes from argument
// parsing to a program listing or to the render, which checks paths, loads and sets up the
// plug-in, reads the sources, renders, and then moves the finished files into place. The order
// matters: settings, bus layout and the first automation values come before prepare(), and the
// latency is read after it. Helpers report bad input by throwing ToolError, which main() turns
// into one line on stderr and exit code 1.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include "plugin/LearnControl.h"
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <juce_events/juce_events.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

using namespace quillfen;
using namespace quillfen::render;

namespace
{

// A relative path is taken from the folder the tool was started in; getChildFile() returns an
// absolute path unchanged.
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// Device and inode together identify a file, so hard links match as well as symbolic ones, which
// stat() follows. A path that does not exist makes stat() fail and the result false, so an output
// still to be created matches nothing here.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0
        && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Links, "./" and other spellings all resolve to the same file, so compare the files themselves.
void refuseOverwritingInputs (const RenderSettings& s)
{
    const std::pair<const char*, const std::string*> outputs[] = { { "--out", &s.outputPath },
                                                                    { "--state-out", &s.stateOutPath },
                                                                    { "--plot", &s.plotPath },
                                                                    { "--editor-png", &s.editorPngPath } };
    const std::pair<const char*, const std::string*> inputs[] = { { "--in", &s.inputPath },
                                                                   { "--sidechain", &s.sidechainPath },
                                                                   { "--midi", &s.midiPath },
                                                                   { "--state-in", &s.stateInPath },
                                                                   { "--plugin", &s.pluginPath } };
    for (const auto& [outName, outPath] : outputs)
    {
        // An empty path means the option was not given, so there is nothing to check.
        if (outPath->empty())
            continue;

        const auto out = fileFromArgument (*outPath);

        if (out.isDirectory())
            throw ToolError (std::string (outName) + " '" + *outPath + "' is a folder");

        if (! out.getParentDirectory().isDirectory())
            throw ToolError (std::string (outName) + " '" + *outPath + "': folder does not exist");

        // Inputs are compared with an output by identity on disk, so an input that does not exist
        // passes here and is left to the code that later reads it.
        for (const auto& [inName, inPath] : inputs)
            if (! inPath->empty() && sameFile (out, fileFromArgument (*inPath)))
                throw ToolError (std::string ("refusing to write ") + outName + " '" + *outPath
                                 + "' over the " + inName + " input");
    }

    // j starts after i, so each pair of outputs is compared once: four outputs make six pairs.
    for (size_t i = 0; i < std::size (outputs); ++i)
        for (size_t j = i + 1; j < std::size (outputs); ++j)
        {
            if (outputs[i].second->empty() || outputs[j].second->empty())
                continue;

            const auto a = fileFromArgument (*outputs[i].second), b = fileFromArgument (*outputs[j].second);

            // Both tests are needed. Two outputs that do not exist yet cannot be matched through
            // stat(), so equal paths catch those, while sameFile() catches two names of one
            // existing file.
            if (a == b || sameFile (a, b))
                throw ToolError (std::string (outputs[i].first) + " and " + outputs[j].first + " name the same file");
        }
}

// An installed tool takes the bundle installed with it (bin/../lib/vst3, as the
// packages and archives lay it out); a tool in its build folder, the one built with it.
juce::File defaultBundle()
{
    const juce::File built (QUILLFEN_DEFAULT_VST3_BUNDLE);
    // For a tool at /usr/bin the parent is /usr/bin and its sibling lib/vst3 is /usr/lib/vst3,
    // where a bundle with the built one's file name is looked for.
    const auto installed = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getSiblingFile ("lib/vst3")
                               .getChildFile (built.getFileName());
    return installed.exists() ? installed : built;
}

// An explicit --plugin path wins over the default bundle. A load failure becomes a ToolError
// carrying the loader's own description, so callers can use the returned pointer without a null
// check.
std::unique_ptr<hosting::HostedPlugin> loadPlugin (const RenderSettings& s)
{
    const auto path = s.pluginPath.empty() ? defaultBundle().getFullPathName()
                                           : fileFromArgument (s.pluginPath).getFullPathName();
    juce::String error;
    auto plugin = hosting::HostedPlugin::load (juce::File (path), error);

    if (plugin == nullptr)
        throw ToolError (error.toStdString());

    return plugin;
}

// Applies the saved state, then the program, then the single parameters. Each step can replace
// values set by the one before, so --set has the last word over a program, and a program over a
// restored state.
void applySettings (hosting::HostedPlugin& plugin, const RenderSettings& s)
{
    if (! s.stateInPath.empty())
    {
        juce::MemoryBlock state;

        if (! fileFromArgument (s.stateInPath).loadFileAsData (state) || state.isEmpty())
            throw ToolError ("cannot read the state file '" + s.stateInPath + "'");

        // The plug-in ignores a block it cannot use; say so instead of rendering without it.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("STATE"))
            throw ToolError ("'" + s.stateInPath + "' is not a saved plug-in state block");

        plugin.setPluginState (state);
    }

    auto& instance = plugin.instance();

    // Program numbers count from 0, so with 8 programs the last one accepted is 7 and 8 is
    // refused.
    if (s.program.has_value())
    {
        if (*s.program >= instance.getNumPrograms())
            throw ToolError ("--program " + std::to_string (*s.program) + ": the plug-in has programs 0 to "
                             + std::to_string (instance.getNumPrograms() - 1));

        instance.setCurrentProgram (*s.program);
    }

    for (const auto& [id, value] : s.parameterValues)
    {
        auto* parameter = plugin.parameter (id);

        if (parameter == nullptr)
            throw ToolError ("--set " + id + "=" + value + ": the plug-in has no parameter with ID '" + id + "'");

        // The plug-in itself turns the text into a normalised value, so no ranges are kept here.
        // An empty result means the text names no value of this parameter.
        const auto normalised = hosting::HostedPlugin::normalisedForPlain (*parameter, value);

        if (! normalised.has_value())
            throw ToolError ("--set " + id + "=" + value + ": '" + value + "' is not a value of "
                             + parameter->getName (64).toStdString());

        parameter->setValueNotifyingHost (*normalised);
    }
}

/** Sends the automation lanes to the plug-in as a DAW does: before each block, the
    value at the block's first sample, whenever it differs from the one last sent.
*/
class Automation
{
public:
    // Resolves every lane's parameter and tries each of its points now, so a wrong ID or value
    // stops the run before any audio is rendered. The lanes are kept by address, so the vector
    // passed in must outlive this object and stay unchanged.
    Automation (hosting::HostedPlugin& plugin, const std::vector<AutomationLane>& lanes)
    {
        for (const auto& lane : lanes)
        {
            auto* parameter = plugin.parameter (lane.id);

            if (parameter == nullptr)
                throw ToolError ("--automate " + lane.id + ": the plug-in has no parameter with ID '" + lane.id + "'");

            for (const auto& point : lane.points)
                if (! normalisedFor (*parameter, point.value).has_value())
                    throw ToolError ("--automate " + lane.id + ": " + plainText (point.value) + " is not a value of "
                                     + parameter->getName (64).toStdString());

            sent.push_back ({ &lane, parameter, {} });
        }
    }

    // Call with block starts in rising order for a normal render. The sample index is turned into
    // seconds before the lane is read: sample 24000 at 48000 Hz reads the lane at 0.5 s.
    void atBlock (int firstSample, double sampleRate)
    {
        for (auto& s : sent)
        {
            const auto normalised = normalisedFor (*s.parameter, automationValueAt (*s.lane, firstSample / sampleRate));

            // last starts empty, so a lane's first value is sent whatever the parameter holds.
            // renderToFiles() calls this for sample 0 before prepare(), and the first block's call
            // then finds the same value and sends nothing.
            if (normalised.has_value() && normalised != s.last)
            {
                s.parameter->setValueNotifyingHost (*normalised);
                s.last = normalised;
            }
        }
    }

private:
    static std::string plainText (double value)
    {
        char text[64];
        // Seventeen significant digits are enough to carry a double through text and back
        // unchanged, so a lane value loses nothing on its way to the text interface.
        std::snprintf (text, sizeof (text), "%.17g", value);
        return text;
    }

    // A line drawn over a switch or a choice steps at the nearest whole value.
    static std::optional<float> normalisedFor (juce::AudioProcessorParameter& parameter, double value)
    {
        // For a discrete parameter 0.4 becomes 0 and 0.5 becomes 1, as std::round() takes halves
        // away from zero. The constructor checks points through the same rounding, so what it
        // accepts is what atBlock() sends.
        return hosting::HostedPlugin::normalisedForPlain (parameter, plainText (parameter.isDiscrete() ? std::round (value) : value));
    }

    struct Lane
    {
        const AutomationLane* lane;
        juce::AudioProcessorParameter* parameter;
        // The normalised value last sent, or empty before the first send.
        std::optional<float> last;
    };

    std::vector<Lane> sent;
};

// Everything the render is fed. A sidechain buffer without channels means there is none;
// renderToFiles() picks the bus layout from that.
struct Sources
{
    juce::AudioBuffer<float> main, sidechain;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
};

// The demo brings its own sidechain and leaves the MIDI empty. With an input file, the rate comes
// from --rate or else from that file, and any sidechain has to match it.
Sources readSources (const RenderSettings& s)
{
    Sources sources;

    if (s.isDemo())
    {
        sources.sampleRate = s.sampleRate.value_or (48000.0);
        auto demo = makeDemoSignal (sources.sampleRate, s.bpm);
        sources.main = std::move (demo.chord);
        sources.sidechain = std::move (demo.kick);
        return sources;
    }

    auto checkRate = [&s] (const Audio& audio, double wanted, const std::string& path)
    {
        // The match must be exact. With --in at 44100 Hz and no --rate, a 48000 Hz sidechain is
        // refused; with --rate 48000, the 44100 Hz main input already is.
        if (audio.sampleRate != wanted)
            throw ToolError ("'" + path + "' is at " + std::to_string ((long long) audio.sampleRate) + " Hz but the render runs at "
                             + std::to_string ((long long) wanted) + " Hz" + (s.sampleRate ? " (--rate)" : " (the rate of --in)")
                             + "; resampling is not done");
    };

    auto main = readWav (fileFromArgument (s.inputPath));
    sources.sampleRate = s.sampleRate.value_or (main.sampleRate);
    checkRate (main, sources.sampleRate, s.inputPath);
    sources.main = std::move (main.samples);

    if (! s.sidechainPath.empty())
    {
        auto sidechain = readWav (fileFromArgument (s.sidechainPath));
        checkRate (sidechain, sources.sampleRate, s.sidechainPath);
        sources.sidechain = std::move (sidechain.samples);
    }

    // Read last because it needs the final sample rate to place the notes and the main input's
    // length to cut off what lies beyond it.
    if (! s.midiPath.empty())
        sources.midi = readMidiFile (fileFromArgument (s.midiPath), s.bpm, sources.sampleRate, sources.main.getNumSamples());

    return sources;
}

/** Renders as a DAW with delay compensation plays a track: the plug-in runs on past
    the input's end by the latency it reports, and as many samples of its output,
    the ones from before the input's first sample, are dropped. The output lines up
    with the input and is as long. MIDI and automation keep the input's timeline.
*/
juce::AudioBuffer<float> renderCompensated (hosting::HostedPlugin& plugin, const Sources& sources, bool withSidechain,
                                            int blockSize, const std::function<void (double)>& progress,
                                            const std::function<void (int)>& beforeBlock)
{
    // Valid only after prepare(), since the latency may depend on the sample rate and the
    // settings. A negative report is treated as no latency.
    const int latency = juce::jmax (0, plugin.reportedLatency());
    const int total = sources.main.getNumSamples();
    const auto* sidechain = withSidechain ? &sources.sidechain : nullptr;

    if (latency == 0)
        return plugin.render (sources.main, sidechain, sources.midi, blockSize, progress, beforeBlock);

    // The extra samples stay silent after clear() and push the delayed end of the signal out of
    // the plug-in. With 1000 input samples and a latency of 64, 1064 are rendered.
    juce::AudioBuffer<float> main (sources.main.getNumChannels(), total + latency);
    main.clear();

    for (int c = 0; c < main.getNumChannels(); ++c)
        main.copyFrom (c, 0, sources.main, c, 0, total);

    const auto out = plugin.render (main, sidechain, sources.midi, blockSize, progress, beforeBlock);
    juce::AudioBuffer<float> aligned (out.getNumChannels(), total);

    // Continuing that example, rendered samples 64 to 1063 become output samples 0 to 999. The
    // copy stays in range because render() returns as many samples as its main input has.
    for (int c = 0; c < out.getNumChannels(); ++c)
        aligned.copyFrom (c, 0, out, c, latency, total);

    return aligned;
}

/** Redraws only when the shown percentage changes; nothing unless stderr is a terminal. */
struct ProgressBar
{
    bool enabled = ::isatty (STDERR_FILENO) != 0;
    // The percentage on screen; -1 until something is drawn, so that 0% is drawn too and the
    // destructor knows whether there is a line to erase.
    int shown = -1;

    void operator() (double fraction)
    {
        const int percent = (int) (fraction * 100.0);

        if (! enabled || percent == shown)
            return;

        shown = percent;
        // Scales the percentage to a bar 40 characters wide: 50% gives 20 hashes and 20 dots.
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (40 - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    ~ProgressBar()
    {
        // The bar takes 47 columns (brackets, 40 cells, a space and the percentage), so 48 spaces
        // cover it. The closing carriage return lets the next message start on a clean line.
        if (enabled && shown >= 0)
            std::fprintf (stderr, "\r%48s\r", "");
    }
};

std::string formatDb (double db)
{
    char text[32];
    // Silence measures as minus infinity. That format has no conversion in it, and printf
    // functions ignore surplus arguments.
    std::snprintf (text, sizeof (text), std::isfinite (db) ? "%.2f dBFS" : "-inf dBFS", db);
    return text;
}

// Opens a fresh listening window and returns the interface for finishLearning() to poll. State 1
// means a window is open, and toggling then closes it; hence the extra toggle before the one that
// opens the new window.
Steinberg::IPtr<ILearnControl> startLearning (hosting::HostedPlugin& plugin)
{
    auto learner = plugin.queryComponent<ILearnControl>();

    if (learner == nullptr)
        throw ToolError ("--learn: the plug-in module offers no learn interface");

    if (learner->getLearnState() == 1)
        learner->toggleLearn();  // a window left open by a restored session: start afresh

    learner->toggleLearn();
    return learner;
}

/** Waits for the plug-in to commit what it learned and describes the outcome. */
std::string finishLearning (hosting::HostedPlugin& plugin, ILearnControl& learner)
{
    // The plug-in commits a finished window on its own 66 ms timer, which runs on
    // the module's message thread; give it a few ticks.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;

    // Waits only if the window is full but still open. A window that is part full would not fill
    // up by waiting, as no more audio is being processed, so the loop ends at once and the switch
    // reports how far it got.
    while (learner.getLearnState() == 1 && learner.getLearnProgress() >= 1.0f
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (5);

    switch (learner.getLearnState())
    {
        case 2:
        {
            // Read from the plug-in's saved state, because the hosted parameter objects do not
            // hear of changes the plug-in makes itself. Bit k stands for step k: a mask of 0x1111,
            // or 4369, lists steps 0 4 8 12.
            const int mask = (int) plugin.pluginValue ("pattern").value_or (0.0);
            std::string steps;

            for (int k = 0; k < 16; ++k)
                if ((mask & (1 << k)) != 0)
                    steps += (steps.empty() ? "" : " ") + std::to_string (k);

            char text[160];
            std::snprintf (text, sizeof (text), "learn: pattern learned, mask 0x%04X = %d (steps %s), pattern trigger on",
                           mask, mask, steps.c_str());
            return text;
        }

        case 3:
            return "learn: no kick heard; the pattern is unchanged";

        case 1:
            // Progress runs from 0 to 1 over 16 quarter notes, so 0.5 is reported as 8.0 of 16. A
            // short input is not an error and the files are still written; a full window left
            // uncommitted after the wait is one.
            if (learner.getLearnProgress() < 1.0f)
            {
                char text[160];
                std::snprintf (text, sizeof (text), "learn: still listening, %.1f of 16 quarter notes heard "
                               "(render a longer input)", learner.getLearnProgress() * 16.0f);
                return text;
            }

            throw ToolError ("--learn: the plug-in did not commit its learned pattern");

        default:
            return "learn: idle (the listening window was cancelled)";
    }
}

/** Writes a PNG into an already created (temporary) file. */
void writePng (const juce::File& file, const juce::Image& image, const std::string& option)
{
    juce::FileOutputStream stream (file);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        throw ToolError ("cannot write the " + option + " picture '" + file.getFullPathName().toStdString() + "'");
}

// Builds the plot's caption from file names without their folders. The program is the one current
// at the time of the call, which is after the render.
juce::String captionFor (const RenderSettings& s, hosting::HostedPlugin& plugin)
{
    auto& instance = plugin.instance();
    const auto program = "program " + juce::String (instance.getCurrentProgram()) + " "
                         + instance.getProgramName (instance.getCurrentProgram()).quoted();

    if (s.isDemo())
        return "built-in demo (chord, kick on the sidechain), " + program;

    auto caption = fileFromArgument (s.inputPath).getFileName();

    if (! s.sidechainPath.empty())
        caption << ", sidechain " << fileFromArgument (s.sidechainPath).getFileName();

    if (! s.midiPath.empty())
        caption << ", MIDI " << fileFromArgument (s.midiPath).getFileName();

    return caption + ", " + program;
}

/** Opens the plug-in's editor as a DAW does, at the asked width, lets its timers
    show the state the render left, and returns a picture of the window.
*/
juce::Image editorPicture (hosting::HostedPlugin& plugin, int width)
{
    juce::String error;
    auto editor = hosting::HostedEditor::open (plugin, error);

    if (editor == nullptr)
        throw ToolError ("--editor-png: " + error.toStdString());

    // The height is only asked for: the plug-in's constrainer decides it.
    editor->resize (width, (int) std::lround (width * 690.0 / 1000.0));
    hosting::HostedEditor::runFor (500);

    auto picture = editor->capture (error);

    if (! picture.isValid())
        throw ToolError ("--editor-png: " + error.toStdString());

    return picture;
}

// Prints one program per line, led by the number --program takes. No state or settings are applied
// first, so the names are those of the freshly loaded plug-in.
int listPrograms (const RenderSettings& s)
{
    auto plugin = loadPlugin (s);
    auto& instance = plugin->instance();

    for (int i = 0; i < instance.getNumPrograms(); ++i)
        std::cout << i << "  " << instance.getProgramName (i) << "\n";

    return 0;
}

int renderToFiles (const RenderSettings& s)
{
    refuseOverwritingInputs (s);

    // Checked up front so that an unusable display is reported before the render rather than after
    // it.
    if (! s.editorPngPath.empty())
        if (const auto problem = hosting::xDisplayProblem(); ! problem.empty())
            throw ToolError ("--editor-png: " + problem);

    // The plug-in and its settings first: they fail fast, before any audio is read or made.
    auto plugin = loadPlugin (s);
    applySettings (*plugin, s);
    // Built after the settings are applied; a lane's first value is sent later still, so it
    // replaces a --set value for the same parameter.
    Automation automation (*plugin, s.automation);

    const auto sources = readSources (s);
    const bool withSidechain = sources.sidechain.getNumChannels() > 0;

    if (! plugin->setLayout (withSidechain))
        throw ToolError ("the plug-in refuses stereo in and out" + std::string (withSidechain ? " with a stereo sidechain" : ""));

    // Declared after plugin, so it is released first. The interface lives in the loaded module and
    // must not be used once that is gone.
    Steinberg::IPtr<ILearnControl> learner;

    if (s.learn)
        learner = startLearning (*plugin);

    // render() moves the play head on after each block, so its starting point has to be set before
    // the render begins.
    plugin->playHead.playing = true;
    plugin->playHead.bpm = s.bpm;
    plugin->playHead.ppq = s.startPpq;

    // The lanes' first values before the plug-in is prepared, as a DAW's session sets
    // them: the latency it reports there is the one the render compensates.
    automation.atBlock (0, sources.sampleRate);
    plugin->prepare (sources.sampleRate, s.blockSize);

    juce::AudioBuffer<float> output;
    {
        // The inner scope ends the bar's life as soon as the render is over, which wipes it from
        // the terminal before any report or error is printed.
        ProgressBar progress;
        output = renderCompensated (*plugin, sources, withSidechain, s.blockSize, [&progress] (double f) { progress (f); },
                                    [&] (int firstSample) { automation.atBlock (firstSample, sources.sampleRate); });
    }

    // Comes before the state is saved, so that a pattern the plug-in has just committed is part of
    // the --state-out file.
    const auto learnReport = learner != nullptr ? finishLearning (*plugin, *learner) : std::string();

    // Every file is completed under a temporary name first, so a failure leaves none half-written.
    std::vector<std::pair<std::unique_ptr<juce::TemporaryFile>, std::string>> finished;

    auto temporaryFor = [&finished] (const std::string& path) -> juce::File
    {
        // TemporaryFile puts its file in the target's own folder and deletes it when destroyed, so
        // an exception on the way leaves no stray files. The vector keeps these objects alive
        // until the moves below.
        finished.emplace_back (std::make_unique<juce::TemporaryFile> (fileFromArgument (path), juce::TemporaryFile::useHiddenFile), path);
        return finished.back().first->getFile();
    };

    const auto outFile = fileFromArgument (s.outputPath);
    writeWav (temporaryFor (s.outputPath), output, sources.sampleRate, s.floatOutput);

    if (! s.stateOutPath.empty())
    {
        const auto file = temporaryFor (s.stateOutPath);
        const auto state = plugin->getPluginState();

        if (state.isEmpty() || ! file.replaceWithData (state.getData(), state.getSize()))
            throw ToolError ("cannot write the state file '" + s.stateOutPath + "'");
    }

    if (! s.plotPath.empty())
    {
        const PlotSignals signals { sources.main, output, withSidechain ? &sources.sidechain : nullptr, sources.midi,
                                    sources.sampleRate, s.bpm, s.startPpq, captionFor (s, *plugin) };
        writePng (temporaryFor (s.plotPath), drawPlot (signals), "--plot");
    }

    juce::Rectangle<int> editorBounds;

    if (! s.editorPngPath.empty())
    {
        // The editor is opened after the audio and the state have been written, so opening it
        // cannot change either.
        const auto picture = editorPicture (*plugin, s.editorWidth.value_or (kDefaultEditorWidth));
        editorBounds = picture.getBounds();
        writePng (temporaryFor (s.editorPngPath), picture, "--editor-png");
    }

    // Nothing gets its final name until every requested file is complete. The moves run one by
    // one, so a failure here leaves the files moved earlier in place.
    for (auto& [temporary, path] : finished)
        if (! temporary->overwriteTargetFileWithTemporary())
            throw ToolError ("cannot move the finished file to '" + path + "'");

    const auto in = measureLevels (sources.main);
    const auto out = measureLevels (output);
    const double seconds = output.getNumSamples() / sources.sampleRate;
    const double inside = plugin->secondsInProcess();

    char speed[32];
    // Compares the output's length with the time spent in the plug-in's process calls alone: 16 s
    // of audio in 0.2 s gives 80x. Loading, file work and drawing do not count.
    std::snprintf (speed, sizeof (speed), inside > 0.0 ? "%.0fx" : "inf", seconds / inside);
    char length[64];
    std::snprintf (length, sizeof (length), "%.3f s (%d frames at %.0f Hz)", seconds, output.getNumSamples(), sources.sampleRate);

    if (! learnReport.empty())
        std::cout << learnReport << "\n";

    std::cout << "rendered " << length
              << "; input peak " << formatDb (in.peakDb) << ", RMS " << formatDb (in.rmsDb)
              << "; output peak " << formatDb (out.peakDb) << ", RMS " << formatDb (out.rmsDb)
              << "; wrote " << outFile.getFullPathName();

    if (! s.plotPath.empty())
        std::cout << "; plot " << fileFromArgument (s.plotPath).getFullPathName();

    if (! s.editorPngPath.empty())
        std::cout << "; editor " << fileFromArgument (s.editorPngPath).getFullPathName()
                  << " (" << editorBounds.getWidth() << " x " << editorBounds.getHeight() << ")";

    std::cout << "; plug-in ran at " << speed << " real time" << std::endl;
    return 0;
}

} // namespace

// Returns 0 on success, 1 for a ToolError and 2 for arguments that do not parse. Parsing and
// --help are handled before JUCE is started. The plug-in lives inside the functions called from
// the try block, so it is gone before the JUCE initialiser shuts down.
int main (int argc, char* argv[])
{
    const auto parsed = parseArguments ({ argv + 1, argv + argc });

    if (! parsed.ok())
    {
        std::cerr << "quillfen-render: " << parsed.error << std::endl;
        return 2;
    }

    const auto& settings = parsed.settings;

    if (settings.showHelp)
    {
        std::cout << usageText();
        return 0;
    }

    // The hosted plug-in expects a message thread; this one is it.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        return settings.listPrograms ? listPrograms (settings) : renderToFiles (settings);
    }
    catch (const ToolError& error)
    {
        std::cerr << "quillfen-render: " << error.what() << std::endl;
        return 1;
    }
}
