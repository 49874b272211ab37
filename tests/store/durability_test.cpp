// Tables and their indexes after a kill, a full disk or another engine's ways:
// - a re-index builds the new file beside the old one and renames it over it: killed at any of its
//   writes, or meeting a full disk, it leaves the old index whole, tags and all;
// - an index file without the tags the caller knows it holds is reported at open;
// - an append counts its record (the header's count is the commit point) only once its keys are
//   in every index: killed at any write, or failing at any write, it leaves the record counted
//   with all its keys or not at all, and says so; edits and write scopes likewise;
// - bytes a killed writer left past the count are reported by `index check` and cut, with any
//   keys they were given, before the next append;
// - every leaf is written with entries of at least 3 bytes, the narrowest other engines write;
//   `index check` reports older leaves and `reindex` mends them.
// Kills go through the fault seam (store/fault.h): a real child process dies just before its nth
// write, for n = 1, 2, ... until it finishes, so every stage of its writing is tried.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/bytes.h"
#include "store/cdx.h"
#include "store/cdx_check.h"
#include "store/dbf_file.h"
#include "store/error.h"
#include "store/fault.h"
#include "store/table.h"
#include "store/write_scope.h"
#include "tests/store/test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::readFile;
using korvan::test::TempDir;

namespace {

const std::string kTool = KORVAN_DBF_TOOL;
const std::string kPython = "/usr/bin/python3";

OpenOptions opened(ShareMode mode, bool readOnly = false, std::vector<fs::path> indexFiles = {})
{
    OpenOptions o;
    o.mode = mode;
    o.readOnly = readOnly;
    o.indexFiles = std::move(indexFiles);
    return o;
}

// T.DBF (CODE C10, QTY N6) with `rows` records and its structural index T.CDX (tags CODE, QTY).
// Leaves are packed full, so a key in the middle splits one.
void makeTable(const fs::path& dir, int rows)
{
    TableBuilder b(dir / "T.DBF");
    ASSERT_TRUE(b.addField("CODE", 'C', 10) && b.addField("QTY", 'N', 6, 0));
    ASSERT_TRUE(b.execute()) << b.error();
    auto t = Table::open(dir / "T.DBF", opened(ShareMode::Exclusive));
    for (int i = 1; i <= rows; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "K%06d", i * 2);
        t->appendRecord({code, std::to_string(i % 97)});
    }
    createIndexTag(*t, dir / "T.CDX", "CODE", "CODE");
    createIndexTag(*t, dir / "T.CDX", "QTY", "QTY");
}

// The table as another engine sees it on disk: the header's count and the file's size.
struct OnDisk {
    uint32_t count = 0;
    uint64_t size = 0;
    uint64_t end = 0;   // header + counted records
};

OnDisk onDisk(const fs::path& dbf)
{
    const std::string d = readFile(dbf);
    const auto* b = reinterpret_cast<const uint8_t*>(d.data());
    OnDisk o;
    o.count = le32(b + 4);
    o.size = d.size();
    o.end = uint64_t(le16(b + 8)) + uint64_t(o.count) * le16(b + 10);
    return o;
}

uint64_t recordLength(const fs::path& dbf) { return le16(reinterpret_cast<const uint8_t*>(readFile(dbf).data()) + 10); }

// Nothing past the counted records but the end-of-file mark.
void expectNoTail(const fs::path& dbf, const std::string& when)
{
    const OnDisk o = onDisk(dbf);
    EXPECT_LE(o.size, o.end + 1) << when << ": " << o.size - o.end << " bytes past " << o.count << " records";
}

