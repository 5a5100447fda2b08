/*
 * Decodes a 64-bit PE file held in memory into a PeImage, reading each field by byte offset
 * instead of through Windows headers. Reader makes the bounds-checked reads, and read() walks from
 * the DOS header to the section table. That table has to be loaded before any directory, because
 * directories give addresses in the loaded image and the sections map them to file offsets.
 * Exports, imports and the version resource follow, the last through the recursive
 * parseVersionBlock.
 */
#include "PeImage.h"

#include <algorithm>

namespace quillfen::test
{
namespace
{

// Field offsets and constants of the PE/COFF file format.
constexpr uint32_t kPeSignature = 0x00004550;               // "PE\0\0"
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint16_t kFileIsDll = 0x2000;
constexpr int kExportDirectory = 0, kImportDirectory = 1, kResourceDirectory = 2, kDelayImportDirectory = 13;
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct Reader
{
    // Held by reference, so the vector must outlive the Reader.
    const std::vector<uint8_t>& bytes;

    // Subtracting only after offset is known to fit keeps the test right for huge values, where
    // offset + size could wrap around.
    bool has (size_t offset, size_t size) const { return offset <= bytes.size() && size <= bytes.size() - offset; }

    uint16_t u16 (size_t offset) const
    {
        // Little-endian whatever the machine running the tests: bytes 0b 02 give 0x20b. A read
        // past the end gives 0, which callers rely on to fail a signature test or end a loop.
        return has (offset, 2) ? (uint16_t) (bytes[offset] | bytes[offset + 1] << 8) : 0;
    }

    uint32_t u32 (size_t offset) const
    {
        return has (offset, 4) ? (uint32_t) u16 (offset) | (uint32_t) u16 (offset + 2) << 16 : 0;
    }

    std::string cString (size_t offset) const
    {
        std::string s;
        // Text with no terminator ends with the file, and an offset past the end gives an empty
        // string.
        while (offset < bytes.size() && bytes[offset] != 0)
            s += (char) bytes[offset++];
        return s;
    }
};

struct Section
{
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

/** One node of a version resource: key, value bytes and children (VS_VERSIONINFO layout). */
struct VersionBlock
{
    std::u16string key;
    uint16_t type = 0;
    std::vector<uint8_t> value;
    std::vector<VersionBlock> children;
};

std::string toAscii (const std::u16string& s)
{
    std::string out;
    // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
    for (auto c : s)
        out += c < 0x80 ? (char) c : '?';
    return out;
}

// Offsets are relative to the start of the resource data, which is 32-bit aligned,
// so padding to the next multiple of four is padding relative to it.
bool parseVersionBlock (const Reader& r, size_t base, size_t offset, size_t end, VersionBlock& block)
{
    // Rounds up to a multiple of four: 38 becomes 40, and 40 stays.
    const auto align = [] (size_t x) { return (x + 3) & ~(size_t) 3; };
    const size_t start = base + offset;

    if (! r.has (start, 6))
        return false;

    const size_t length = r.u16 (start);
    const size_t valueLength = r.u16 (start + 2);
    block.type = r.u16 (start + 4);

    // The minimum of 6, the header's own size, also guarantees that the child loop below moves
    // forward.
    if (length < 6 || offset + length > end)
        return false;

    size_t p = offset + 6;
    for (; p + 2 <= offset + length; p += 2)
    {
        const auto c = r.u16 (base + p);
        if (c == 0)
            break;
        block.key += (char16_t) c;
    }

    // Skips the key's terminator, then the padding. For VS_VERSION_INFO the 15 characters end at 6
    // + 30 = 36, so the value starts at align (38) = 40.
    p = align (p + 2);
    // Text blocks (type 1) count their value in 16-bit characters, binary ones in bytes: a text
    // length of 5 means 10 bytes.
    const size_t valueBytes = block.type == 1 ? valueLength * 2 : valueLength;

    if (p + valueBytes > offset + length)
        return false;

    block.value.assign (r.bytes.begin() + (long) (base + p), r.bytes.begin() + (long) (base + p + valueBytes));
    p = align (p + valueBytes);

    // Whatever follows the value is children, each confined to this block's end. One bad child
    // fails the whole tree, and a tail under 6 bytes is ignored as padding.
    while (p + 6 <= offset + length)
    {
        VersionBlock child;
        if (! parseVersionBlock (r, base, p, offset + length, child))
            return false;
        p = align (p + r.u16 (base + p));
        block.children.push_back (std::move (child));
    }

    return true;
}

std::string textValue (const VersionBlock& block)
{
    std::u16string s;
    // Stops at the first null, and an odd last byte is left out.
    for (size_t i = 0; i + 1 < block.value.size(); i += 2)
    {
        const auto c = (char16_t) (block.value[i] | block.value[i + 1] << 8);
        if (c == 0)
            break;
        s += c;
    }
    return toAscii (s);
}

} // namespace

PeImage PeImage::read (const std::vector<uint8_t>& bytes)
{
    PeImage image;
    const Reader r { bytes };

    // The comma expression sets the error and then returns the image, so a failed read still
    // carries the fields filled in before it.
    if (! r.has (0, 64) || bytes[0] != 'M' || bytes[1] != 'Z')
        return image.error = "no DOS header", image;

    const size_t pe = r.u32 (0x3c);
    // 24 bytes cover the 4-byte signature and the 20-byte file header; the optional header starts
    // right after them.
    if (r.u32 (pe) != kPeSignature || ! r.has (pe, 24))
        return image.error = "no PE signature", image;

    image.machine = r.u16 (pe + 4);
    const size_t sectionCount = r.u16 (pe + 6);
    const size_t optionalSize = r.u16 (pe + 20);
    image.isDll = (r.u16 (pe + 22) & kFileIsDll) != 0;

    const size_t optional = pe + 24;
    if (r.u16 (optional) != kPe32PlusMagic)
        return image.error = "not PE32+", image;

    const auto directoryCount = r.u32 (optional + 108);
    const auto directory = [&] (int index) -> std::pair<uint32_t, uint32_t>
    {
        // A directory the header doesn't list reads as size 0, so its block below is skipped
        // without an error.
        if ((uint32_t) index >= directoryCount)
            return { 0, 0 };
        return { r.u32 (optional + 112 + 8 * (size_t) index), r.u32 (optional + 116 + 8 * (size_t) index) };
    };

    std::vector<Section> sections;
    for (size_t i = 0; i < sectionCount; ++i)
    {
        // The section table follows the optional header, whose size comes from the file header.
        const size_t s = optional + optionalSize + 40 * i;
        if (! r.has (s, 40))
            return image.error = "truncated section table", image;
        // The file stores the virtual size (8) before the address (12); they are swapped here to
        // match Section's member order.
        sections.push_back ({ r.u32 (s + 12), r.u32 (s + 8), r.u32 (s + 16), r.u32 (s + 20) });
    }

    const auto fileOffset = [&] (uint32_t rva) -> std::optional<size_t>
    {
        for (const auto& s : sections)
            if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max (s.virtualSize, s.rawSize))
                return (size_t) (rva - s.virtualAddress) + s.rawOffset;
        return {};
    };

