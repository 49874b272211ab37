#pragma once
// What the mail tests share: the fixture messages, the mailboxes of the test server and a
// reception host that records what the window would have shown.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mail/reception.h"
#include "tests/mail/dovecot_server.h"

namespace korvan::test {

inline std::string mailFixture(const std::string& name)
{
    std::ifstream in(std::filesystem::path(KORVAN_FIXTURES) / "mail" / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str().empty()) throw std::runtime_error("missing fixture " + name);
    return ss.str();
}

// A short message "Mensagem n" of the given day of December 2026.
inline std::string simpleMessage(int n)
{
    return "From: Fornecedor " + std::to_string(n) + " <f" + std::to_string(n) + "@fornecedor.test>\n"
           "To: sete@valeverde.test\n"
           "Subject: Mensagem " + std::to_string(n) + "\n"
           "Date: " + std::to_string(n) + " Dec 2026 10:00:00 +0000\n"
           "\n"
           "Corpo da mensagem " + std::to_string(n) + ".\n";
}

// The mailboxes of the test server.
struct TestMailboxes {
    static constexpr const char* seven = "sete@valeverde.test";     // "Mensagem 1" to "Mensagem 7"
    static constexpr const char* invoices = "notas@valeverde.test"; // the fixture messages below
    static constexpr const char* empty = "vazia@valeverde.test";
    static constexpr const char* password = "s3nh@ de teste";
    // The messages of `invoices`, numbers 1 to 6.
    static std::vector<std::string> invoiceFixtures()
    {
        return {"texto_e_nfe.eml", "so_anexo.eml", "nome_perigoso.eml", "nao_nfe.eml", "latin1.eml", "alternativa.eml"};
    }
    static std::vector<DovecotServer::Mailbox> all()
    {
        std::vector<DovecotServer::Mailbox> boxes{{seven, password, {}}, {invoices, password, {}}, {empty, password, {}}};
        for (int n = 1; n <= 7; ++n) boxes[0].messages.push_back(simpleMessage(n));
        for (const std::string& f : invoiceFixtures()) boxes[1].messages.push_back(mailFixture(f));
        return boxes;
    }
};

// Records every call of the reception as one line; pump() answers false from its
// `cancelAtPump`-th call on (0: never), and once `cancelAfterRows` rows were added (-1: never).
class RecordingHost : public mail::ReceptionHost {
public:
    void message(mail::MessageKind kind, const QString& text) override
    {
        const char* k = kind == mail::MessageKind::Information ? "information" : kind == mail::MessageKind::Warning ? "warning" : "error";
        events << QStringLiteral("%1: %2").arg(QLatin1String(k), text);
        messages << text;
    }
    void status(const QString& text) override { events << QStringLiteral("status: ") + text; }
    void wait(const QString& text) override { events << QStringLiteral("wait: ") + text; }
    void endWait() override { events << QStringLiteral("endWait"); }
    bool pump() override
    {
        ++pumps;
        if (cancelAfterRows >= 0 && rows >= cancelAfterRows) return false;
        return cancelAtPump == 0 || pumps < cancelAtPump;
    }
    void rowAdded(size_t row) override
    {
        ++rows;
        events << QStringLiteral("row %1").arg(row);
    }

    QStringList events;
    QStringList messages;
    int pumps = 0;
    int rows = 0;
    int cancelAtPump = 0;
    int cancelAfterRows = -1;
};

// One dovecot for a whole test program over the test mailboxes, started before its first test and
// stopped after its last; `server` points at it meanwhile.
class DovecotEnvironment : public ::testing::Environment {
public:
    explicit DovecotEnvironment(DovecotServer*& server) : server_(server) {}
    void SetUp() override
    {
        try {
            own_ = std::make_unique<DovecotServer>(TestMailboxes::all());
            server_ = own_.get();
        } catch (const std::exception& e) {
            FAIL() << "dovecot: " << e.what();
        }
    }
    void TearDown() override
    {
        server_ = nullptr;
        own_.reset();
    }

private:
    DovecotServer*& server_;
    std::unique_ptr<DovecotServer> own_;
};

} // namespace korvan::test
