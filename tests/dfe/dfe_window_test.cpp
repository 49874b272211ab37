// The DF-e window on the offscreen platform, as a new user goes through it against the local
// fake: the certificate chosen, a distribution bringing two summaries and one full invoice,
// "Ciência" on a summary bringing its full XML on the next distribution, and that invoice imported
// by the program.
#include "tests/dfe/dfe_fixture.h"

#include <QPushButton>
#include <QTableWidget>

#include "portal/dfe/dfe_window.h"
#include "toolkit/dialogs.h"

namespace korvan::test {
namespace {

using toolkit::DialogType;
using toolkit::ScriptedDialogs;

// Only the sample invoices whose root is nfeProc, in the order sampleInvoices gives them; the test
// indexes the result, so it needs at least three.
std::vector<demo::SampleInvoice> processadas()
{
    std::vector<demo::SampleInvoice> out;
    for (const demo::SampleInvoice& i : demo::sampleInvoices())
        if (i.root == "nfeProc") out.push_back(i);
    return out;
}

// Grid lookups by access key, so assertions find a row whatever order the window lists them in.
class DfeWindowTest : public DfeTest {
protected:
    // The grid's row of `chave` (-1 when absent).
    static int linha(const TfrmDfe& frm, const std::string& chave)
    {
        // Column 6 holds the access key; with a duplicate key the first matching row is returned.
        for (int i = 0; i < frm.grade()->rowCount(); ++i)
            if (frm.grade()->item(i, 6)->text() == QString::fromStdString(chave)) return i;
        return -1;
    }
    static QString celula(const TfrmDfe& frm, const std::string& chave, int coluna)
    {
        const int i = linha(frm, chave);
        // An absent key gives an empty string, so a missing row fails the comparison instead of
        // reading row -1.
        return i < 0 ? QString() : frm.grade()->item(i, coluna)->text();
    }
};

TEST_F(DfeWindowTest, CertificateChosenSummariesThenCienciaBringsTheFullInvoiceWhichImports)
{
    const std::vector<demo::SampleInvoice> notas = processadas();
    ASSERT_GE(notas.size(), 3u);
    const demo::SampleInvoice& aImportar = notas[0];    // the demo's current invoice, importable
    const demo::SampleInvoice& completa = notas[2];     // today's invoice, already full
    // A key for a second issuer, so the two summaries come from different senders.
    const std::string outroResumo = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjEquipamentos), 31);
    // NSUs 1 to 3 in the fake's docs folder: two summaries, then a full processed invoice.
    documento(1, "resNFe_v1.01.xsd", resumo(aImportar.keys.at(0)));
    documento(2, "resNFe_v1.01.xsd", resumo(outroResumo, "99.90"));
    documento(3, "procNFe_v4.00.xsd", completa.xml);
    // Under completas, this is the XML the fake moves into docs as the next NSU once a valid
    // 210210/210200 event arrives on that key.
    gravar(servico_ / "completas" / (aImportar.keys.at(0) + ".xml"), aImportar.xml);
    // A new user: no certificate chosen yet.
    company::IniFile(iniPath).writeString("DFE", QStringLiteral("Certificado") + QString::fromStdString(demo::DemoFirm::cnpj()),
                                          {});

    // Dialogs opened while this lives are recorded in shown() instead of displayed; the counts
    // checked below add up over the whole test.
    ScriptedDialogs dialogs;
    TfrmDfe frm(company, iniPath, clock);
    // Replaces the file picker, so the certificate button takes this PKCS#12 file without a
    // dialog.
    frm.escolheArquivo = [&] { return QString::fromStdString((pki_ / "empresa.p12").string()); };
    ASSERT_TRUE(frm.FormCreate());
    frm.show();

    frm.botao(QStringLiteral("btnCertificado"))->click();
    EXPECT_EQ(senhasPedidas, 1);
    // The streamed text is built only when the check fails, which is when a dialog exists to read.
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.last()->text().toStdString();
    EXPECT_EQ(company::IniFile(iniPath).readString("DFE", QStringLiteral("Certificado") + QString::fromStdString(demo::DemoFirm::cnpj())),
              QString::fromStdString((pki_ / "empresa.p12").string()));

