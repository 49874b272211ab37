// Portuguese for the whole program: Qt's own texts in Portuguese and pt_BR formats, whatever the
// machine's locale (the test runs under LANG=C, LC_ALL=C). A program of its own: it prepares the
// environment before its application object and changes the process's default locale and
// translators.
#include <unistd.h>
#include <locale.h>
#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>

#include "toolkit/portuguese.h"

using namespace korvan::toolkit;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

TEST(Portuguese, QtTextsAndFormatsInPortugueseWhateverTheMachine)
{
    ASSERT_NE(QLocale::system().name(), QStringLiteral("pt_BR"));   // the machine is not Brazilian
    ASSERT_TRUE(installPortuguese());
    EXPECT_TRUE(installPortuguese());   // a second call changes nothing

    EXPECT_EQ(QLocale().name(), QStringLiteral("pt_BR"));
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 2), QStringLiteral("1.234,50"));

    // Qt's standard buttons, as its dialogs show them.
    QDialogButtonBox box(QDialogButtonBox::Open | QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&')), QStringLiteral("Abrir"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancelar"));
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Sim"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Procurar em:"));

    // A number editor made now reads and writes the Brazilian way.
    QDoubleSpinBox spin;
    spin.setRange(0, 1e6);
    spin.setDecimals(2);
    spin.setGroupSeparatorShown(true);
    spin.setValue(2490);
    EXPECT_EQ(spin.text(), QStringLiteral("2.490,00"));
    EXPECT_EQ(spin.valueFromText(QStringLiteral("1.234,5")), 1234.5);
}

// Qt's file dialog lists a folder with its types and dates in Portuguese; the C library still reads
// and writes numbers with a decimal point.
TEST(Portuguese, FileDialogListsTypesAndDatesInPortuguese)
{
    ASSERT_TRUE(installPortuguese());
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    char written[16];
    std::snprintf(written, sizeof written, "%.1f", 2.5);
    EXPECT_STREQ(written, "2.5");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("notas")));
    QFile file(dir.filePath(QStringLiteral("nota.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<NFe/>");
    file.close();

    QFileDialog dialog(nullptr, QStringLiteral("Abrir"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    const QAbstractItemModel* model = view->model();
    auto rowOf = [&](const QString& name) {
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r)
            if (model->index(r, 0, root).data().toString() == name) return model->index(r, 0, root);
        return QModelIndex();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("notas")).isValid() && rowOf(QStringLiteral("nota.xml")).isValid(); }));
    const QModelIndex folder = rowOf(QStringLiteral("notas"));
    const QModelIndex xml = rowOf(QStringLiteral("nota.xml"));
    EXPECT_EQ(folder.siblingAtColumn(2).data().toString(), QStringLiteral("Pasta"));
    const QString type = xml.siblingAtColumn(2).data().toString();   // the MIME database's, else ours
    EXPECT_FALSE(type.contains(QRegularExpression(QStringLiteral("\\b(File|Document)\\b")))) << type.toStdString();
    const QString date = folder.siblingAtColumn(3).data().toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$")).match(date).hasMatch()) << date.toStdString();
    EXPECT_TRUE(date.startsWith(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))) << date.toStdString();
}

TEST(Portuguese, NumbersInTheCLibraryKeepTheirPointOnABrazilianMachine)
{
    if (!std::getenv("LOCPATH")) GTEST_SKIP() << "no Brazilian locale could be built here (localedef)";
    // The machine's numbers are Brazilian: the C library would read "1.5" as 1 there.
    locale_t brazil = newlocale(LC_NUMERIC_MASK, "pt_BR.UTF-8", locale_t(nullptr));
    ASSERT_NE(brazil, locale_t(nullptr));
    EXPECT_EQ(strtod_l("1.5", nullptr, brazil), 1.0);
    freelocale(brazil);
    ASSERT_TRUE(installPortuguese());
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 2490.5);
    EXPECT_STREQ(text, "2490.50");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A Brazilian machine's numbers (LC_NUMERIC pt_BR), when the locale can be built here.
    const std::string locales = (std::filesystem::temp_directory_path() / ("korvan-locales-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(locales);
    if (std::system(("localedef -i pt_BR -f UTF-8 " + locales + "/pt_BR.UTF-8 >/dev/null 2>&1").c_str()) == 0) {
        setenv("LOCPATH", locales.c_str(), 1);
        setenv("LC_NUMERIC", "pt_BR.UTF-8", 1);
    }
    preparePortuguese();
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(locales);
    return result;
}
