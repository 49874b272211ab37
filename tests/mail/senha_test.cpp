// The password transform of CADEMAIL, its key setting, which passwords can be stored, and the
// checks before an account is saved.
#include <gtest/gtest.h>

#include <QString>

#include <random>

#include "company/ini_file.h"
#include "mail/contas_email.h"
#include "mail/senha.h"
#include "tests/company/company_fixture.h"

namespace korvan::test {
namespace {

using mail::ChaveSenha;
using mail::scramblePassword;
using mail::senhaGravavel;
using mail::unscramblePassword;

// The default key starts "Kr", so these round trips show unscramblePassword subtracting the same
// key letter it added: 172 - 75 = 97 and 212 - 114 = 98 give back "ab".
TEST(Senha, TheStoredFormIsEachByteShiftedByTheKeyLetterAtItsPosition)
{
    // The ERP's key begins "Kr": 'a' + 'K' = 97 + 75 = 172 (¬), 'b' + 'r' = 98 + 114 = 212 (Ô).
    EXPECT_EQ(scramblePassword(QStringLiteral("ab")), QStringLiteral("¬Ô"));
    EXPECT_EQ(unscramblePassword(QStringLiteral("¬Ô")), QStringLiteral("ab"));
    // Past 255 the sum wraps: 'ÿ' (255) + 'K' (75) = 330 - 256 = 74 ('J').
    EXPECT_EQ(scramblePassword(QStringLiteral("ÿ")), QStringLiteral("J"));
    // The subtraction wraps back the other way: 74 - 75 = -1, plus 256 is 255, 'ÿ'.
    EXPECT_EQ(unscramblePassword(QStringLiteral("J")), QStringLiteral("ÿ"));
    // An empty password uses no key letter and stays empty.
    EXPECT_EQ(scramblePassword(QString()), QString());
    // The key is 50 letters long, longer than any storable password, so every password position
    // has its own key letter.
    EXPECT_EQ(std::string(ChaveSenha::kChavePadrao).size(), 50u);
}

TEST(Senha, EveryPrintableAsciiPasswordOfARandomSampleComesBack)
{
    // A fixed seed draws the same 2000 passwords on every run, so a failing n can be found again
    // through SCOPED_TRACE.
    std::mt19937 rng(20121212);
    // With key letters from 'A' (65) to 'z' (122), as in outra, a printable character plus its key
    // letter lies between 97 and 248: the sum never wraps and never yields the blank 32 that would
    // be trimmed.
    std::uniform_int_distribution<int> printable(32, 126);
    std::uniform_int_distribution<int> length(1, mail::kSenhaMax);
    const ChaveSenha outra(QByteArray("ZyXwVuTsRqPoNmLkJiHgFeDcBaZyXwVuTsRqPoNmLkJiHgFeDc"));
    for (int n = 0; n < 2000; ++n) {
        QString senha;
        // Odd n always takes the longest length, so half the sample sits at the kSenhaMax limit.
        const int len = n % 2 ? mail::kSenhaMax : length(rng);
        for (int i = 0; i < len; ++i) senha += QChar(printable(rng));
        SCOPED_TRACE(n);
        // Every password goes through both the default key and outra, so the key is really taken
        // from the argument.
        for (const ChaveSenha& chave : {ChaveSenha(), outra}) {
            const QString gravada = scramblePassword(senha, chave);
            ASSERT_EQ(gravada.size(), senha.size());
            // Each key letter is at least 65, so every character moves and the stored form can
            // never equal the password.
            ASSERT_NE(gravada, senha);
            ASSERT_TRUE(senhaGravavel(senha, chave));
            ASSERT_EQ(unscramblePassword(gravada, chave), senha);
        }
    }
}

TEST(Senha, PasswordsThatCannotBeStoredUnchangedAreRefused)
{
    struct Case {
        const char* senha;
        bool ok;
    };
    const Case cases[] = {
        {"Ação€2012", true},              // Windows-1252 has them all
        {"senha✓", false},                // not a Windows-1252 character
        {"日本", false},
        {"12345678901234567890", true},   // 20
        {"123456789012345678901", false}, // 21
        {"Õ", false},                     // 'Õ' (213) + 'K' (75) = 288 - 256 = 32: a trailing blank, trimmed
        {"ÕA", true},                     // the blank inside is kept
    };
    // The cases show that storability depends on the stored form: "Õ" alone turns into a trailing
    // blank, while in "ÕA" the 'A' becomes 65 + 114 = 179 and the blank is no longer at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.senha);
        // The literals are UTF-8 source text, so fromUtf8 is needed to get the characters the
        // cases mean.
        EXPECT_EQ(senhaGravavel(QString::fromUtf8(c.senha)), c.ok);
    }
}

TEST(Senha, TheKeyIsASettingOfTheSystemIniWithTheErpsKeyAsDefault)
{
    // A fresh folder holds no KORVAN.INI yet, so the first read sees no file.
    TempDir dir;
    const QString ini = QString::fromStdString((dir.path() / "KORVAN.INI").string());
    EXPECT_EQ(ChaveSenha::doIni(ini).letras(), QByteArray(ChaveSenha::kChavePadrao));   // no file

    // A present but empty setting still gives the default key, not a refusal.
    company::IniFile(ini).writeString("GERAL", "ChaveSenhaEmail", "");
    EXPECT_EQ(ChaveSenha::doIni(ini).letras(), QByteArray(ChaveSenha::kChavePadrao));

    const QByteArray propria("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX");
    company::IniFile(ini).writeString("GERAL", "ChaveSenhaEmail", QString::fromLatin1(propria));
    const ChaveSenha chave = ChaveSenha::doIni(ini);
    EXPECT_EQ(chave.letras(), propria);
    // With the own key, 'a' + 'a' = 97 + 97 = 194, which shows the key read from the file is the
    // one used.
    EXPECT_EQ(scramblePassword("a", chave), QString(QChar(97 + 97)));

    // Too short, 50 characters with a digit, and 51 letters: each is refused with an exception
    // rather than replaced by the default key.
    for (const char* ruim : {"abc", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW1",
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY"}) {
        SCOPED_TRACE(ruim);
        company::IniFile(ini).writeString("GERAL", "ChaveSenhaEmail", ruim);
        EXPECT_THROW(ChaveSenha::doIni(ini), std::invalid_argument);
    }
}

TEST(ContaEmail, ChecksRunInOrderAndStopAtTheFirstFailure)
{
    const mail::ContaEmail completa{.email = "nfe@firma.com.br", .senha = "segredo", .usuario = "Maria",
                                    .servSmtp = "smtp.firma.com.br", .portSmtp = "465",
                                    .servPop3 = "pop.firma.com.br", .portPop3 = "995"};
    struct Case {
        const char* what;
        std::function<void(mail::ContaEmail&)> change;
        const char* message;
    };
    // Only the first failing check is reported: clearing everything reports the e-mail, and
    // clearing the password and the user reports only the password. The code-page check on the
    // password comes after the field checks, and a port of "0" counts as filled.
    const Case cases[] = {
        {"complete", [](auto&) {}, ""},
        {"port 0 is filled", [](auto& c) { c.portPop3 = "0"; }, ""},
        {"no e-mail, nothing else either",
         [](auto& c) { c = {}; }, " É obrigatorio o preenchimento do Email!"},
        {"no password", [](auto& c) { c.senha.clear(); c.usuario.clear(); }, " É obrigatorio o preenchimento da senha!"},
        {"no user", [](auto& c) { c.usuario.clear(); }, " É obrigatorio o preenchimento do usuario!"},
        {"SMTP host without port, POP3 empty too",
         [](auto& c) { c.portSmtp.clear(); c.servPop3.clear(); c.portPop3.clear(); },
         " É obrigatorio o preenchimento do Servidor e da Porta SMTP!"},
        {"no SMTP host", [](auto& c) { c.servSmtp.clear(); }, " É obrigatorio o preenchimento do Servidor e da Porta SMTP!"},
        {"no POP3 port", [](auto& c) { c.portPop3.clear(); }, " É obrigatorio o preenchimento do Servidor e da Porta POP3!"},
        {"password outside the code page", [](auto& c) { c.senha = QStringLiteral("senha✓"); }, mail::kMsgSenhaInvalida},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes its own copy of the complete account, so the cases do not affect one
        // another.
        mail::ContaEmail conta = completa;
        c.change(conta);
        // An empty message means the account may be saved.
        const QString m = mail::verificaConta(conta, ChaveSenha());
        EXPECT_EQ(m, QString::fromUtf8(c.message));
        // An empty password would match any message, so a control character that no message
        // contains is searched for instead.
        EXPECT_FALSE(m.contains(conta.senha.isEmpty() ? QStringLiteral("\x01") : conta.senha));
    }
}

} // namespace
} // namespace korvan::test
