#pragma once
// The page automation of the download window, without its window: what each timer step does with
// the browser that shows the portal, and how a downloaded document is recognised.
//
//     AutomacaoSite a(chaveDigitada, pagina);
//     a.passo(browser, [&] { return arquivoPronto(); }, pump);   // once a second
//
// Stages (bStagio): 0 the key has to be typed into the page; 1 the key is typed, or a download
// button was seen, so the button may be pressed; 3 the button was pressed. Any failure of the page
// (still loading, no form, the browser closed by the user) reloads the consultation page and goes
// back to 0.
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace korvan::portal {

// A failure of the browser (no page, no form, the window closed, a script that did not answer).
class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operations the automation relies on. Every call may throw BrowserError.
class AutomatedBrowser {
public:
    virtual ~AutomatedBrowser() = default;
    virtual void navigate(const QString& url) = 0;
    // 4 = complete; below while the page loads.
    virtual int readyState() = 0;
    // The names of the elements of the document's first form, in document order.
    virtual QStringList firstFormElementNames() = 0;
    // Sets the value of the first element with that name.
    virtual void setValue(const QString& name, const QString& value) = 0;
    // Clicks the first element with that name.
    virtual void click(const QString& name) = 0;
    virtual void quit() = 0;
};

class AutomacaoSite {
public:
    static constexpr const char* kCampoChave = "ctl00$ContentPlaceHolder1$txtChaveAcessoCompleta";
    static constexpr const char* kBotaoDownload = "ctl00$ContentPlaceHolder1$btnDownload";
    static constexpr const char* kCampoCaptcha = "ctl00$ContentPlaceHolder1$txtCaptcha";
    static constexpr const char* kBotaoConsultar = "ctl00$ContentPlaceHolder1$btnConsultar";

    AutomacaoSite(QString chave, QString pagina) : chave_(std::move(chave)), pagina_(std::move(pagina)) {}

    int bStagio = 0;

    // One step. `pronto` says whether the awaited file is there; `pump` lets window events run
    // (and waits a moment when nothing is pending). Never throws: a failure of the page reloads it.
    void passo(AutomatedBrowser& browser, const std::function<bool()>& pronto, const std::function<void()>& pump);

    // Waits, pumping, until the browser's page is complete (4 or more); throws BrowserError after
    // `limiteMs` without it.
    static void esperaPagina(AutomatedBrowser& browser, const std::function<void()>& pump, int limiteMs = 30000);

    const QString& chave() const { return chave_; }
    const QString& pagina() const { return pagina_; }

private:
    QString chave_;
    QString pagina_;
};

// The access key of an NF-e file (infNFe's Id without "NFe"), read with a size limit; empty when
// the file is no NF-e or cannot be read.
QString chaveDoArquivo(const QString& path);

// The downloaded document of `chave` (its digits): <chave>.xml in `pasta`, else the first of the
// browser's finished downloads `baixados` whose content carries that key; empty when none.
QString arquivoDaChave(const QString& pasta, const QString& chave, const QStringList& baixados);

} // namespace korvan::portal
