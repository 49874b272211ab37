// Accented text written through any path reads back the same through every other: the company's
// table, the shared query, the two command-line tools and an independent reader and writer
// (Debian's python3-dbf and python3-dbfread, which decide the code page from the header's
// language byte alone). One OEM table (CP850) and one Windows-1252 table of the demo company.
#include "tests/company/company_fixture.h"
#include "tests/run_command.h"

#include <algorithm>

#include "company/company.h"
#include "store/table.h"

namespace korvan::test {
namespace {

const std::string kPython = "/usr/bin/python3";

bool havePython()
{
    return run(kPython + " -c 'import dbf, dbfread' 2>/dev/null") == 0;
}

std::string shellQuoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct TableCase {
    const char* name;       // logical name in the company's list
    const char* file;       // relative to the drive root
    const char* sqlName;    // how a statement names it
    const char* field;      // a C field of the table
    char cedilla;           // how "ç" is stored: CP850 0x87, Windows-1252 0xE7
};

using AccentedTextTest = DemoCompanyTest;

TEST_F(AccentedTextTest, EveryWriterIsReadAlikeByEveryReader)
{
    const bool python = havePython();
    const TableCase cases[] = {
        {"TIPOMOV", "SIS/FIRMA1/TIPOMOV.DBF", "tipomov", "DESC_TM", '\x87'},
        {"DADOSSIS", "SIS/FIRMA1/DADOSSIS.DBF", "dadossis", "RAZAO", '\xE7'},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root() / c.file;
        const std::string folder = file.parent_path().string();
        std::vector<std::string> texts = {"Dobradiça de aço Ção é", "Pé de mesa Ãó ú 2", "Coração ÇÕ ê 3"};
        if (!python) texts.pop_back();

        // Writers: the company's table, korvan-dbf append, python3-dbf.
        {
            auto t = company.open(c.name);
            t->append();
            t->setString(c.field, texts[0]);
            t->post();
        }
        {
            std::string out;
            const std::string cmd = "printf '%s\\n' '{\"" + std::string(c.field) + "\": \"" + texts[1] + "\"}' | " +
                                    KORVAN_DBF_TOOL + " append " + shellQuoted(file) + " 2>&1";
            ASSERT_EQ(run(cmd, &out), 0) << out;
        }
        if (python) {
            writeFile(root() / "write.py",
                      "import dbf\n"
                      "t = dbf.Table(" + shellQuoted(file) + ")\n"
                      "t.open(dbf.READ_WRITE)\n"
                      "t.append({'" + QString(c.field).toLower().toStdString() + "': '" + texts[2] + "'})\n"
                      "t.close()\n");
            std::string out;
            ASSERT_EQ(run(kPython + " " + shellQuoted(root() / "write.py") + " 2>&1", &out), 0) << out;
        }

        // Stored in the table's code page, whoever wrote it.
        const std::string raw = readFile(file);
        EXPECT_NE(raw.find(std::string("Dobradi") + c.cedilla + "a de a" + c.cedilla + "o"), std::string::npos);

        // Readers.
        std::vector<std::string> byTable;
        {
            auto t = company.open(c.name);
            for (bool ok = t->first(); ok; ok = t->next()) byTable.push_back(t->asString(c.field));
        }
        std::string bySqlTool, byDump, byPython;
        ASSERT_EQ(run(std::string(KORVAN_SQL_TOOL) + " " + shellQuoted(folder) + " 'select " + c.field + " from " +
                                 c.sqlName + "' 2>&1",
                             &bySqlTool),
                  0)
            << bySqlTool;
        ASSERT_EQ(run(std::string(KORVAN_DBF_TOOL) + " dump " + shellQuoted(file) + " 2>&1", &byDump), 0) << byDump;
        if (python) {
            writeFile(root() / "read.py",
                      "import dbfread, sys\n"
                      "for r in dbfread.DBF(" + shellQuoted(file) + ", char_decode_errors='replace'):\n"
                      "    sys.stdout.buffer.write((r['" + std::string(c.field) + "'] + '\\n').encode('utf-8'))\n");
            ASSERT_EQ(run(kPython + " " + shellQuoted(root() / "read.py") + " 2>&1", &byPython), 0) << byPython;
        }
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            EXPECT_NE(std::find(byTable.begin(), byTable.end(), text), byTable.end());
            company.query.close();
            company.query.setText(std::string("select ") + c.field + " from " + c.sqlName + " where " + c.field + " = ?");
            company.query.bindText(1, text);
            company.query.open();
            EXPECT_EQ(company.query.recordCount(), 1);
            EXPECT_NE(bySqlTool.find(text + "\n"), std::string::npos) << bySqlTool;
            EXPECT_NE(byDump.find("\"" + text + "\""), std::string::npos) << byDump;
            if (python) {
                EXPECT_NE(byPython.find(text + "\n"), std::string::npos) << byPython;
            }
        }
    }
}

} // namespace
} // namespace korvan::test
