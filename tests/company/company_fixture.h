#pragma once
// A demo company written into a temporary drive root, with the store's drive root pointed at it
// for the test's lifetime.
#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "company/clock.h"
#include "company/company.h"
#include "store/path.h"
#include "tools/demo/demo_company.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace korvan::test {

namespace fs = std::filesystem;

class TempDir {
public:
    // In memory where the machine offers it: every table the demo writes is synced to disk.
    TempDir()
    {
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/korvan-app-test-XXXXXX" : "/tmp/korvan-app-test-XXXXXX";
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

class DriveTest : public ::testing::Test {
protected:
    // Writes the demo company (indexes and samples as asked) under a fresh drive root.
    demo::Result writeCompany(demo::Options options = {})
    {
        options.root = root_.path();
        return demo::writeCompany(options);
    }
    void SetUp() override { store::setDriveRoot(root_.path()); }
    void TearDown() override { store::setDriveRoot({}); }

    const fs::path& root() const { return root_.path(); }

    TempDir root_;
};

// The demo company (no sample invoices) reached through the company layer as C:\SIS\FIRMA1, on a
// clock fixed at 12/12/2012 14:35.
class DemoCompanyTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        writeCompany({.samples = false});
        company.setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
    }
    company::FixedClock clock{QDateTime(QDate(2012, 12, 12), QTime(14, 35))};
    company::Company company{clock, QStringLiteral("C:")};
};

} // namespace korvan::test
