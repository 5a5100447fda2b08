/*
 * Runs the project's install script as a child process, each test in a temporary home folder, and
 * checks what lands there. Every test goes through one helper, which starts the script, drains its
 * output and hands back the text together with an exit code. The tests then look at the installed
 * VST3, LV2 and CLAP files, load some of them through JUCE's scanner and a CLAP module loader, and
 * cover a second install over the first and the merging of an arm64 build.
 */
#include "TemporaryFolder.h"
#include "clap/ClapHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{

const juce::File sourceDir { QUILLFEN_SOURCE_DIR };
const juce::File vst3Bundle { QUILLFEN_TEST_VST3_BUNDLE };

/** Runs the install script for the user scope with HOME pointing at `home`, and with
    an arm64 build's artefacts to add when `arm64Artefacts` is given. */
juce::String installInto (const juce::File& home, int& exitCode, const juce::File& arm64Artefacts = {})
{
    juce::ChildProcess script;
    juce::StringArray command { "env", "HOME=" + home.getFullPathName() };
    // A default-constructed File stands for no arm64 build, and then no assignment is added for
    // env to set.
    if (arm64Artefacts != juce::File())
        command.add ("QUILLFEN_ARM64_ARTEFACTS=" + arm64Artefacts.getFullPathName());
    command.add (sourceDir.getChildFile ("tools/install/install-plugins.sh").getFullPathName());
    // Two levels up from the bundle, so Release for Release/VST3/Name.vst3, the same level the
    // arm64 test passes as its artefacts folder.
    command.add (vst3Bundle.getParentDirectory().getParentDirectory().getFullPathName());

    if (! script.start (command))
    {
        exitCode = -1;
        return "could not start the install script";
    }

    // Reading comes before waiting: a script that filled the pipe with nobody reading would block
    // and never exit.
    const auto output = script.readAllProcessOutput();

    // The output ends before the script has exited; JUCE reads an exit code it has not
    // yet seen as 0.
    exitCode = script.waitForProcessToFinish (60000) ? (int) script.getExitCode() : -1;
    // After a timeout the exit code is -1, as for a failed start, but the text read so far still
    // reaches the caller's failure message.
    return output;
}

TEST (UserInstall, PutsBothBundlesWhereLinuxHostsLookAndTheInstalledVst3Loads)
{
    quillfen::test::TemporaryFolder homeFolder;
    // A reference into homeFolder, which therefore has to stay in scope for as long as the path is
    // used.
    const auto& home = homeFolder.folder;

    int exitCode = 0;
    const auto output = installInto (home, exitCode);
    ASSERT_EQ (exitCode, 0) << output;

    const auto vst3 = home.getChildFile (".vst3/Quillfen Sidechain.vst3");
    const auto lv2 = home.getChildFile (".lv2/Quillfen Sidechain.lv2");
    EXPECT_TRUE (vst3.getChildFile ("Contents/x86_64-linux/Quillfen Sidechain.so").existsAsFile());
    EXPECT_TRUE (lv2.getChildFile ("libQuillfen Sidechain.so").existsAsFile());
    EXPECT_TRUE (lv2.getChildFile ("manifest.ttl").existsAsFile());
    EXPECT_TRUE (lv2.getChildFile ("dsp.ttl").existsAsFile());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3.getFullPathName());
    // This has to stop the test, since OwnedArray gives a null pointer for an index out of range
    // and the next lines dereference types[0].
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Quillfen Sidechain");
    EXPECT_EQ (types[0]->manufacturerName, "Quillfen");

    // The CLAP module is one file in ~/.clap, and a CLAP host finds the plug-in in it.
    const auto clapModule = home.getChildFile (".clap/Quillfen Sidechain.clap");
    ASSERT_TRUE (clapModule.existsAsFile());
    std::string error;
    const auto loaded = quillfen::clap::Module::load (clapModule.getFullPathName().toStdString(), error);
    ASSERT_NE (loaded, nullptr) << error;
    // CLAP's factory functions take the factory itself as first argument; the count of one makes
    // index 0 valid below.
    ASSERT_EQ (loaded->factory()->get_plugin_count (loaded->factory()), 1u);
    EXPECT_STREQ (loaded->factory()->get_plugin_descriptor (loaded->factory(), 0)->id, "example.quillfen.sidechain");
}

TEST (UserInstall, ReinstallReplacesTheWholeBundle)
{
    quillfen::test::TemporaryFolder homeFolder;
    const auto& home = homeFolder.folder;

    int exitCode = 0;
    installInto (home, exitCode);
    ASSERT_EQ (exitCode, 0);

    // A file the build does not produce, so merely copying the new bundle over the old one would
    // leave it behind.
    const auto stale = home.getChildFile (".lv2/Quillfen Sidechain.lv2/stale.ttl");
    ASSERT_TRUE (stale.replaceWithText ("left over from an older build"));

    const auto output = installInto (home, exitCode);
    ASSERT_EQ (exitCode, 0) << output;
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (home.getChildFile (".lv2/Quillfen Sidechain.lv2/manifest.ttl").existsAsFile());
}

TEST (UserInstall, TheArm64BuildsModuleJoinsTheVst3BundleBesideTheX86Module)
{
    const auto arm64Artefacts = juce::File (QUILLFEN_ARM64_BUILD_DIR).getChildFile ("QuillfenSidechain_artefacts/Release");
    const auto arm64Module = arm64Artefacts.getChildFile ("VST3/Quillfen Sidechain.vst3/Contents/aarch64-linux/Quillfen Sidechain.so");
    if (! arm64Module.existsAsFile())
        GTEST_SKIP() << "no arm64 build at " << QUILLFEN_ARM64_BUILD_DIR << " (./dev.sh arm64 makes it)";

    quillfen::test::TemporaryFolder homeFolder;
    const auto& home = homeFolder.folder;

    int exitCode = 0;
    const auto output = installInto (home, exitCode, arm64Artefacts);
    ASSERT_EQ (exitCode, 0) << output;

    const auto contents = home.getChildFile (".vst3/Quillfen Sidechain.vst3/Contents");
    const auto installedArm64 = contents.getChildFile ("aarch64-linux/Quillfen Sidechain.so");
    ASSERT_TRUE (installedArm64.existsAsFile()) << output;
    // Compares contents, so an x86-64 module copied under the arm64 name would not pass.
    EXPECT_TRUE (installedArm64.hasIdenticalContentTo (arm64Module));
    EXPECT_TRUE (contents.getChildFile ("x86_64-linux/Quillfen Sidechain.so").existsAsFile());

    // The bundle still loads here, taking the module of this machine.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // The parent of Contents is the .vst3 bundle itself, which is what the scanner expects.
    format.findAllTypesForFile (types, contents.getParentDirectory().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Quillfen Sidechain");

    // An arm64 build named but not made fails the install instead of leaving the module out.
    const auto missing = installInto (home, exitCode, home.getChildFile ("no-such-build"));
    // The helper sets exitCode on every path, so the 0 of the earlier install cannot linger here.
    EXPECT_NE (exitCode, 0) << missing;
}

} // namespace