// Every problem `checkIndexFile` finds, one line each; empty when every tag is exact.
std::vector<std::string> indexProblems(const fs::path& dbf, const std::vector<fs::path>& cdxs)
{
    auto t = Table::open(dbf, opened(ShareMode::Shared, true));
    std::vector<std::string> out;
    for (const fs::path& cdx : cdxs)
        for (const TagCheck& c : checkIndexFile(*t, cdx))
            for (const std::string& p : c.problems)
                out.push_back(cdx.filename().string() + " " + c.tag + ": " + p);
    return out;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// Runs `work` in a forked child that is killed just before its nth write; the child's wait status.
int inChildKilledAt(long n, const std::function<void()>& work)
{
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            fault::killAtNthWrite(n);
            work();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Runs the tool with the kill armed through the environment; the wait status.
int toolKilledAt(long n, const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KORVAN_FAULT_KILL_AT_WRITE", std::to_string(n).c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

int tool(const std::string& args, std::string* out)
{
    return korvan::test::run(kTool + " " + args + " 2>&1", out);
}

std::vector<std::string> tagNames(const fs::path& cdx)
{
    std::vector<std::string> out;
    auto f = CdxFile::open(cdx, true);
    for (CdxTag* t : f->tags())
        out.push_back(t->name());
    return out;
}

// ---- re-index ---------------------------------------------------------------------------------

TEST(Reindex, KilledAtEveryWriteLeavesTheOldIndexWhole)
{
    TempDir dir;
    makeTable(dir.path(), 3000);
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    const std::string before = readFile(cdx);
    int kills = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 10000) << "the re-index never finished";
        const int status = toolKilledAt(n, {"index", "reindex", dbf.string(), cdx.string()});
        if (!killed(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "write " << n << ": status " << status;
            break;
        }
        ++kills;
        const std::string when = "killed before write " + std::to_string(n);
        ASSERT_EQ(readFile(cdx), before) << when << ": the old index was touched";
        std::string out;
        ASSERT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 0) << when << "\n" << out;
    }
    EXPECT_GE(kills, 5) << "the re-index wrote too little to try its stages";
    EXPECT_EQ(tagNames(cdx), (std::vector<std::string>{"CODE", "QTY"}));
    EXPECT_TRUE(indexProblems(dbf, {cdx}).empty()) << joined(indexProblems(dbf, {cdx}));
    EXPECT_FALSE(fs::exists(dir / "T.CDX.tmp"));
}

TEST(Reindex, AFullDiskAtEveryWriteLeavesTheOldIndexWhole)
{
    TempDir dir;
    makeTable(dir.path(), 3000);
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    const std::string before = readFile(cdx);
    auto t = Table::open(dbf, opened(ShareMode::Exclusive));
    int failures = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 10000);
        fault::failNthWrite(n, true);
        try {
            reindexFile(*t, cdx);
            fault::failNthWrite(0);
            break;
        } catch (const StoreError& e) {
            fault::failNthWrite(0);
            ++failures;
            ASSERT_EQ(readFile(cdx), before) << "write " << n << " failing: " << e.what();
            ASSERT_FALSE(fs::exists(dir / "T.CDX.tmp")) << "write " << n << " failing";
        }
    }
    EXPECT_GE(failures, 5);
    // The table keeps the new file and goes on writing into it.
    t->appendRecord({"K001001X", "5"});
    t.reset();
    EXPECT_TRUE(indexProblems(dbf, {cdx}).empty()) << joined(indexProblems(dbf, {cdx}));
}

TEST(Reindex, TheTableWritesIntoTheNewFileAndKeepsItsOrder)
{
    TempDir dir;
    makeTable(dir.path(), 500);
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    auto t = Table::open(dbf, opened(ShareMode::Exclusive));
    t->setOrder("CODE");
    reindexFile(*t, cdx);
    t->appendRecord({"A0", "1"});
    ASSERT_TRUE(t->first());
    EXPECT_EQ(t->asString("CODE"), "A0");
    t.reset();
    EXPECT_TRUE(indexProblems(dbf, {cdx}).empty()) << joined(indexProblems(dbf, {cdx}));
}

// A stale index found by an exclusive open is rebuilt the same way: a full disk leaves it whole
// (and the table read-only, saying why); the next open with room rebuilds it.
TEST(Reindex, TheRepairAtAnExclusiveOpenKeepsTheTagsOnAFullDisk)
{
    TempDir dir;
    makeTable(dir.path(), 500);
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    const std::string index = readFile(cdx);
    Table::open(dbf)->appendRecord({"K999999", "1"});
    korvan::test::writeFile(cdx, index);   // the index as it was before the append: stale
    fault::failNthWrite(1, true);
    {
        auto t = Table::open(dbf, opened(ShareMode::Exclusive));
        fault::failNthWrite(0);
        EXPECT_TRUE(t->readOnly());
        ASSERT_FALSE(t->warnings().empty());
        EXPECT_NE(t->warnings().front().find("desatualizado"), std::string::npos) << t->warnings().front();
    }
    fault::failNthWrite(0);
    EXPECT_EQ(readFile(cdx), index);
    auto t = Table::open(dbf, opened(ShareMode::Exclusive));
    ASSERT_FALSE(t->warnings().empty());
    EXPECT_NE(t->warnings().front().find("reconstruído"), std::string::npos) << t->warnings().front();
    EXPECT_FALSE(t->readOnly());
    t.reset();
    EXPECT_TRUE(indexProblems(dbf, {cdx}).empty());
}

