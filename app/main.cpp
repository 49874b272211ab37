// ImportacaoXML: the supplier-invoice import program. The ERP starts it for one company:
//
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 [USUARIO] [--load FILE.xml] [--batch [--answer yes|no]]
//
// The exit code is 0: the ERP learns the outcome from the work tables alone. Only an unattended
// load (--batch --load) ends with 1 when the load failed.
#include <QApplication>
#include <QFileInfo>

#include <exception>
#include <optional>

#include "app/batch.h"
#include "app/batch_load.h"
#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "company/paths.h"
#include "importer/window/import_window.h"
#include "toolkit/app_font.h"
#include "toolkit/dialogs.h"

using namespace korvan;

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<QString> loadFile = app::takeLoadOption(arguments);
    const app::CommandLine commandLine = app::CommandLine::parse(arguments);

    // Unattended runs create their windows without showing them, also where there is no display.
    if (commandLine.batch && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ImportacaoXML"));
    toolkit::useApplicationFont();

    std::optional<app::BatchDialogs> batch;
    if (commandLine.batch) batch.emplace(commandLine.answerYes);

    if (!commandLine.error.isEmpty()) {
        toolkit::messageDialogPt(commandLine.error + QStringLiteral("\n") + app::usageText(),
                                 toolkit::DialogType::Error);
        return 0;
    }

    try {
        app::TDM1 dm(commandLine);
        dm.DataModuleCreate();
        if (dm.encerrar()) return 0;
        if (commandLine.batch && loadFile) return app::runBatchLoad(dm, commandLine, *loadFile);
        if (!commandLine.batch) dm.criaComponentesVisuais();

        if (commandLine.batch) {
            dm.vgbUsuario = commandLine.user();
            return 0;
        }
        window::TfrmImportacaoXML window(app::importContext(dm));
        window.FormCreate();
        window.show();
        // --load FILE without --batch: the window opens with FILE chosen and loaded.
        if (loadFile) {
            const QFileInfo file(*loadFile);
            window.abreArquivo(file.exists() ? file.absoluteFilePath()
                                             : QString::fromStdString(company::nativePath(*loadFile).string()));
        }
        application.exec();
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QStringLiteral("Erro .: ") + QString::fromUtf8(e.what()),
                                 toolkit::DialogType::Error);
    }
    return 0;
}
