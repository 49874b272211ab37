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

} // namespace