// ---- an index file without the tags it should hold ---------------------------------------------

TEST(ExpectedTags, AnIndexFileWithoutTheTagsItShouldHoldOpensReadOnlyAndSaysWhich)
{
    struct Case {
        const char* name;
        std::vector<std::string> tagsInFile;
        std::map<std::string, std::vector<std::string>> expected;
        const char* warning;   // nullptr: opens writable without a warning
    } cases[] = {
        {"no tags at all", {}, {{"CODES", {"CODES"}}}, "sem a tag CODES"},
        {"one of two", {"CODES"}, {{"codes.cdx", {"codes", "QTY"}}}, "sem a tag QTY"},
        {"both missing", {}, {{"Codes", {"CODES", "QTY"}}}, "sem as tags CODES, QTY"},
        {"all there", {"CODES", "QTY"}, {{"CODES", {"CODES", "QTY"}}}, nullptr},
        {"another file named", {}, {{"OTHER", {"OTHER"}}}, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path dbf = dir / "T.DBF", cdx = dir / "CODES.CDX";
        TableBuilder b(dbf);
        ASSERT_TRUE(b.addField("CODE", 'C', 10) && b.addField("QTY", 'N', 6, 0) && b.execute());
        {
            auto t = Table::open(dbf, opened(ShareMode::Exclusive));
            t->appendRecord({"A", "1"});
            CdxFile::create(cdx, false);
            for (const std::string& tag : c.tagsInFile)
                createIndexTag(*t, cdx, tag, tag == "QTY" ? "QTY" : "CODE");
        }
        OpenOptions o = opened(ShareMode::Shared, false, {cdx});
        o.expectedTags = c.expected;
        auto t = Table::open(dbf, o);
        if (!c.warning) {
            EXPECT_FALSE(t->readOnly()) << c.name;
            EXPECT_TRUE(t->warnings().empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(t->readOnly()) << c.name;
        ASSERT_EQ(t->warnings().size(), 1u) << c.name;
        EXPECT_NE(t->warnings().front().find(c.warning), std::string::npos) << c.name << ": " << t->warnings().front();
        EXPECT_NE(t->warnings().front().find("CODES.CDX"), std::string::npos) << c.name;
        try {
            t->appendRecord({"B", "2"});
            ADD_FAILURE() << c.name << ": appended into a table whose index lacks its tags";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.warning), std::string::npos) << e.what();
        }
    }
}

// ---- appends: the count is the commit point ----------------------------------------------------

// After a writer died: every counted record has all its keys, and any key of a record past the
// count belongs to the tail the writer left. Then an append of ours cuts the tail (and its keys):
// no tail, every tag exact, the record numbered right after the count.
void expectRecoveredAfterKill(const fs::path& dir, const std::vector<fs::path>& cdxs, uint32_t count,
                              const std::string& when)
{
    const fs::path dbf = dir / "T.DBF";
    const OnDisk o = onDisk(dbf);
    ASSERT_EQ(o.count, count) << when;
    for (const std::string& p : indexProblems(dbf, cdxs)) {
        // Only entries of records past the count may be there too many.
        const size_t at = p.find("sobrando: registro ");
        const bool tailKey = at != std::string::npos && std::stoul(p.substr(at + 19)) > o.count;
        EXPECT_TRUE(tailKey || p.find("contagem:") != std::string::npos) << when << ": " << p;
    }
    if (o.size > o.end + 1) {
        std::string out;
        EXPECT_EQ(tool("index check " + dbf.string() + " " + cdxs.front().string(), &out), 1) << when;
        EXPECT_NE(out.find("além dos " + std::to_string(o.count) + " registros contados"), std::string::npos)
            << when << "\n" << out;
    }
    {
        OpenOptions opts = opened(ShareMode::Shared);
        for (size_t i = 1; i < cdxs.size(); ++i)
            opts.indexFiles.push_back(cdxs[i]);
        auto t = Table::open(dbf, opts);
        ASSERT_TRUE(t->warnings().empty()) << when << ": " << t->warnings().front();
        t->appendRecord({"NEXT", "1"});
        EXPECT_EQ(t->recno(), o.count + 1) << when;
    }
    expectNoTail(dbf, when);
    EXPECT_EQ(onDisk(dbf).count, o.count + 1) << when;
    const auto problems = indexProblems(dbf, cdxs);
    EXPECT_TRUE(problems.empty()) << when << "\n" << joined(problems);
}

TEST(Append, KilledAtEveryWriteCountsTheRecordWithAllItsKeysOrNotAtAll)
{
    TempDir master;
    makeTable(master.path(), 3000);
    int kills = 0, journals = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 200);
        TempDir dir;
        for (const char* f : {"T.DBF", "T.CDX"})
            fs::copy_file(master / f, dir / f);
        const int status = inChildKilledAt(n, [&] {
            auto t = Table::open(dir / "T.DBF");
            t->appendRecord({"K001001X", "5"});   // in a packed leaf: it splits
        });
        const std::string when = "append killed before write " + std::to_string(n);
        if (!killed(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << when << ": status " << status;
            EXPECT_EQ(onDisk(dir / "T.DBF").count, 3001u);
            break;
        }
        ++kills;
        journals += fs::exists(dir / "T.CDX.undo");
        // Killed before its last write, the count: the record is never counted.
        expectRecoveredAfterKill(dir.path(), {dir / "T.CDX"}, 3000, when);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_GE(kills, 4) << "the append wrote too little to try its stages";
    EXPECT_GE(journals, 2) << "no kill fell inside an index commit";
}

TEST(Append, AWriteScopeKilledAtEveryWriteCountsAllItsRecordsOrNone)
{
    TempDir master;
    makeTable(master.path(), 3000);
    int kills = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 400);
        TempDir dir;
        for (const char* f : {"T.DBF", "T.CDX"})
            fs::copy_file(master / f, dir / f);
        const int status = inChildKilledAt(n, [&] {
            auto t = Table::open(dir / "T.DBF");
            WriteScope scope(*t);
            for (int i = 0; i < 40; ++i)
                t->appendRecord({"K00" + std::to_string(1001 + i * 37) + "X", std::to_string(i)});
            scope.commit();
        });
        const std::string when = "scope killed before write " + std::to_string(n);
        if (!killed(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << when << ": status " << status;
            EXPECT_EQ(onDisk(dir / "T.DBF").count, 3040u);
            break;
        }
        ++kills;
        expectRecoveredAfterKill(dir.path(), {dir / "T.CDX"}, 3000, when);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_GE(kills, 4);
}

// How a write fails in the tests below: the nth write alone (any write, once), or a full disk
// (from the nth write on, every write needing a block its file does not have).
struct Failure {
    bool fullDisk;
    int n;
    std::string what() const { return (fullDisk ? "disk full from write " : "write ") + std::to_string(n) + " failing"; }
    void arm() const
    {
        if (fullDisk)
            fault::fillDiskAtNthWrite(n);
        else
            fault::failNthWrite(n);
    }
    static void disarm()
    {
        fault::failNthWrite(0);
        fault::fillDiskAtNthWrite(0);
    }
};

void copyTable(const fs::path& from, const fs::path& to)
{
    for (const char* f : {"T.DBF", "T.CDX", "X.CDX"})
        if (fs::exists(from / f))
            fs::copy_file(from / f, to / f);
}

// An index write failing at any point of an append: nothing is counted, the message says so,
// nothing is left past the count, every tag is exact, and the table goes on writing. With two
// index files, the one written before the failing one is put back.
TEST(Append, AFailingWriteAppendsNothingAndSaysSo)
{
    for (bool twoFiles : {false, true}) {
        TempDir master;
        makeTable(master.path(), 2000);
        if (twoFiles) {
            auto t = Table::open(master / "T.DBF", opened(ShareMode::Exclusive));
            createIndexTag(*t, master / "X.CDX", "QTYCODE", "STR(QTY,6)+CODE");
        }
        for (bool fullDisk : {false, true}) {
            int failures = 0;
            for (int n = 1;; ++n) {
                ASSERT_LT(n, 100);
                TempDir dir;
                copyTable(master.path(), dir.path());
                const Failure failure{fullDisk, n};
                const std::string when = std::string(twoFiles ? "two files, " : "one file, ") + failure.what();
                const OnDisk before = onDisk(dir / "T.DBF");
                auto t = Table::open(dir / "T.DBF", opened(ShareMode::Shared, false,
                                                           twoFiles ? std::vector<fs::path>{dir / "X.CDX"} : std::vector<fs::path>{}));
                failure.arm();
                bool failed = false;
                try {
                    t->appendRecord({"K001001X", "5"});
                } catch (const StoreError& e) {
                    failed = true;
                    EXPECT_NE(std::string(e.what()).find("nenhum registro foi incluído"), std::string::npos)
                        << when << ": " << e.what();
                }
                Failure::disarm();
                if (!failed) {
                    EXPECT_EQ(onDisk(dir / "T.DBF").count, before.count + 1);
                    break;
                }
                ++failures;
                EXPECT_EQ(onDisk(dir / "T.DBF").count, before.count) << when;
                expectNoTail(dir / "T.DBF", when);
                std::vector<fs::path> cdxs{dir / "T.CDX"};
                if (twoFiles)
                    cdxs.push_back(dir / "X.CDX");
                auto problems = indexProblems(dir / "T.DBF", cdxs);
                EXPECT_TRUE(problems.empty()) << when << "\n" << joined(problems);
                // The same table object goes on: nothing it holds is stale.
                ASSERT_TRUE(t->warnings().empty()) << when << ": " << t->warnings().front();
                t->appendRecord({"K001003X", "6"});
                t.reset();
                problems = indexProblems(dir / "T.DBF", cdxs);
                EXPECT_TRUE(problems.empty()) << when << " then another append\n" << joined(problems);
                expectNoTail(dir / "T.DBF", when + " then another append");
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            EXPECT_GE(failures, 3);
        }
    }
}

TEST(Edit, AFailingWritePutsTheRecordBack)
{
    TempDir master;
    makeTable(master.path(), 2000);
    for (bool fullDisk : {false, true})
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 100);
            TempDir dir;
            copyTable(master.path(), dir.path());
            const Failure failure{fullDisk, n};
            const std::string when = failure.what();
            auto t = Table::open(dir / "T.DBF");
            ASSERT_TRUE(t->go(7));
            t->edit();
            t->setString("CODE", "K003001X");   // moves far in the CODE tag
            t->setInteger("QTY", 50);
            failure.arm();
            bool failed = false;
            try {
                t->post();
            } catch (const StoreError& e) {
                failed = true;
                EXPECT_NE(std::string(e.what()).find("não foi gravada"), std::string::npos) << when << ": " << e.what();
            }
            Failure::disarm();
            if (!failed)
                break;
            EXPECT_FALSE(t->readOnly()) << when;
            EXPECT_EQ(t->asString("CODE"), "K000014") << when;
            t.reset();
            auto check = Table::open(dir / "T.DBF", opened(ShareMode::Shared, true));
            ASSERT_TRUE(check->go(7));
            EXPECT_EQ(check->asString("CODE"), "K000014") << when;
            check.reset();
            const auto problems = indexProblems(dir / "T.DBF", {dir / "T.CDX"});
            EXPECT_TRUE(problems.empty()) << when << "\n" << joined(problems);
        }
}

