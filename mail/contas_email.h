#pragma once
// The rules of the e-mail account registry (CADEMAIL), without any window: the checks before an
// account is saved, in their order and with their messages, and the provider presets.
//
//     ContaEmail c = ContaEmail::doRegistro(table);
//     if (const QString m = verificaConta(c, chave); !m.isEmpty()) warn(m);
//     const PresetProvedor& gmail = presetProvedor(0);   // smtp.gmail.com, 465, ...
#include <QString>

#include <array>

namespace korvan::store {
class Table;
}

namespace korvan::mail {

class ChaveSenha;

// The fields the checks read, as the table gives their texts ("" for a blank field).
struct ContaEmail {
    QString email, senha, usuario, servSmtp, portSmtp, servPop3, portPop3;
    // The record the table stands on (edited or inserted).
    static ContaEmail doRegistro(const store::Table& cademail);
};

// The first check that fails, its message exactly as shown (each begins with a blank); "" when
// the account may be saved. The password is the plain one being edited; it must be storable
// (senhaGravavel) after the five required fields.
QString verificaConta(const ContaEmail& conta, const ChaveSenha& chave);

// The message for a password that cannot be stored (it never quotes the password).
extern const char* const kMsgSenhaInvalida;

// A provider's published mail hosts, with the ports and SSL method the registry stores for it.
struct PresetProvedor {
    const char* nome;        // "Gmail", "Hotmail", "Yahoo", "Bol"
    const char* servSmtp;
    const char* portSmtp;
    const char* servPop3;
    const char* portPop3;
    const char* modSsl;      // as stored in MODSSL ("sslvSSLv3", "sslvTLSv1")
};
const std::array<PresetProvedor, 4>& presetsProvedores();

// The SSL choices of MODSSL: captions and stored values, position by position.
extern const std::array<const char*, 5> kSslCaptions;
extern const std::array<const char*, 5> kSslValores;

} // namespace korvan::mail
