/*
 * Drives a hidden portal page from a fixed-size dialog to rebuild an NF-e. newConsultation loads
 * the consultation page, and each completed load comes back through WebBrowser1DocumentComplete,
 * which classifies it. It then captures the captcha into a file shown in Image1, follows the view
 * page to the print page, or scrapes the result. submitConsultation fills the page's key and
 * captcha fields by script and clicks its button; the scraped text is cleaned in Memo2, and
 * generateAndImport converts it, hands the file over and closes. Every page script goes through
 * executa, where the pedido_ counter discards stale answers, paginas_ stops old retries and
 * fechando_ silences everything once destruction starts.
 */
#include "portal/principal.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "company/nfe.h"
#include "portal/consulta_texto.h"
#include "portal/nfe_consulta.h"
#include "portal/web_browser.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"

namespace korvan::portal {

using toolkit::DialogType;

namespace {

// Creates a label owned by parent, so Qt deletes it with the parent; the object name is read as
// Latin-1 and the geometry is absolute, with no layout.
QLabel* rotulo(QWidget* parent, const char* nome, const QString& texto, QRect r)
{
    auto* l = new QLabel(texto, parent);
    l->setObjectName(QString::fromLatin1(nome));
    l->setGeometry(r);
    return l;
}

// Same as rotulo for a plain button, except the caption is decoded from UTF-8 so accented text
// survives.
QPushButton* botao(QWidget* parent, const char* nome, const char* texto, QRect r)
{
    auto* b = new QPushButton(QString::fromUtf8(texto), parent);
    b->setObjectName(QString::fromLatin1(nome));
    b->setGeometry(r);
    return b;
}

} // namespace

// Builds the visible form and, beyond it, the browser machinery, then wires the buttons and the
// browser's load signals; it loads nothing itself, so FormCreate or newConsultation must be called
// to start.
TfrmPrincipal::TfrmPrincipal(PortalSettings settings, QString pastaPrograma, Entrega entrega, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), pastaPrograma_(std::move(pastaPrograma)), entrega_(std::move(entrega))
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Recuperar XML NF-e"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Fixed at 660 wide: every widget placed from x=700 onward is alive and used but lies outside
    // what the user sees.
    setFixedSize(660, 300);

    lblChave = rotulo(this, "lblChave", QStringLiteral("Chave de acesso da nota fiscal: "), {16, 12, 330, 16});
    edtChaveNFe = new QLineEdit(this);
    edtChaveNFe->setObjectName(QStringLiteral("edtChaveNFe"));
    edtChaveNFe->setGeometry(16, 30, 330, 22);
    lblCaptcha = rotulo(this, "lblCaptcha", QStringLiteral("Digite o código da imagem ao lado: "), {16, 62, 330, 16});
    edtCaptcha = new QLineEdit(this);
    edtCaptcha->setObjectName(QStringLiteral("edtCaptcha"));
    edtCaptcha->setGeometry(16, 80, 330, 22);

