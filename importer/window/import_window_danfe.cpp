// "Visualizar \r\n&DANFE": the DANFE of the document the file label names, drawn by the headless
// renderer and shown in its preview (zoom, pages, printing, PDF), with the status line of the
// window as a watermark when the invoice is not authorised.
#include <exception>
#include <memory>

#include "importer/authorization.h"
#include "importer/danfe/danfe_data.h"
#include "importer/danfe/danfe_renderer.h"
#include "importer/nfe_document.h"
#include "importer/window/danfe_preview.h"
#include "importer/window/import_window.h"
#include "toolkit/dialogs.h"

namespace korvan::window {

void TfrmImportacaoXML::btnDanfeClick()
{
    if (arquivoLabel().size() <= 9) return;   // "Arquivo:": no document
    std::shared_ptr<const danfe::DanfeRenderer> renderer;
    try {
        const importer::NfeDocument document(xmlPath());
        renderer = std::make_shared<danfe::DanfeRenderer>(
            danfe::readDanfe(document, importer::checkAuthorization(document)));
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QStringLiteral(" Erro ao gerar o DANFE \r") + QString::fromUtf8(e.what()),
                                 toolkit::DialogType::Error);
        return;
    }
    TfrmDanfe preview(renderer, this);
    if (mostraDanfe) mostraDanfe(preview);
    else preview.exec();
}

} // namespace korvan::window