TEST(WriteScopes, AFailingWriteAtTheCommitUndoesEverything)
{
    TempDir master;
    makeTable(master.path(), 2000);
    for (bool twoFiles : {false, true}) {
        if (twoFiles) {
            auto t = Table::open(master / "T.DBF", opened(ShareMode::Exclusive));
            createIndexTag(*t, master / "X.CDX", "QTYCODE", "STR(QTY,6)+CODE");
        }
        for (bool fullDisk : {false, true})
            for (int n = 1;; ++n) {
                ASSERT_LT(n, 300);
                TempDir dir;
                copyTable(master.path(), dir.path());
                const Failure failure{fullDisk, n};
                const std::string when = std::string(twoFiles ? "two files, " : "one file, ") + failure.what();
                const std::string tableBefore = readFile(dir / "T.DBF");
                auto t = Table::open(dir / "T.DBF", opened(ShareMode::Shared, false,
                                                           twoFiles ? std::vector<fs::path>{dir / "X.CDX"} : std::vector<fs::path>{}));
                bool failed = false;
                try {
                    WriteScope scope(*t);
                    for (int i = 0; i < 30; ++i)
                        t->appendRecord({"K00" + std::to_string(1001 + i * 37) + "X", std::to_string(i)});
                    ASSERT_TRUE(t->go(12));
                    t->edit();
                    t->setString("CODE", "A-EDITED");
                    t->post();
                    failure.arm();
                    scope.commit();
                } catch (const StoreError& e) {
                    failed = true;
                    EXPECT_NE(std::string(e.what()).find("gravação desfeita"), std::string::npos) << when << ": " << e.what();
                }
                Failure::disarm();
                if (!failed)
                    break;
                EXPECT_TRUE(t->warnings().empty()) << when << ": " << t->warnings().front();
                t.reset();
                // Every record as it was, the count as it was, nothing past it.
                const std::string tableAfter = readFile(dir / "T.DBF");
                const size_t hdr = 1 + 32 * 3;   // the header, field descriptors and terminator
                EXPECT_TRUE(tableAfter.compare(hdr, tableBefore.size() - hdr, tableBefore, hdr) == 0)
                    << when << ": the records differ from what they were";
                EXPECT_EQ(onDisk(dir / "T.DBF").count, 2000u) << when;
                expectNoTail(dir / "T.DBF", when);
                std::vector<fs::path> cdxs{dir / "T.CDX"};
                if (twoFiles)
                    cdxs.push_back(dir / "X.CDX");
                const auto problems = indexProblems(dir / "T.DBF", cdxs);
                EXPECT_TRUE(problems.empty()) << when << "\n" << joined(problems);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
    }
}

// ---- bytes past the count ------------------------------------------------------------------------

TEST(Tail, BytesPastTheCountAreReportedAndCutWithTheirKeysBeforeTheNextAppend)
{
    struct Case {
        const char* name;
        bool wholeRecord;
        bool keysInIndex;   // a writer of ours killed after its index commit, before its count
    } cases[] = {
        {"a record another engine left", true, false},
        {"a record whose keys were committed", true, true},
        {"half a record", false, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeTable(dir.path(), 100);
        const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
        const uint64_t len = recordLength(dbf);
        std::string record = " PHANTOM       42";
        ASSERT_EQ(record.size(), len);
        if (c.keysInIndex) {
            // Keys of record 101 first, through an append whose count is then taken back.
            auto t = Table::open(dbf, opened(ShareMode::Exclusive));
            t->appendRecord({"PHANTOM", "42"});
        }
        std::string data = readFile(dbf);
        const auto* h = reinterpret_cast<uint8_t*>(data.data());
        const uint64_t end = le16(h + 8) + 100 * len;
        data.resize(end);
        data += c.wholeRecord ? record : record.substr(0, 7);
        putLe32(reinterpret_cast<uint8_t*>(data.data()) + 4, 100);
        korvan::test::writeFile(dbf, data);

        std::string out;
        EXPECT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 1) << c.name << "\n" << out;
        EXPECT_NE(out.find("além dos 100 registros contados"), std::string::npos) << c.name << "\n" << out;
        {
            auto t = Table::open(dbf);
            t->appendRecord({"REAL", "7"});
            EXPECT_EQ(t->recno(), 101u) << c.name;
        }
        expectNoTail(dbf, c.name);
        const auto problems = indexProblems(dbf, {cdx});
        EXPECT_TRUE(problems.empty()) << c.name << "\n" << joined(problems);
        auto t = Table::open(dbf, opened(ShareMode::Shared, true));
        EXPECT_FALSE(t->seek("CODE", "PHANTOM")) << c.name;
        ASSERT_TRUE(t->seek("CODE", "REAL")) << c.name;
        EXPECT_EQ(t->recno(), 101u);
        EXPECT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 0) << c.name << "\n" << out;
    }
}

