/*
 * Turns the command-line arguments of the renderer into a checked RenderSettings value.
 * parseArguments walks the arguments once, storing each option's value as it goes and stopping at
 * the first problem; rules on ranges and on options that depend on each other run after the loop,
 * once all values are in. --automate text goes through parseAutomationLane, whose lanes
 * automationValueAt later reads at a given time. Problems come back as text in ParseResult::error,
 * so settings should be used only when ok() is true.
 */
#pragma once

// Command-line settings of quillfen-render: parsed without touching any file or
// the plug-in, so every rule here is testable on its own. Plain C++ only.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillfen::render
{

/** One point of an automation lane: a plain parameter value at a time in seconds. */
struct AutomationPoint
{
    double seconds = 0.0;
    double value = 0.0;
};

/** A parameter's automation, its points in strictly increasing time. */
struct AutomationLane
{
    std::string id;
    // Holds at least one point after a successful parse; automationValueAt relies on that.
    std::vector<AutomationPoint> points;
};

/** The lane's value at a time: straight lines between the points, the first point's
    value before it and the last one's after it.
*/
inline double automationValueAt (const AutomationLane& lane, double seconds)
{
    // The lane must not be empty, since front() and back() are read without a check.
    const auto& p = lane.points;

    if (seconds <= p.front().seconds)
        return p.front().value;

    // Finds the first point later than the given time and interpolates from the one before it.
    // With points 0:0 and 1:-12, time 0.25 gives 0 + (-12 - 0) * 0.25 / 1 = -3. A time exactly on
    // an inner point falls into the segment that starts there and yields that point's own value.
    // The division needs strictly increasing times, which parseAutomationLane enforces.
    for (size_t k = 1; k < p.size(); ++k)
        if (seconds < p[k].seconds)
            return p[k - 1].value + (p[k].value - p[k - 1].value) * (seconds - p[k - 1].seconds)
                                        / (p[k].seconds - p[k - 1].seconds);

    return p.back().value;
}

struct RenderSettings
{
    std::string inputPath, sidechainPath, midiPath;  // all empty: render the built-in demo
    std::string outputPath;
    std::string pluginPath;                          // empty: the bundle built with the tool
    std::string stateInPath, stateOutPath;
    std::string plotPath;                            // empty: no picture of the render
    std::string editorPngPath;                       // empty: the editor is not opened
    std::optional<int> editorWidth;                  // empty: kDefaultEditorWidth

    std::optional<double> sampleRate;                // empty: the main input's rate (48000 for the demo)
    int blockSize = 512;
    double bpm = 120.0;
    double startPpq = 0.0;

    // Empty means the option was not given, which is distinct from program 0.
    std::optional<int> program;
    // Values stay text here because a choice may be given by name, as in lensync=1/8. The same ID
    // may appear more than once, and each entry is kept.
    std::vector<std::pair<std::string, std::string>> parameterValues;  // ID and plain value text, in order
    std::vector<AutomationLane> automation;          // one lane per ID, sent at every block's first sample

    bool floatOutput = false;
    bool learn = false;
    bool listPrograms = false;
    bool showHelp = false;

    bool isDemo() const { return inputPath.empty() && sidechainPath.empty() && midiPath.empty(); }
};

struct ParseResult
{
    // Still holds the values stored before the problem when error is set, so check ok() first.
    RenderSettings settings;
    std::string error;  // empty when the arguments are usable

    bool ok() const { return error.empty(); }
};

// 1048576 samples, itself allowed.
inline constexpr int kMaxBlockSize = 1 << 20;
// Both ends are accepted. The error text for --rate spells these numbers out, so change them
// together.
inline constexpr double kMinSampleRate = 1000.0, kMaxSampleRate = 768000.0;

// The editor's own width limits; its height follows at 1000:690.
inline constexpr int kDefaultEditorWidth = 1000, kMinEditorWidth = 360, kMaxEditorWidth = 2000;

// The defaults and limits in this text are typed by hand, not built from the constants and field
// initialisers above. Changing blockSize, bpm or the editor width limits means changing the
// matching line here too.
inline const char* usageText()
{
    return
        "usage: quillfen-render [options] --out FILE.wav\n"
        "\n"
        "Renders audio offline through the Quillfen Sidechain VST3 module, loaded as a DAW loads it.\n"
        "With no --in, --sidechain or --midi it renders a built-in demo: 8 bars of a sustained chord\n"
        "ducked by a four-on-the-floor kick on the sidechain.\n"
        "\n"
        "inputs\n"
        "  --in FILE.wav          main input, mono (fed to both channels) or stereo\n"
        "  --sidechain FILE.wav   sidechain input, mono or stereo, same rate as --in\n"
        "  --midi FILE.mid        standard MIDI file; its beats are placed at --bpm from the first sample\n"
        "  --state-in FILE        restore a saved plug-in state block before rendering\n"
        "transport and processing\n"
        "  --bpm N                tempo the play head reports (default 120)\n"
        "  --start-ppq N          play head position of the first sample in quarter notes (default 0)\n"
        "  --rate N               sample rate in Hz (default: the input's rate; 48000 for the demo)\n"
        "  --block N              block size in samples (default 512)\n"
        "plug-in\n"
        "  --plugin PATH          VST3 module to load (default: the one installed with this tool in\n"
        "                         ../lib/vst3 from its folder, else the bundle built with it)\n"
        "  --program N            select factory program N first (see --list-programs)\n"
        "  --set ID=VALUE         set a parameter by ID to a plain value, after --state-in and\n"
        "                         --program; repeatable. Switches take 0/1 (or off/on), choices\n"
        "                         their index or text, e.g. --set depth=50 --set lensync=1/8\n"
        "  --automate ID=TIME:VALUE[,TIME:VALUE...]\n"
        "                         automate a parameter by ID with plain values at times in seconds,\n"
        "                         in straight lines between the points (the first value before the\n"
        "                         first point, the last after the last); repeatable, one lane per ID.\n"
        "                         As a DAW does, the value is sent once per block, at its first\n"
        "                         sample; switches and choices take the nearest whole value. A lane\n"
        "                         takes over from --set and --program for its parameter, e.g.\n"
        "                         --automate out=0:0,1:-12 --automate mix=2:100,2.001:0\n"
        "  --learn                run the plug-in's kick-pattern learning over the render (needs 16\n"
        "                         quarter notes of sidechain kicks) and print the pattern it learned\n"
        "  --list-programs        print the factory programs and exit\n"
        "output\n"
        "  --out FILE.wav         stereo WAV to write (never one of the inputs)\n"
        "  --float                write 32-bit float instead of 24-bit\n"
        "  --state-out FILE       save the plug-in's state block after rendering\n"
        "  --plot FILE.png        draw the render: input, output, sidechain, the gain applied and\n"
        "                         the MIDI notes over bars and beats\n"
        "  --editor-png FILE.png  open the plug-in's own editor after the render, as a DAW opens it,\n"
        "                         let it run for half a second and save a picture of its window\n"
        "                         (needs an X display with 24-bit colour, e.g. under xvfb-run)\n"
        "  --editor-width N       width of that window, 360 to 2000 (default 1000); the height\n"
        "                         follows at 1000:690\n"
        "  --help                 print this text\n";
}

namespace detail
{
    // Accepts the text only if the whole of it is one finite number: "12abc", "inf" and "nan" give
    // an empty result.
    inline std::optional<double> parseDouble (const std::string& text)
    {
        // Without this check an empty text would pass as 0, because strtod then stops at the
        // start, which is also the end.
        if (text.empty())
            return {};

        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
        // would otherwise reject a good number.
        errno = 0;
        const double value = std::strtod (text.c_str(), &end);

        if (end != text.c_str() + text.size() || errno == ERANGE || ! std::isfinite (value))
            return {};

        return value;
    }

    // Whole decimal numbers only: "5.5" and "0x10" stop before the end of the text and are
    // refused, while "010" is ten.
    inline std::optional<int> parseInt (const std::string& text)
    {
        if (text.empty())
            return {};

        char* end = nullptr;
        errno = 0;
        const long value = std::strtol (text.c_str(), &end, 10);

        // long is wider than int on some platforms, so the int range is checked explicitly before
        // the cast. The lower bound is symmetric with the upper one, which also refuses
        // -2147483648.
        if (end != text.c_str() + text.size() || errno == ERANGE || value < -2147483647L || value > 2147483647L)
            return {};

        return (int) value;
    }
}

/** Parses the value of --automate, "ID=TIME:VALUE[,TIME:VALUE...]". On a problem
    returns an empty ID and describes it in error.
*/
inline AutomationLane parseAutomationLane (const std::string& text, std::string& error)
{
    // Sets the error and hands back an empty lane in one step, so each check can return directly.
    // The caller tells failure by the error text.
    const auto fail = [&error, &text] (const std::string& why)
    {
        error = "--automate " + text + ": " + why;
        return AutomationLane {};
    };

    const auto equals = text.find ('=');

    // A '=' at position 0 means an empty ID, which is kept free to mark a failed parse.
    if (equals == std::string::npos || equals == 0)
        return fail ("needs ID=TIME:VALUE[,TIME:VALUE...], e.g. --automate out=0:0,1:-12");

    AutomationLane lane { text.substr (0, equals), {} };
    const auto points = text.substr (equals + 1);

    // Takes one TIME:VALUE pair per turn. For "0:0,1:-12" the first comma is at 3, giving "0:0";
    // start then becomes 4 and the rest, "1:-12", is the last pair.
    for (size_t start = 0;;)
    {
        const auto comma = points.find (',', start);
        const auto pair = points.substr (start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto colon = pair.find (':');
        const auto seconds = detail::parseDouble (colon == std::string::npos ? pair : pair.substr (0, colon));
        // Without a colon the value stays empty and the check below refuses the pair. A second
        // colon ends up in the value text, so "0:1:2" fails there as well.
        const auto value = colon == std::string::npos ? std::optional<double>() : detail::parseDouble (pair.substr (colon + 1));

        if (! seconds.has_value() || ! value.has_value())
            return fail ("'" + pair + "' is not TIME:VALUE (seconds and a plain value, e.g. 0.5:-6)");

        if (*seconds < 0.0)
            return fail ("'" + pair + "': the time must not be negative");

        // Equal times are refused too, as they would make automationValueAt divide by zero. A
        // near-instant jump is written with two close times, such as 2:100,2.001:0.
        if (! lane.points.empty() && ! (*seconds > lane.points.back().seconds))
            return fail ("'" + pair + "': the times must increase from point to point");

        lane.points.push_back ({ *seconds, *value });

        if (comma == std::string::npos)
            break;

        // After a trailing comma start equals the text's length, which substr allows; the empty
        // pair it yields is then reported as an error.
        start = comma + 1;
    }

    return lane;
}

/** Parses the arguments after the program name. */
inline ParseResult parseArguments (const std::vector<std::string>& args)
{
    ParseResult result;
    // An alias into result, so values stored through it are already in what gets returned.
    auto& s = result.settings;

    auto fail = [&result] (std::string message)
    {
        result.error = std::move (message);
        return result;
    };

    for (size_t i = 0; i < args.size(); ++i)
    {
        // A copy, so that args[i] keeps the full text for the unknown-option message when the part
        // after '=' is cut off here.
        std::string option = args[i];
        std::optional<std::string> inlineValue;

        // Both "--rate 44100" and "--rate=44100".
        if (const auto equals = option.find ('='); option.rfind ("--", 0) == 0 && equals != std::string::npos)
        {
            // Splits at the first '=' only: "--set=depth=50" becomes option "--set" with value
            // "depth=50".
            inlineValue = option.substr (equals + 1);
            option = option.substr (0, equals);
        }

        // Takes the inline value, or else the next argument, moving i past it so the loop does not
        // read it as an option. Call it once per option, since a second call would swallow another
        // argument. The next argument is taken even if it starts with a dash, which lets
        // "--start-ppq -4" work.
        auto value = [&]() -> std::optional<std::string>
        {
            if (inlineValue.has_value())
                return inlineValue;

            if (i + 1 < args.size())
                return args[++i];

            return {};
        };

        // Returns false for "--float=1" and leaves the target unchanged; the caller turns that
        // into the error.
        auto flag = [&] (bool& target) -> bool
        {
            if (inlineValue.has_value())
                return false;

            target = true;
            return true;
        };

        auto path = [&] (std::string& target) -> std::optional<std::string>
        {
            const auto v = value();

            // "--out=" has a value, but an empty one, and is refused like a missing one. An empty
            // path in the settings therefore means the option was not given.
            if (! v.has_value() || v->empty())
                return option + " needs a file name";

            target = *v;
            return {};
        };

        // Shared by the numeric options: parse is one of the detail functions and what completes
        // the message, as in "--bpm fast: not a number". The target is written only on success, so
        // a default survives a failed parse. Ranges are checked after the loop.
        auto number = [&] (auto parse, auto& target, const char* what) -> std::optional<std::string>
        {
            const auto v = value();

            if (! v.has_value())
                return option + " needs " + what;

            const auto parsed = parse (*v);

            if (! parsed.has_value())
                return option + " " + *v + ": not " + what;

            target = *parsed;
            return {};
        };

        // Stays empty while the option is fine; each branch below puts its message here.
        std::optional<std::string> problem;

        if (option == "--in")                 problem = path (s.inputPath);
        else if (option == "--sidechain")     problem = path (s.sidechainPath);
        else if (option == "--midi")          problem = path (s.midiPath);
        else if (option == "--out")           problem = path (s.outputPath);
        else if (option == "--plugin")        problem = path (s.pluginPath);
        else if (option == "--state-in")      problem = path (s.stateInPath);
        else if (option == "--state-out")     problem = path (s.stateOutPath);
        else if (option == "--plot")          problem = path (s.plotPath);
        else if (option == "--editor-png")    problem = path (s.editorPngPath);
        else if (option == "--editor-width")
        {
            int width = 0;
            problem = number (detail::parseInt, width, "a whole number");

            if (! problem)
                s.editorWidth = width;
        }
        else if (option == "--bpm")           problem = number (detail::parseDouble, s.bpm, "a number");
        else if (option == "--start-ppq")     problem = number (detail::parseDouble, s.startPpq, "a number");
        else if (option == "--block")         problem = number (detail::parseInt, s.blockSize, "a whole number");
        else if (option == "--rate")
        {
            double rate = 0.0;
            problem = number (detail::parseDouble, rate, "a number");

            if (! problem)
                s.sampleRate = rate;
        }
        else if (option == "--program")
        {
            int program = 0;
            problem = number (detail::parseInt, program, "a whole number");

            if (! problem)
                s.program = program;
        }
        else if (option == "--set")
        {
            const auto v = value();
            // The first '=' ends the ID, so the value may contain more of them or be empty. An
            // empty ID is refused.
            const auto equals = v.has_value() ? v->find ('=') : std::string::npos;

            if (! v.has_value() || equals == std::string::npos || equals == 0)
                problem = "--set needs ID=VALUE, e.g. --set depth=50";
            else
                s.parameterValues.emplace_back (v->substr (0, equals), v->substr (equals + 1));
        }
        else if (option == "--automate")
        {
            const auto v = value();
            std::string error;
            // A missing value is passed as empty text, which parseAutomationLane rejects for
            // having no '='.
            auto lane = parseAutomationLane (v.value_or (std::string()), error);

            if (! error.empty())
                problem = error;
            else
            {
                // Compares IDs before the lane is moved into the list, as its ID is needed for the
                // message.
                for (const auto& other : s.automation)
                    if (other.id == lane.id)
                        problem = "--automate " + lane.id + " is given twice; put all its points in one";

                if (! problem)
                    s.automation.push_back (std::move (lane));
            }
        }
        else if (option == "--float")         { if (! flag (s.floatOutput))  problem = option + " takes no value"; }
        else if (option == "--learn")         { if (! flag (s.learn))        problem = option + " takes no value"; }
        else if (option == "--list-programs") { if (! flag (s.listPrograms)) problem = option + " takes no value"; }
        else if (option == "--help" || option == "-h") { s.showHelp = true; }
        else
            problem = "unknown option " + args[i] + " (see --help)";

        if (problem.has_value())
            return fail (*problem);
    }

    // Returns ahead of the checks below, so --help and --list-programs work without --out. A bad
    // argument anywhere in the list has already failed in the loop.
    if (s.showHelp || s.listPrograms)
        return result;

    if (s.sampleRate.has_value() && ! (*s.sampleRate >= kMinSampleRate && *s.sampleRate <= kMaxSampleRate))
        return fail ("--rate must be between 1000 and 768000 Hz");

    if (s.blockSize < 1 || s.blockSize > kMaxBlockSize)
        return fail ("--block must be between 1 and " + std::to_string (kMaxBlockSize) + " samples");

    if (! (s.bpm > 0.0 && s.bpm <= 999.0))
        return fail ("--bpm must be above 0 and at most 999");

    if (s.program.has_value() && *s.program < 0)
        return fail ("--program must not be negative");

    // Tested before the width's range, so a width without a picture is reported as such whatever
    // its value.
    if (s.editorWidth.has_value() && s.editorPngPath.empty())
        return fail ("--editor-width needs --editor-png FILE.png");

    if (s.editorWidth.has_value() && ! (*s.editorWidth >= kMinEditorWidth && *s.editorWidth <= kMaxEditorWidth))
        return fail ("--editor-width must be between " + std::to_string (kMinEditorWidth) + " and "
                     + std::to_string (kMaxEditorWidth) + ", the editor's limits");

    // Past this check an empty inputPath means the demo, in agreement with isDemo().
    if (s.inputPath.empty() && (! s.sidechainPath.empty() || ! s.midiPath.empty()))
        return fail ("--sidechain and --midi need a main input (--in)");

    // The demo needs an output file as well.
    if (s.outputPath.empty())
        return fail ("--out FILE.wav is required (see --help)");

    return result;
}

} // namespace quillfen::render
