// Runs saved inputs through a fuzz target without libFuzzer, so the committed corpus
// replays in every build. Arguments are files or directories (read one level deep).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    bool runFile (const std::filesystem::path& path)
    {
        std::ifstream file (path, std::ios::binary);

        if (! file)
        {
            std::fprintf (stderr, "cannot read %s\n", path.string().c_str());
            return false;
        }

        std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, so reads past its end are caught by ASan.
        std::vector<uint8_t> input (bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput (input.empty() ? nullptr : input.data(), input.size());
        return true;
    }
}

int main (int argc, char** argv)
{
    int files = 0;
    bool ok = true;

    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path arg (argv[i]);

        if (std::filesystem::is_directory (arg))
        {
            std::vector<std::filesystem::path> paths;

            for (const auto& entry : std::filesystem::directory_iterator (arg))
                if (entry.is_regular_file())
                    paths.push_back (entry.path());

            std::sort (paths.begin(), paths.end());

            for (const auto& path : paths)
            {
                ok = runFile (path) && ok;
                ++files;
            }
        }
        else
        {
            ok = runFile (arg) && ok;
            ++files;
        }
    }

    std::printf ("replayed %d inputs\n", files);

    // An empty corpus would make the replay pass without testing anything.
    return ok && files > 0 ? 0 : 1;
}