    frm.botao(QStringLiteral("btnConsultar"))->click();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.last()->text().toStdString();
    // Three NSUs give three rows, since the summaries and the full invoice all have different
    // keys.
    ASSERT_EQ(frm.grade()->rowCount(), 3);
    EXPECT_EQ(celula(frm, aImportar.keys.at(0), 0), QStringLiteral("Somente resumo"));
    EXPECT_EQ(celula(frm, outroResumo, 0), QStringLiteral("Somente resumo"));
    // The summary's value "99.90" shows in the grid with a decimal comma.
    EXPECT_EQ(celula(frm, outroResumo, 4), QStringLiteral("99,90"));
    EXPECT_EQ(celula(frm, completa.keys.at(0), 0), QStringLiteral("Completa"));
    EXPECT_TRUE(frm.situacao().contains(QStringLiteral("Notas completas: 1; resumos: 2")));

    // "Ciência" only on a summary; "Importar" only on a full invoice.
    frm.seleciona(linha(frm, completa.keys.at(0)));
    EXPECT_FALSE(frm.botao(QStringLiteral("btnCiencia"))->isEnabled());
    EXPECT_TRUE(frm.botao(QStringLiteral("btnImportar"))->isEnabled());
    frm.seleciona(linha(frm, aImportar.keys.at(0)));
    EXPECT_TRUE(frm.botao(QStringLiteral("btnCiencia"))->isEnabled());
    EXPECT_FALSE(frm.botao(QStringLiteral("btnImportar"))->isEnabled());

    // The fake answers a valid event with 135 and releases the queued full XML as NSU 4.
    frm.botao(QStringLiteral("btnCiencia"))->click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last()->type(), DialogType::Information);
    EXPECT_TRUE(dialogs.last()->text().startsWith(QStringLiteral("Ciência da Operação registrada pela SEFAZ (135")))
        << dialogs.last()->text().toStdString();
    EXPECT_EQ(celula(frm, aImportar.keys.at(0), 5), QStringLiteral("Ciência da Operação (135)"));
    EXPECT_EQ(senhasPedidas, 1);   // asked once for the whole run

    // Within the hour the environment allows no query: said plainly, nothing asked.
    frm.botao(QStringLiteral("btnConsultar"))->click();
    // The window refuses a query inside the hour on its own: a warning, and consultas.log still
    // holds one request.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.last()->type(), DialogType::Warning);
    EXPECT_TRUE(dialogs.last()->text().contains(QStringLiteral("só permite uma nova consulta a partir das")));
    EXPECT_EQ(consultas().size(), 1u);

    // One second past the hour lets the window query again; the answer brings NSU 4 and adds no
    // dialog.
    avanca(3601);
    frm.botao(QStringLiteral("btnConsultar"))->click();
    EXPECT_EQ(dialogs.shown().size(), 2u) << dialogs.last()->text().toStdString();
    EXPECT_EQ(celula(frm, aImportar.keys.at(0), 0), QStringLiteral("Completa"));
    // A full invoice is saved under the company's entrada folder by key, identical to the XML the
    // fake gzipped.
    const fs::path arquivo = empresa().entrada / (aImportar.keys.at(0) + ".xml");
    EXPECT_EQ(lerArquivo(arquivo), aImportar.xml);

    std::vector<fs::path> importados;
    // Captures the path the Importar button hands over, instead of importing inside the window.
    frm.importa = [&](const fs::path& p) { importados.push_back(p); };
    frm.seleciona(linha(frm, aImportar.keys.at(0)));
    frm.botao(QStringLiteral("btnImportar"))->click();
    ASSERT_EQ(importados, std::vector<fs::path>{arquivo});

    // The file the distribution saved is imported by the program as any other invoice.
    const std::string saida = importaPeloPrograma(arquivo);
    EXPECT_NE(saida.find("Nota importada"), std::string::npos) << saida;
}

