// The mailbox reception against a real dovecot on loopback: which accounts are received, the rows
// listed, reading a message over its own account's connection, and saving attachments into the
// archive folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "mail/reception.h"
#include "tests/mail/mail_support.h"

namespace fs = std::filesystem;
using korvan::mail::MailboxAccount;
using korvan::mail::MailError;
using korvan::mail::Pop3Security;
using korvan::mail::Reception;
using korvan::test::DovecotServer;
using korvan::test::RecordingHost;
using korvan::test::TestMailboxes;

namespace {

// Set by the global environment for the whole program; null before its SetUp and after its
// TearDown.
DovecotServer* server = nullptr;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new korvan::test::DovecotEnvironment(server));

// A company data path in the Windows form the accounts use; the text after FIRMA, here "1",
// selects the accounts whose firma is "1".
const QString kCompany = QStringLiteral("C:\\SIS\\FIRMA1");

// An account of company 1 on the test server: POP3S with MODSSL "sslvTLSv1", or plain POP3 with
// MODSSL empty.
MailboxAccount account(const char* user, bool tls = true)
{
    // Codigo 1 and firma "1" match kCompany; status "A" is an active account.
    return {.codigo = 1,
            .email = QString::fromUtf8(user),
            .status = "A",
            .servPop3 = "127.0.0.1",
            .portPop3 = tls ? server->pop3sPort() : server->pop3Port(),
            .modSsl = tls ? "sslvTLSv1" : "",
            .firma = "1",
            .password = QString::fromUtf8(TestMailboxes::password)};
}

// An account whose server would refuse the connection: receiving it fails loudly.
MailboxAccount unreachable(QString status, QString firma)
{
    // Binds a socket to loopback port 0 so the system picks a free port, reads that port back with
    // getsockname, then closes the socket, leaving the account pointed at a port nobody listens
    // on.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);   // nothing listens on that port now
    // Starts from a TLS account of a user the server does not have; only port, status and firma
    // are changed.
    MailboxAccount acc = account("ninguem@valeverde.test");
    acc.portPop3 = ntohs(a.sin_port);
    acc.status = status;
    acc.firma = firma;
    return acc;
}

// The CA file lets the reception verify the test server's certificate on POP3S accounts.
Reception makeReception(RecordingHost& host, const QString& company = kCompany)
{
    return Reception(host, {.companyDataPath = company, .caFile = QString::fromStdString(server->caFile().string())});
}

// Message ids of the listed rows, in list order, for comparison with expected lists.
std::vector<int> ids(const Reception& r)
{
    std::vector<int> out;
    for (const auto& row : r.rows()) out.push_back(row.id);
    return out;
}

// Finds the row of one account's message by its id; throws when no row matches.
size_t rowOf(const Reception& r, const char* user, int id)
{
    for (size_t i = 0; i < r.rows().size(); ++i)
        if (r.rows()[i].conta == QLatin1String(user) && r.rows()[i].id == id) return i;
    throw std::runtime_error("row not listed");
}

