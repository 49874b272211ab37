#pragma once
// The browser the portal windows drive: a Qt WebEngine page in a window of its own (the download
// window's visible browser) or inside a window (the consultation window's hidden one), with its
// own in-memory profile (cookies and cache live as long as the browser).
//
//     PortalBrowser b(downloads);          // downloads land in `downloads` under the portal's name
//     b.navigate(url);
//     AutomacaoSite::esperaPagina(b, pump);
//     b.setValue(name, key);                // the first element of that name
//
// Scripts run in the page and their answers are waited for with the window's events running; a
// closed browser, a missing element or a script that does not answer is a BrowserError.
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "portal/automacao_site.h"

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

namespace korvan::portal {

// Runs `script` in `page` and returns its value, letting events run until it answers; throws
// BrowserError after `limiteMs` or when the page goes away meanwhile.
QVariant runScript(QWebEnginePage* page, const QString& script, int limiteMs = 10000);
// A JavaScript literal of `text` (quoted and escaped).
QString jsLiteral(const QString& text);

class PortalBrowser : public QWidget, public AutomatedBrowser {
    Q_OBJECT
public:
    // `downloads`: the folder where downloads are saved (empty: downloads refused).
    explicit PortalBrowser(QString downloads, QWidget* parent = nullptr);
    ~PortalBrowser() override;

    // AutomatedBrowser. navigate() shows the window again when the user had closed it.
    void navigate(const QString& url) override;
    int readyState() override;
    QStringList firstFormElementNames() override;
    void setValue(const QString& name, const QString& value) override;
    void click(const QString& name) override;
    void quit() override;

    // The finished downloads, full paths, oldest first.
    const QStringList& baixados() const { return baixados_; }
    // True while a download into `path` is still being written.
    bool baixando(const QString& path) const;
    // Runs a script in the page (see runScript).
    QVariant script(const QString& js, int limiteMs = 10000);
    QWebEngineView* view() const { return view_; }
    QWebEnginePage* page() const;
    QWebEngineProfile* profile() const { return profile_; }
    bool fechado() const { return fechado_; }

Q_SIGNALS:
    void downloadConcluido(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void vivo() const;

    QString downloads_;
    QWebEngineProfile* profile_;
    QWebEngineView* view_;
    int estado_ = 0;          // 0 nothing loaded, 1 loading, 4 complete
    bool fechado_ = false;    // closed by the user or by quit()
    bool esperaInicio_ = false;   // navigate() asked for a page that has not started loading yet
    QStringList baixados_;
    QStringList emAndamento_;
};

} // namespace korvan::portal
