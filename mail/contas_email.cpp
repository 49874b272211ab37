/*
 * Holds the account rules with no window. doRegistro reads the table's current record into a
 * ContaEmail. verificaConta tests its fields in a fixed order and returns the first message.
 * presetsProvedores and the two SSL tables supply the values the registry window offers.
 */
#include "mail/contas_email.h"

#include "mail/senha.h"
#include "store/table.h"

namespace korvan::mail {

const char* const kMsgSenhaInvalida =
    " A senha tem um caractere que não pode ser gravado (ou ficaria alterada ao ser lida de volta); "
    "use letras, números e sinais do teclado!";

// Captions and values line up by index; the window shows the caption and stores the value at the
// same position in MODSSL.
const std::array<const char*, 5> kSslCaptions = {"Não usa", "TLSv1", "lvSSLv2", "SSLv23", "SSLv3"};
const std::array<const char*, 5> kSslValores = {"", "sslvTLSv1", "sslvSSLv2", "sslvSSLv23", "sslvSSLv3"};

ContaEmail ContaEmail::doRegistro(const store::Table& t)
{
    // Every field is read as text, ports included, so verificaConta judges the ports only by
    // whether they are empty.
    auto s = [&](const char* f) { return QString::fromStdString(t.asString(f)); };
    return {.email = s("EMAIL"),
            .senha = s("SENHA"),
            .usuario = s("USUARIO"),
            .servSmtp = s("SERV_SMTP"),
            .portSmtp = s("PORT_SMTP"),
            .servPop3 = s("SERV_POP3"),
            .portPop3 = s("PORT_POP3")};
}

QString verificaConta(const ContaEmail& c, const ChaveSenha& chave)
{
    // The checks run in this order and stop at the first failure. The password is tested for
    // storability only when all five required groups are filled.
    if (c.email.isEmpty())
        return QStringLiteral(" É obrigatorio o preenchimento do Email!");
    if (c.senha.isEmpty())
        return QStringLiteral(" É obrigatorio o preenchimento da senha!");
    if (c.usuario.isEmpty())
        return QStringLiteral(" É obrigatorio o preenchimento do usuario!");
    if (c.servSmtp.isEmpty() || c.portSmtp.isEmpty())
        return QStringLiteral(" É obrigatorio o preenchimento do Servidor e da Porta SMTP!");
    if (c.servPop3.isEmpty() || c.portPop3.isEmpty())
        return QStringLiteral(" É obrigatorio o preenchimento do Servidor e da Porta POP3!");
    if (!senhaGravavel(c.senha, chave))
        return QString::fromUtf8(kMsgSenhaInvalida);
    return {};
}

const std::array<PresetProvedor, 4>& presetsProvedores()
{
    // The providers' published hosts for mail programs.
    static const std::array<PresetProvedor, 4> presets = {{
        {"Gmail", "smtp.gmail.com", "465", "pop.gmail.com", "995", "sslvSSLv3"},
        {"Hotmail", "smtp-mail.outlook.com", "25", "outlook.office365.com", "995", "sslvSSLv3"},
        {"Yahoo", "smtp.mail.yahoo.com", "465", "pop.mail.yahoo.com", "995", "sslvTLSv1"},
        {"Bol", "smtps.bol.com.br", "465", "pop3.bol.com.br", "995", "sslvSSLv3"},
    }};
    return presets;
}

} // namespace korvan::mail
