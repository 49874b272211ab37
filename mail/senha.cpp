/*
 * Scrambles and unscrambles e-mail passwords with a 50-letter key, the built-in one or one read
 * from the system INI file. Text becomes Windows-1252 bytes, and each byte is shifted by the key
 * byte at its position, added to scramble and subtracted to unscramble, before converting back.
 * With the same key, unscrambling undoes scrambling for any text the code page holds.
 * senhaGravavel checks a password before it is stored.
 */
#include "mail/senha.h"

#include <stdexcept>
#include <string>

#include "company/ini_file.h"
#include "store/codepage.h"

namespace korvan::mail {

// Used when the INI entry is blank.
const char* const ChaveSenha::kChavePadrao = "KrVnQmZpTxLwHsBdFgJcYeNuAoRiMtPvWqXzSlGhDkEaCjUbOy";
const char* const ChaveSenha::kSecao = "GERAL";
const char* const ChaveSenha::kChave = "ChaveSenhaEmail";

namespace {

constexpr int kLetras = 50;

QByteArray bytesOf(const QString& text)
{
    return QByteArray::fromStdString(store::fromUtf8(text.toStdString(), store::CodePage::Win1252));
}

QString textOf(const QByteArray& bytes)
{
    return QString::fromStdString(store::toUtf8(bytes.toStdString(), store::CodePage::Win1252));
}

// Walks `in` against the key: each byte plus (sign 1) or minus (sign -1) the key byte, mod 256.
// A text longer than the key (never a password) goes on with the key from its start.
QByteArray transform(const QByteArray& in, const QByteArray& key, int sign)
{
    QByteArray out(in.size(), '\0');
    for (qsizetype i = 0; i < in.size(); ++i) {
        const int p = uint8_t(in[i]);
        const int k = uint8_t(key[i % key.size()]);
        // Adding 256 keeps the sum non-negative. Example: p 10, k 75 and sign -1 give (10 - 75 +
        // 256) % 256 = 191.
        out[i] = char(uint8_t((p + sign * k + 256) % 256));
    }
    return out;
}

} // namespace

ChaveSenha::ChaveSenha() : letras_(kChavePadrao) {}

ChaveSenha::ChaveSenha(const QByteArray& letras) : letras_(letras)
{
    // Letters only and exactly 50 of them. A non-empty key also keeps the modulo in transform from
    // dividing by zero.
    bool ok = letras.size() == kLetras;
    for (char c : letras)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    if (!ok)
        throw std::invalid_argument("A chave de senhas de e-mail (seção " + std::string(kSecao) + ", chave " +
                                    kChave + " do arquivo INI do sistema) deve ter exatamente 50 letras de A a Z.");
}

ChaveSenha ChaveSenha::doIni(const QString& iniPath)
{
    const QString valor =
        company::IniFile(iniPath).readString(QString::fromLatin1(kSecao), QString::fromLatin1(kChave)).trimmed();
    // A blank entry falls back to the default key. Characters outside Latin-1 become '?' and fail
    // the letter check.
    if (valor.isEmpty())
        return ChaveSenha();
    return ChaveSenha(valor.toLatin1());
}

QString scramblePassword(const QString& plain, const ChaveSenha& chave)
{
    return textOf(transform(bytesOf(plain), chave.letras(), +1));
}

QString unscramblePassword(const QString& stored, const ChaveSenha& chave)
{
    return textOf(transform(bytesOf(stored), chave.letras(), -1));
}

bool senhaGravavel(const QString& plain, const ChaveSenha& chave)
{
    const QByteArray bytes = bytesOf(plain);
    // A character outside the code page became '?'.
    if (textOf(bytes) != plain || bytes.size() > kSenhaMax)
        return false;
    const QByteArray stored = transform(bytes, chave.letras(), +1);
    if (stored.isEmpty())
        return true;
    // Example: with key letter 'a' (97) at the last position, a last plain byte of 191 scrambles
    // to 32, a space, and is refused.
    const char last = stored.back();
    return last != ' ' && last != '\t' && last != '\0';
}

} // namespace korvan::mail
