/*
 * Reads the packaged setup program as raw bytes and checks its header and version resource without
 * running it, so it works on any build system. The expected version comes from the VERSION file,
 * which also forms the installer's file name, so an installer left from another version is not
 * picked up.
 */
#include "PeImage.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The Windows installer's own file, as Windows' file properties show it. Skipped
// until the release files are made (./dev.sh package).
namespace
{
using quillfen::test::PeImage;

// Must stay above installer, whose initialiser uses it; both are set in order before any test
// runs.
const juce::String version = juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("VERSION").loadFileAsString().trim();
const juce::File installer = juce::File (QUILLFEN_DIST_DIR)
                                 .getChildFile ("quillfen-sidechain-" + version + "-windows-x86_64-setup.exe");

TEST (WindowsInstaller, IsAnX64ProgramWhoseVersionResourceNamesTheProductAndVersion)
{
    if (! installer.existsAsFile())
        GTEST_SKIP() << "no installer (run ./dev.sh package): " << installer.getFullPathName();

    juce::MemoryBlock data;
    ASSERT_TRUE (installer.loadFileAsData (data));
    const auto* begin = static_cast<const uint8_t*> (data.getData());
    const auto image = PeImage::read ({ begin, begin + data.getSize() });
    ASSERT_EQ (image.error, "");

    EXPECT_EQ (image.machine, 0x8664);      // IMAGE_FILE_MACHINE_AMD64: runs without 32-bit Windows parts
    EXPECT_FALSE (image.isDll);

    ASSERT_TRUE (image.version.has_value()) << "no version resource";
    const auto& resource = *image.version;
    juce::StringArray parts;
    parts.addTokens (version, ".", {});
    ASSERT_EQ (parts.size(), 3);
    const auto major = (uint32_t) parts[0].getIntValue(), minor = (uint32_t) parts[1].getIntValue(),
               patch = (uint32_t) parts[2].getIntValue();

    // Each word packs two 16-bit numbers: 1.2.3 gives (1 << 16) | 2 = 65538 here and 3 << 16 =
    // 196608 in the second word, whose low half stays zero.
    EXPECT_EQ (resource.fixed.fileVersionMS, (major << 16) | minor);
    EXPECT_EQ (resource.fixed.fileVersionLS, patch << 16);
    EXPECT_EQ (resource.fixed.productVersionMS, (major << 16) | minor);
    EXPECT_EQ (resource.fixed.productVersionLS, patch << 16);

    const std::pair<std::string, std::string> expected[] = {
        { "CompanyName", "Quillfen" },
        { "ProductName", "Quillfen Sidechain" },
        { "FileDescription", "Quillfen Sidechain installer" },
        { "FileVersion", version.toStdString() },
        { "ProductVersion", version.toStdString() },
    };
    for (const auto& [key, value] : expected)
    {
        // Looks up just these keys, so further strings in the resource do no harm.
        const auto found = resource.strings.find (key);
        ASSERT_NE (found, resource.strings.end()) << key << " missing";
        EXPECT_EQ (found->second, value) << key;
    }
}

} // namespace
