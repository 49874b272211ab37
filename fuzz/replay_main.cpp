// Runs a fuzz target without libFuzzer, as part of the test suite: every input of the given
// corpus folders, then `rounds` deterministic mutations of each (bytes overwritten, mostly near
// the start where headers are, and cuts), so every build checks that damaged tables, indexes and
// statements end in a clear error and never in a crash. The coverage-guided runs are in
// CMakeLists.txt's comment.
//     dbf_replay [--rounds N] CORPUS_FOLDER...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void runOne(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 200;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else folders.emplace_back(argv[i]);
    }
    std::vector<std::filesystem::path> inputs;
    for (const auto& folder : folders)
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.is_regular_file()) inputs.push_back(e.path());
    if (inputs.empty()) {
        std::fprintf(stderr, "nenhuma entrada nas pastas indicadas\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    size_t runs = 0;
    for (const auto& p : inputs) {
        const std::string original = readAll(p);
        runOne(original);
        ++runs;
        for (int round = 0; round < rounds && !original.empty(); ++round) {
            std::string m = original;
            const int flips = 1 + int(rnd() % 4);
            for (int k = 0; k < flips; ++k) {
                const size_t pos = rnd() % 3 ? rnd() % std::min<size_t>(m.size(), 512) : rnd() % m.size();
                m[pos] = char(rnd());
            }
            if (rnd() % 5 == 0) m.resize(rnd() % m.size());
            runOne(m);
            ++runs;
        }
    }
    std::printf("%zu entradas, %zu execuções sem falha\n", inputs.size(), runs);
    return 0;
}
