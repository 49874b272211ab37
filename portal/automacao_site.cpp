/*
 * Drives the portal page one timer step at a time and finds the NF-e file that a download
 * produced. passo walks the names in the page's first form and, according to bStagio, either types
 * the key or presses the download button, waiting on esperaPagina around the click. Any exception
 * from the browser sends it back to the consultation page at stage 0. chaveDoArquivo reads an XML
 * file's infNFe Id, and arquivoDaChave uses it to match downloads that did not land under the
 * expected name.
 */
#include "portal/automacao_site.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <pugixml.hpp>

#include <cstring>

namespace korvan::portal {

void AutomacaoSite::esperaPagina(AutomatedBrowser& browser, const std::function<void()>& pump, int limiteMs)
{
    QElapsedTimer t;
    t.start();
    // Pumps before checking, so events run at least once even when the page is already complete;
    // the time limit counts from entry, not from the last event.
    for (;;) {
        pump();
        if (browser.readyState() >= 4) return;
        if (t.elapsed() > limiteMs) throw BrowserError("A página do portal não terminou de carregar.");
    }
}

void AutomacaoSite::passo(AutomatedBrowser& browser, const std::function<bool()>& pronto, const std::function<void()>& pump)
{
    const QString campoChave = QString::fromLatin1(kCampoChave);
    const QString botao = QString::fromLatin1(kBotaoDownload);
    try {
        const QStringList nomes = browser.firstFormElementNames();
        for (const QString& nome : nomes) {
            pump();
            if (pronto()) break;
            // Seeing the key field means the page is the consultation form again, so the key is
            // typed anew even after a press; a button seen before stage 2 enables the press.
            if (nome == campoChave) bStagio = 0;
            if (bStagio < 2 && nome == botao) bStagio = 1;
            if (bStagio == 0 && nome == campoChave) {
                browser.setValue(campoChave, chave_);
                bStagio = 1;
                break;
            }
            if (bStagio == 1 && nome == botao) {
                esperaPagina(browser, pump);
                browser.click(botao);
                esperaPagina(browser, pump);
                bStagio = 3;
            }
        }
    } catch (const std::exception&) {
        // The page is not what it should be: the consultation page again.
        try {
            // A failed reload is swallowed so that passo never throws; the next step starts again
            // from stage 0.
            browser.navigate(pagina_);
        } catch (const std::exception&) {
        }
        bStagio = 0;
    }
}

QString chaveDoArquivo(const QString& path)
{
    // 32 << 20 bytes is 32 MiB; larger files are not parsed at all.
    constexpr qint64 kLimite = 32 << 20;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kLimite) return {};
    pugi::xml_document doc;
    if (!doc.load_file(path.toLocal8Bit().constData(), pugi::parse_default & ~pugi::parse_doctype)) return {};
    // The first infNFe, whatever prefix the document gives the namespace.
    const pugi::xml_node inf = doc.find_node([](const pugi::xml_node& n) {
        const char* nome = n.name();
        const char* dois = std::strchr(nome, ':');
        return std::strcmp(dois ? dois + 1 : nome, "infNFe") == 0;
    });
    const QString id = QString::fromUtf8(inf.attribute("Id").value());
    // A proper Id is "NFe" followed by the 44-digit key, 47 characters in all; a document without
    // infNFe gives an empty Id and fails here.
    if (!id.startsWith(QLatin1String("NFe")) || id.size() != 47) return {};
    return id.mid(3);
}

QString arquivoDaChave(const QString& pasta, const QString& chave, const QStringList& baixados)
{
    if (chave.isEmpty()) return {};
    const QString esperado = QDir(pasta).filePath(chave + QStringLiteral(".xml"));
    // The expected name is tried first; only then is each finished download parsed, in list order,
    // until one carries the key.
    if (QFileInfo(esperado).isFile()) return QDir::toNativeSeparators(esperado);
    for (const QString& b : baixados)
        if (chaveDoArquivo(b) == chave) return QDir::toNativeSeparators(b);
    return {};
}

} // namespace korvan::portal
