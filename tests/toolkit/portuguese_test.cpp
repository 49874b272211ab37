// Portuguese for the whole program: Qt's own texts in Portuguese and pt_BR formats, whatever the
// machine's locale (the test runs under LANG=C). A program of its own: it changes the process's
// default locale and translators.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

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

} // namespace