    const auto stringAt = [&] (uint32_t rva)
    {
        const auto offset = fileOffset (rva);
        return offset ? r.cString (*offset) : std::string();
    };

    if (const auto [rva, size] = directory (kExportDirectory); size != 0)
    {
        const auto table = fileOffset (rva);
        if (! table)
            return image.error = "export table outside the sections", image;

        const auto names = r.u32 (*table + 24);
        const auto namePointers = fileOffset (r.u32 (*table + 32));

        // Walks the name table, so functions exported by ordinal alone don't appear.
        for (uint32_t i = 0; namePointers && i < names; ++i)
            image.exports.push_back (stringAt (r.u32 (*namePointers + 4 * i)));
    }

    if (const auto [rva, size] = directory (kImportDirectory); size != 0)
    {
        // Descriptors are 20 bytes, and one with a zero name address ends the list; the
        // directory's size isn't used as the limit.
        for (auto d = fileOffset (rva); d && r.has (*d, 20) && r.u32 (*d + 12) != 0; *d += 20)
            image.importedDlls.push_back (stringAt (r.u32 (*d + 12)));
    }

    if (const auto [rva, size] = directory (kDelayImportDirectory); size != 0)
    {
        // Delay-load descriptors are 32 bytes with the name address at 4.
        for (auto d = fileOffset (rva); d && r.has (*d, 32) && r.u32 (*d + 4) != 0; *d += 32)
            image.importedDlls.push_back (stringAt (r.u32 (*d + 4)));
    }

