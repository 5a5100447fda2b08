#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillfen::test
{

/** The parts of a Windows PE image that a host and Explorer look at: machine and
    DLL flag, the export names, the imported DLLs and the version resource.
    Reads PE32+ only; anything malformed leaves `error` set.
*/
struct PeImage
{
    struct FixedVersion
    {
        uint32_t fileVersionMS = 0, fileVersionLS = 0;
        uint32_t productVersionMS = 0, productVersionLS = 0;
        uint32_t fileType = 0;
    };

    struct VersionInfo
    {
        FixedVersion fixed;
        std::string stringTableKey;                    // language and code page, e.g. "040904B0"
        std::map<std::string, std::string> strings;    // ASCII values only
    };

    static PeImage read (const std::vector<uint8_t>& bytes);

    std::string error;
    uint16_t machine = 0;
    bool isDll = false;
    std::vector<std::string> exports;
    std::vector<std::string> importedDlls;             // normal and delay-loaded
    std::optional<VersionInfo> version;
};

} // namespace quillfen::test
