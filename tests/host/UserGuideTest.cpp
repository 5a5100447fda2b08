// The user guide as a reader meets it: every command it shows runs with the built tool,
// every picture it names is in docs/ and is what the command beside it makes now (a
// plot to the pixel), the packages carry the guide with its pictures, and the README
// links it first.

#include "HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace quillfen::test;

namespace
{

const juce::File docs = juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("docs");

/** The guide in document order: its sh blocks (the commands in them) and its pictures. */
struct GuideItem
{
    bool isPicture;
    std::vector<juce::StringArray> commands;   // a block's command lines, split into words
    juce::StringArray otherLines;              // lines of a block that are not the render tool
    juce::String picture;
};

juce::StringArray wordsOf (const juce::String& line)
{
    juce::StringArray words;
    words.addTokens (line.upToFirstOccurrenceOf ("#", false, false), " \t", "");
    words.removeEmptyStrings();
    return words;
}

std::vector<GuideItem> readGuide()
{
    juce::StringArray lines;
    lines.addLines (docs.getChildFile ("user-guide.md").loadFileAsString());
    std::vector<GuideItem> items;
    bool inShell = false, inOtherBlock = false;

    for (const auto& line : lines)
    {
        const auto trimmedLine = line.trim();

        if (trimmedLine.startsWith ("```"))
        {
            if (inShell || inOtherBlock)
                inShell = inOtherBlock = false;
            else if (trimmedLine == "```sh")
            {
                items.push_back ({ false, {}, {}, {} });
                inShell = true;
            }
            else
                inOtherBlock = true;

            continue;
        }

        if (inShell)
        {
            if (trimmedLine.startsWith ("quillfen-render "))
                items.back().commands.push_back (wordsOf (trimmedLine));
            else if (trimmedLine.isNotEmpty())
                items.back().otherLines.add (trimmedLine);
        }
        else if (! inOtherBlock)
        {
            // ![alt](file), one per line in this guide, but any number are found.
            for (auto rest = line; rest.contains ("](");)
            {
                const auto from = rest.indexOf ("![");

                if (from < 0)
                    break;

                rest = rest.substring (from);
                const auto open = rest.indexOf ("](");
                const auto close = rest.indexOf (open, ")");

                if (open < 0 || close < 0)
                    break;

                items.push_back ({ true, {}, {}, rest.substring (open + 2, close) });
                rest = rest.substring (close + 1);
            }
        }
    }

    return items;
}

/** Commands the guide's prose shows in `...`, outside its code blocks. */
std::vector<juce::StringArray> inlineCommands()
{
    juce::StringArray lines;
    lines.addLines (docs.getChildFile ("user-guide.md").loadFileAsString());
    std::vector<juce::StringArray> commands;
    bool inBlock = false;

    for (const auto& line : lines)
    {
        if (line.trim().startsWith ("```"))
            inBlock = ! inBlock;
        else if (! inBlock)
            for (auto rest = line; rest.contains ("`quillfen-render ");)
            {
                rest = rest.fromFirstOccurrenceOf ("`quillfen-render ", false, false);
                commands.push_back (wordsOf ("quillfen-render " + rest.upToFirstOccurrenceOf ("`", false, false)));
            }
    }

    return commands;
}

/** The file a command writes a picture to with the option given, or empty. */
juce::String pictureOf (const juce::StringArray& command, const char* option)
{
    const auto at = command.indexOf (option);
    return at >= 0 && at + 1 < command.size() ? command[at + 1] : juce::String();
}

juce::StringArray picturesOf (const juce::StringArray& command)
{
    juce::StringArray pictures;

    for (auto* option : { "--plot", "--editor-png" })
        if (auto file = pictureOf (command, option); file.isNotEmpty())
            pictures.add (file);

    return pictures;
}

/** Material for the guide's example commands: a chord, a kick on every beat at 120 BPM, notes on the beats. */
void writeWav (const juce::File& file, bool kick)
{
    constexpr double rate = 48000.0;
    constexpr int length = 20 * 24000;   // 10 s: enough beats for a learn
    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto sinceBeat = (i % 24000) / rate;
        const auto value = kick ? 0.9 * std::exp (-sinceBeat * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * sinceBeat)
                                : 0.2 * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                         + std::sin (2.0 * juce::MathConstants<double>::pi * 277.2 * t));

        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, (float) value);
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, length));
}

void writeMidi (const juce::File& file)
{
    juce::MidiMessageSequence track;

    for (int beat = 0; beat < 20; ++beat)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), beat * 480.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 36), beat * 480.0 + 120.0);
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (midi.writeTo (stream));
}