    if (const auto [rva, size] = directory (kResourceDirectory); size != 0)
    {
        const auto root = fileOffset (rva);
        if (! root)
            return image.error = "resources outside the sections", image;

        // Resource tree: type, then name, then language; offsets are relative to its root.
        // Returns the offset of the entry for `id` (any entry when id is 0) below a directory.
        const auto findEntry = [&] (size_t dir, uint32_t id) -> std::optional<uint32_t>
        {
            // Named entries and numbered entries are counted separately but lie in one array after
            // the 16-byte header.
            const size_t count = (size_t) r.u16 (dir + 12) + r.u16 (dir + 14);
            for (size_t i = 0; i < count; ++i)
            {
                const size_t e = dir + 16 + 8 * i;
                if (id == 0 || r.u32 (e) == id)
                    return r.u32 (e + 4);
            }
            return {};
        };

        // The top bit marks a subdirectory and the other 31 bits are the offset: 0x80000018 is the
        // directory at root + 0x18.
        const auto isSubdirectory = [] (uint32_t entry) { return (entry & 0x80000000u) != 0; };
        const auto below = [&] (uint32_t entry) { return *root + (entry & 0x7fffffffu); };

        const auto type = findEntry (*root, kResourceTypeVersion);
        // An image without a version resource is not an error; version just stays empty.
        if (type && isSubdirectory (*type))
        {
            const auto name = findEntry (below (*type), 0);
            if (name && isSubdirectory (*name))
            {
                const auto language = findEntry (below (*name), 0);
                if (language && ! isSubdirectory (*language))
                {
                    const size_t leaf = below (*language);
                    // Unlike the tree's offsets, the leaf holds an image address, so it goes
                    // through the section map.
                    const auto data = fileOffset (r.u32 (leaf));
                    const auto dataSize = r.u32 (leaf + 4);

                    VersionBlock top;
                    if (! data || ! parseVersionBlock (r, *data, 0, dataSize, top) || toAscii (top.key) != "VS_VERSION_INFO")
                        return image.error = "malformed version resource", image;

                    VersionInfo info;
                    const Reader fixed { top.value };
                    if (top.value.size() < 52 || fixed.u32 (0) != kFixedFileInfoSignature)
                        return image.error = "no fixed file info", image;

                    info.fixed = { fixed.u32 (8), fixed.u32 (12), fixed.u32 (16), fixed.u32 (20), fixed.u32 (36) };

                    for (const auto& child : top.children)
                        if (toAscii (child.key) == "StringFileInfo")
                            for (const auto& table : child.children)
                            {
                                // With several string tables, the last one's key is kept and its
                                // strings replace earlier ones of the same name.
                                info.stringTableKey = toAscii (table.key);
                                for (const auto& entry : table.children)
                                    info.strings[toAscii (entry.key)] = textValue (entry);
                            }

                    image.version = std::move (info);
                }
            }
        }
    }

    return image;
}

} // namespace quillfen::test
