/*
 * Wraps a Qt WebEngine view for scripted use of the portal. runScript waits for a page script's
 * answer by running a local event loop with a time limit, and jsLiteral turns text into a
 * JavaScript literal for embedding in those scripts. PortalBrowser keeps its own profile and
 * tracks load state in estado_ from the view's load signals. It saves accepted downloads into one
 * folder, recording which are in progress and which finished, and reports a closed window, a
 * missing element or a missing form as BrowserError.
 */
#include "portal/web_browser.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace korvan::portal {

QString jsLiteral(const QString& text)
{
    // A one-element JSON array is valid JavaScript; its element is the escaped string.
    const QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Dropping the first and last byte removes the brackets: for the text a"b the JSON is ["a\"b"]
    // and the result is "a\"b", quotes included.
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QVariant runScript(QWebEnginePage* page, const QString& script, int limiteMs)
{
    if (!page) throw BrowserError("O navegador não tem página.");
    struct Estado {
        bool pronto = false;
        QVariant valor;
    };
    // The state lives in a shared pointer captured by the callback, and the loop is reached
    // through a QPointer, because the answer may arrive after this function has returned.
    auto estado = std::make_shared<Estado>();
    QPointer<QWebEnginePage> guarda(page);
    QEventLoop loop;
    QPointer<QEventLoop> pl(&loop);
    page->runJavaScript(script, [estado, pl](const QVariant& v) {
        estado->pronto = true;
        estado->valor = v;
        if (pl) pl->quit();
    });
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    limite.start(limiteMs);
    // An answer delivered before exec is not waited for; otherwise the loop ends on the answer,
    // the time limit or the page's destruction.
    if (!estado->pronto) loop.exec();
    // A timeout and a page deleted while waiting both end as BrowserError.
    if (!estado->pronto || !guarda) throw BrowserError("A página do portal não respondeu.");
    return estado->valor;
}

PortalBrowser::PortalBrowser(QString downloads, QWidget* parent)
    : QWidget(parent, Qt::Window), downloads_(std::move(downloads))
{
    setObjectName(QStringLiteral("navegadorPortal"));
    setWindowTitle(QStringLiteral("Portal da NF-e"));
    // An in-memory profile: nothing of the portal's session is kept on disk.
    profile_ = new QWebEngineProfile(this);
    view_ = new QWebEngineView(this);
    view_->setPage(new QWebEnginePage(profile_, view_));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(view_);
    connect(view_, &QWebEngineView::loadStarted, this, [this] {
        // The new load has started, so a later loadFinished belongs to it.
        esperaInicio_ = false;
        estado_ = 1;
    });
    // The end of a load stopped before a navigation (the user closed the window) is not the end
    // of the page asked for.
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) {
        // estado_ becomes 4 only once the requested load has actually started.
        if (!esperaInicio_) estado_ = 4;
    });
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* req) {
        // With no downloads folder every download is cancelled.
        if (downloads_.isEmpty()) {
            req->cancel();
            return;
        }
        // The name the portal gives, as a bare file name in the Downloads folder.
        QString nome = QFileInfo(req->suggestedFileName()).fileName();
        // QFileInfo::fileName drops any directory in the suggested name; an empty name, . and ..
        // fall back to download.xml.
        if (nome.isEmpty() || nome == QLatin1String(".") || nome == QLatin1String("..")) nome = QStringLiteral("download.xml");
        QDir().mkpath(downloads_);
        req->setDownloadDirectory(downloads_);
        req->setDownloadFileName(nome);
        const QString caminho = QDir(downloads_).filePath(nome);
        emAndamento_ << caminho;
        // The path stays in emAndamento_ until the request finishes; only a completed one goes to
        // baixados_ and is announced, and a cancelled or interrupted one is just forgotten.
        connect(req, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, req, caminho] {
            if (!req->isFinished()) return;
            emAndamento_.removeAll(caminho);
            if (req->state() == QWebEngineDownloadRequest::DownloadCompleted) {
                baixados_ << caminho;
                Q_EMIT downloadConcluido(caminho);
            }
        });
        req->accept();
    });
}

PortalBrowser::~PortalBrowser()
{
    // The page goes before its profile.
    delete view_;
}

QWebEnginePage* PortalBrowser::page() const { return view_->page(); }

bool PortalBrowser::baixando(const QString& path) const
{
    // Both sides are normalized with cleanPath, so redundant . and .. segments do not affect the
    // match.
    const QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    for (const QString& a : emAndamento_)
        if (QDir::cleanPath(a) == p) return true;
    return false;
}

void PortalBrowser::vivo() const
{
    if (fechado_) throw BrowserError("O navegador foi fechado.");
}

void PortalBrowser::navigate(const QString& url)
{
    // A closed browser is reopened by the next navigation.
    if (fechado_) {
        fechado_ = false;
        show();
    }
    estado_ = 1;
    // Until loadStarted clears this flag, the end of an earlier load cannot mark the new page
    // complete.
    esperaInicio_ = true;
    view_->load(QUrl(url));
}

int PortalBrowser::readyState()
{
    vivo();
    return estado_;
}

QVariant PortalBrowser::script(const QString& js, int limiteMs)
{
    vivo();
    return runScript(page(), js, limiteMs);
}

QStringList PortalBrowser::firstFormElementNames()
{
    const QVariant v = script(QStringLiteral(
        "(function(){var f=document.forms[0];if(!f)return null;var r=[];"
        "for(var i=0;i<f.elements.length;i++)r.push(String(f.elements[i].name||''));return r;})()"));
    // Null means the page has no form; unnamed elements appear as empty strings, so the list keeps
    // the form's element order.
    if (!v.isValid() || v.isNull()) throw BrowserError("A página não tem formulário.");
    return v.toStringList();
}

void PortalBrowser::setValue(const QString& name, const QString& value)
{
    // Only the first element with that name is set.
    const QVariant v = script(QStringLiteral("(function(n,v){var e=document.getElementsByName(n)[0];if(!e)return false;"
                                             "e.value=v;return true;})(%1,%2)")
                                  .arg(jsLiteral(name), jsLiteral(value)));
    if (!v.toBool()) throw BrowserError("A página não tem o elemento " + name.toStdString() + ".");
}

void PortalBrowser::click(const QString& name)
{
    const QVariant v = script(
        QStringLiteral("(function(n){var e=document.getElementsByName(n)[0];if(!e)return false;e.click();return true;})(%1)")
            .arg(jsLiteral(name)));
    if (!v.toBool()) throw BrowserError("A página não tem o elemento " + name.toStdString() + ".");
}

void PortalBrowser::quit()
{
    // Unlike closeEvent, quit hides the window itself; both leave fechado_ set until navigate
    // reopens it.
    fechado_ = true;
    view_->stop();
    hide();
}

void PortalBrowser::closeEvent(QCloseEvent* event)
{
    fechado_ = true;
    view_->stop();
    QWidget::closeEvent(event);
}

} // namespace korvan::portal
