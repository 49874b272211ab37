/*
 * Builds a summary window for the company the data module was set up for: a form of directories,
 * work tables, user and configuration values, with a close button at the bottom right. The
 * constructor reads every value once from the data module, so the labels do not follow later
 * changes. Both the button and Esc close the widget.
 */
#include "app/main_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "company/paths.h"
#include "app/data_module.h"
#include "company/ini_file.h"
#include "toolkit/buttons.h"

namespace korvan::app {

namespace {

QLabel* value(const QString& text)
{
    // Empty text shows as "-", so a row with no value still shows something.
    auto* l = new QLabel(text.isEmpty() ? QStringLiteral("-") : text);
    // Values can be selected with the mouse for copying, but not edited.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

MainWindow::MainWindow(TDM1& dm, QWidget* parent) : QWidget(parent), dm_(dm)
{
    // This must come before the form is built, because the "Usuário:" row reads vgbUsuario.
    dm_.vgbUsuario = dm_.commandLine().user();

    setObjectName(QStringLiteral("frmImportacaoXML"));
    setWindowTitle(QStringLiteral("Importação XML"));
    setFont(QFont(QStringLiteral("Tahoma")));
    resize(784, 562);

    auto* empresa = new QGroupBox(QStringLiteral("Empresa"));
    auto* form = new QFormLayout(empresa);
    const QString dir = dm_.companyDirectory();
    form->addRow(QStringLiteral("Diretório da firma:"),
                 value(dir + QStringLiteral("   (") + QString::fromStdString(company::nativePath(dir).string()) + QLatin1Char(')')));
    form->addRow(QStringLiteral("Diretório raiz:"), value(dm_.rootDirectory()));
    const company::IniFile ini(dm_.systemIniPath());
    form->addRow(QStringLiteral("Pasta dos XML (DIRXMLENT):"),
                 value(company::joinPath(dir, ini.readString(QStringLiteral("AMBIENTE"), QStringLiteral("DIRXMLENT")))));
    form->addRow(QStringLiteral("Tabelas de trabalho:"),
                 value(dm_.ParamStr(2) + QStringLiteral(".dbf, ") + dm_.ParamStr(3) + QStringLiteral(".dbf")));
    form->addRow(QStringLiteral("Usuário:"), value(dm_.vgbUsuario));
    form->addRow(QStringLiteral("CNPJ:"), value(dm_.vgbCGCEmp));
    form->addRow(QStringLiteral("Tipo de empresa:"), value(dm_.vgbTipoEmpresa));
    form->addRow(QStringLiteral("Aproveita ST / IPI:"), value(dm_.vgbAprovST + QStringLiteral(" / ") + dm_.vgbAprovIPI));
    form->addRow(QStringLiteral("Máscara contábil:"), value(dm_.vgbMASC_CT));

    auto* fechar = new toolkit::TeBitBtn2;
    fechar->setObjectName(QStringLiteral("btnFechar"));
    fechar->setKindPersonalizado(toolkit::eFechar);
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(fechar);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(empresa);
    layout->addStretch();
    layout->addLayout(bottom);

    // Centring relies on rect() already holding the 784x562 size set above, and is skipped when
    // there is no primary screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace korvan::app
