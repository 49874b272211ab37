/*
 * Runs the --danfe command and first rejects a command line that carries an error. It then starts
 * a QGuiApplication, reads the NF-e, checks its authorisation and renders the DANFE to the PDF
 * path. Finally it prints the page count and any watermark. A std::exception on the way becomes an
 * error line and exit code 1.
 */
#include "app/danfe_command.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

#include "app/command_line.h"
#include "importer/authorization.h"
#include "importer/danfe/danfe_data.h"
#include "importer/danfe/danfe_renderer.h"
#include "importer/nfe_document.h"

namespace korvan::app {

namespace {

void print(std::FILE* to, const QString& text)
{
    // The text goes out as raw UTF-8 bytes with one line break added.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

} // namespace

int runDanfe(int& argc, char** argv, const CommandLine& commandLine)
{
    if (!commandLine.error.isEmpty()) {
        print(stderr, commandLine.error + QStringLiteral("\n") + usageText());
        return 2;
    }
    // A file is all it makes: never a window, whatever display there is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    try {
        // encodeName gives the file name in the local 8-bit encoding the document reader is
        // handed.
        const importer::NfeDocument document(QFile::encodeName(commandLine.danfeXml).toStdString());
        const importer::AuthorizationStatus status = importer::checkAuthorization(document);
        const danfe::DanfeRenderer renderer(danfe::readDanfe(document, status));
        renderer.writePdf(commandLine.danfePdf);
        print(stdout, QStringLiteral("DANFE gravado em %1 (%2 %3)")
                          .arg(commandLine.danfePdf)
                          .arg(renderer.pageCount())
                          .arg(renderer.pageCount() == 1 ? QStringLiteral("folha") : QStringLiteral("folhas")));
        if (!renderer.danfe().watermark.empty()) print(stdout, QString::fromStdString(renderer.danfe().watermark));
        return 0;
    } catch (const std::exception& e) {
        print(stderr, QStringLiteral("Erro ao gerar o DANFE de %1: %2").arg(commandLine.danfeXml, QString::fromUtf8(e.what())));
        return 1;
    }
}

} // namespace korvan::app
