/*
 * Turns section PORTAL of the program's INI into a PortalSettings, builds the portal's page
 * addresses from it, and classifica matches a browser location against those addresses. read
 * starts from the struct's defaults and replaces host and tipoConteudo only with non-blank values,
 * so every address has a host. Plain pages are built on base() and secure ones on baseSegura().
 */
#include "portal/portal_settings.h"

#include "company/ini_file.h"

namespace korvan::portal {

PortalSettings PortalSettings::read(const QString& programIni)
{
    PortalSettings s;
    const company::IniFile ini(programIni);
    const QString secao = QString::fromLatin1(kSecao);
    const QString host = ini.readString(secao, QStringLiteral("Host")).trimmed();
    if (!host.isEmpty()) s.host = host;
    const QString tipo = ini.readString(secao, QStringLiteral("TipoConteudo")).trimmed();
    if (!tipo.isEmpty()) s.tipoConteudo = tipo;
    s.enderecoSeguro = ini.readString(secao, QStringLiteral("EnderecoSeguro")).trimmed();
    while (s.enderecoSeguro.endsWith(QLatin1Char('/'))) s.enderecoSeguro.chop(1);
    // Only "S" or "s" after trimming shows the button; a missing key or any other value leaves it
    // hidden.
    s.mostrarBotao =
        ini.readString(secao, QStringLiteral("MostrarBotao")).trimmed().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
    return s;
}

QString PortalSettings::base() const { return QStringLiteral("http://") + host; }

QString PortalSettings::baseSegura() const
{
    return enderecoSeguro.isEmpty() ? QStringLiteral("https://") + host : enderecoSeguro;
}

QString PortalSettings::paginaDownload() const
{
    return base() + QStringLiteral("/PORTAL/consulta.aspx?tipoConsulta=completa&tipoConteudo=") + tipoConteudo;
}

QString PortalSettings::paginaConsulta() const
{
    return base() + QStringLiteral("/portal/consulta.aspx?tipoConsulta=completa&tipoConteudo=") + tipoConteudo;
}

QString PortalSettings::enderecoCaptcha() const
{
    return base() + QStringLiteral("/scripts/srf/intercepta/captcha.aspx?opt=image");
}

QString PortalSettings::paginaVisualizacao() const
{
    return baseSegura() + QStringLiteral("/portal/visualizacaoNFe/completa/Default.aspx");
}

QString PortalSettings::paginaImpressao() const
{
    return baseSegura() + QStringLiteral("/PORTAL/visualizacaoNFe/completa/impressao.aspx");
}

QString PortalSettings::paginaResultado() const
{
    return base() + QStringLiteral("/portal/consultaCompleta.aspx?tipoConteudo=") + tipoConteudo;
}

QString PortalSettings::paginaInexistente() const
{
    return baseSegura() + QStringLiteral("/portal/inexistente_completa.aspx");
}

namespace {

bool mesmo(const QUrl& a, const QString& b, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    const QUrl u(b);
    // Host is always compared without case, while the path follows `cs`. The query must match
    // exactly, so an extra parameter or a reordered one makes it a different page. Absent ports
    // compare equal, but "host:8080" differs from "host".
    return a.scheme() == u.scheme() && a.host().compare(u.host(), Qt::CaseInsensitive) == 0 && a.port() == u.port() &&
           a.path(QUrl::FullyEncoded).compare(u.path(QUrl::FullyEncoded), cs) == 0 &&
           a.query(QUrl::FullyEncoded) == u.query(QUrl::FullyEncoded);
}

} // namespace

Pagina classifica(const QUrl& location, const PortalSettings& s)
{
    // The checks run in this order and the first match wins.
    if (mesmo(location, s.paginaConsulta())) return Pagina::Consulta;
    if (mesmo(location, s.paginaVisualizacao())) return Pagina::Visualizacao;
    if (mesmo(location, s.paginaImpressao(), Qt::CaseInsensitive)) return Pagina::Impressao;
    if (mesmo(location, s.paginaResultado())) return Pagina::Resultado;
    if (mesmo(location, s.paginaInexistente())) return Pagina::Inexistente;
    return Pagina::Outra;
}

} // namespace korvan::portal