/** Pixels that differ between two pictures, or -1 when their sizes differ. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;

    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

} // namespace

class UserGuide : public RenderToolFixture
{
protected:
    /** The command as run here: the built tool, files in the scratch folder, missing inputs made up. */
    juce::StringArray prepare (juce::StringArray command)
    {
        command.remove (0);

        for (int i = 1; i < command.size(); ++i)
        {
            const auto& option = command[i - 1];

            if (! juce::StringArray { "--in", "--sidechain", "--midi", "--state-in", "--out", "--state-out", "--plot", "--editor-png" }
                      .contains (option))
                continue;

            const auto file = folder.getChildFile (command[i]);

            if (! file.exists() && (option == "--in" || option == "--sidechain"))
                writeWav (file, option == "--sidechain");

            if (! file.exists() && option == "--midi")
                writeMidi (file);

            EXPECT_TRUE (file.exists() || option != "--state-in")
                << command[i] << " is read before any command of the guide writes it";
            command.set (i, file.getFullPathName());
        }

        return command;
    }
};

TEST_F (UserGuide, EveryCommandRunsAndEveryPictureIsWhatTheCommandBesideItMakes)
{
    const auto items = readGuide();
    int commands = 0, pictures = 0;

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];

        if (item.isPicture)
        {
            ++pictures;
            SCOPED_TRACE ("picture " + item.picture);
            EXPECT_TRUE (docs.getChildFile (item.picture).existsAsFile());

            // Beside it: the sh block just before or just after, nothing else between.
            bool made = false;

            for (auto* neighbour : { i > 0 ? &items[i - 1] : nullptr, i + 1 < items.size() ? &items[i + 1] : nullptr })
                if (neighbour != nullptr && ! neighbour->isPicture)
                    for (const auto& command : neighbour->commands)
                        made = made || picturesOf (command).contains (item.picture);

            EXPECT_TRUE (made) << "no command beside it makes it";
            continue;
        }

        EXPECT_TRUE (item.otherLines.isEmpty()) << "sh block with lines that are not quillfen-render commands: "
                                                << item.otherLines.joinIntoString (" / ");

        for (const auto& command : item.commands)
        {
            ++commands;
            const auto written = command.joinIntoString (" ");
            SCOPED_TRACE (written);

            const auto result = run (prepare (command));
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (result.output.isNotEmpty());

            for (const auto& picture : picturesOf (command))
            {
                SCOPED_TRACE (picture);
                bool shown = false;

                for (const auto& other : items)
                    shown = shown || (other.isPicture && other.picture == picture);

                EXPECT_TRUE (shown) << "the guide makes a picture it does not show";

                const auto made = juce::ImageFileFormat::loadFrom (folder.getChildFile (picture));
                const auto kept = juce::ImageFileFormat::loadFrom (docs.getChildFile (picture));
                ASSERT_TRUE (made.isValid());
                ASSERT_TRUE (kept.isValid()) << "docs/" << picture << " is missing or no picture";
                // A plot is the same to the pixel. The editor runs for half a second before
                // its picture is taken, so its lamps and meters may stand a tick apart:
                // a few hundred pixels, where anything else that changed moves far more.
                const auto allowed = pictureOf (command, "--editor-png") == picture ? made.getWidth() * made.getHeight() / 1000 : 0;
                const auto differing = differingPixels (made, kept);
                EXPECT_TRUE (differing >= 0 && differing <= allowed)
                    << differing << " pixels differ (" << allowed << " allowed): docs/" << picture << " is not what its command makes now (" << made.getWidth() << " x " << made.getHeight()
                    << " made, " << kept.getWidth() << " x " << kept.getHeight() << " kept); ./dev.sh pictures refreshes it";
            }
        }
    }

    EXPECT_GE (commands, 5);
    EXPECT_GE (pictures, 3);

    for (const auto& command : inlineCommands())
    {
        SCOPED_TRACE (command.joinIntoString (" "));
        EXPECT_TRUE (picturesOf (command).isEmpty()) << "a picture's command belongs in an sh block beside it";
        const auto result = run (prepare (command));
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.isNotEmpty());
    }
}

TEST (UserGuideFiles, EveryPictureGoesIntoThePackagesWithTheGuide)
{
    // payload.sh's payload_docs list, one source path a line.
    juce::StringArray listed;
    juce::StringArray lines;
    lines.addLines (juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("tools/package/payload.sh").loadFileAsString());
    const auto from = lines.indexOf ("payload_docs() {");
    ASSERT_GE (from, 0) << "no payload_docs in tools/package/payload.sh";

    for (int i = from + 1; i < lines.size() && lines[i] != "}"; ++i)
        if (lines[i].startsWith ("docs/"))
            listed.add (lines[i].trim());

    juce::StringArray expected { "docs/user-guide.md" };

    for (const auto& item : readGuide())
        if (item.isPicture)
            expected.addIfNotAlreadyThere ("docs/" + item.picture);

    listed.sort (false);
    expected.sort (false);
    EXPECT_EQ (listed, expected);
}

TEST (UserGuideFiles, TheReadmeLinksTheGuideFirst)
{
    const auto readme = juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    const auto firstLink = readme.fromFirstOccurrenceOf ("](", false, false).upToFirstOccurrenceOf (")", false, false);
    EXPECT_EQ (firstLink, "docs/user-guide.md");
}
