// Sharing a table with other processes and other engines: an append respects a file lock held by
// anyone (waiting a bounded time, then writing nothing), and the structural index flag decides
// the lock offsets on every lock, so a process that opened the table before the flag was set
// locks the same bytes as the engine that set it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/cdx_check.h"
#include "store/error.h"
#include "store/table.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

// FoxPro-family file lock ranges, as another engine takes them with classic POSIX locks.
constexpr off_t kPlainFileLock = 0x40000001, kPlainFileLockLen = 0x3FFFFFFD;
// Each range ends where the lock bytes end: 0x77FFFFFF + 0x07FFFFFF = 0x7FFFFFFE, which equals
// kCdxLockTop, and 0x40000001 + 0x3FFFFFFD gives the same end, so the last byte covered is
// 0x7FFFFFFD in both.
constexpr off_t kCdxFileLock = 0x77FFFFFF, kCdxFileLockLen = 0x07FFFFFF;
// With the structural flag set, the second structural test expects record n to be locked at
// kCdxLockTop − n, so record 2 is at kCdxLockTop − 2.
constexpr off_t kCdxLockTop = 0x7FFFFFFE;

// ASSERT_TRUE inside this void helper only returns from the helper, so a failed build shows as a
// failure and the calling test keeps running. Records get CODE "C1".."Cn" and QTY 1..n.
void makeTable(const fs::path& dbf, int rows)
{
    TableBuilder b(dbf);
    ASSERT_TRUE(b.addField("CODE", 'C', 10) && b.addField("QTY", 'N', 6, 0));
    ASSERT_TRUE(b.execute()) << b.error();
    auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
    for (int i = 1; i <= rows; ++i)
        t->appendRecord({"C" + std::to_string(i), std::to_string(i)});
}

// Naming the CDX after the table's own stem (T.DBF gives T.CDX) is what makes it structural, so
// the table flags must then have bit 0x01 set.
void makeStructural(const fs::path& dbf)
{
    auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
    createIndexTag(*t, dbf.parent_path() / (dbf.stem().string() + ".CDX"), "CODE", "CODE");
    ASSERT_TRUE(t->schema().tableFlags & 0x01);
}

// The whole file is read for each call. at() throws std::out_of_range if the file is shorter than
// at + 1. The tests read the structural flag at offset 28.
uint8_t headerByte(const fs::path& dbf, size_t at) { return uint8_t(korvan::test::readFile(dbf).at(at)); }

// A child process that holds the table's file lock until told to let go.
class LockHolder {
public:
    enum class Kind { OtherEngine, OurTable };

