// The demo generator's mailbox, served by dovecot with the configuration it writes: the three
// supplier e-mails are listed, and each carries an NF-e that the reception saves.
#include <gtest/gtest.h>

#include "mail/reception.h"
#include "tests/mail/mail_support.h"
#include "tests/mail/served_demo.h"
#include "tools/demo/demo_mailbox.h"

namespace fs = std::filesystem;
using korvan::test::DovecotServer;
using korvan::test::RecordingHost;
using korvan::test::ServedDemo;

namespace {

// The mailbox is reached over loopback POP3 with the user, password and port that ServedDemo
// generated, so the whole path from the POP3 exchange to the file on disk is exercised.
TEST(DemoMailbox, ServesThreeSupplierEmailsWhoseInvoicesAreSaved)
{
    ServedDemo demo;
    // The streamed text is the output the dovecot start command appended to the folder's out file,
    // printed only when the server did not come up.
    ASSERT_TRUE(demo.started()) << DovecotServer::readFile(demo.mailbox.dir / "out");
    RecordingHost host;
    // RecordingHost keeps every message the reception reports; the test ends by requiring it
    // empty, so any warning on the way fails the test.
    korvan::mail::Reception r(host, {.companyDataPath = "C:\\SIS\\FIRMA1"});
    // One active account ("A") of company 1 with no SSL mode, aimed at the served port; "10" is
    // more than the three messages held, so all of them are expected.
    r.receive({{.codigo = 1,
                .email = QString::fromStdString(demo.mailbox.user),
                .status = "A",
                .servPop3 = "127.0.0.1",
                .portPop3 = demo.mailbox.port,
                .modSsl = "",
                .firma = "1",
                .password = QString::fromStdString(demo.mailbox.password)}},
              "10");
    // Rows follow mailbox order, oldest first: row 0 is the first demo e-mail and row 2 the last.
    ASSERT_EQ(r.rows().size(), 3u);
    EXPECT_TRUE(r.rows()[0].remetente.startsWith(QString::fromUtf8("Distribuidora Paulista de Ferragens <")));
    EXPECT_EQ(r.rows()[2].assunto, QString::fromUtf8("Lote de NF-e - Eletro Equipamentos Ribeirão"));
    const fs::path archive = demo.root() / "SIS" / "FIRMA1" / "NFE" / "Importadas";
    for (size_t row = 0; row < 3; ++row) {
        const auto& m = r.read(row);
        ASSERT_EQ(m.anexos.size(), 1u);
        EXPECT_EQ(m.anexos[0].index, 1);
        EXPECT_GT(m.corpo.size(), 2);
        // The attachment's 1-based index selects it; save returns the path written, whose name
        // must equal the attachment's own file name.
        const auto saved = r.save(m.anexos[0].index, archive);
        // On failure the host's messages explain why nothing was saved.
        ASSERT_TRUE(saved) << host.messages.join("\n").toStdString();
        EXPECT_EQ(saved->filename().string(), m.anexos[0].fileName.toStdString());
    }
    EXPECT_TRUE(host.messages.isEmpty());
}

} // namespace
