#pragma once
// The reversible transform under which CADEMAIL keeps mailbox passwords (field SENHA). Every
// program of the ERP that reads CADEMAIL uses the same transform and the same key, so a stored
// password reads back only with the key that wrote it.
//
// Character i of the password (counted from 1, as a Windows-1252 byte p) is stored as the byte
// p + k (less 256 past 255), k being the byte of key letter i; reading back subtracts. The key is
// 50 ASCII letters; it is a setting of the system INI file (section GERAL, key ChaveSenhaEmail)
// whose default is the key the ERP has always used (kChavePadrao).
//
//     const ChaveSenha chave = ChaveSenha::doIni(company.systemIniPath());   // throws when invalid
//     QString gravada = scramblePassword(u"segredo"_s, chave);
//     QString senha = unscramblePassword(gravada, chave);                    // "segredo"
//
// Texts cross as UTF-8 QStrings holding the Windows-1252 characters (as the table store gives
// them). A password's text never goes to a log, a message or standard output.
#include <QByteArray>
#include <QString>

namespace korvan::mail {

// The most characters SENHA holds.
constexpr int kSenhaMax = 20;

class ChaveSenha {
public:
    // The ERP's key.
    static const char* const kChavePadrao;
    static const char* const kSecao;   // "GERAL"
    static const char* const kChave;   // "ChaveSenhaEmail"

    ChaveSenha();   // the ERP's key
    // A key of exactly 50 ASCII letters; throws std::invalid_argument (Portuguese) otherwise.
    explicit ChaveSenha(const QByteArray& letras);
    // The key of the system INI file at `iniPath` (ERP or native path), the ERP's key when the
    // setting is absent or empty. Throws std::invalid_argument when the setting is not 50 letters.
    static ChaveSenha doIni(const QString& iniPath);

    const QByteArray& letras() const { return letras_; }

private:
    QByteArray letras_;
};

QString scramblePassword(const QString& plain, const ChaveSenha& chave = ChaveSenha());
QString unscramblePassword(const QString& stored, const ChaveSenha& chave = ChaveSenha());

// Whether `plain` can be stored and read back unchanged: at most 20 characters, each one of the
// Windows-1252 code page, and a stored form that does not end in a byte the table trims (blank,
// tab, NUL).
bool senhaGravavel(const QString& plain, const ChaveSenha& chave = ChaveSenha());

} // namespace korvan::mail
