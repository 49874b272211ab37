// The import window's portal buttons: "&Importa RFB" (btnImpSITE) opens the download by access key,
// the second "&Importa RFB" (btnConsulta, shown by the program INI's PORTAL/MostrarBotao = "S")
// the consultation with captcha, the loaded invoice's key typed in. Both hand their document over
// alike: the movement type cleared, the file label naming the document (hidden), ChaveRFB the key
// as typed, the load, the load list enabled.
#include <QLabel>
#include <QLineEdit>

#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "portal/importacao_site.h"
#include "portal/portal_settings.h"
#include "portal/principal.h"
#include "store/table.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/open_form.h"

namespace korvan::window {

void TfrmImportacaoXML::btnImpSITEClick()
{
    try {
        portal::TfrmImportacaoSITE frm(
            portal::PortalSettings::read(ctx_.programIniPath),
            [this](const QString& arquivo, const QString& chave) { entregaPortal(arquivo, chave); }, this);
        frm.FormCreate();
        if (mostraSite)
            mostraSite(frm);
        else
            toolkit::execModal(&frm);
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QString::fromUtf8(e.what()), toolkit::DialogType::Error);
    }
}

void TfrmImportacaoXML::btnConsultaClick()
{
    try {
        QString chave;
        if (store::Table* dados = work_->dados(); dados && dados->first() && !dados->eof())
            chave = QString::fromStdString(dados->asString("CHAVE")).trimmed();
        portal::TfrmPrincipal frm(
            portal::PortalSettings::read(ctx_.programIniPath), ctx_.programFolder,
            [this](const QString& arquivo, const QString& chaveDigitada) { entregaPortal(arquivo, chaveDigitada); }, this);
        frm.edtChaveNFe->setText(chave);
        frm.FormCreate();
        if (mostraConsulta)
            mostraConsulta(frm);
        else
            toolkit::execModal(&frm);
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QString::fromUtf8(e.what()), toolkit::DialogType::Error);
    }
}

void TfrmImportacaoXML::entregaPortal(const QString& arquivo, const QString& chave)
{
    edtTipoMov->clear();
    edtDescTM->clear();
    edtCFOPTM->clear();
    cxLabel2->setText(QStringLiteral("Arquivo: ") + arquivo);
    cxLabel2->hide();
    ChaveRFB = chave;
    try {
        carregaxml();
        if (closing_) return;
        habilitaCarga(true);
    } catch (const std::exception& e) {
        atualizaGrades();
        toolkit::messageDialogPt(QStringLiteral(" Erro ao abrir o Arquivo XML \r") + QString::fromUtf8(e.what()),
                                 toolkit::DialogType::Error);
    }
}

} // namespace korvan::window
