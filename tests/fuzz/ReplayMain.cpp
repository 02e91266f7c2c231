// Runs a fuzz target over stored inputs without the fuzzer, so every build that has no libFuzzer
// (gcc, the sanitizer build) still replays the seeds and the regression cases. Arguments are files or
// folders of inputs; an input that breaks a property aborts the program.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return -1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        // A target without regression cases yet has no folder for them.
        if (!std::filesystem::exists(path, error))
            continue;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (!entry.is_regular_file())
                    continue;
                const int result = RunFile(entry.path());
                if (result < 0)
                    return 1;
                runs += result;
            }
        } else {
            const int result = RunFile(path);
            if (result < 0)
                return 1;
            runs += result;
        }
    }
    std::printf("%d input(s) replayed\n", runs);
    return runs > 0 ? 0 : 1;
}
