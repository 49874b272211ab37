/*
 * Dialog that gets the XML of a typed access key from the portal through a visible PortalBrowser
 * and hands it on. btnConsultarClick delivers a file already in the Downloads folder at once.
 * Otherwise it opens the portal and runs nested event loops while Timer1Timer drives AutomacaoSite
 * one step per tick. It polls arquivoPronto until the file appears, the window closes or the user
 * gives up. The flags esperando_, noPasso_ and fechado_ keep the click, the timer step and closing
 * from re-entering one another. FormCreate must run first so that sPathCache names the folder.
 */
#include "portal/importacao_site.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineView>

#include "portal/consulta_texto.h"
#include "portal/web_browser.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"
#include "toolkit/timer.h"

namespace korvan::portal {

using toolkit::DialogButton;
using toolkit::DialogType;

TfrmImportacaoSITE::TfrmImportacaoSITE(PortalSettings settings, Entrega entrega, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), entrega_(std::move(entrega))
{
    setObjectName(QStringLiteral("frmImportacaoSITE"));
    setWindowTitle(QStringLiteral("Importação XML do SITE da Receita "));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(420, 150);

    lblChave = new QLabel(QStringLiteral("Chave de acesso da nota fiscal: "), this);
    lblChave->setObjectName(QStringLiteral("lblChave"));
    lblChave->setGeometry(12, 10, 396, 16);
    edtTXML = new QLineEdit(this);
    edtTXML->setObjectName(QStringLiteral("edtTXML"));
    edtTXML->setGeometry(12, 30, 396, 22);
    btnConsultar = new toolkit::TeBitBtn2(this);
    btnConsultar->setObjectName(QStringLiteral("btnConsultar"));
    btnConsultar->setKindPersonalizado(toolkit::eConfirmar);
    btnConsultar->move(222, 96);
    btnFechar = new toolkit::TeBitBtn2(this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setKindPersonalizado(toolkit::eFechar);
    btnFechar->move(318, 96);
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(12, 60, 200, 80);
    // Enabled from the start; Timer1Timer returns at once until a consultation has set sArquivo
    // and created the browser and the automation.
    Timer1 = new toolkit::Timer(1000, this);
    Timer1->setEnabled(true);

    toolkit::guardedConnect(btnConsultar, &QPushButton::clicked, this, &TfrmImportacaoSITE::btnConsultarClick);
    toolkit::guardedConnect(btnFechar, &QPushButton::clicked, this, &TfrmImportacaoSITE::btnFecharClick);
    toolkit::guardedConnect(Timer1, &toolkit::Timer::timeout, this, &TfrmImportacaoSITE::Timer1Timer);
}

TfrmImportacaoSITE::~TfrmImportacaoSITE()
{
    // Set before the browser is deleted so that any loop still pumping events sees the window as
    // closed.
    fechado_ = true;
    // The QPointer reads null once the browser is gone, and deleting null does nothing.
    delete navegador_.data();
}

void TfrmImportacaoSITE::FormCreate()
{
    sPathCache = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    sArquivo.clear();
}

void TfrmImportacaoSITE::bombeia(int ms)
{
    // A nested event loop for ms milliseconds: timers, clicks and page events are processed while
    // the caller waits here.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool TfrmImportacaoSITE::arquivoPronto()
{
    // Nothing is awaited before the first consultation.
    if (sArquivo.isEmpty()) return false;
    const QString chave = digitos(sChaveNfe);
    const QStringList baixados = navegador_ ? navegador_->baixados() : QStringList();
    const QString achado = arquivoDaChave(sPathCache, chave, baixados);
    // A name the browser is still downloading counts as not ready, so a half-written file is never
    // delivered.
    if (achado.isEmpty() || (navegador_ && navegador_->baixando(achado))) return false;
    sArquivo = achado;
    return true;
}

void TfrmImportacaoSITE::entregaArquivo()
{
    // The timer is stopped before the receiver loads the file; close() then sets fechado_ through
    // closeEvent.
    Timer1->setEnabled(false);
    if (entrega_) entrega_(sArquivo, edtTXML->text());
    close();
}

void TfrmImportacaoSITE::btnConsultarClick()
{
    // The wait loop below pumps events, so a second click there would nest a second wait.
    if (esperando_) return;
    sChaveNfe = edtTXML->text();
    // Only the key's digits name the file.
    sArquivo = QDir::toNativeSeparators(QDir(sPathCache).filePath(digitos(sChaveNfe) + QStringLiteral(".xml")));
    if (arquivoPronto()) {
        entregaArquivo();
        return;
    }

    sPaginaReceita = settings_.paginaDownload();
    automacao_ = std::make_unique<AutomacaoSite>(sChaveNfe, sPaginaReceita);
    // A window of this one's own: the modal window leaves it open to the user (the captcha).
    if (!navegador_) navegador_ = new PortalBrowser(QDir::fromNativeSeparators(sPathCache), this);
    const QRect tela = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    navegador_->setGeometry(0, 0, int(tela.width() / 2.0), tela.height() - 100);
    navegador_->show();
    navegador_->navigate(sPaginaReceita);
    const auto pump = [this] { bombeia(10); };
    try {
        AutomacaoSite::esperaPagina(*navegador_, pump);
        AutomacaoSite::esperaPagina(*navegador_, pump);
    } catch (const std::exception&) {
        // The timer steps reload the page.
    }

    // The wait: events run (the timer steps among them); the question every tempoEspera ms.
    esperando_ = true;
    QElapsedTimer espera;
    espera.start();
    bool pronto = arquivoPronto();
    // Each round pumps 10 ms of events and rechecks the file. After tempoEspera ms it asks whether
    // to go on: No leaves without delivering, Yes restarts the count. Closing the window ends the
    // loop through fechado_.
    while (!pronto && !fechado_) {
        // Timer1Timer leaves the timer off when it finds the file, so it is turned back on each
        // round.
        Timer1->setEnabled(true);
        bombeia(10);
        pronto = arquivoPronto();
        if (pronto || fechado_) break;
        if (espera.elapsed() >= tempoEspera) {
            const auto r = toolkit::messageDialogPt(QStringLiteral("XML não encontrado, Deseja continuar?"), DialogType::Confirmation,
                                                    DialogButton::Yes | DialogButton::No, QStringLiteral("Arquivo XML"));
            if (r != toolkit::ModalResult::Yes) break;
            espera.restart();
        }
    }
    esperando_ = false;
    // Checked once more, since the file may have arrived while the question was open.
    if (!fechado_ && arquivoPronto()) entregaArquivo();
}

void TfrmImportacaoSITE::Timer1Timer()
{
    // noPasso_ stops a tick that fires inside a step's own event pumping from starting a second
    // step.
    if (sArquivo.isEmpty() || !navegador_ || !automacao_ || noPasso_) return;
    Timer1->setEnabled(false);
    if (arquivoPronto()) {
        // The document is there: shown here, the browser closed; the timer stays off.
        WebBrowser1->load(QUrl::fromLocalFile(QDir::fromNativeSeparators(sArquivo)));
        navegador_->quit();
        return;
    }
    noPasso_ = true;
    // The step gets a readiness check and a pump so that it can wait inside itself.
    automacao_->passo(*navegador_, [this] { return arquivoPronto(); }, [this] { bombeia(10); });
    noPasso_ = false;
    // Not re-enabled when the window closed during the step.
    if (!fechado_) Timer1->setEnabled(true);
}

void TfrmImportacaoSITE::btnFecharClick() { close(); }

void TfrmImportacaoSITE::closeEvent(QCloseEvent* event)
{
    // The wait loop and a running step end at their next check of fechado_.
    fechado_ = true;
    Timer1->setEnabled(false);
    QDialog::closeEvent(event);
}

} // namespace korvan::portal
