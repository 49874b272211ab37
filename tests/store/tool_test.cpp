// korvan-dbf used safely: create never destroys a table by accident nor one in use, zap and append
// keep the table's index files exact, help is asked for on standard output, and the deleted flag
// reads alike in both dump formats.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "store/cdx_check.h"
#include "store/table.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::run;
using korvan::test::TempDir;

namespace {

const std::string kTool = KORVAN_DBF_TOOL;

// Folds standard error into the captured text with 2>&1, so the messages the tests search for show
// up in out.
int tool(const std::string& args, std::string* out = nullptr) { return run(kTool + " " + args + " 2>&1", out); }

// Writes the JSON lines to in.json beside the table and feeds that file to append on standard
// input. Options such as --index go in extra. Because the ASSERT_EQ sits in a void helper, a
// failure ends only this helper and not the calling test.
void appendRows(const fs::path& dbf, const std::string& json, const std::string& extra = "")
{
    korvan::test::writeFile(dbf.parent_path() / "in.json", json);
    std::string out;
    ASSERT_EQ(tool("append " + dbf.string() + " " + extra + " < " + (dbf.parent_path() / "in.json").string(), &out), 0)
        << out;
}

// The opened table is a temporary, so it closes again once its record count has been read.
uint32_t countOf(const fs::path& dbf) { return Table::open(dbf, {ShareMode::Shared, false, true, {}})->recordCount(); }

TEST(Tool, CreateRefusesAnExistingTableUnlessReplaceAndNeverOneInUse)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF";
    std::string out;
    ASSERT_EQ(tool("create " + dbf.string() + " CODE:C:10", &out), 0) << out;
    appendRows(dbf, "{\"CODE\": \"A\"}\n{\"CODE\": \"B\"}\n");
    ASSERT_EQ(tool("index create " + dbf.string() + " " + (dir / "T.CDX").string() + " CODE CODE", &out), 0) << out;

    EXPECT_EQ(tool("create " + dbf.string() + " CODE:C:10", &out), 1);
    EXPECT_NE(out.find("já existe"), std::string::npos) << out;
    EXPECT_NE(out.find("--replace"), std::string::npos) << out;
    EXPECT_EQ(countOf(dbf), 2u);

    // Each holder takes hold of the table in its own way and returns the function that lets it go.
    // This lets the loop check create --replace while the table is held, and check the table again
    // after release.
    struct Holder {
        const char* who;
        std::function<std::function<void()>()> hold;   // takes hold, returns the release
    };
    const Holder holders[] = {
        {"a table of ours open in another process",
         [&] {
             // The shared_ptr lets the copied release lambda close the table later by resetting
             // the unique_ptr inside it.
             auto t = std::make_shared<std::unique_ptr<Table>>(Table::open(dbf));
             return [t] { t->reset(); };
         }},
        {"another engine's byte-range lock",
         [&] {
             int fd = ::open(dbf.c_str(), O_RDWR);
             struct flock fl {};
             fl.l_type = F_WRLCK;
             fl.l_whence = SEEK_SET;
             // Takes a one-byte write lock at a fixed offset on its own descriptor. The tool runs
             // as a separate process, so it sees this lock as held by someone else.
             fl.l_start = 0x40000000;
             fl.l_len = 1;
             EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0);
             return [fd] { ::close(fd); };
         }},
    };
    for (const Holder& h : holders) {
        auto release = h.hold();
        // While the table is held, --replace must fail with exit 1 and the in-use message. After
        // release, both rows and T.CDX must still be there.
        EXPECT_EQ(tool("create " + dbf.string() + " --replace CODE:C:10", &out), 1) << h.who;
        EXPECT_NE(out.find("em uso por outro processo"), std::string::npos) << h.who << ": " << out;
        release();
        EXPECT_EQ(countOf(dbf), 2u) << h.who;
        EXPECT_TRUE(fs::exists(dir / "T.CDX")) << h.who;
    }

    // With nothing held, --replace succeeds, and the new table starts empty with the new field
    // list. No T.DBF.tmp may be left behind.
    ASSERT_EQ(tool("create " + dbf.string() + " --replace CODE:C:12 QTY:N:5:0", &out), 0) << out;
    EXPECT_EQ(countOf(dbf), 0u);
    EXPECT_FALSE(fs::exists(dir / "T.CDX")) << "the old table's structural index went with it";
    EXPECT_FALSE(fs::exists(dir / "T.DBF.tmp"));
}