    cxgrpbx1 = new QGroupBox(this);
    cxgrpbx1->setObjectName(QStringLiteral("cxgrpbx1"));
    cxgrpbx1->setGeometry(364, 8, 280, 110);
    // A disabled parent also disables its children and their mouse input, which is why lbl3 is
    // moved out of the group below.
    cxgrpbx1->setEnabled(false);
    Image1 = new QLabel(cxgrpbx1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(8, 8, 264, 70);
    lbl3 = rotulo(cxgrpbx1, "lbl3", QStringLiteral("Clique aqui caso não consiga visualizar a imagem"), {8, 84, 264, 18});
    lbl3->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    lbl3->setCursor(Qt::PointingHandCursor);
    // The group box is disabled (display only): the link is a sibling laid over it.
    lbl3->setParent(this);
    // Its position 8,84 inside the group plus the group's origin 364,8 gives 372,92, so after the
    // reparenting the link stays where it was drawn.
    lbl3->setGeometry(372, 92, 264, 18);
    // Its clicks reach eventFilter, which starts a new consultation.
    lbl3->installEventFilter(this);

    btnImportar = new toolkit::TeBitBtn2(this);
    btnImportar->setObjectName(QStringLiteral("btnImportar"));
    btnImportar->setKindPersonalizado(toolkit::eCustom);
    btnImportar->setCaption(QStringLiteral("&Importar"));
    btnImportar->setHint(QStringLiteral("Confirma a seleção."));
    btnImportar->move(16, 116);
    btnConsultar = new toolkit::TeBitBtn2(this);
    btnConsultar->setObjectName(QStringLiteral("btnConsultar"));
    btnConsultar->setKindPersonalizado(toolkit::eCustom);
    btnConsultar->setCaption(QStringLiteral("&Consultar"));
    btnConsultar->setHint(QStringLiteral("Inclui o registro atual."));
    btnConsultar->move(116, 116);

    lblStatus = rotulo(this, "lblStatus", QStringLiteral("Conectando ao SEFAZ"), {16, 170, 628, 16});
    lblStatus->setAlignment(Qt::AlignCenter);
    // Status and progress stay hidden until WebBrowser1ProgressChange shows them during a load.
    lblStatus->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 190, 628, 16);
    ProgressBar1->hide();
    lbl4 = rotulo(this, "lbl4",
                  toolkit::displayLineBreaks(QStringLiteral(
                      "AS INFORMAÇÕES GERADAS POR ESTE PROGRAMA NÃO SUBSTITUEM O XML ORIGINAL DA NF-E! \r\nSolicite aos "
                      "fornecedores o envio do xml original, além de obrigatório, é mais seguro.")),
                  {16, 220, 628, 64});
    lbl4->setWordWrap(true);
    lbl4->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    // Outside the client area: the browser that loads the portal, the pages and the plain buttons.
    profile_ = new QWebEngineProfile(this);
    // Nothing of the portal is cached: every consultation page and captcha is fetched anew.
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    // Zero width and height at x=700: the page still loads and runs scripts but never paints
    // anywhere visible.
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // The page uses the no-cache profile and is owned by the view, which is why the destructor
    // deletes the view before the profile is destroyed as a child of the dialog.
    WebBrowser1->setPage(new QWebEnginePage(profile_, WebBrowser1));
    WebBrowser1->setGeometry(700, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(700, 10, 400, 280);
    // Created without a parent; addTab reparents it to the tab widget, which then owns it.
    Memo2 = new QPlainTextEdit;
    Memo2->setObjectName(QStringLiteral("Memo2"));
    PageControl1->addTab(Memo2, QStringLiteral("Dados HTML"));
    WBXML = new QWebEngineView;
    WBXML->setObjectName(QStringLiteral("WBXML"));
    WBXML->setPage(new QWebEnginePage(profile_, WBXML));
    PageControl1->addTab(WBXML, QStringLiteral("Dados XML"));
    auto* sobre = new QLabel(QStringLiteral("Recupera o XML de uma NF-e a partir da consulta completa do portal nacional da NF-e.\n"
                                            "O documento gerado não traz a assinatura do emitente."));
    sobre->setObjectName(QStringLiteral("lblSobre"));
    sobre->setStyleSheet(QStringLiteral("color: red;"));
    PageControl1->addTab(sobre, QStringLiteral("Sobre"));
    btnPegarHTML = botao(this, "btnPegarHTML", "Pegar HTML", {700, 300, 90, 25});
    btnGerarXML = botao(this, "btnGerarXML", "Gerar XML", {800, 300, 90, 25});
    Button1 = botao(this, "Button1", "Importar", {900, 300, 90, 25});
    btnNovaConsulta = botao(this, "btnNovaConsulta", "Nova Consulta", {1000, 300, 90, 25});
    // Pegar HTML waits for a captured captcha, and Gerar XML and Nova Consulta wait for a result
    // or an error.
    btnPegarHTML->setEnabled(false);
    btnGerarXML->setEnabled(false);
    btnNovaConsulta->setEnabled(false);

    toolkit::guardedConnect(btnConsultar, &QPushButton::clicked, this, &TfrmPrincipal::newConsultation);
    // Importar, Button1 and Pegar HTML all submit the consultation.
    toolkit::guardedConnect(btnImportar, &QPushButton::clicked, this, &TfrmPrincipal::submitConsultation);
    toolkit::guardedConnect(Button1, &QPushButton::clicked, this, &TfrmPrincipal::submitConsultation);
    toolkit::guardedConnect(btnPegarHTML, &QPushButton::clicked, this, &TfrmPrincipal::submitConsultation);
    toolkit::guardedConnect(btnGerarXML, &QPushButton::clicked, this, &TfrmPrincipal::generateAndImport);
    // loadFinished is connected twice; Qt calls slots in connection order, so the page is
    // classified before the progress bar is hidden.
    toolkit::guardedConnect(WebBrowser1, &QWebEngineView::loadFinished, this, &TfrmPrincipal::WebBrowser1DocumentComplete);
    // Loads report 0 at start, each percentage during the load and -1 at the end, always against a
    // maximum of 100.
    toolkit::guardedConnect(WebBrowser1, &QWebEngineView::loadStarted, this, [this] { WebBrowser1ProgressChange(0, 100); });
    toolkit::guardedConnect(WebBrowser1, &QWebEngineView::loadProgress, this, [this](int p) { WebBrowser1ProgressChange(p, 100); });
    toolkit::guardedConnect(WebBrowser1, &QWebEngineView::loadFinished, this, [this] { WebBrowser1ProgressChange(-1, 100); });
}

TfrmPrincipal::~TfrmPrincipal()
{
    // Set before any deletion so load signals, script answers and timers fired while the browser
    // goes down return at once instead of touching half-destroyed widgets.
    fechando_ = true;
    // The pages go before their profile.
    delete WebBrowser1;
    delete PageControl1;
}

bool TfrmPrincipal::eventFilter(QObject* o, QEvent* e)
{
    // Only a release on the link is taken and consumed; every other event goes to the base class.
    if (o == lbl3 && e->type() == QEvent::MouseButtonRelease) {
        newConsultation();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void TfrmPrincipal::FormCreate() { newConsultation(); }

// With pastaPrograma_ "C:/prog" this gives "C:/prog/captcha.gif".
QString TfrmPrincipal::arquivoCaptcha() const { return QDir(pastaPrograma_).filePath(QStringLiteral("captcha.gif")); }

void TfrmPrincipal::newConsultation()
{
    // Back to the start state: only a captured captcha or an error enables the other buttons
    // again.
    btnNovaConsulta->setEnabled(false);
    btnGerarXML->setEnabled(false);
    edtCaptcha->clear();
    Button1->setEnabled(true);
    // The captcha is always fetched anew: the browser's profile keeps no HTTP cache (clearing a
    // cache while a page is requested can hold the request back).
    Memo2->clear();
    // The completion arrives in WebBrowser1DocumentComplete, which for the consultation page
    // captures a new captcha.
    WebBrowser1->load(QUrl(settings_.paginaConsulta()));
}

void TfrmPrincipal::limpaImagem() { Image1->clear(); }

// Reports a failed page and leaves the window ready for another try: the stale captcha is cleared
// and both Gerar XML and Nova Consulta are enabled.
void TfrmPrincipal::erroPagina(const QString& texto)
{
    toolkit::messageDialogPt(texto, DialogType::Error);
    limpaImagem();
    btnGerarXML->setEnabled(true);
    btnNovaConsulta->setEnabled(true);
}

void TfrmPrincipal::WebBrowser1DocumentComplete(bool ok)
{
    if (fechando_) return;
    // paginas_ lets a pending result retry notice that another page has completed since it was
    // scheduled.
    ++paginas_;
    ++pedido_;   // a script of the page before has no answer to give any more
    const QUrl local = WebBrowser1->url();
    if (!ok) {
        erroPagina(QStringLiteral("Erro carregando URL: ") + local.toString());
        return;
    }
    try {
        // The print page is reached in two steps: a view page triggers a load of paginaImpressao,
        // whose own completion arrives here as Impressao and is scraped.
        switch (classifica(local, settings_)) {
        case Pagina::Consulta: capturaCaptcha(); break;
        case Pagina::Visualizacao: WebBrowser1->load(QUrl(settings_.paginaImpressao())); break;
        case Pagina::Impressao:
        case Pagina::Resultado: pegaResultado(); break;
        case Pagina::Inexistente:
            erroPagina(QStringLiteral("NF-e INEXISTENTE na base nacional, favor consultar esta NF-e no site da SEFAZ de origem."));
            break;
        case Pagina::Outra: erroPagina(QStringLiteral("Erro carregando URL: ") + local.toString()); break;
        }
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
    }
}

// Reads the captcha bytes through the page itself. The script returns null when no image's src
// equals the configured address, an empty string when the request does not answer 200, and
// otherwise base64 of the body. The x-user-defined charset plus the mask with 255 turns each
// character back into one byte so btoa can encode it.
void TfrmPrincipal::capturaCaptcha()
{
    // The image is fetched by the page itself: with the page's session, as the portal checks it.
    const QString js = QStringLiteral(
        "(function(alvo){var im=document.images;for(var i=0;i<im.length;i++){if(im[i].src!==alvo)continue;"
        "var x=new XMLHttpRequest();x.open('GET',im[i].src,false);"
        "x.overrideMimeType('text/plain; charset=x-user-defined');x.setRequestHeader('Cache-Control','no-cache');"
        "x.send(null);if(x.status!==200)return '';var t=x.responseText,s='';"
        "for(var j=0;j<t.length;j++)s+=String.fromCharCode(t.charCodeAt(j)&255);return btoa(s);}return null;})(%1)")
                           .arg(jsLiteral(settings_.enderecoCaptcha()));
    executa(js, [this](const QVariant& v) {
        // Null, missing and empty all mean no image; the user can only retry through a new
        // consultation.
        if (!v.isValid() || v.isNull() || v.toString().isEmpty()) {
            limpaImagem();
            toolkit::messageDialogPt(QStringLiteral("A página do portal não trouxe a imagem de verificação. Pressione "
                                                    "\"Consultar\" para carregá-la de novo."),
                                     DialogType::Warning);
            btnNovaConsulta->setEnabled(true);
            return;
        }
        const QByteArray imagem = QByteArray::fromBase64(v.toString().toLatin1());
        QFile f(arquivoCaptcha());
        // A short write counts as a failure just like a failed open; the exception leaves the
        // callback with the file name and Qt's error text.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(imagem) != imagem.size())
            throw std::runtime_error(
                QStringLiteral("Não foi possível gravar %1: %2").arg(arquivoCaptcha(), f.errorString()).toStdString());
        f.close();
        QPixmap p;
        // The image is read back from the file just written; an undecodable image leaves Image1
        // empty but still enables Pegar HTML.
        if (p.load(arquivoCaptcha())) Image1->setPixmap(p);
        else Image1->clear();
        btnPegarHTML->setEnabled(true);
    });
}

void TfrmPrincipal::submitConsultation()
{
    // The key passes through digitos and is written back, so the field shows exactly what is
    // validated and submitted.
    const QString chave = digitos(edtChaveNFe->text());
    edtChaveNFe->setText(chave);
    if (!company::nfe::validAccessKey(chave.toStdString())) {
        toolkit::messageDialogPt(QStringLiteral("Chave Inválida."), DialogType::Error);
        edtChaveNFe->setFocus();
        return;
    }
    // Only whitespace counts as empty, though the captcha is sent untrimmed.
    if (edtCaptcha->text().trimmed().isEmpty()) {
        toolkit::messageDialogPt(QStringLiteral("Digite o valor da imagem."), DialogType::Error);
        edtCaptcha->setFocus();
        return;
    }
    // Buttons stay disabled until the page answers, so the same request cannot be sent twice.
    Memo2->clear();
    Button1->setEnabled(false);
    btnPegarHTML->setEnabled(false);
    btnNovaConsulta->setEnabled(false);
    btnGerarXML->setEnabled(false);
    // Every value and field name goes through jsLiteral, so quotes or backslashes in the typed
    // captcha cannot break the script. It returns false if any of the three elements is missing;
    // otherwise it fills both fields and clicks.
    const QString js = QStringLiteral("(function(k,c,kn,cn,bn){var a=document.getElementsByName(kn)[0],b=document.getElementsByName(cn)[0],"
                           "d=document.getElementsByName(bn)[0];if(!a||!b||!d)return false;a.value=k;b.value=c;d.click();return true;})"
                           "(%1,%2,%3,%4,%5)")
                .arg(jsLiteral(chave), jsLiteral(edtCaptcha->text()),
                     jsLiteral(QString::fromLatin1(AutomacaoSite::kCampoChave)),
                     jsLiteral(QString::fromLatin1(AutomacaoSite::kCampoCaptcha)),
                     jsLiteral(QString::fromLatin1(AutomacaoSite::kBotaoConsultar)));
    executa(js, [this](const QVariant& v) {
        // A false or missing answer means the page lacks the form; only Nova Consulta is offered
        // again.
        if (!v.toBool()) {
            btnNovaConsulta->setEnabled(true);
            toolkit::messageDialogPt(QStringLiteral("A página do portal não tem os campos da consulta."), DialogType::Error);
            return;
        }
        PageControl1->setCurrentIndex(0);
    });
}

void TfrmPrincipal::pegaResultado(int tentativa)
{
    // The page's body may not be there at once: asked again every 100 ms, for up to 30 s.
    executa(QStringLiteral("document.body ? document.body.innerHTML : null"), [this, tentativa](const QVariant& corpo) {
        // A null body means the document has none yet; any string, even an empty one, is taken as
        // the result.
        if (corpo.isValid() && !corpo.isNull()) {
            mostraResultado(corpo.toString());
            return;
        }
        // 300 tries at 100 ms apart make the 30 s limit; past it the error is thrown out of the
        // callback.
        if (tentativa >= 300) throw BrowserError("A página do portal não terminou de carregar.");
        // The page count is captured so the retry is dropped when another page completes, or the
        // window starts closing, before the 100 ms pass.
        const int pagina = paginas_;
        QTimer::singleShot(100, this, [this, tentativa, pagina] {
            if (!fechando_ && pagina == paginas_) toolkit::guard([&] { pegaResultado(tentativa + 1); });
        });
    });
}

void TfrmPrincipal::mostraResultado(const QString& corpo)
{
    // Cleaning goes through the memo in steps: tags stripped and CRLF made LF, then non-breaking
    // spaces removed, then lines cleaned by limpaLinhas and joined again with LF.
    QString texto = stripTags(corpo);
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Memo2->setPlainText(texto);
    Memo2->setPlainText(removeNbsp(Memo2->toPlainText()));
    Memo2->setPlainText(limpaLinhas(Memo2->toPlainText().split(QLatin1Char('\n'))).join(QLatin1Char('\n')));
    limpaImagem();
    btnGerarXML->setEnabled(true);
    // Converts at once, so a successful scrape ends with the file delivered and the window closed.
    generateAndImport();
}

void TfrmPrincipal::executa(const QString& js, std::function<void(const QVariant&)> depois)
{
    // Each request takes a new number; any later request, page completion, answer or timeout also
    // bumps pedido_, making this n stale.
    const int n = ++pedido_;
    QPointer<TfrmPrincipal> janela(this);
    WebBrowser1->page()->runJavaScript(js, [janela, n, depois = std::move(depois)](const QVariant& v) {
        // The answer is dropped if the window is gone, is closing, or no longer awaits this n; the
        // QPointer covers a callback arriving after the dialog is deleted.
        if (!janela || janela->fechando_ || n != janela->pedido_) return;
        // Bumping here marks the request answered so its timeout does nothing: request 5 answered
        // makes pedido_ 6, and the timer later sees 5 != 6.
        ++janela->pedido_;
        toolkit::guard([&] { depois(v); });
    });
    // If after 10 s this request is still the awaited one, it is abandoned: the bump makes a late
    // answer stale, and a new consultation is offered.
    QTimer::singleShot(10000, this, [this, n] {
        if (fechando_ || n != pedido_) return;
        ++pedido_;
        btnNovaConsulta->setEnabled(true);
        toolkit::messageDialogPt(QStringLiteral("A página do portal não respondeu."), DialogType::Error);
    });
}

void TfrmPrincipal::generateAndImport()
{
    try {
        // converteConsulta works on whatever the memo holds and returns the generated file's path,
        // kept in arquivoGerado_.
        arquivoGerado_ = converteConsulta(Memo2->toPlainText(), pastaPrograma_);
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
        btnNovaConsulta->setEnabled(true);
        return;
    }
    // Backslashes become slashes so a native Windows path makes a valid local file URL for the XML
    // tab.
    WBXML->load(QUrl::fromLocalFile(QDir::fromNativeSeparators(arquivoGerado_)));
    // The delivery callback is optional; with none set the file is still generated and the window
    // still closes.
    if (entrega_) entrega_(arquivoGerado_, edtChaveNFe->text());
    btnNovaConsulta->setEnabled(true);
    btnPegarHTML->setEnabled(true);
    close();
}

void TfrmPrincipal::WebBrowser1ProgressChange(int progress, int progressMax)
{
    if (progressMax == 0) {
        ProgressBar1->hide();
        lblStatus->hide();
        return;
    }
    ProgressBar1->show();
    lblStatus->show();
    ProgressBar1->setMaximum(progressMax);
    // -1 marks the end of a load and a value past the maximum is treated the same: 40 of 100 shows
    // the bar at 40, while -1 hides it.
    if (progress == -1 || progress > progressMax) {
        ProgressBar1->hide();
        lblStatus->hide();
    } else {
        ProgressBar1->setValue(progress);
    }
}

} // namespace korvan::portal