// A unique directory under /tmp made with mkdtemp, removed with all its contents on destruction;
// removal errors are ignored.
class TempFolder {
public:
    TempFolder()
    {
        char tmpl[] = "/tmp/korvan-mail-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array and
        // not a string literal.
        path_ = ::mkdtemp(tmpl);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Relative paths of every regular file below dir, sorted so comparisons don't depend on directory
// order; a missing dir gives an empty list.
std::vector<std::string> filesUnder(const fs::path& dir)
{
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Reception, ListsTheNewestMessagesOfTheCountBoxOldestFirst)
{
    struct Case {
        QString count;
        std::vector<int> ids;
    };
    // The count is how many of the newest messages to list, oldest first: "3" gives 5, 6, 7; a
    // count above the seven stored lists all; a leading space is accepted; zero or a negative
    // count lists none.
    const Case cases[] = {
        {"1", {7}},
        {"10", {1, 2, 3, 4, 5, 6, 7}},
        {"3", {5, 6, 7}},
        {" 2", {6, 7}},
        {"0", {}},
        {"-4", {}},
    };
    for (bool tls : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE((tls ? "tls, count " : "plain, count ") + c.count.toStdString());
            RecordingHost host;
            Reception r = makeReception(host);
            r.receive({account(TestMailboxes::seven, tls)}, c.count);
            EXPECT_EQ(ids(r), c.ids);
            for (const auto& row : r.rows()) {
                EXPECT_EQ(row.conta, QLatin1String(TestMailboxes::seven));
                EXPECT_EQ(row.assunto, QStringLiteral("Mensagem %1").arg(row.id));
                EXPECT_EQ(row.remetente, QStringLiteral("Fornecedor %1 <f%1@fornecedor.test>").arg(row.id));
                // Message n is dated day n of December 2026, so message 5 shows as "05/12/2026".
                EXPECT_EQ(row.data, QStringLiteral("%1/12/2026").arg(row.id, 2, 10, QLatin1Char('0')));
                EXPECT_FALSE(row.lido);
            }
        }
}

TEST(Reception, TellsTheWindowEachStepWithItsTexts)
{
    RecordingHost host;
    Reception r = makeReception(host);
    r.receive({account(TestMailboxes::empty), account(TestMailboxes::seven)}, "2");
    // The texts are compared verbatim, spaces included; the empty box informs and the run goes on
    // to the next account, whose two rows are numbered from 0 across the whole list, and "Pronto."
    // then endWait close the run.
    const QStringList expected{
        "status:  Recebendo de vazia@valeverde.test .Aguarde....",
        "wait: Aguarde - conectando a vazia@valeverde.test",
        "wait: Aguarde - Mensagems encontradas .:0",
        "information: Não há novas mensagens no servidor!!",
        "status:  Recebendo de sete@valeverde.test .Aguarde....",
        "wait: Aguarde - conectando a sete@valeverde.test",
        "wait: Aguarde - Mensagems encontradas .:7",
        "row 0",
        "row 1",
        "status: Pronto. ",
        "endWait",
    };
    EXPECT_EQ(host.events, expected);
}

TEST(Reception, ReceivesOnlyTheActiveAccountsOfThisCompany)
{
    // An account that must not be received points at a port where nothing listens: contacting it
    // would end the reception with an error.
    struct Case {
        const char* what;
        QString company;
        MailboxAccount skipped;
    };
    // Cases: status "I" is inactive; firma "3" does not match the path FIRMA03; firma "2" is
    // another company.
    const Case cases[] = {
        {"inactive", kCompany, unreachable("I", "1")},
        {"FIRMA 3 under FIRMA03", "C:\\SIS\\FIRMA03", unreachable("A", "3")},
        {"another company", kCompany, unreachable("A", "2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        Reception r = makeReception(host, c.company);
        ASSERT_NO_THROW(r.receive({c.skipped}, "10"));
        EXPECT_TRUE(r.rows().empty());
        // With no account left to receive, the host gets exactly this one message and the wait
        // still ends.
        EXPECT_EQ(host.messages, QStringList{"Não existem emails cadastrados para receber mensagens"});
        EXPECT_EQ(host.events.last(), "endWait");
    }

    // Skipped accounts before and after a received one change nothing.
    RecordingHost host;
    Reception r = makeReception(host);
    // The firma "01" account is skipped under FIRMA1 too, since the firma is compared as text.
    ASSERT_NO_THROW(r.receive({unreachable("I", "1"), account(TestMailboxes::seven), unreachable("A", "01")}, "1"));
    EXPECT_EQ(ids(r), std::vector<int>{7});
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST(Reception, MatchesTheCompanyByTheTextAfterFirma)
{
    struct Case {
        QString company;
        QString firma;
        bool received;
    };
    // FIRMA is found in the path in either letter case, and the text after it must equal firma
    // exactly: "03" is not "3", and "12" is not "1".
    const Case cases[] = {
        {"C:\\SIS\\FIRMA3", "3", true},
        {"C:\\SIS\\FIRMA03", "3", false},
        {"C:\\sis\\firma12", "12", true},
        {"C:\\SIS\\FIRMA12", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company.toStdString());
        MailboxAccount acc = account(TestMailboxes::seven);
        acc.firma = c.firma;
        RecordingHost host;
        Reception r = makeReception(host, c.company);
        r.receive({acc}, "1");
        EXPECT_EQ(r.rows().size(), c.received ? 1u : 0u);
    }
    // firmaOfPath keeps leading zeros; a path without FIRMA gives a null QString.
    EXPECT_EQ(Reception::firmaOfPath("C:\\SIS\\Firma07"), "07");
    EXPECT_TRUE(Reception::firmaOfPath("C:\\SIS\\EMPRESA1").isNull());
}

TEST(Reception, ChoosesTheConnectionFromTheStoredSslMethod)
{
    struct Case {
        QString modSsl;
        int port;
        Pop3Security security;
    };
    // Plain POP3 only when MODSSL is empty and the port isn't 995; any MODSSL value, on any port,
    // chooses implicit TLS.
    const Case cases[] = {
        {"", 110, Pop3Security::Plain},
        {"", 995, Pop3Security::ImplicitTls},
        {"sslvTLSv1", 995, Pop3Security::ImplicitTls},
        {"sslvTLSv1", 110, Pop3Security::ImplicitTls},
        {"sslvSSLv2", 995, Pop3Security::ImplicitTls},
        {"sslvSSLv23", 995, Pop3Security::ImplicitTls},
        {"sslvSSLv3", 995, Pop3Security::ImplicitTls},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reception::securityFor(c.modSsl, c.port), c.security) << c.modSsl.toStdString() << ":" << c.port;
}

TEST(Reception, TwoAccountsListTogetherAndEachRowIsReadFromItsOwnAccount)
{
    RecordingHost host;
    Reception r = makeReception(host);
    // Count "2" takes the two newest of each account: 6 and 7 of the seven messages, then 5 and 6
    // of the six invoices.
    r.receive({account(TestMailboxes::seven, false), account(TestMailboxes::invoices, true)}, "2");
    ASSERT_EQ(r.rows().size(), 4u);
    EXPECT_EQ(r.rows()[0].conta, QLatin1String(TestMailboxes::seven));
    EXPECT_EQ(r.rows()[1].conta, QLatin1String(TestMailboxes::seven));
    EXPECT_EQ(r.rows()[2].conta, QLatin1String(TestMailboxes::invoices));
    EXPECT_EQ(r.rows()[3].conta, QLatin1String(TestMailboxes::invoices));
    EXPECT_EQ(ids(r), (std::vector<int>{6, 7, 5, 6}));

    // The first account's row, read after the second account was received.
    const auto& seven = r.read(0);
    EXPECT_EQ(seven.assunto, "Mensagem 6");
    // The body starts with kSeparator, followed by the decoded text lines.
    EXPECT_EQ(seven.corpo, (QStringList{Reception::kSeparator, "Corpo da mensagem 6."}));
    // Reading sets lido on the row read and on no other.
    EXPECT_TRUE(r.rows()[0].lido);
    EXPECT_FALSE(r.rows()[1].lido);
    EXPECT_EQ(r.read(2).assunto, QString::fromUtf8("Nota fiscal eletrônica nº 55 - São João"));
}

TEST(Reception, ReadsSenderCopiesTextPartsAndAttachmentsWithTheirIndex)
{
    RecordingHost host;
    Reception r = makeReception(host);
    r.receive({account(TestMailboxes::invoices)}, "10");
    ASSERT_EQ(r.rows().size(), 6u);
    EXPECT_EQ(r.rows()[0].remetente, "Ferragens Contagem Ltda <nfe@ferragens.test>");
    EXPECT_EQ(r.rows()[0].data, "14/12/2026");

    const auto& m = r.read(0);
    EXPECT_EQ(m.de, "Ferragens Contagem Ltda <nfe@ferragens.test>");
    EXPECT_EQ(m.assunto, "NF-e 1234 - Ferragens Contagem");
    EXPECT_EQ(m.data, "14 dez 2026 12:05:03");   // 09:05:03 -0300 in the tests' UTC
    EXPECT_EQ(m.para, "fiscal@valeverde.test, contador@escritorio.test"
                      "Ferragens Contagem <recibo@ferragens.test>");
    EXPECT_EQ(m.corpo, (QStringList{Reception::kSeparator, "Prezados,",
                                    QString::fromUtf8("segue a nota fiscal eletrônica nº 1234."),
                                    "Atenciosamente,", "Ferragens Contagem"}));
    ASSERT_EQ(m.anexos.size(), 1u);
    EXPECT_EQ(m.anexos[0].fileName, "35261261284317000153550010000012341000012345-procNFe.xml");
    EXPECT_EQ(m.anexos[0].contentType, "application/xml");
    // Index 1 because part 0 of this message is its text.
    EXPECT_EQ(m.anexos[0].index, 1);

    // An ISO-8859-1 message with encoded words in its header.
    const auto& latin = r.read(4);
    EXPECT_EQ(latin.de, QString::fromUtf8("João França <joao@saojoao.test>"));
    EXPECT_EQ(latin.assunto, QString::fromUtf8("Nota fiscal eletrônica nº 55 - São João"));
    EXPECT_EQ(latin.corpo, (QStringList{Reception::kSeparator,
                                        QString::fromUtf8("Segue a nota fiscal eletrônica da São João Ferragens."),
                                        QString::fromUtf8("Ação: conferir a mercadoria.")}));
    EXPECT_TRUE(latin.anexos.empty());
    // The list row and the read message decode the same encoded header to the same text.
    EXPECT_EQ(r.rows()[4].assunto, latin.assunto);
    EXPECT_EQ(r.rows()[4].remetente, latin.de);
}

TEST(Reception, SavesOnlyNfeAttachmentsUnderABareNameInTheArchiveFolder)
{
    RecordingHost host;
    Reception r = makeReception(host);
    r.receive({account(TestMailboxes::invoices)}, "10");
    const std::string key = "35261261284317000153550010000012341000012345";
    struct Case {
        const char* what;
        int message;
        int part;
        std::string savedAs;     // empty: refused
        QString refusal;
    };
    // Message numbers follow the fixture order: 1 text with an NF-e, 2 attachment only, 3 a name
    // climbing folders, 4 a PDF at part 1 and an XML that is no NF-e at part 2, both refused with
    // the attachment's name, 6 an RFC 2231 name.
    const Case cases[] = {
        {"text and NF-e, the attachment at index 1", 1, 1, key + "-procNFe.xml", {}},
        {"an attachment-only message, index 0", 2, 0, "nota-5678.xml", {}},
        {"a name climbing out of the folder", 3, 1, "x.xml", {}},
        {"a PDF", 4, 1, "", QString::fromUtf8("O anexo \"boleto.pdf\" não é o XML de uma NF-e e não foi gravado.")},
        {"an XML that is no NF-e", 4, 2, "", QString::fromUtf8("O anexo \"pedido.xml\" não é o XML de uma NF-e e não foi gravado.")},
        {"a RFC 2231 name", 6, 3, "nota serviço.xml", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const fs::path archive = temp.path() / "empresa" / "XMLENT";   // missing: created
        // One host serves every case, so its messages are cleared to leave only this case's.
        host.messages.clear();
        const auto& m = r.read(rowOf(r, TestMailboxes::invoices, c.message));
        // current() is the message last read; its attachment() gives the part by index, for
        // comparing the saved content.
        const auto* attachment = r.current()->attachment(c.part);
        ASSERT_NE(attachment, nullptr);
        bool listed = false;
        // The chosen part must also be among the attachments the read message lists.
        for (const auto& a : m.anexos) listed |= a.index == c.part;
        EXPECT_TRUE(listed);

        const auto saved = r.save(c.part, archive);
        if (c.savedAs.empty()) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(host.messages, QStringList{c.refusal});
            // A refused attachment leaves no file anywhere under the temporary folder.
            EXPECT_TRUE(filesUnder(temp.path()).empty());
        } else {
            ASSERT_TRUE(saved);
            EXPECT_EQ(*saved, archive / c.savedAs);
            EXPECT_EQ(readFile(*saved), attachment->content);
            // Exactly one file exists, in the archive folder that save created.
            EXPECT_EQ(filesUnder(temp.path()), std::vector<std::string>{"empresa/XMLENT/" + c.savedAs});
            EXPECT_TRUE(host.messages.isEmpty());
        }
    }
}

TEST(Reception, ADuplicateAttachmentIsRefusedAndNothingIsWritten)
{
    RecordingHost host;
    Reception r = makeReception(host);
    r.receive({account(TestMailboxes::invoices)}, "10");
    TempFolder archive;
    r.read(0);
    // Row 0 is the text and NF-e message, whose NF-e is part 1.
    const auto first = r.save(1, archive.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(r.save(1, archive.path()));
    EXPECT_EQ(host.messages, QStringList{"Arquivo já foi importado anteriormente!"});

    // The same name in other letter case is the same file on the ERP's drives.
    fs::remove(*first);
    // After the saved file is removed, a file of the same name in upper case stands where it was.
    const fs::path older = archive.path() / "35261261284317000153550010000012341000012345-PROCNFE.XML";
    std::ofstream(older) << "antigo";
    host.messages.clear();
    EXPECT_FALSE(r.save(1, archive.path()));
    EXPECT_EQ(host.messages, QStringList{"Arquivo já foi importado anteriormente!"});
    // The older file keeps its content and no second file appears, so the duplicate is found
    // before anything is written.
    EXPECT_EQ(readFile(older), "antigo");
    EXPECT_EQ(filesUnder(archive.path()).size(), 1u);
}

TEST(Reception, NothingIsSavedWithoutAMessageReadOrAnAttachmentChosen)
{
    RecordingHost host;
    Reception r = makeReception(host);
    TempFolder archive;
    // Without a message read, save fails and tells the host nothing.
    EXPECT_FALSE(r.save(1, archive.path()));
    r.receive({account(TestMailboxes::invoices)}, "10");
    r.read(0);
    // A negative index and the text part are refused silently as well.
    EXPECT_FALSE(r.save(-1, archive.path()));
    EXPECT_FALSE(r.save(0, archive.path())) << "part 0 is the text";
    EXPECT_TRUE(filesUnder(archive.path()).empty());
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST(Reception, FailuresEndTheReceptionAndTheWaitWindowClosesAlways)
{
    struct Case {
        const char* what;
        std::vector<MailboxAccount> accounts;
        QString count;
        int cancelAtPump;
        int cancelAfterRows;
        MailError::Kind kind;
    };
    // Two accounts built on the seven box: one with a wrong password, one with an empty server.
    MailboxAccount wrongPassword = account(TestMailboxes::seven);
    wrongPassword.password = "errada";
    MailboxAccount noHost = account(TestMailboxes::seven);
    noHost.servPop3 = "";
    // "dez" is no number; cancelAtPump 1 cancels at the first wait; cancelAfterRows 2 lets two
    // rows in and cancels at the next pump.
    const Case cases[] = {
        {"a count that is not a number", {account(TestMailboxes::seven)}, "dez", 0, -1, MailError::Kind::Settings},
        {"a refused login", {wrongPassword, account(TestMailboxes::invoices)}, "1", 0, -1, MailError::Kind::Login},
        {"an account without a server", {noHost}, "1", 0, -1, MailError::Kind::Settings},
        {"cancelled before the server answered", {account(TestMailboxes::seven)}, "1", 1, -1, MailError::Kind::Cancelled},
        {"cancelled while listing", {account(TestMailboxes::seven)}, "5", 0, 2, MailError::Kind::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        Reception r = makeReception(host);
        host.cancelAtPump = c.cancelAtPump;
        host.cancelAfterRows = c.cancelAfterRows;
        try {
            r.receive(c.accounts, c.count);
            ADD_FAILURE() << "no error";
        } catch (const MailError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_FALSE(e.message().contains(QLatin1String(TestMailboxes::password)));
        }
        // Whatever fails, the last two events close the run: the status "Pronto." and then
        // endWait.
        ASSERT_GE(host.events.size(), 2);
        EXPECT_EQ(host.events[host.events.size() - 2], "status: Pronto. ");
        EXPECT_EQ(host.events.last(), "endWait");
        // Rows added before a cancel stay listed; every other failure leaves none.
        EXPECT_EQ(r.rows().size(), c.cancelAfterRows > 0 ? size_t(c.cancelAfterRows) : 0u);
    }

    // After a cancel the same reception receives normally.
    RecordingHost host;
    Reception r = makeReception(host);
    host.cancelAtPump = 1;
    // The first receive is cancelled; the same reception must then receive normally.
    EXPECT_THROW(r.receive({account(TestMailboxes::seven)}, "1"), MailError);
    host.cancelAtPump = 0;
    r.receive({account(TestMailboxes::seven)}, "1");
    EXPECT_EQ(ids(r), std::vector<int>{7});
}

TEST(Reception, ACallFromThePumpIsRefusedAndADisconnectThereCancels)
{
    // The window's events run in the pump: a second click on "Receber Emails" or a double click
    // on a row arrives there while the server is waited for.
    struct ReenteringHost : RecordingHost {
        // Set after the reception is built, because the reception is built from this host.
        Reception* reception = nullptr;
        QStringList refusals;
        bool disconnect = false;
        bool pump() override
        {
            // Tries the nested receive only until one Busy refusal is recorded, so later pumps
            // don't try again.
            if (refusals.isEmpty()) {
                try {
                    reception->receive({account(TestMailboxes::invoices)}, "1");
                } catch (const MailError& e) {
                    if (e.kind() == MailError::Kind::Busy) refusals << e.message();
                }
            }
            // Disconnecting from inside the pump, as a window event would, must cancel the call
            // that is waiting.
            if (disconnect) reception->disconnect();
            return RecordingHost::pump();
        }
    };
    ReenteringHost host;
    Reception r = makeReception(host);
    host.reception = &r;
    // The outer receive completes normally although a second receive was attempted inside it.
    r.receive({account(TestMailboxes::seven)}, "2");
    EXPECT_EQ(ids(r), (std::vector<int>{6, 7}));
    // Exactly one refusal, and busy() is cleared once the outer call returns.
    EXPECT_EQ(host.refusals.size(), 1);
    EXPECT_FALSE(r.busy());

    host.disconnect = true;
    try {
        // Row 1 is read over a connection the pump then disconnects, so the read ends as
        // Cancelled.
        r.read(1);
        ADD_FAILURE() << "not cancelled";
    } catch (const MailError& e) {
        EXPECT_EQ(e.kind(), MailError::Kind::Cancelled);
    }
    EXPECT_FALSE(r.busy());
    host.disconnect = false;
    // After the cancelled read, reading the same row again connects anew and works.
    EXPECT_EQ(r.read(1).assunto, "Mensagem 7");
}

} // namespace
