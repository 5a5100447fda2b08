#include "PeImage.h"
#include "TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The cross-built Windows module, read as Windows reads it. These tests skip
// until `./dev.sh windows` has built it into QUILLFEN_WINDOWS_BUILD_DIR.
namespace
{
using quillfen::test::PeImage;
using quillfen::test::TemporaryFolder;
using ::testing::UnorderedElementsAre;

const juce::File windowsBundle = juce::File (QUILLFEN_WINDOWS_BUILD_DIR)
                                     .getChildFile ("QuillfenSidechain_artefacts/Release/VST3/Quillfen Sidechain.vst3");

// A VST3 host on Windows loads the DLL from the bundle's architecture folder.
const juce::File windowsDll = windowsBundle.getChildFile ("Contents/x86_64-win/Quillfen Sidechain.vst3");

// DLLs that every Windows installation has; the module may need nothing else.
const juce::StringArray kWindowsSystemDlls {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "dwrite.dll", "dxgi.dll",
    "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll",
    "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll"
};

/** What `objdump -p` lists of a PE image: the imported DLLs and the names in the export
    name table. binutils 2.40 (Debian 12) writes an export as "[   0] Name"; 2.44
    (Debian 13) puts a column header under the table's title and the ordinal and hint
    before the name, "[   0] +base[   1]  0000 Name". The name is the last field in both.
*/
struct ObjdumpTables
{
    std::vector<std::string> dlls, exports;
};

ObjdumpTables readObjdump (const juce::StringArray& lines)
{
    ObjdumpTables tables;
    bool inNameTable = false;

    for (const auto& line : lines)
    {
        const auto text = line.trim();

        if (text.startsWith ("DLL Name:"))
            tables.dlls.push_back (text.fromFirstOccurrenceOf ("DLL Name:", false, false).trim().toStdString());

        if (text.startsWith ("[Ordinal/Name Pointer] Table"))
            inNameTable = true;
        else if (inNameTable && text.startsWith ("["))
            tables.exports.push_back (juce::StringArray::fromTokens (text, " \t", "").strings.getLast().toStdString());
        else if (! (inNameTable && text.startsWith ("Ordinal")))
            inNameTable = false;
    }

    return tables;
}

struct WindowsModule : ::testing::Test
{
    void SetUp() override
    {
        if (! windowsDll.existsAsFile())
            GTEST_SKIP() << "Windows module not built (run ./dev.sh windows): " << windowsDll.getFullPathName();

        juce::MemoryBlock data;
        ASSERT_TRUE (windowsDll.loadFileAsData (data));
        const auto* begin = static_cast<const uint8_t*> (data.getData());
        bytes.assign (begin, begin + data.getSize());
        image = PeImage::read (bytes);
        ASSERT_EQ (image.error, "");
    }

