// The import window's mailbox button: the mailbox window saves a received invoice into the archive
// folder and names it in the file label; the document is then loaded as a chosen file is.
#include <QLabel>
#include <QLineEdit>

#include "company/ini_file.h"
#include "importer/window/import_window.h"
#include "mail/email_window.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/open_form.h"

namespace korvan::window {

const char* const TfrmImportacaoXML::kSecaoEmail = "EMAIL";
const char* const TfrmImportacaoXML::kMostrarBotao = "MostrarBotao";
const char* const TfrmImportacaoXML::kCertificadosCA = "CertificadosCA";

void TfrmImportacaoXML::eBitBtn21Click()
{
    QString antes;
    try {
        const QString ca = company::IniFile(ctx_.programIniPath)
                               .readString(QString::fromLatin1(kSecaoEmail), QString::fromLatin1(kCertificadosCA))
                               .trimmed();
        // A save names its file in the label: a label that changed means a document came.
        antes = cxLabel2->text();
        {
            mail::TfrmEmail frm(*ctx_.company, {.arquivoLabel = cxLabel2, .dirXmlEnt = dirXmlEnt, .caFile = ca}, this);
            frm.FormCreate();
            if (mostraEmail)
                mostraEmail(frm);
            else
                toolkit::execModal(&frm);
        }
        if (cxLabel2->text() == antes) return;
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QString::fromUtf8(e.what()), toolkit::DialogType::Error);
        return;
    }
    // A file was saved: the backup copy, a new movement type, the load.
    recebido = cxLabel2->text().mid(9);
    copiaXMLBackup();
    edtTipoMov->clear();
    edtDescTM->clear();
    edtCFOPTM->clear();
    try {
        carregaxml();
        if (closing_) return;
        habilitaCarga(true);
        btnConsumo->setEnabled(false);
        btnAssociarCFOPTM->setEnabled(false);
        btnAssociarNCM->setEnabled(false);
    } catch (const std::exception& e) {
        atualizaGrades();
        toolkit::messageDialogPt(QStringLiteral(" Erro ao abrir o Arquivo XML \r") + QString::fromUtf8(e.what()),
                                 toolkit::DialogType::Error);
    }
}

} // namespace korvan::window
