// The program itself: started for the demo company with --load FILE and no --batch, it opens the
// import window with FILE loaded into the work tables.
#include "tests/company/company_fixture.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <thread>

extern char** environ;

namespace korvan::test {
namespace {

// The record count in a DBF header, read without opening the table (the program holds it).
uint32_t headerCount(const fs::path& dbf)
{
    const std::string bytes = readFile(dbf).substr(0, 8);
    if (bytes.size() < 8) return 0;
    auto b = [&](int i) { return uint32_t(uint8_t(bytes[size_t(i)])); };
    return b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
}

class ProgramTest : public DriveTest {};

TEST_F(ProgramTest, LoadWithoutBatchOpensTheWindowWithTheDocumentLoaded)
{
    const demo::Result demo = writeCompany({});
    // A copy of the program in its own folder: a load writes ImportacaoXML.ini beside the program.
    const fs::path program = root() / "programa" / "ImportacaoXML";
    fs::create_directories(program.parent_path());
    fs::copy_file(KORVAN_PROGRAM, program);
    const fs::path file = demo.samples.at(0);

    const std::string drive = "KORVAN_DRIVE=" + root().string();
    std::vector<std::string> env = {drive};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 13) != "KORVAN_DRIVE=") env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program.string(), "\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA", "--load", file.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    // The window stays open (a message waits for its OK): the rows show the load happened.
    const fs::path itens = demo.companyDir / "XITEM01.DBF";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && (!fs::exists(itens) || headerCount(itens) < 3))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended instead of showing its window";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    EXPECT_EQ(headerCount(itens), 3u);
    // Killed while the user works: the header row was never handed over, so the ERP finds nothing
    // to import.
    EXPECT_EQ(headerCount(demo.companyDir / "XDADOS01.DBF"), 0u);
}

} // namespace
} // namespace korvan::test
