// ImportacaoXML: the supplier-invoice import program. The ERP starts it for one company:
//
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 [USUARIO] [--load FILE.xml] [--batch [--answer yes|no]]
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 [USUARIO] --contas-email   (the e-mail account registry)
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 [USUARIO] --dfe     (one DF-e distribution, portal/dfe/dfe_command.h)
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 [USUARIO] --notas-sefaz   (the DF-e window, then the import)
//     ImportacaoXML --danfe FILE.xml OUT.pdf          (app/danfe_command.h)
//
// With --batch --load, the options of app/batch_import.h settle the loaded invoice and import it.
//
// The exit code is 0: the ERP learns the outcome from the work tables alone. Scripts get more:
// an unattended run (--batch) that ended on an error message ends with 1 (an unattended load,
// --batch --load, also when the load failed), and an unknown or malformed option with 2.
#include <clocale>
#include <QApplication>
#include <QTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/batch.h"
#include "app/batch_import.h"
#include "app/batch_load.h"
#include "app/command_line.h"
#include "app/danfe_command.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "catalog/ligacao.h"
#include "company/clock.h"
#include "company/paths.h"
#include "importer/window/import_window.h"
#include "mail/cad_contas_email.h"
#include "portal/dfe/dfe_command.h"
#include "portal/dfe/dfe_window.h"
#include "toolkit/app_font.h"
#include "toolkit/dialogs.h"
#include "toolkit/open_form.h"
#include "toolkit/portuguese.h"

using namespace korvan;

namespace {

// True when Qt would find no screen to show a window on (and abort in English).
bool noDisplay()
{
#if defined(__linux__)
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

void printToStandardError(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Unattended mode: no window and no display; a QCoreApplication only. The work's messages are
// printed and answered by BatchDialogs.
int runUnattended(int argc, char** argv, const app::CommandLine& commandLine, const std::optional<QString>& loadFile,
                  const app::SettleOptions& settle)
{
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");   // DBF numbers are read and written with a point, whatever the machine
    QCoreApplication::setApplicationName(QStringLiteral("ImportacaoXML"));
    app::BatchDialogs batch(commandLine.answerYes);
    // The exit code: 1 for a run that showed an error.
    auto exitCode = [&] { return batch.failed() ? 1 : 0; };
    try {
        app::TDM1 dm(commandLine);
        dm.DataModuleCreate();
        if (dm.encerrar()) return exitCode();
        dm.vgbUsuario = commandLine.user();
        if (commandLine.dfe)
            return std::max(portal::dfe::executaDistribuicao(dm.company(), company::programIniPath(), company::systemClock()),
                            exitCode());
        if (!loadFile) return exitCode();
        // An import handed over is a success even when a message on the way was an error (the
        // archive copy's "Falha"): the exit code follows the hand-over.
        const int rc = app::runBatchLoad(dm, commandLine, *loadFile, batch.messages(), settle.lote);
        return settle.lote.importar ? rc : std::max(rc, exitCode());
    } catch (const std::exception& e) {
        batch.messages().fail("Erro .: " + std::string(e.what()));
    }
    return exitCode();
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    std::optional<QString> loadFile = app::takeLoadOption(arguments);
    const app::SettleOptions settle = app::takeSettleOptions(arguments);
    const app::CommandLine commandLine = app::CommandLine::parse(arguments);
    if (commandLine.danfe) return app::runDanfe(argc, argv, commandLine);
    QString error = commandLine.error.isEmpty() ? settle.error : commandLine.error;
    if (error.isEmpty() && settle.given && !(commandLine.batch && loadFile))
        error = QStringLiteral("As opções --tipomov, --filial, --data, --uncheck, --consumo, --import, --reimport e --gtin valem só com "
                               "--batch --load ARQUIVO");
    const QString usage = app::usageText() + QStringLiteral("\n") + app::settleUsageText();

    const bool headless = !commandLine.batch && noDisplay();
    if (!error.isEmpty() && (commandLine.batch || headless)) {
        printToStandardError(error + QStringLiteral("\n") + usage);
        return 2;
    }
    if (headless) {
        printToStandardError(QStringLiteral(
            "ImportacaoXML precisa de uma tela para mostrar suas janelas e nenhuma foi encontrada "
            "(DISPLAY vazio).\nRode-o numa sessão gráfica, sob uma tela virtual "
            "(xvfb-run -a ImportacaoXML ...), ou sem janelas, acrescentando --batch.\n") + usage);
        return 1;
    }

    if (commandLine.batch) return runUnattended(argc, argv, commandLine, loadFile, settle);

    // The portal windows' browser (Qt WebEngine) shares the application's OpenGL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    toolkit::preparePortuguese();   // Qt's own dates (the file dialog's list) in pt_BR
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ImportacaoXML"));
    toolkit::installPortuguese();   // pt_BR formats and Qt's own texts in Portuguese, whatever the machine's locale
    toolkit::useApplicationFont();

    if (!error.isEmpty()) {
        toolkit::messageDialogPt(error + QStringLiteral("\n") + usage,
                                 toolkit::DialogType::Error);
        return 2;
    }

    try {
        app::TDM1 dm(commandLine);
        dm.DataModuleCreate();
        if (dm.encerrar()) return 0;
        dm.criaComponentesVisuais();
        // --contas-email: the e-mail account registry alone (the mailbox window also opens it).
        if (commandLine.contasEmail) {
            mail::TfrmCadContasEmail contas(dm.company());
            contas.FormCreate();
            toolkit::execModal(&contas);
            return 0;
        }
        // --notas-sefaz: the DF-e window first; "Importar" on a fetched invoice loads it below.
        if (commandLine.notasSefaz) {
            portal::dfe::TfrmDfe dfe(dm.company(), company::programIniPath(), company::systemClock());
            dfe.importa = [&](const std::filesystem::path& p) {
                loadFile = QString::fromStdString(p.string());
                dfe.close();
            };
            if (dfe.FormCreate()) toolkit::execModal(&dfe);
            if (!loadFile) return 0;
        }
        window::TfrmImportacaoXML window(app::importContext(dm));
        // Enter or a double-click on an item line: the association window.
        catalog::ligaAssociacao(window, dm.company());
        window.FormCreate();
        // The work tables are another run's: the message was shown, nothing was touched.
        if (window.encerrar()) return 0;
        window.show();
        // --load FILE without --batch: the window opens with FILE chosen and loaded.
        if (loadFile) {
            const QFileInfo file(*loadFile);
            window.abreArquivo(file.exists() ? file.absoluteFilePath()
                                             : QString::fromStdString(company::nativePath(*loadFile).string()));
        }
        // --inbox: the waiting invoices in front of the window, once it runs.
        if (commandLine.inbox) QTimer::singleShot(0, &window, [&window] { window.abreNotas(); });
        application.exec();
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QStringLiteral("Erro .: ") + QString::fromUtf8(e.what()),
                                 toolkit::DialogType::Error);
    }
    return 0;
}