    // The child takes the lock, writes '1' or '0' on the ready pipe, then blocks reading the
    // release pipe. The parent blocks on the ready byte, so held() is settled and the lock is in
    // place before the test starts its append.
    LockHolder(const fs::path& dbf, Kind kind, bool structural)
    {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            bool ok = false;
            std::unique_ptr<Table> t;
            int fd = -1;
            // F_SETLK does not wait, so a conflicting lock gives ok = false at once. The range
            // matches the flag the caller says the table has.
            if (kind == Kind::OtherEngine) {
                fd = ::open(dbf.c_str(), O_RDWR);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = structural ? kCdxFileLock : kPlainFileLock;
                fl.l_len = structural ? kCdxFileLockLen : kPlainFileLockLen;
                ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
            } else {
                // This is a second opening of the table through this engine, in another process,
                // taking its file lock the way another user would.
                t = Table::open(dbf);
                ok = t->file().lockFile();
            }
            char c = ok ? '1' : '0';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            // The delay makes the release happen while the parent's post is already waiting under
            // its 10-second lock wait. The test therefore covers a lock that frees up during the
            // wait, not one that is already gone.
            usleep(300 * 1000);   // let go a moment after being told
            // _exit skips static destructors and atexit handlers, so the child's copy of the test
            // runner does not report or tear down. The child's locks go with the process.
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 0;
        // If the child dies before writing, the read fails and held_ stays false, which the test's
        // ASSERT reports.
        held_ = read(ready[0], &c, 1) == 1 && c == '1';
        close(ready[0]);
    }
    // Releasing first makes the child's blocking read return. Without that, waitpid would wait
    // forever whenever a test never called letGo.
    ~LockHolder()
    {
        letGo();
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool held() const { return held_; }
    // Setting release_ to -1 makes a second call a no-op. This happens when the test calls letGo
    // and then the destructor calls it again.
    void letGo()
    {
        if (release_ < 0)
            return;
        char c = 'x';
        (void)!write(release_, &c, 1);
        close(release_);
        release_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

struct AppendCase {
    const char* name;
    LockHolder::Kind holder;
    bool structural;
};

class AppendUnderFileLock : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendUnderFileLock, WaitsThenGivesUpWritingNothingAndSucceedsOnceReleased)
{
    const AppendCase c = GetParam();
    TempDir dir;
    const fs::path dbf = dir / "T.DBF";
    makeTable(dbf, 3);
    if (c.structural)
        makeStructural(dbf);
    // This is a byte-for-byte snapshot taken after setup, compared again after the refused post.
    const std::string before = korvan::test::readFile(dbf);

    LockHolder holder(dbf, c.holder, c.structural);
    ASSERT_TRUE(holder.held());
    auto t = Table::open(dbf);
    // 200 ms keeps the expected failure quick. The holder keeps its lock until letGo.
    t->setLockWait(std::chrono::milliseconds(200));
    t->append();
    t->setString("CODE", "NEW");
    try {
        // post must wait up to the lock wait for the file lock and then throw LockError, with the
        // record still pending.
        t->post();
        FAIL() << "append went ahead under another process's file lock";
    } catch (const LockError& e) {
        EXPECT_NE(std::string(e.what()).find("bloqueada por outro usuário"), std::string::npos) << e.what();
    }
    EXPECT_EQ(korvan::test::readFile(dbf), before) << "nothing may be written";
    EXPECT_EQ(t->state(), Table::State::Insert) << "the new record can still be posted or cancelled";

    // Released while we wait: the append goes through.
    t->setLockWait(std::chrono::seconds(10));
    // letGo only writes to the pipe. The child lets go about 300 ms later, well within the
    // 10-second wait set above.
    holder.letGo();
    t->post();
    EXPECT_EQ(t->recordCount(), 4u);
    EXPECT_EQ(t->asString("CODE"), "NEW");
    // In the structural cases the new key must also reach T.CDX, with every tag still consistent.
    if (c.structural) {
        for (const TagCheck& r : checkIndexFile(*t, dir / "T.CDX"))
            EXPECT_TRUE(r.ok()) << r.tag << ": " << r.problems.front();
    }
}

// The cases are each holder kind with and without the structural index. The lambda makes each
// case's name the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    Holders, AppendUnderFileLock,
    ::testing::Values(AppendCase{"OtherEngine", LockHolder::Kind::OtherEngine, false},
                      AppendCase{"OtherEngineStructural", LockHolder::Kind::OtherEngine, true},
                      AppendCase{"OurTable", LockHolder::Kind::OurTable, false},
                      AppendCase{"OurTableStructural", LockHolder::Kind::OurTable, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the structural index flag -----------------------------------------------------------------

bool lockedElsewhere(const fs::path& dbf, off_t at)
{
    // Opening a new descriptor and using F_OFD_GETLK lets this process see locks it holds itself
    // through Table. A classic F_GETLK from the same process would not report them. A read-lock
    // probe conflicts only with a write lock. If open fails, fcntl fails too, and the result is
    // false.
    int fd = ::open(dbf.c_str(), O_RDONLY);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

TEST(StructuralIndex, CreatingTheTablesOwnCdxSetsTheFlagAndNeedsTheTableAlone)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF";
    makeTable(dbf, 5);
    {
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        // A CDX under another name is a separate index, so byte 28 stays 0.
        createIndexTag(*t, dir / "OTHER.CDX", "CODE", "CODE");
    }
    EXPECT_EQ(headerByte(dbf, 28), 0) << "a separate index file is not structural";
    {
        auto t = Table::open(dbf);
        // Under a shared open, creating the table's own CDX throws StoreError and leaves behind
        // neither the file nor the flag.
        EXPECT_THROW(createIndexTag(*t, dir / "t.cdx", "CODE", "CODE"), StoreError);
    }
    EXPECT_FALSE(fs::exists(dir / "t.cdx"));
    EXPECT_EQ(headerByte(dbf, 28), 0);
    {
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        // The exclusive open is what lets the structural CDX be made. The append that follows must
        // keep it updated.
        createIndexTag(*t, dir / "t.cdx", "CODE", "CODE");
        // The table keeps its structural index from now on.
        t->append();
        t->setString("CODE", "AFTER");
        t->post();
    }
    EXPECT_EQ(headerByte(dbf, 28), 1);
    auto t = Table::open(dbf);
    // Reopened with default options, the table attaches its structural index by itself.
    ASSERT_EQ(t->indexFiles().size(), 1u);
    for (const TagCheck& r : checkIndexFile(*t, dir / "t.cdx"))
        EXPECT_TRUE(r.ok()) << r.tag << ": " << r.problems.front();
}

TEST(StructuralIndex, AProcessOpenedBeforeTheFlagLocksAtTheStructuralOffsetsAndKeepsTheIndex)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF";
    makeTable(dbf, 5);
    makeStructural(dbf);
    {
        // As our older builds left it: the table's own CDX without the flag.
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        // This clears the flag while T.CDX stays on disk.
        t->file().setStructuralIndex(false);
    }
    auto t = Table::open(dbf);
    // Without the flag, the shared open attaches no index.
    ASSERT_TRUE(t->indexFiles().empty());
    ASSERT_TRUE(t->go(2));
    t->edit();
    // This is the plain offset for record 2: 0x40000000 + headerLength + (2 − 1) × recordLength.
    EXPECT_TRUE(lockedElsewhere(dbf, off_t(0x40000000) + t->schema().headerLength + 1 * t->schema().recordLength));
    t->cancel();

    // Another engine opens T.CDX and sets the flag while we keep the table open.
    {
        int fd = ::open(dbf.c_str(), O_RDWR);
        uint8_t one = 1;
        // The flag is written straight into byte 28 while the table is still open here, as another
        // engine would write it.
        ASSERT_EQ(pwrite(fd, &one, 1, 28), 1);
        ::close(fd);
    }
    // The flag is read again on this edit, so the lock moves to the structural offset even though
    // the table was opened without it.
    t->edit();
    EXPECT_TRUE(lockedElsewhere(dbf, kCdxLockTop - 2)) << "record 2 at the structural offset";
    t->setString("CODE", "CHANGED");
    t->post();
    // After post nothing is left locked at that byte, so the unlock used the same offset as the
    // lock.
    EXPECT_FALSE(lockedElsewhere(dbf, kCdxLockTop - 2)) << "and let go at the offset it was taken";
    ASSERT_EQ(t->indexFiles().size(), 1u) << "the structural index is kept from then on";
    for (const TagCheck& r : checkIndexFile(*t, dir / "T.CDX"))
        EXPECT_TRUE(r.ok()) << r.tag << ": " << r.problems.front();
}

} // namespace