TEST(Tool, ZapAndAppendKeepEveryIndexFileExact)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF", own = dir / "T.CDX", other = dir / "OTHER.CDX";
    std::string out;
    ASSERT_EQ(tool("create " + dbf.string() + " CODE:C:10 QTY:N:5:0", &out), 0) << out;
    appendRows(dbf, "{\"CODE\": \"B\", \"QTY\": 2}\n{\"CODE\": \"A\", \"QTY\": 1}\n");
    ASSERT_EQ(tool("index create " + dbf.string() + " " + own.string() + " CODE CODE", &out), 0) << out;
    ASSERT_EQ(tool("index create " + dbf.string() + " " + other.string() + " QTY QTY", &out), 0) << out;

    // Every tag of both index files must pass the check and hold exactly keys entries, one per
    // live record.
    auto expectExact = [&](const std::string& when, uint32_t keys) {
        auto t = Table::open(dbf, {ShareMode::Shared, false, true, {}});
        for (const fs::path& cdx : {own, other})
            for (const TagCheck& c : checkIndexFile(*t, cdx)) {
                EXPECT_TRUE(c.ok()) << when << ": " << cdx.filename() << " " << c.tag << ": " << c.problems.front();
                EXPECT_EQ(c.found, keys) << when << ": " << cdx.filename();
            }
    };
    // The structural index opens by itself; the other one is named.
    appendRows(dbf, "{\"CODE\": \"C\", \"QTY\": 3}\n", "--index " + other.string());
    expectExact("after append", 3);
    // zap is given OTHER.CDX by name as well, so both files must end with no keys.
    ASSERT_EQ(tool("zap " + dbf.string() + " --index " + other.string(), &out), 0) << out;
    expectExact("after zap", 0);
    appendRows(dbf, "{\"CODE\": \"D\", \"QTY\": 4}\n", "--index " + other.string());
    expectExact("after zap and append", 1);
    ASSERT_EQ(tool("index check " + dbf.string() + " " + own.string() + " " + other.string(), &out), 0) << out;
}

TEST(Tool, HelpGoesToStandardOutputAndBadUseToErrors)
{
    struct Case {
        const char* args;
        int rc;
        bool usageOnStdout;
    };
    // Help asked for by --help, -h or index --help exits 0 with the usage on standard output. No
    // command, an unknown command, or index alone exits 2. Standard error is sent to /dev/null
    // here, so those cases leave no usage text in out.
    for (const Case& c : {Case{"--help", 0, true}, Case{"-h", 0, true}, Case{"index --help", 0, true},
                          Case{"", 2, false}, Case{"frobnicate", 2, false}, Case{"index", 2, false}}) {
        std::string out;
        EXPECT_EQ(run(kTool + " " + c.args + " 2>/dev/null", &out), c.rc) << c.args;
        EXPECT_EQ(out.find("uso:") != std::string::npos, c.usageOnStdout) << c.args << ": " << out;
    }
}

TEST(Tool, TheDeletedFlagReadsAlikeInCsvAndJson)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF";
    std::string out;
    ASSERT_EQ(tool("create " + dbf.string() + " CODE:C:4 OK:L:1", &out), 0) << out;
    appendRows(dbf, "{\"CODE\": \"A\", \"OK\": true, \"_deleted\": true}\n{\"CODE\": \"B\", \"OK\": false}\n");
    // With --deleted, every row gets a _deleted field: true only for the record appended with
    // _deleted set. The JSON and CSV dumps must agree, and CSV lines end in CRLF.
    ASSERT_EQ(run(kTool + " dump " + dbf.string() + " --deleted", &out), 0);
    EXPECT_EQ(out, "{\"CODE\":\"A\",\"OK\":true,\"_deleted\":true}\n{\"CODE\":\"B\",\"OK\":false,\"_deleted\":false}\n");
    ASSERT_EQ(run(kTool + " dump " + dbf.string() + " --deleted --format csv", &out), 0);
    EXPECT_EQ(out, "CODE,OK,_deleted\r\nA,true,true\r\nB,false,false\r\n");
}

} // namespace
