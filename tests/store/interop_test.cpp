// Interoperability with independent DBF readers and writers (Debian's python3-dbf and
// python3-dbfread), and the korvan-dbf tool end to end.
#include <gtest/gtest.h>

#include "store/table.h"
#include "test_support.h"

using namespace korvan::store;
using korvan::test::run;
using korvan::test::TempDir;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kTool = KORVAN_DBF_TOOL;

// True when the interpreter can import module m; its error output is discarded. Used to skip tests
// on machines without the modules.
bool havePythonModule(const char* m) { return run(kPython + " -c 'import " + m + "' 2>/dev/null") == 0; }

// Overwrites script.py in dir and runs it with stderr merged into the captured output. A failing
// exit is a non-fatal EXPECT, so the output is still returned and shown with the failure.
std::string py(const TempDir& dir, const std::string& script)
{
    korvan::test::writeFile(dir / "script.py", script);
    std::string out;
    int rc = run(kPython + " " + (dir / "script.py").string() + " 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

TEST(Interop, TablesWrittenByPythonDbfReadCorrectly)
{
    if (!havePythonModule("dbf")) GTEST_SKIP() << "python3-dbf not installed";
    TempDir dir;
    // Builds a Visual FoxPro table covering character, integer, double, currency, datetime, memo,
    // logical, date, float and numeric fields. Its second record holds None, empty and zero
    // values. A dBase III table with a memo field is built alongside it.
    py(dir, "import dbf, datetime\n"
            "t = dbf.Table('" + (dir / "vfp.dbf").string() + "', 'nome C(20); qtd I; preco B; custo Y; quando T; obs M; "
            "ativo L; data D; peso F(10,3); valor N(10,2)', dbf_type='vfp', codepage='cp1252')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('Açúcar', 7, 3.25, 12.5, datetime.datetime(2026,12,13,14,35,7), 'memo ção '*40, True, datetime.date(2026,1,2), 1.5, -12.34))\n"
            "t.append(('Café', -3, -0.5, 0, None, '', False, None, 0, 0))\n"
            "t.close()\n"
            "t = dbf.Table('" + (dir / "db3.dbf").string() + "', 'nome C(10); obs M; n N(5,1)', dbf_type='db3')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('abc', 'texto do memo', 2.5))\n"
            "t.close()\n");
    auto v = Table::open(dir / "vfp.dbf", {ShareMode::Shared, false, true, {}});
    ASSERT_TRUE(v->first());
    EXPECT_EQ(v->asString("NOME"), "Açúcar");
    EXPECT_EQ(v->asInteger("QTD"), 7);
    EXPECT_DOUBLE_EQ(v->asFloat("PRECO"), 3.25);
    EXPECT_DOUBLE_EQ(v->asFloat("CUSTO"), 12.5);
    // A datetime field reads as a string in day/month/year order with seconds. Read as a date, it
    // keeps only the day.
    EXPECT_EQ(v->asString("QUANDO"), "13/12/2026 14:35:07");
    EXPECT_EQ(v->asDate("QUANDO"), (Date {2026, 12, 13}));
    std::string memo;
    for (int i = 0; i < 40; ++i) memo += "memo ção ";
    // The expected memo is built exactly as the script's 'memo ção '*40, so accented text is
    // checked across a long memo.
    EXPECT_EQ(v->asString("OBS"), memo);
    EXPECT_TRUE(v->asBool("ATIVO"));
    EXPECT_EQ(v->asDate("DATA"), (Date {2026, 1, 2}));
    EXPECT_DOUBLE_EQ(v->asFloat("PESO"), 1.5);
    EXPECT_DOUBLE_EQ(v->asFloat("VALOR"), -12.34);
    ASSERT_TRUE(v->next());
    EXPECT_EQ(v->asInteger("QTD"), -3);
    EXPECT_DOUBLE_EQ(v->asFloat("PRECO"), -0.5);
    // An empty memo reads as an empty string.
    EXPECT_EQ(v->asString("OBS"), "");

    auto d = Table::open(dir / "db3.dbf", {ShareMode::Shared, false, true, {}});
    ASSERT_TRUE(d->first());
    EXPECT_EQ(d->asString("OBS"), "texto do memo");
    EXPECT_DOUBLE_EQ(d->asFloat("N"), 2.5);
}

TEST(Interop, MemoPointersSurviveARewrite)
{
    if (!havePythonModule("dbf")) GTEST_SKIP() << "python3-dbf not installed";
    TempDir dir;
    py(dir, "import dbf\n"
            "t = dbf.Table('" + (dir / "m.dbf").string() + "', 'nome C(10); obs M', dbf_type='vfp')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('um', 'primeiro memo'))\n"
            "t.append(('dois', 'segundo memo'))\n"
            "t.close()\n");
    {
        // The table lives only in this block, so it is closed before Python reads the file again.
        auto t = Table::open(dir / "m.dbf");
        ASSERT_TRUE(t->go(2));
        t->edit();
        t->setString("NOME", "DOIS");
        t->post();
    }
    std::string out = py(dir, "import dbf\n"
                              "t = dbf.Table('" + (dir / "m.dbf").string() + "')\n"
                              "t.open()\n"
                              "for r in t: print(r.nome.strip() + '|' + r.obs)\n");
    // Record 1's memo must be untouched, and record 2 must keep its memo after its NOME was
    // rewritten.
    EXPECT_EQ(out, "um|primeiro memo\nDOIS|segundo memo\n");
}

TEST(Interop, OurTablesReadByPythonReaders)
{
    if (!havePythonModule("dbf") || !havePythonModule("dbfread")) GTEST_SKIP() << "python3-dbf/dbfread not installed";
    TempDir dir;
    {
        TableBuilder b(dir / "OURS.DBF");
        // All five fields are added in one condition, so any failure stops the test before the
        // file is built.
        ASSERT_TRUE(b.addField("NOME", 'C', 30) && b.addField("VALOR", 'N', 12, 2) && b.addField("DATA", 'D', 8) &&
                    b.addField("OK", 'L', 1) && b.addField("QTD", 'N', 5, 0));
        ASSERT_TRUE(b.execute());
        auto t = Table::open(dir / "OURS.DBF", {ShareMode::Shared, true, false, {}});
        // Values are given as strings in field order: the date as dd/mm/yyyy and the logical as
        // "T" or "F".
        t->appendRecord({"Pão de açúcar", "1234.56", "13/12/2026", "T", "7"});
        t->appendRecord({"Excluído", "-1", "", "F", ""});
        // Deletes the record just appended, so the file ends up holding a deletion mark between
        // two live records.
        t->remove();
        t->appendRecord({"Último", "0", "01/01/2000", "", "-99"});
    }
    // dbfread leaves deleted records out by default, so only the first and third records print.
    // Text is decoded as cp850.
    std::string out = py(dir, "import dbfread\n"
                              "for r in dbfread.DBF('" + (dir / "OURS.DBF").string() + "', encoding='cp850'):\n"
                              "    print(r['NOME'], r['VALOR'], r['DATA'], r['OK'], r['QTD'], sep='|')\n");
    // The empty logical reads back as None, and VALOR "0" reads back as 0.0.
    EXPECT_EQ(out, "Pão de açúcar|1234.56|2026-12-13|True|7\nÚltimo|0.0|2000-01-01|None|-99\n");
    // Unlike dbfread, the dbf module counts the deleted record as well: three records, one of them
    // deleted.
    out = py(dir, "import dbf\n"
                  "t = dbf.Table('" + (dir / "OURS.DBF").string() + "', codepage='cp850')\n"
                  "t.open()\n"
                  "print(len(t), sum(1 for r in t if dbf.is_deleted(r)))\n"
                  "print(t[0].nome.strip(), t[0].valor)\n");
    EXPECT_EQ(out, "3 1\nPão de açúcar 1234.56\n");
}

TEST(Tool, CreateAppendDumpZap)
{
    TempDir dir;
    const std::string t = (dir / "T.DBF").string();
    // Fields are given as NAME:TYPE:LENGTH, with a fourth part for decimals.
    ASSERT_EQ(run(kTool + " create " + t + " NOME:C:20 VALOR:N:10:2 DATA:D:8 OK:L:1 2>&1"), 0);
    // The second line uses a lower-case key and nulls, and leaves OK out entirely.
    korvan::test::writeFile(dir / "in.json",
                            "{\"NOME\": \"  Ação\", \"VALOR\": 12.345, \"DATA\": \"2026-12-13\", \"OK\": true}\n"
                            "{\"nome\": \"b\", \"VALOR\": null, \"DATA\": null}\n");
    ASSERT_EQ(run(kTool + " append " + t + " --oem < " + (dir / "in.json").string() + " 2>&1"), 0);
    std::string out;
    ASSERT_EQ(run(kTool + " dump " + t + " --oem", &out), 0);
    // 12.345 is stored with the field's two decimals as 12.35, and NOME keeps its leading blanks.
    // Null or missing values dump as null.
    EXPECT_EQ(out, "{\"NOME\":\"  Ação\",\"VALOR\":12.35,\"DATA\":\"2026-12-13\",\"OK\":true}\n"
                   "{\"NOME\":\"b\",\"VALOR\":null,\"DATA\":null,\"OK\":null}\n");
    ASSERT_EQ(run(kTool + " dump " + t + " --oem --format csv", &out), 0);
    // The CSV ends its lines with CRLF and writes null values as empty cells.
    EXPECT_EQ(out, "NOME,VALOR,DATA,OK\r\n  Ação,12.35,2026-12-13,true\r\nb,,,\r\n");

    // Bad input: a clear message, a non-zero exit, and nothing of the batch stored.
    struct Bad { const char* input; const char* says; };
    // Each bad batch starts with a valid line. The count checked after the loop shows that this
    // line is not stored either.
    for (const Bad& b : {Bad {"{\"NOME\": \"x\"}\n{\"SEM_CAMPO\": 1}\n", "SEM_CAMPO"},
                         Bad {"{\"NOME\": \"x\"}\n{\"VALOR\": 123456789012}\n", "não cabe"},
                         Bad {"{\"NOME\": \"x\"}\nnot json\n", "JSON"}}) {
        korvan::test::writeFile(dir / "bad.json", b.input);
        ASSERT_NE(run(kTool + " append " + t + " < " + (dir / "bad.json").string() + " 2>&1", &out), 0);
        EXPECT_NE(out.find(b.says), std::string::npos) << out;
    }
    ASSERT_EQ(run(kTool + " info " + t, &out), 0);
    // Still the two records of the first append after the three failed batches.
    EXPECT_NE(out.find("registros: 2"), std::string::npos) << out;

    ASSERT_EQ(run(kTool + " zap " + t), 0);
    ASSERT_EQ(run(kTool + " dump " + t, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(run(kTool + " dump " + (dir / "NONE.DBF").string() + " 2>&1", &out), 0);
    EXPECT_NE(out.find("não encontrada"), std::string::npos);
    // A field type the tool does not know must make create fail.
    EXPECT_NE(run(kTool + " create " + t + " NOME:X:20 2>&1", &out), 0);
}

} // namespace