// An independent reader sees what the header says and the file holds: after a failed append
// python3-dbfread reads the records counted, and no more.
TEST(Tail, AnIndependentReaderSeesNoRecordAfterAFailedAppend)
{
    if (korvan::test::run(kPython + " -c 'import dbfread' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbfread not installed";
    TempDir dir;
    makeTable(dir.path(), 50);
    auto t = Table::open(dir / "T.DBF");
    fault::failNthWrite(2);   // the record is written, its keys are not
    EXPECT_THROW(t->appendRecord({"LOST", "1"}), StoreError);
    fault::failNthWrite(0);
    t.reset();
    korvan::test::writeFile(dir / "r.py", "import dbfread, os\n"
                                          "t = dbfread.DBF('" + (dir / "T.DBF").string() + "', load=True)\n"
                                          "print(len(t.records), sum(1 for r in t.records if r['CODE'] == 'LOST'))\n");
    std::string out;
    ASSERT_EQ(korvan::test::run(kPython + " " + (dir / "r.py").string() + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "50 0\n");
    // The size another engine may count records from says the same.
    const OnDisk o = onDisk(dir / "T.DBF");
    const uint64_t len = recordLength(dir / "T.DBF"), header = o.end - 50 * len;
    EXPECT_EQ((o.size - header) / len, 50u);
}

// ---- leaves in the layouts other engines write -----------------------------------------------------

// Reads a tag's leaves straight from the file, left to right along their sibling links, with a
// decoder of its own: each leaf's entry layout, and every (key, record) in order.
struct RawLeaf {
    uint32_t offset;
    int count, bytes, recBits, dupBits, trailBits;
};
struct RawTag {
    std::vector<RawLeaf> leaves;
    std::vector<std::pair<std::string, uint32_t>> entries;
};

RawTag readLeaves(const fs::path& cdx, const std::string& tag)
{
    uint32_t header;
    {
        auto f = CdxFile::open(cdx, true);
        header = f->findTag(tag)->headerOffset();
    }
    const std::string d = readFile(cdx);
    const auto* b = reinterpret_cast<const uint8_t*>(d.data());
    const int keyLen = le16(b + header + 12);
    uint32_t page = le32(b + header);
    while (!(le16(b + page) & 2))   // down the leftmost children
        page = be32(b + page + 12 + keyLen + 4);
    RawTag out;
    for (; page != 0xFFFFFFFFu; page = le32(b + page + 8)) {
        const uint8_t* p = b + page;
        RawLeaf l{page, le16(p + 2), p[23], p[20], p[21], p[22]};
        out.leaves.push_back(l);
        int pos = 512;
        std::string prev(size_t(keyLen), ' ');
        for (int i = 0; i < l.count; ++i) {
            uint64_t v = 0;
            for (int k = l.bytes - 1; k >= 0; --k)
                v = (v << 8) | p[24 + i * l.bytes + k];
            const uint32_t rec = uint32_t(v & ((1ull << l.recBits) - 1));
            const int dup = int((v >> l.recBits) & ((1u << l.dupBits) - 1));
            const int trail = int((v >> (l.recBits + l.dupBits)) & ((1u << l.trailBits) - 1));
            const int n = keyLen - dup - trail;
            pos -= n;
            std::string key = prev.substr(0, size_t(dup)) + std::string(reinterpret_cast<const char*>(p + pos), size_t(n)) +
                              std::string(size_t(trail), ' ');
            out.entries.emplace_back(key, rec);
            prev = key;
        }
    }
    return out;
}

void expectWideLeaves(const RawTag& raw, const std::string& when)
{
    for (const RawLeaf& l : raw.leaves) {
        EXPECT_GE(l.bytes, 3) << when << ": leaf at " << l.offset << " with " << l.count << " entries";
        EXPECT_LE(l.count * l.bytes, 488) << when << ": leaf at " << l.offset;
        EXPECT_LE(l.recBits + l.dupBits + l.trailBits, l.bytes * 8) << when << ": leaf at " << l.offset;
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(LeafLayout, AHundredThousandRowsWithAOneByteKeyKeepThreeByteEntriesLeafByLeaf)
{
    TempDir dir;
    const fs::path dbf = dir / "F.DBF", cdx = dir / "F.CDX";
    TableBuilder b(dbf);
    ASSERT_TRUE(b.addField("F", 'C', 1) && b.execute());
    constexpr uint32_t kRows = 100000;
    {
        auto t = Table::open(dbf, opened(ShareMode::Exclusive));
        WriteScope scope(*t);
        for (uint32_t i = 0; i < kRows; ++i)
            t->appendRecord({std::string(1, char('A' + i % 26))});
        scope.commit();
        createIndexTag(*t, cdx, "F", "F");
    }
    RawTag raw = readLeaves(cdx, "F");
    expectWideLeaves(raw, "built");
    ASSERT_EQ(raw.entries.size(), kRows);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < raw.entries.size(); ++i) {
        const auto& [key, rec] = raw.entries[i];
        ASSERT_TRUE(rec >= 1 && rec <= kRows);
        ASSERT_EQ(key, std::string(1, char('A' + (rec - 1) % 26))) << "record " << rec;
        if (i > 0) {
            ASSERT_LT(raw.entries[i - 1], raw.entries[i]) << "entry " << i;
        }
        seen.insert(rec);
    }
    EXPECT_EQ(seen.size(), kRows);

    // Heavy edits keep the layout: keys moved between leaves, records appended, leaves split and merged.
    {
        auto t = Table::open(dbf);
        for (uint32_t r = 1; r <= kRows; r += 23) {
            ASSERT_TRUE(t->go(r));
            t->edit();
            t->setString("F", std::string(1, char('a' + r % 3)));
            t->post();
        }
        for (int i = 0; i < 3000; ++i)
            t->appendRecord({std::string(1, char('A' + i % 5))});
    }
    expectWideLeaves(readLeaves(cdx, "F"), "after edits");
    const auto problems = indexProblems(dbf, {cdx});
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

// An index written with 2-byte leaf entries (as this engine once wrote them): still read right,
// reported by `index check`, and mended by `reindex`.
TEST(LeafLayout, CheckReportsTwoByteLeavesAndReindexMendsThem)
{
    TempDir dir;
    const fs::path dbf = dir / "F.DBF", cdx = dir / "F.CDX";
    TableBuilder b(dbf);
    ASSERT_TRUE(b.addField("F", 'C', 1) && b.execute());
    {
        auto t = Table::open(dbf, opened(ShareMode::Exclusive));
        for (int i = 0; i < 120; ++i)
            t->appendRecord({std::string(1, char('A' + i % 4))});
        createIndexTag(*t, cdx, "F", "F");
    }
    // Re-encode the one leaf with 2-byte entries: 14 record bits, 1 duplicate bit, 1 trail bit.
    RawTag raw = readLeaves(cdx, "F");
    ASSERT_EQ(raw.leaves.size(), 1u);
    const RawLeaf l = raw.leaves.front();
    ASSERT_EQ(l.bytes, 3);
    std::string data = readFile(cdx);
    auto* p = reinterpret_cast<uint8_t*>(data.data()) + l.offset;
    std::vector<uint64_t> values;
    for (int i = 0; i < l.count; ++i) {
        const uint64_t v = uint64_t(p[24 + 3 * i]) | uint64_t(p[25 + 3 * i]) << 8 | uint64_t(p[26 + 3 * i]) << 16;
        const uint64_t rec = v & ((1u << l.recBits) - 1), rest = v >> l.recBits;
        values.push_back(rec | rest << 14);
    }
    std::memset(p + 24, 0, size_t(l.count) * 3);
    for (int i = 0; i < l.count; ++i) {
        p[24 + 2 * i] = uint8_t(values[size_t(i)]);
        p[25 + 2 * i] = uint8_t(values[size_t(i)] >> 8);
    }
    putLe16(p + 12, le16(p + 12) + uint32_t(l.count));   // free bytes grow by one per entry
    putLe32(p + 14, (1u << 14) - 1);
    p[20] = 14;
    p[23] = 2;
    korvan::test::writeFile(cdx, data);

    std::string out;
    ASSERT_EQ(tool("index dump " + dbf.string() + " " + cdx.string() + " F", &out), 0) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 120) << out;
    EXPECT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 1) << out;
    EXPECT_NE(out.find("1 folha com entradas de 2 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("reconstrua o índice"), std::string::npos) << out;
    ASSERT_EQ(tool("index reindex " + dbf.string() + " " + cdx.string(), &out), 0) << out;
    ASSERT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 0) << out;
    expectWideLeaves(readLeaves(cdx, "F"), "after reindex");
}

} // namespace
