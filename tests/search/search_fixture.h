#pragma once
// The demo company under a temporary drive root, with an SQL connection over its company folder
// (as the data module's) and one over the system folder; and helpers for the modal windows.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "search/filtro.h"
#include "store/dbf_file.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "tests/company/company_fixture.h"
#include "tests/toolkit/qt_support.h"
#include "toolkit/data_grid.h"

namespace korvan::test {

class SearchTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        company = writeCompany({.samples = false});
        conn.setPath(company.companyDir.string());
        sistema.setPath(company.systemDir.string());
    }

    // Appends a record to a table of the company (or of `dir`), fields by name.
    static void append(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& fields,
                       bool oem = true)
    {
        store::OpenOptions o;
        o.oem = oem;
        auto t = store::Table::open(file, o);
        t->append();
        for (const auto& [f, v] : fields) t->setString(f, v);
        t->post();
    }

    // The PIS/COFINS CST table the product registration window keeps in the system folder.
    void criaTabcstpc(const std::vector<std::pair<std::string, std::string>>& rows)
    {
        const fs::path path = company.systemDir / "TABCSTPC.DBF";
        store::TableBuilder b(path);
        b.setCodePageMark(0x03);
        ASSERT_TRUE(b.addField("CODIGO", 'C', 2, 0));
        ASSERT_TRUE(b.addField("DESCRICAO", 'C', 1000, 2));
        ASSERT_TRUE(b.execute()) << b.error();
        store::OpenOptions o;
        auto t = store::Table::open(path, o);
        for (const auto& [c, d] : rows) t->appendRecord({c, d});
    }

    demo::Result company;
    store::sql::Connection conn;
    store::sql::Connection sistema;
    store::sql::Query IBQAux{conn};
};

// Waits until the modal window is active (the offscreen platform activates it a moment later).
inline void ativa(QWidget* window)
{
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// The widget of the modal window that has the focus (the window itself when none).
inline QWidget* focused(QWidget* window)
{
    QWidget* f = QApplication::focusWidget();
    return f && window->isAncestorOf(f) ? f : window;
}

// Types `text` where the focus is in `window` (the filter row, when the window put it there).
inline void type(QWidget* window, const QString& text) { QTest::keyClicks(focused(window), text); }

inline void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(focused(window), key, mods);
}

// Every row's text of `field` in the grid, in display order.
inline std::vector<std::string> gridColumn(toolkit::DataGrid* grid, const std::string& field)
{
    std::vector<std::string> out;
    for (int r = 0; r < grid->rowCount(); ++r) out.push_back(grid->model()->text(r, field));
    return out;
}

} // namespace korvan::test
