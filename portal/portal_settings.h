#pragma once
// Where the national NF-e portal is and how its pages are told apart: the settings of section
// PORTAL in the program's INI ("ImportacaoXML.ini"), with the portal's public host as default.
//
//     [PORTAL]
//     Host=www.nfe.fazenda.gov.br        ; the portal's web host (a port may follow: "127.0.0.1:8080")
//     TipoConteudo=XbSeqxE8pl8=          ; the consultation pages' content selector
//     EnderecoSeguro=                    ; scheme and host of its secure pages; empty: "https://" + Host
//     MostrarBotao=S                     ; shows the import window's consultation button
//
//     const PortalSettings s = PortalSettings::read(programIni);
//     s.paginaDownload();                 // the page the download window opens
//     PortalSettings::classifica(view->url(), s);
#include <QString>
#include <QUrl>

namespace korvan::portal {

struct PortalSettings {
    static constexpr const char* kSecao = "PORTAL";
    static constexpr const char* kHostPadrao = "www.nfe.fazenda.gov.br";
    static constexpr const char* kTipoConteudoPadrao = "XbSeqxE8pl8=";

    QString host = QString::fromLatin1(kHostPadrao);
    QString tipoConteudo = QString::fromLatin1(kTipoConteudoPadrao);
    QString enderecoSeguro;        // empty: "https://" + host
    bool mostrarBotao = false;     // MostrarBotao = "S"

    // The settings of `programIni` (a missing file or key keeps the default).
    static PortalSettings read(const QString& programIni);

    QString base() const;          // "http://" + host
    QString baseSegura() const;    // "https://" + host, or enderecoSeguro

    // The full-consultation page the download window opens ("/PORTAL/consulta.aspx", plain).
    QString paginaDownload() const;
    // The full-consultation page of the consultation window ("/portal/consulta.aspx", plain).
    QString paginaConsulta() const;
    // The captcha image's address on that page.
    QString enderecoCaptcha() const;
    // The secure redirect after a consultation, and its printable view.
    QString paginaVisualizacao() const;
    QString paginaImpressao() const;
    // The plain page with the consultation's result.
    QString paginaResultado() const;
    // The secure page of a key the portal does not have.
    QString paginaInexistente() const;
};

// What a location of the consultation window's browser is.
enum class Pagina {
    Consulta,       // the consultation page: the captcha is captured
    Visualizacao,   // the secure redirect: the printable view is opened
    Impressao,      // the printable view: its text is taken as the result
    Resultado,      // the result page: its text is taken
    Inexistente,    // the key is not at the portal
    Outra,          // anything else: "Erro carregando URL: "
};

// The page a location is, compared whole (scheme, host, path and query) with the portal's
// addresses; the printable view's path is compared without regard to case.
Pagina classifica(const QUrl& location, const PortalSettings& settings);

} // namespace korvan::portal