TEST_F(DfeWindowTest, ACancelledInvoiceIsShownRedAndRefusalsAreShownWithTheirReason)
{
    const std::string chave = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 41);
    documento(1, "resNFe_v1.01.xsd", resumo(chave));
    // A cancellation on the same key as NSU 1, which turns that row into "Cancelada" instead of
    // adding a row.
    documento(2, "procEventoNFe_v1.00.xsd", cancelamento(chave));
    // The .semgzip suffix makes the fake send these bytes as base64 without gzip, so the window
    // cannot unpack NSU 3 and reports it by number.
    documento(3, "resNFe_v1.01.xsd.semgzip", resumo(chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 42)));

    ScriptedDialogs dialogs;
    TfrmDfe frm(company, iniPath, clock);
    ASSERT_TRUE(frm.FormCreate());
    frm.botao(QStringLiteral("btnConsultar"))->click();
    // One row: the cancellation joins the summary of its key, and the unreadable NSU 3 adds none.
    ASSERT_EQ(frm.grade()->rowCount(), 1);
    EXPECT_EQ(frm.grade()->item(0, 0)->text(), QStringLiteral("Cancelada"));
    EXPECT_EQ(frm.grade()->item(0, 0)->foreground().color(), QColor(Qt::red));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last()->type(), DialogType::Error);
    EXPECT_TRUE(dialogs.last()->text().contains(QStringLiteral("NSU 000000000000003")));
    EXPECT_TRUE(dialogs.last()->text().contains(QStringLiteral("gzip")));

    frm.seleciona(0);
    // A cancelled invoice allows no manifestation event and no import.
    for (const char* b : {"btnCiencia", "btnConfirmacao", "btnDesconhecimento", "btnNaoRealizada", "btnImportar"})
        EXPECT_FALSE(frm.botao(QString::fromLatin1(b))->isEnabled()) << b;

    // "Operação não Realizada" with a short justification: refused before anything is sent.
    const std::string outra = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 43);
    // A readable summary now sits at NSU 3; the old .semgzip file must go, or the fake would list
    // two documents with the same NSU.
    documento(3, "resNFe_v1.01.xsd", resumo(outra));
    fs::remove(servico_ / "docs" / "000000000000003_resNFe_v1.01.xsd.semgzip");
    frm.botao(QStringLiteral("btnConsultar"))->click();
    // The second row means NSU 3 was fetched again on this query.
    ASSERT_EQ(frm.grade()->rowCount(), 2);
    frm.seleciona(linha(frm, outra));
    frm.pedeJustificativa = [] { return std::optional<QString>(QStringLiteral("curta")); };
    frm.botao(QStringLiteral("btnNaoRealizada"))->click();
    EXPECT_TRUE(dialogs.last()->text().contains(QStringLiteral("de 15 a 255 caracteres")));
    // eventos.log is empty, so the short justification was refused before any request reached the
    // fake.
    EXPECT_TRUE(eventos().empty());
    frm.pedeJustificativa = [] { return std::optional<QString>(QStringLiteral("Mercadoria recusada na entrega")); };
    frm.botao(QStringLiteral("btnNaoRealizada"))->click();
    // Thirty characters pass both the window and the fake's own 15 to 255 check, giving 135.
    EXPECT_EQ(dialogs.last()->type(), DialogType::Information) << dialogs.last()->text().toStdString();
    EXPECT_EQ(celula(frm, outra, 5), QStringLiteral("Operação não Realizada (135)"));
}

TEST_F(DfeWindowTest, AnotherCompanysCertificateIsRefusedAndNotKept)
{
    ScriptedDialogs dialogs;
    // Clears the stored certificate so the first click starts as for a new user.
    company::IniFile(iniPath).writeString("DFE", QStringLiteral("Certificado") + QString::fromStdString(demo::DemoFirm::cnpj()),
                                          {});
    TfrmDfe frm(company, iniPath, clock);
    // outra.p12 carries another CNPJ; the window must refuse it, naming that CNPJ, and keep
    // nothing.
    frm.escolheArquivo = [&] { return QString::fromStdString((pki_ / "outra.p12").string()); };
    ASSERT_TRUE(frm.FormCreate());
    frm.botao(QStringLiteral("btnCertificado"))->click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.last()->text().contains(QString::fromStdString(outroCnpj())));
    EXPECT_TRUE(company::IniFile(iniPath)
                    .readString("DFE", QStringLiteral("Certificado") + QString::fromStdString(demo::DemoFirm::cnpj()))
                    .isEmpty());

    // A wrong password: said plainly, asked again the next time.
    senha = "errada";
    frm.escolheArquivo = [&] { return QString::fromStdString((pki_ / "empresa.p12").string()); };
    frm.botao(QStringLiteral("btnCertificado"))->click();
    EXPECT_EQ(dialogs.last()->text(), QStringLiteral("Senha do certificado digital incorreta."));
    senha = kSenha;
    frm.botao(QStringLiteral("btnCertificado"))->click();
    // The right password adds no dialog to the two already shown.
    EXPECT_EQ(dialogs.shown().size(), 2u);
    // One prompt per click (the other company's file, the wrong password and the right one), so a
    // failed password is not kept for later.
    EXPECT_EQ(senhasPedidas, 3);
}

} // namespace
} // namespace korvan::test