    std::vector<uint8_t> bytes;
    PeImage image;
};

TEST_F (WindowsModule, IsAnX64DllInTheBundlesArchitectureFolder)
{
    EXPECT_EQ (image.machine, 0x8664);      // IMAGE_FILE_MACHINE_AMD64
    EXPECT_TRUE (image.isDll);
    EXPECT_EQ (windowsBundle.getFileName(), "Quillfen Sidechain.vst3");
    EXPECT_EQ (windowsDll.getParentDirectory().getFileName(), "x86_64-win");
}

TEST_F (WindowsModule, ExportsExactlyTheVst3EntryPoints)
{
    EXPECT_THAT (image.exports, UnorderedElementsAre ("GetPluginFactory", "InitDll", "ExitDll"));
}

TEST_F (WindowsModule, ImportsOnlyWindowsSystemDlls)
{
    ASSERT_FALSE (image.importedDlls.empty());

    for (const auto& dll : image.importedDlls)
        EXPECT_TRUE (kWindowsSystemDlls.contains (juce::String (dll).toLowerCase()))
            << dll << " is not part of Windows; link it statically";
}

TEST_F (WindowsModule, VersionResourceNamesTheProductAndVersion)
{
    ASSERT_TRUE (image.version.has_value()) << "no version resource";
    const auto& version = *image.version;

    // 1.3.0.0 as two 32-bit words, major and minor in the first.
    EXPECT_EQ (version.fixed.fileVersionMS, (1u << 16) | 3u);
    EXPECT_EQ (version.fixed.fileVersionLS, 0u);
    EXPECT_EQ (version.fixed.productVersionMS, (1u << 16) | 3u);
    EXPECT_EQ (version.fixed.productVersionLS, 0u);
    EXPECT_EQ (version.fixed.fileType, 2u);        // VFT_DLL

    EXPECT_EQ (version.stringTableKey, "040904B0"); // US English, Unicode
    const std::map<std::string, std::string> expected {
        { "CompanyName", "Quillfen" },
        { "FileDescription", "Quillfen Sidechain" },
        { "FileVersion", "1.3.0" },
        { "ProductName", "Quillfen Sidechain" },
        { "ProductVersion", "1.3.0" },
    };
    EXPECT_EQ (version.strings, expected);
}

// The CLAP module is a plain DLL named .clap that CLAP hosts find in
// %CommonProgramFiles%\CLAP; it carries the same version resource.
TEST (WindowsClapModule, IsAnX64DllExportingOnlyClapEntryWithTheVersionResource)
{
    const auto dll = juce::File (QUILLFEN_WINDOWS_BUILD_DIR)
                         .getChildFile ("QuillfenSidechain_artefacts/Release/CLAP/Quillfen Sidechain.clap");

    if (! dll.existsAsFile())
        GTEST_SKIP() << "Windows CLAP module not built (run ./dev.sh windows): " << dll.getFullPathName();

    juce::MemoryBlock data;
    ASSERT_TRUE (dll.loadFileAsData (data));
    const auto* begin = static_cast<const uint8_t*> (data.getData());
    const auto image = PeImage::read (std::vector<uint8_t> (begin, begin + data.getSize()));
    ASSERT_EQ (image.error, "");

    EXPECT_EQ (image.machine, 0x8664);
    EXPECT_TRUE (image.isDll);
    EXPECT_THAT (image.exports, UnorderedElementsAre ("clap_entry"));

    for (const auto& imported : image.importedDlls)
        EXPECT_TRUE (kWindowsSystemDlls.contains (juce::String (imported).toLowerCase())) << imported;

    ASSERT_TRUE (image.version.has_value()) << "no version resource";
    EXPECT_EQ (image.version->fixed.fileVersionMS, (1u << 16) | 3u);
    EXPECT_EQ (image.version->strings.at ("ProductName"), "Quillfen Sidechain");
    EXPECT_EQ (image.version->strings.at ("FileVersion"), "1.3.0");
}

// objdump reads the same tables independently; the two must agree.
TEST_F (WindowsModule, ReaderAgreesWithObjdump)
{
    juce::ChildProcess objdump;
    if (! objdump.start (juce::StringArray { "x86_64-w64-mingw32-objdump", "-p", windowsDll.getFullPathName() }))
        GTEST_SKIP() << "x86_64-w64-mingw32-objdump not installed";

    const auto lines = juce::StringArray::fromLines (objdump.readAllProcessOutput());
    ASSERT_TRUE (objdump.waitForProcessToFinish (60000));
    ASSERT_EQ (objdump.getExitCode(), 0u);

    const auto objdumpTables = readObjdump (lines);
    ASSERT_FALSE (objdumpTables.exports.empty()) << lines.joinIntoString ("\n");

    EXPECT_EQ (image.importedDlls, objdumpTables.dlls);
    EXPECT_THAT (objdumpTables.exports, ::testing::UnorderedElementsAreArray (image.exports));
}

// Excerpts of `objdump -p` over one DLL (two imports, three exports, one of them a
// forwarder) as each Debian release's mingw-w64 binutils writes them.
struct ObjdumpListingCase
{
    const char* binutils;
    const char* listing;
};

constexpr ObjdumpListingCase kObjdumpListings[] {
    { "2.40 (Debian 12)", R"(The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
                 Table   Stamp     Chain    Name      Thunk
 0000b000	0000b068 00000000 00000000 0000b71c 0000b208

	DLL Name: kernel32.dll
	vma:  Hint/Ord Member-Name Bound-To
	b3a8	  194  DisableThreadLibraryCalls
	b3c4	  486  GetModuleHandleW

 0000b014	0000b0d8 00000000 00000000 0000b736 0000b278

	DLL Name: ucrtbase.dll
	vma:  Hint/Ord Member-Name Bound-To
	b614	 1227  _vsnprintf

The Export Tables (interpreted .edata section contents)

Ordinal Base 			1
Number in:
	Export Address Table 		00000003
	[Name Pointer/Ordinal] Table	00000003
Table Addresses
	Export Address Table 		000000000000a028
	Name Pointer Table 		000000000000a068
	Ordinal Table 			000000000000a0a8

Export Address Table -- Ordinal Base 1
	[   0] +base[   1] 125c Export RVA
	[   1] +base[   2] a20e Forwarder RVA -- kernel32.VerLanguageNameA
	[   2] +base[   3] 134c Export RVA

[Ordinal/Name Pointer] Table
	[   0] GetFileVersionInfoA
	[   1] VerLanguageNameA
	[   2] VerQueryValueA

The Function Table (interpreted .pdata section contents)
vma:			BeginAddress	 EndAddress	  UnwindData
)" },
    { "2.44 (Debian 13)", R"(The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
                 Table   Stamp     Chain    Name      Thunk
 0000b000	0000b068 00000000 00000000 0000b71c 0000b208

	DLL Name: kernel32.dll
	vma:     Ordinal  Hint  Member-Name  Bound-To
	0000b208  <none>  00c2  DisableThreadLibraryCalls
	0000b210  <none>  01e6  GetModuleHandleW

 0000b014	0000b0d8 00000000 00000000 0000b736 0000b278

	DLL Name: ucrtbase.dll
	vma:     Ordinal  Hint  Member-Name  Bound-To
	0000b278  <none>  04cb  _vsnprintf

The Export Tables (interpreted .edata section contents)

Ordinal Base 			1
Number in:
	Export Address Table 		00000003
	[Name Pointer/Ordinal] Table	00000003
Table Addresses
	Export Address Table 		000000000000a028
	Name Pointer Table 		000000000000a068
	Ordinal Table 			000000000000a0a8

Export Address Table -- Ordinal Base 1
	          Ordinal  Address  Type
	[   0] +base[   1] 0000125c Export RVA
	[   1] +base[   2] 0000a20e Forwarder RVA -- kernel32.VerLanguageNameA
	[   2] +base[   3] 0000134c Export RVA

[Ordinal/Name Pointer] Table -- Ordinal Base 1
	          Ordinal   Hint Name
	[   0] +base[   1]  0000 GetFileVersionInfoA
	[   1] +base[   2]  0001 VerLanguageNameA
	[   2] +base[   3]  0002 VerQueryValueA

The Function Table (interpreted .pdata section contents)
vma:			BeginAddress	 EndAddress	  UnwindData
)" },
};

TEST (ObjdumpListing, ReadsTheImportsAndExportsOfEachBinutilsFormat)
{
    for (const auto& listing : kObjdumpListings)
    {
        SCOPED_TRACE (listing.binutils);
        const auto tables = readObjdump (juce::StringArray::fromLines (listing.listing));
        EXPECT_EQ (tables.dlls, (std::vector<std::string> { "kernel32.dll", "ucrtbase.dll" }));
        EXPECT_EQ (tables.exports, (std::vector<std::string> { "GetFileVersionInfoA", "VerLanguageNameA", "VerQueryValueA" }));
    }
}

// The host tests, cross-built for Windows, load this module under Wine through
// JUCE's Windows VST3 hosting: the same checks as the Linux build's, on the DLL.
TEST (WindowsModuleUnderWine, PassesTheHostTests)
{
    const juce::File buildDir (QUILLFEN_WINDOWS_BUILD_DIR);

    if (! buildDir.getChildFile ("tools/windows/quillfen_host_tests.exe").existsAsFile() || ! windowsDll.existsAsFile())
        GTEST_SKIP() << "Windows module and host tests not built (run ./dev.sh windows)";

    if (! juce::File ("/usr/lib/wine/wine64").existsAsFile())
        GTEST_SKIP() << "Wine not installed (Debian package wine64)";

    // The verdict comes from GoogleTest's XML report, written where Wine shows
    // this machine's root as drive Z:; the console output is for the reader.
    TemporaryFolder results;
    const auto report = results.folder.getChildFile ("host-tests.xml");
    const auto reportForWine = "Z:" + report.getFullPathName().replaceCharacter ('/', '\\');

    juce::ChildProcess run;
    ASSERT_TRUE (run.start (juce::StringArray {
        juce::File (QUILLFEN_SOURCE_DIR).getChildFile ("tools/windows/run-host-tests.sh").getFullPathName(),
        buildDir.getFullPathName(),
        "--gtest_output=xml:" + reportForWine }));

    const auto output = run.readAllProcessOutput();
    ASSERT_TRUE (run.waitForProcessToFinish (30 * 60 * 1000)) << output;
    EXPECT_EQ (run.getExitCode(), 0u) << output;

    const auto xml = juce::XmlDocument::parse (report);
    ASSERT_NE (xml, nullptr) << "no test report from the Windows run\n" << output;
    EXPECT_GT (xml->getIntAttribute ("tests"), 0);
    EXPECT_EQ (xml->getIntAttribute ("failures"), 0) << output;
    EXPECT_EQ (xml->getIntAttribute ("errors"), 0) << output;

    juce::StringArray suites;
    for (auto* suite : xml->getChildWithTagNameIterator ("testsuite"))
    {
        suites.add (suite->getStringAttribute ("name"));

        for (auto* test : suite->getChildWithTagNameIterator ("testcase"))
            EXPECT_EQ (test->getChildByName ("failure"), nullptr)
                << suite->getStringAttribute ("name") << "." << test->getStringAttribute ("name") << " failed on Windows";
    }

    // What a DAW on Windows relies on must have run there: identity, parameters,
    // bus layouts, ducking of a kick train, programs, state and the editor.
    for (const auto* wanted : { "ModuleIdentity", "ModuleParameters", "ModuleLayouts", "SidechainKicks",
                                "HostPrograms", "HostState", "HostedEditor", "WindowsClap" })
        EXPECT_TRUE (std::any_of (suites.begin(), suites.end(), [&] (const juce::String& s) { return s.contains (wanted); }))
            << wanted << " did not run on Windows; ran: " << suites.joinIntoString (", ");
}

TEST (PeImageReader, RefusesWhatIsNotAPe32PlusImage)
{
    EXPECT_NE (PeImage::read ({}).error, "");
    EXPECT_NE (PeImage::read (std::vector<uint8_t> (256, 0)).error, "");

    std::vector<uint8_t> dosOnly (256, 0);
    dosOnly[0] = 'M';
    dosOnly[1] = 'Z';
    dosOnly[0x3c] = 0x80;
    EXPECT_EQ (PeImage::read (dosOnly).error, "no PE signature");
}

} // namespace
