/*
 * Gives each store test its own temporary directory, which is deleted with all its contents when
 * the TempDir goes out of scope. It also gives whole-file binary read and write helpers.
 */
#pragma once
// Temporary folders and small helpers shared by the store tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/run_command.h"

namespace korvan::test {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/korvan-test-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        path_ = mkdtemp(tmpl);
    }
    // The error_code overload of remove_all reports failure through ec instead of throwing.
    ~TempDir() { std::error_code ec; std::filesystem::remove_all(path_, ec); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary);
    out << data;
}


} // namespace korvan::test
