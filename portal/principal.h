#pragma once
// TfrmPrincipal ("Recuperar XML NF-e"): an NF-e rebuilt from the portal's full consultation when
// the supplier's XML is missing. A hidden browser loads the consultation page; its captcha is
// copied into "captcha.gif" beside the program and shown; the user types the key and the captcha
// text and the window submits the page. The result's text (the consultation page's, or its
// printable view's) is cleaned, converted into <key>-nfe.xml beside the program
// (portal/nfe_consulta.h) and handed to the import window (portal/entrega.h).
//
//     TfrmPrincipal frm(PortalSettings::read(ini), pastaPrograma, entrega, importWindow);
//     frm.edtChaveNFe->setText(chaveCarregada);
//     frm.FormCreate();              // newConsultation
//     toolkit::execModal(&frm);
#include <functional>

#include <QDialog>
#include <QUrl>

#include "portal/entrega.h"
#include "portal/portal_settings.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWebEngineProfile;
class QWebEngineView;

namespace korvan::toolkit {
class TeBitBtn2;
}

namespace korvan::portal {

class TfrmPrincipal : public QDialog {
    Q_OBJECT
public:
    TfrmPrincipal(PortalSettings settings, QString pastaPrograma, Entrega entrega, QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    void FormCreate();
    // "&Consultar", the link label and creation: a fresh consultation page and captcha.
    void newConsultation();
    // "&Importar": the key checked and the page submitted.
    void submitConsultation();
    // The memo's text converted and handed over; the window closes.
    void generateAndImport();
    // The browser's page completed (`ok` false: it could not be loaded).
    void WebBrowser1DocumentComplete(bool ok);
    void WebBrowser1ProgressChange(int progress, int progressMax);

    // The file last generated (empty until then) and the captcha file.
    const QString& arquivoGerado() const { return arquivoGerado_; }
    QString arquivoCaptcha() const;
    // Pages completed so far (tests wait on it).
    int paginasCompletas() const { return paginas_; }

    QLabel* lblChave;             // "Chave de acesso da nota fiscal: "
    QLineEdit* edtChaveNFe;
    QLabel* lblCaptcha;           // "Digite o código da imagem ao lado: "
    QLineEdit* edtCaptcha;
    QGroupBox* cxgrpbx1;          // disabled: only shows the image
    QLabel* Image1;
    QLabel* lbl3;                 // "Clique aqui caso não consiga visualizar a imagem"
    toolkit::TeBitBtn2* btnImportar;
    toolkit::TeBitBtn2* btnConsultar;
    QLabel* lblStatus;            // "Conectando ao SEFAZ"
    QProgressBar* ProgressBar1;
    QLabel* lbl4;                 // the red warning
    // Outside the visible area.
    QWebEngineView* WebBrowser1;
    QTabWidget* PageControl1;     // "Dados HTML", "Dados XML", "Sobre"
    QPlainTextEdit* Memo2;
    QWebEngineView* WBXML;
    QPushButton* btnPegarHTML;    // "Pegar HTML"
    QPushButton* btnGerarXML;     // "Gerar XML"
    QPushButton* Button1;         // "Importar"
    QPushButton* btnNovaConsulta; // "Nova Consulta"

protected:
    // The link label's click.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Runs `js` in the portal's page and hands its result to `depois` when the page answers. Never
    // waits in a nested event loop: the browser does not answer scripts from inside one (on a
    // desktop a nested wait lasted until its limit). A page completed meanwhile drops the request;
    // no answer within 10 s: "A página do portal não respondeu." and a new consultation is offered.
    void executa(const QString& js, std::function<void(const QVariant&)> depois);
    void capturaCaptcha();
    void pegaResultado(int tentativa = 0);
    void mostraResultado(const QString& corpo);
    void limpaImagem();
    void erroPagina(const QString& texto);

    PortalSettings settings_;
    QString pastaPrograma_;
    Entrega entrega_;
    QWebEngineProfile* profile_;
    QString arquivoGerado_;
    int paginas_ = 0;
    int pedido_ = 0;              // the script request awaited; any other answer is stale
    bool fechando_ = false;
};

} // namespace korvan::portal
