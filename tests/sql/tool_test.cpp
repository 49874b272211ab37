// korvan-sql: one statement on a folder, parameters bound in order, tab-separated output.
#include <gtest/gtest.h>

#include "sql_support.h"

using korvan::test::makeTable;
using korvan::test::TempDir;

namespace {

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

TEST(KorvanSqlTool, PrintsAHeaderAndOneLinePerRowAndFailsClearly)
{
    TempDir dir;
    makeTable(dir / "FORNECED.DBF", {{"CODIGO_FOR", 'C', 5}, {"NOME_FOR", 'C', 30}, {"LIMITE", 'N', 10, 2}},
              {{"    1", "Ômega", "10.5"}, {"    2", "D'Ávila", ""}});
    const std::string tool = KORVAN_SQL_TOOL;
    std::string out;

    EXPECT_EQ(korvan::test::run(tool + " " + quote(dir.path().string()) +
                                    " \"select codigo_for, nome_for, limite, max(codigo_for) from forneced where nome_for <> ? group by 1 order by 1\" " +
                                    quote("D'Ávila"),
                                &out),
              0);
    EXPECT_EQ(out, "CODIGO_FOR\tNOME_FOR\tLIMITE\tEXPR\n    1\tÔmega\t10.5\t    1\n");

    EXPECT_EQ(korvan::test::run(tool + " " + quote(dir.path().string()) + " \"select nome_for, limite from forneced where codigo_for = ?\" '    2'", &out), 0);
    EXPECT_EQ(out, "NOME_FOR\tLIMITE\nD'Ávila\t\n");

    EXPECT_EQ(korvan::test::run(tool + " " + quote(dir.path().string()) + " \"select * from nada\" 2>&1", &out), 1);
    EXPECT_NE(out.find("tabela nada não encontrada"), std::string::npos) << out;
    EXPECT_NE(out.find("Comando: select * from nada"), std::string::npos) << out;

    EXPECT_EQ(korvan::test::run(tool + " 2>&1", &out), 2);
    EXPECT_NE(out.find("uso:"), std::string::npos) << out;
}

// A value holding a tab, a line break or a backslash keeps each row on one line; csv and json
// say the same; the code page can be forced.
TEST(KorvanSqlTool, ValuesThatWouldBreakTheLayoutAreEscapedInEachFormat)
{
    TempDir dir;
    makeTable(dir / "T.DBF", {{"NOME", 'C', 20}, {"QTD", 'N', 5}}, {{"a\tb", "1"}, {"c\nd\\e", ""}, {"Aço, \"x\"", "3"}});
    const std::string base = std::string(KORVAN_SQL_TOOL) + " ";
    const std::string stmt = " \"select nome, qtd from t order by rowid\"";
    std::string out;
    ASSERT_EQ(korvan::test::run(base + quote(dir.path().string()) + stmt, &out), 0);
    EXPECT_EQ(out, "NOME\tQTD\na\\tb\t1\nc\\nd\\\\e\t\nAço, \"x\"\t3\n");
    ASSERT_EQ(korvan::test::run(base + "--format csv " + quote(dir.path().string()) + stmt, &out), 0);
    EXPECT_EQ(out, "NOME,QTD\r\na\tb,1\r\n\"c\nd\\e\",\r\n\"Aço, \"\"x\"\"\",3\r\n");
    ASSERT_EQ(korvan::test::run(base + "--format json " + quote(dir.path().string()) + stmt, &out), 0);
    EXPECT_EQ(out, "{\"NOME\":\"a\\tb\",\"QTD\":1}\n{\"NOME\":\"c\\nd\\\\e\",\"QTD\":null}\n{\"NOME\":\"Aço, \\\"x\\\"\",\"QTD\":3}\n");

    // Columns sharing a name are each printed (not the first one twice).
    ASSERT_EQ(korvan::test::run(base + "--format json " + quote(dir.path().string()) + " \"select nome a, qtd a from t where qtd = 3\"", &out), 0);
    EXPECT_EQ(out, "{\"a\":\"Aço, \\\"x\\\"\",\"a_2\":3}\n");

    // The table was written as CP850 and is unmarked: read as OEM by default, --ansi forces 1252.
    ASSERT_EQ(korvan::test::run(base + quote(dir.path().string()) + " \"select nome from t where qtd = 3\"", &out), 0);
    EXPECT_EQ(out, "NOME\nAço, \"x\"\n");
    ASSERT_EQ(korvan::test::run(base + "--ansi " + quote(dir.path().string()) + " \"select nome from t where qtd = 3\"", &out), 0);
    EXPECT_NE(out, "NOME\nAço, \"x\"\n");

    ASSERT_EQ(korvan::test::run(base + "--help", &out), 0);
    EXPECT_NE(out.find("uso:"), std::string::npos);
    EXPECT_EQ(korvan::test::run(base + "--format xml " + quote(dir.path().string()) + stmt + " 2>&1", &out), 2);
}

} // namespace
