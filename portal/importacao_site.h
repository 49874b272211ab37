#pragma once
// TfrmImportacaoSITE ("Importação XML do SITE da Receita "): the NF-e of a typed access key
// downloaded from the national portal. A visible browser of our own opens the portal's
// consultation page; each timer step types the key into the page (stage 0) or, once the user has
// solved the captcha there and the page shows the download button, presses it once (stage 1 to 3);
// meanwhile the window waits, its events running, for <key>.xml in the Downloads folder and asks
// "XML não encontrado, Deseja continuar?" every `tempoEspera` ms. The document found is handed to
// the import window (portal/entrega.h) and the window closes.
//
//     TfrmImportacaoSITE frm(PortalSettings::read(ini), entrega, importWindow);
//     frm.FormCreate();            // the Downloads folder
//     toolkit::execModal(&frm);
#include <QDialog>
#include <QPointer>

#include <memory>

#include "portal/automacao_site.h"
#include "portal/entrega.h"
#include "portal/portal_settings.h"
#include "portal/web_browser.h"

class QLabel;
class QLineEdit;
class QWebEngineView;

namespace korvan::toolkit {
class TeBitBtn2;
class Timer;
} // namespace korvan::toolkit

namespace korvan::portal {

class TfrmImportacaoSITE : public QDialog {
    Q_OBJECT
public:
    TfrmImportacaoSITE(PortalSettings settings, Entrega entrega, QWidget* parent = nullptr);
    ~TfrmImportacaoSITE() override;

    // sPathCache := the desktop's Downloads folder; sArquivo := "".
    void FormCreate();
    // "Confirmar": the document of the typed key, at once when it is there, else through the portal.
    void btnConsultarClick();
    // One step of the page automation (Timer1, once a second).
    void Timer1Timer();
    void btnFecharClick();

    QString sPathCache;        // the Downloads folder (tests may point it elsewhere after FormCreate)
    QString sChaveNfe;         // the key as typed
    QString sArquivo;          // the document awaited (<digits of the key>.xml in sPathCache)
    QString sPaginaReceita;    // the portal page opened
    int bStagio() const { return automacao_ ? automacao_->bStagio : 0; }
    // The time before the question, in ms (10 s).
    int tempoEspera = 10000;

    // The automated browser (null before the first consultation through the portal).
    PortalBrowser* navegador() const { return navegador_; }
    // True while the window waits for the download.
    bool esperando() const { return esperando_; }

    QLabel* lblChave;                  // "Chave de acesso da nota fiscal: "
    QLineEdit* edtTXML;
    toolkit::TeBitBtn2* btnConsultar;  // eConfirmar
    toolkit::TeBitBtn2* btnFechar;     // eFechar
    QWebEngineView* WebBrowser1;       // shows the downloaded document
    toolkit::Timer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The document is there (and not still being written); sArquivo then names it.
    bool arquivoPronto();
    void entregaArquivo();
    void bombeia(int ms);

    PortalSettings settings_;
    Entrega entrega_;
    QPointer<PortalBrowser> navegador_;
    std::unique_ptr<AutomacaoSite> automacao_;
    bool esperando_ = false;
    bool fechado_ = false;
    bool noPasso_ = false;
};

} // namespace korvan::portal
