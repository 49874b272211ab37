// The POP3 client against a real dovecot on loopback: plain and implicit TLS, certificate checks,
// login failures, cancelling, and that nothing on the server changes.
#include <gtest/gtest.h>

#include <memory>

#include "mail/pop3_client.h"
#include "tests/mail/mail_support.h"

using korvan::mail::MailError;
using korvan::mail::Pop3Client;
using korvan::mail::Pop3Security;
using korvan::mail::Pop3Settings;
using korvan::test::DovecotServer;
using korvan::test::TestMailboxes;

namespace {

// Set by the global environment for the whole program; null before its SetUp and after its
// TearDown.
DovecotServer* server = nullptr;

// Registering at namespace scope runs during static initialisation, before main starts the tests;
// gtest owns the environment from then on.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new korvan::test::DovecotEnvironment(server));

// Matches port and CA to the security: the implicit-TLS port with the test server's CA, or the
// plain port with no CA file.
Pop3Settings settings(Pop3Security security, const char* user = TestMailboxes::seven)
{
    const bool tls = security == Pop3Security::ImplicitTls;
    return {.host = "127.0.0.1",
            .port = tls ? server->pop3sPort() : server->pop3Port(),
            .user = QString::fromUtf8(user),
            .password = QString::fromUtf8(TestMailboxes::password),
            .security = security,
            .caFile = tls ? QString::fromStdString(server->caFile().string()) : QString()};
}

// Returns the kind of the MailError the call throws, copying its message when asked; a call that
// returns normally records a failure, and Protocol is returned only so the caller has a value.
MailError::Kind failureOf(const std::function<void()>& call, QString* message = nullptr)
{
    try {
        call();
    } catch (const MailError& e) {
        if (message) *message = e.message();
        return e.kind();
    }
    ADD_FAILURE() << "no MailError";
    return MailError::Kind::Protocol;
}

TEST(Pop3Client, ListsHeadersAndRetrievesMessagesWithoutChangingTheMailbox)
{
    for (Pop3Security security : {Pop3Security::Plain, Pop3Security::ImplicitTls}) {
        SCOPED_TRACE(security == Pop3Security::Plain ? "plain" : "tls");
        {
            Pop3Client pop(settings(security));
            // Building the client does not connect; the first command does.
            EXPECT_FALSE(pop.connected());
            EXPECT_EQ(pop.messageCount(), 7);
            EXPECT_TRUE(pop.connected());
            const std::string header = pop.header(7);
            EXPECT_NE(header.find("Subject: Mensagem 7"), std::string::npos) << header;
            EXPECT_EQ(header.find("Corpo da mensagem"), std::string::npos) << "TOP n 0 brings no body";
            const std::string whole = pop.message(3);
            EXPECT_NE(whole.find("Subject: Mensagem 3"), std::string::npos);
            EXPECT_NE(whole.find("Corpo da mensagem 3."), std::string::npos);
        }
        // Checked after the inner scope destroyed the client, so its session is over; all seven
        // messages must still be stored.
        EXPECT_EQ(server->storedMessages(TestMailboxes::seven), 7u);
        Pop3Client again(settings(security));
        EXPECT_EQ(again.messageCount(), 7) << "nothing was deleted";
    }
}

TEST(Pop3Client, RefusesAServerWhoseCertificateDoesNotVerify)
{
    struct Case {
        const char* what;
        QString caFile;
    };
    // Second case: an empty CA file leaves only the system store, which does not hold the test CA.
    const Case cases[] = {
        {"a CA that did not sign it", QString::fromStdString(server->otherCaFile().string())},
        {"the system's CA store only", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pop3Settings s = settings(Pop3Security::ImplicitTls);
        s.caFile = c.caFile;
        Pop3Client pop(s);
        QString message;
        EXPECT_EQ(failureOf([&] { pop.messageCount(); }, &message), MailError::Kind::Certificate);
        // The certificate error must name the host it was refused for.
        EXPECT_TRUE(message.contains(QLatin1String("127.0.0.1"))) << message.toStdString();
        EXPECT_FALSE(pop.connected());
    }
}

TEST(Pop3Client, ImplicitTlsNeverFallsBackToPlain)
{
    Pop3Settings s = settings(Pop3Security::ImplicitTls);
    s.port = server->pop3Port();   // the server speaks plain POP3 there
    Pop3Client pop(s);
    // Expects a TLS error rather than a login carried out over plain text.
    EXPECT_EQ(failureOf([&] { pop.messageCount(); }), MailError::Kind::Tls);
}

TEST(Pop3Client, ARefusedLoginNamesTheUserButNeverThePassword)
{
    Pop3Settings s = settings(Pop3Security::ImplicitTls);
    s.password = QStringLiteral("senha-errada-123");
    Pop3Client pop(s);
    QString message;
    EXPECT_EQ(failureOf([&] { pop.messageCount(); }, &message), MailError::Kind::Login);
    // The login error names the account so the user knows which one failed, but must not echo the
    // password that was tried.
    EXPECT_TRUE(message.contains(QLatin1String(TestMailboxes::seven))) << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String("senha-errada-123")));
}

TEST(Pop3Client, AMessageTheServerDoesNotHaveIsAnError)
{
    Pop3Client pop(settings(Pop3Security::Plain));
    // 99 is past the seven stored, and 0 is below the first POP3 message number, 1; both replies
    // are protocol errors.
    EXPECT_EQ(failureOf([&] { pop.message(99); }), MailError::Kind::Protocol);
    EXPECT_EQ(failureOf([&] { pop.header(0); }), MailError::Kind::Protocol);
    EXPECT_EQ(pop.messageCount(), 7) << "the client goes on after a refused command";
}

TEST(Pop3Client, APumpThatAnswersFalseCancelsAndTheNextCallConnectsAgain)
{
    bool cancel = true;
    int pumps = 0;
    // The pump runs while the client waits on the server; returning false cancels the wait, and
    // the counter shows it was called.
    Pop3Client pop(settings(Pop3Security::ImplicitTls), [&] {
        ++pumps;
        return !cancel;
    });
    EXPECT_EQ(failureOf([&] { pop.messageCount(); }), MailError::Kind::Cancelled);
    EXPECT_GE(pumps, 1);
    // A cancel drops the connection, so the next command connects anew.
    EXPECT_FALSE(pop.connected());
    cancel = false;
    EXPECT_EQ(pop.messageCount(), 7);
}

TEST(Pop3Client, RefusesSettingsThatCannotNameAServer)
{
    struct Case {
        QString host;
        int port;
    };
    // Empty or blank hosts, port 0 or above 65535, and hosts holding a slash, an at sign or a
    // space are all settings errors.
    const Case cases[] = {
        {"", 995},
        {"   ", 995},
        {"127.0.0.1", 0},
        {"127.0.0.1", 70000},
        {"pop.firma.test/../outro", 995},
        {"usuario@pop.firma.test", 995},
        {"pop firma.test", 995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString() + ":" + std::to_string(c.port));
        Pop3Settings s = settings(Pop3Security::ImplicitTls);
        s.host = c.host;
        s.port = c.port;
        // The client is built inside the lambda, so the error must come from the constructor
        // itself, before any connection.
        EXPECT_EQ(failureOf([&] { Pop3Client pop(s); }), MailError::Kind::Settings);
    }
}

} // namespace
