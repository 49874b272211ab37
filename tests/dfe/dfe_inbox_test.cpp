// The inbox of invoices to import joined to the DF-e distribution, on the offscreen platform
// against the local fake: summaries as rows of their own, "Ciência" from the row's menu bringing
// the full XML that then loads and imports, a cancellation turning rows red, the events' answers,
// and when the next query is allowed.
#include "tests/dfe/dfe_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <map>

#include "importer/window/inbox_window.h"
#include "portal/dfe/distribuicao.h"
#include "portal/dfe/sessao.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/dialogs.h"

namespace korvan::test {
namespace {

using toolkit::DialogType;
using toolkit::ScriptedDialogs;
using window::TfrmNotasImportar;

std::vector<demo::SampleInvoice> processadas()
{
    std::vector<demo::SampleInvoice> out;
    for (const demo::SampleInvoice& i : demo::sampleInvoices())
        if (i.root == "nfeProc") out.push_back(i);
    return out;
}

class DfeInboxTest : public DfeTest {
protected:
    // The inbox over the company's entrada folder, as the import window opens it.
    std::unique_ptr<TfrmNotasImportar> inbox()
    {
        return std::make_unique<TfrmNotasImportar>(company, iniPath, std::vector<fs::path>{pastaEntrada(company)},
                                                   std::vector<fs::path>{}, nullptr, &clock);
    }
    // The grid row of access key `chave` (-1 when none).
    static int linha(TfrmNotasImportar& frm, const std::string& chave)
    {
        for (int r = 0; r < frm.grade->rowCount(); ++r)
            if (frm.grade->model()->text(r, "CHAVE") == chave) return r;
        return -1;
    }
    static std::string texto(TfrmNotasImportar& frm, const std::string& chave, const char* campo)
    {
        const int r = linha(frm, chave);
        return r < 0 ? "(sem linha)" : frm.grade->model()->text(r, campo);
    }
    static QColor cor(TfrmNotasImportar& frm, const std::string& chave)
    {
        auto* m = frm.grade->model();
        return m->data(m->index(linha(frm, chave), 0), Qt::BackgroundRole).value<QColor>();
    }
    // The row's menu for `chave`: the enabled state of each of its four events, by name.
    static std::map<QString, QAction*> menu(TfrmNotasImportar& frm, const std::string& chave,
                                            std::unique_ptr<QMenu>& guarda)
    {
        frm.grade->setFocusedRow(linha(frm, chave));
        guarda = frm.menuLinha();
        std::map<QString, QAction*> out;
        for (QAction* a : guarda->actions()) out[a->text()] = a;
        return out;
    }
    QString horario(const QDateTime& t) const { return t.toString(QStringLiteral("dd/MM/yyyy HH:mm")); }
};

TEST_F(DfeInboxTest, TwoSummariesAndOneFullInvoiceAreThreeRows)
{
    const std::vector<demo::SampleInvoice> notas = processadas();
    ASSERT_GE(notas.size(), 3u);
    const std::string resumo1 = notas[0].keys.at(0);
    const std::string resumo2 = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjEmbalagens), 31);   // not registered
    const std::string completa = notas[2].keys.at(0);
    documento(1, "resNFe_v1.01.xsd", resumo(resumo1));
    documento(2, "resNFe_v1.01.xsd", resumo(resumo2, "99.90"));
    documento(3, "procNFe_v4.00.xsd", notas[2].xml);

    ScriptedDialogs dialogs;
    auto frm = inbox();
    ASSERT_EQ(frm->grade->rowCount(), 0);
    EXPECT_TRUE(frm->lblSefaz->text().contains(QStringLiteral("Consulta à SEFAZ permitida agora")))
        << frm->lblSefaz->text().toStdString();

    frm->btnConsultar->click();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.last()->text().toStdString();
    ASSERT_EQ(frm->grade->rowCount(), 3);

    // The summaries: issuer, value, date and key; number and series read from the key; the
    // supplier looked up in FORNECED as for a file.
    for (const std::string& k : {resumo1, resumo2}) {
        EXPECT_EQ(texto(*frm, k, "SITUACAO"), "somente resumo") << k;
        EXPECT_EQ(texto(*frm, k, "FORNECEDOR"), "FERRAGENS SÃO JOÃO LTDA");
        EXPECT_EQ(texto(*frm, k, "EMISSAO"), "10/12/2026");
        EXPECT_EQ(texto(*frm, k, "ARQUIVO"), "");
        EXPECT_EQ(texto(*frm, k, "ASSOCIADOS"), "");
    }
    EXPECT_EQ(texto(*frm, resumo2, "NUMERO"), "31");
    EXPECT_EQ(texto(*frm, resumo2, "SERIE"), "1");
    EXPECT_NE(texto(*frm, resumo2, "TOTAL").find("99,90"), std::string::npos) << texto(*frm, resumo2, "TOTAL");
    EXPECT_NE(texto(*frm, resumo1, "TOTAL").find("1.530,75"), std::string::npos) << texto(*frm, resumo1, "TOTAL");
    EXPECT_EQ(texto(*frm, resumo1, "CADASTRADO"), "Sim");    // the hardware supplier is registered
    EXPECT_EQ(texto(*frm, resumo2, "CADASTRADO"), "Não");
    // The full invoice: the file's own row.
    EXPECT_EQ(texto(*frm, completa, "ARQUIVO"), completa + ".xml");
    EXPECT_NE(texto(*frm, completa, "SITUACAO"), "somente resumo");
    EXPECT_NE(cor(*frm, resumo1), cor(*frm, completa));

    // The next query: an hour after a batch that reached maxNSU.
    EXPECT_TRUE(frm->lblSefaz->text().contains(QStringLiteral("Próxima consulta à SEFAZ permitida a partir de ") +
                                                 horario(agora().addSecs(3600))))
        << frm->lblSefaz->text().toStdString();
    EXPECT_TRUE(frm->lblSefaz->text().contains(QStringLiteral("1 completa(s), 2 resumo(s)")));

    // A summary cannot be opened: said what to do.
    frm->grade->setFocusedRow(linha(*frm, resumo2));
    frm->abre();
    EXPECT_TRUE(frm->escolhido().isEmpty());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.last()->text().contains(QStringLiteral("Ciência da Operação")));

    // The same rows when the inbox opens again (read from the record, nothing fetched).
    frm = inbox();
    EXPECT_EQ(frm->grade->rowCount(), 3);
    EXPECT_EQ(consultas().size(), 1u);

    // A query run elsewhere meanwhile (an unattended run of the program) shows without a word
    // from the user.
    const std::string outro = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjEmbalagens), 32);
    documento(4, "resNFe_v1.01.xsd", resumo(outro));
    avanca(3601);
    RegistroDfe registro(empresa().pasta);
    Distribuicao(empresa(), config(), registro, clock).executa(certificado());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->grade->rowCount() == 4; }, 5000));
    EXPECT_EQ(texto(*frm, outro, "SITUACAO"), "somente resumo");
}

TEST_F(DfeInboxTest, CienciaOnASummaryBringsItsXmlWhichLoadsAndImports)
{
    const demo::SampleInvoice aImportar = processadas().at(0);
    const std::string chave = aImportar.keys.at(0);
    const std::string outra = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjEmbalagens), 51);
    documento(1, "resNFe_v1.01.xsd", resumo(chave));
    documento(2, "resNFe_v1.01.xsd", resumo(outra));
    gravar(servico_ / "completas" / (chave + ".xml"), aImportar.xml);
    // A new user: the certificate is chosen when the first query needs it.
    company::IniFile(iniPath).writeString("DFE", QStringLiteral("Certificado") + QString::fromStdString(demo::DemoFirm::cnpj()),
                                          {});

    ScriptedDialogs dialogs;
    auto frm = inbox();
    frm->sefaz().escolheArquivo = [&] { return QString::fromStdString((pki_ / "empresa.p12").string()); };
    frm->btnConsultar->click();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.last()->text().toStdString();
    ASSERT_EQ(frm->grade->rowCount(), 2);
    EXPECT_EQ(texto(*frm, chave, "SITUACAO"), "somente resumo");
    EXPECT_EQ(senhasPedidas, 1);
    EXPECT_TRUE(frm->lblSefaz->text().contains(QStringLiteral("válido até")));

    // On a summary all four events; "Ciência" sent from the row's menu.
    std::unique_ptr<QMenu> guarda;
    auto acoes = menu(*frm, chave, guarda);
    ASSERT_EQ(acoes.size(), 4u);
    for (const auto& [nome, a] : acoes) EXPECT_TRUE(a->isEnabled()) << nome.toStdString();
    acoes.at(QStringLiteral("Ciência da Operação"))->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last()->type(), DialogType::Information) << dialogs.last()->text().toStdString();
    EXPECT_TRUE(dialogs.last()->text().startsWith(QStringLiteral("Ciência da Operação registrada pela SEFAZ (135")));
    EXPECT_EQ(texto(*frm, chave, "MANIFESTACAO"), "Ciência da Operação (135)");
    EXPECT_EQ(eventos(), std::vector<std::string>{"210210 " + chave + " 135"});

    // Within the hour no query: said plainly, the time shown.
    const QDateTime proxima = agora().addSecs(3600);
    frm->btnConsultar->click();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.last()->type(), DialogType::Warning);
    EXPECT_EQ(consultas().size(), 1u);
    EXPECT_TRUE(frm->lblSefaz->text().contains(horario(proxima))) << frm->lblSefaz->text().toStdString();

    // An hour later the full XML arrives: the row is the file's, a normal invoice row.
    // (The user stands on that invoice: the focus stays on it when its row becomes the file's.)
    avanca(3601);
    frm->grade->setFocusedRow(linha(*frm, chave));
    frm->btnConsultar->click();
    EXPECT_EQ(dialogs.shown().size(), 2u) << dialogs.last()->text().toStdString();
    ASSERT_EQ(frm->grade->rowCount(), 2);
    ASSERT_NE(frm->linhaAtual(), nullptr);
    EXPECT_EQ(frm->linhaAtual()->key, chave);
    EXPECT_FALSE(frm->linhaAtual()->somenteResumo);
    const fs::path arquivo = empresa().entrada / (chave + ".xml");
    EXPECT_EQ(texto(*frm, chave, "ARQUIVO"), chave + ".xml");
    EXPECT_EQ(texto(*frm, chave, "NUMERO"), "1873");
    EXPECT_EQ(texto(*frm, chave, "ASSOCIADOS"), "3/3 (1 GTIN)");
    EXPECT_EQ(texto(*frm, chave, "MANIFESTACAO"), "Ciência da Operação (135)");
    EXPECT_EQ(frm->linhaAtual()->cor, importer::AuthorizationStatus::Color::Green) << frm->linhaAtual()->situacao;
    // On an invoice with its XML "Ciência" has nothing more to bring; the other three remain.
    acoes = menu(*frm, chave, guarda);
    EXPECT_FALSE(acoes.at(QStringLiteral("Ciência da Operação"))->isEnabled());
    EXPECT_TRUE(acoes.at(QStringLiteral("Confirmação da Operação"))->isEnabled());

    // It opens like any file, and the program imports it.
    frm->grade->setFocusedRow(linha(*frm, chave));
    frm->abre();
    ASSERT_EQ(frm->escolhido(), QString::fromStdString(arquivo.string()));
    EXPECT_EQ(senhasPedidas, 1);   // the password asked once for the whole run
    frm.reset();
    const std::string saida = importaPeloPrograma(arquivo);
    EXPECT_NE(saida.find("Nota importada"), std::string::npos) << saida;

    // Nothing new an hour later (137): the next query an hour after that, shown as the inbox opens.
    avanca(3601);
    frm = inbox();
    frm->btnConsultar->click();
    EXPECT_EQ(dialogs.shown().size(), 2u) << dialogs.last()->text().toStdString();
    EXPECT_EQ(RegistroDfe(empresa().pasta).estado(demo::DemoFirm::cnpj()).cStat, QStringLiteral("137"));
    const QString depois137 = horario(agora().addSecs(3600));
    frm = inbox();
    EXPECT_TRUE(frm->lblSefaz->text().contains(QStringLiteral("Próxima consulta à SEFAZ permitida a partir de ") + depois137))
        << frm->lblSefaz->text().toStdString();
}

TEST_F(DfeInboxTest, ACancellationTurnsTheRowRedForASummaryAndForAFullInvoice)
{
    const demo::SampleInvoice completa = processadas().at(2);
    const std::string chaveCompleta = completa.keys.at(0);
    const std::string chaveResumo = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 41);
    documento(1, "procNFe_v4.00.xsd", completa.xml);
    documento(2, "resNFe_v1.01.xsd", resumo(chaveResumo));

    ScriptedDialogs dialogs;
    auto frm = inbox();
    frm->btnConsultar->click();
    ASSERT_EQ(frm->grade->rowCount(), 2);
    const QColor antes = cor(*frm, chaveCompleta);

    documento(3, "procEventoNFe_v1.00.xsd", cancelamento(chaveCompleta));
    documento(4, "procEventoNFe_v1.00.xsd", cancelamento(chaveResumo));
    avanca(3601);
    frm->btnConsultar->click();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.last()->text().toStdString();
    ASSERT_EQ(frm->grade->rowCount(), 2);
    const QColor vermelho(0xf6, 0xd0, 0xd0);
    for (const std::string& k : {chaveCompleta, chaveResumo}) {
        EXPECT_EQ(cor(*frm, k), vermelho) << k;
        EXPECT_NE(texto(*frm, k, "SITUACAO").find("cancelada"), std::string::npos) << texto(*frm, k, "SITUACAO");
        // No event is offered on a cancelled invoice.
        std::unique_ptr<QMenu> guarda;
        for (const auto& [nome, a] : menu(*frm, k, guarda)) EXPECT_FALSE(a->isEnabled()) << nome.toStdString();
    }
    EXPECT_NE(antes, vermelho);
    EXPECT_EQ(texto(*frm, chaveResumo, "SITUACAO").rfind("somente resumo", 0), 0u);
    EXPECT_EQ(texto(*frm, chaveCompleta, "ARQUIVO"), chaveCompleta + ".xml");
    const auto prontas = std::count_if(frm->linhas().begin(), frm->linhas().end(), [](const auto& r) { return r.pronta(); });
    EXPECT_EQ(prontas, 0);
}

TEST_F(DfeInboxTest, AnEventTheEnvironmentRefusesIsShownWithItsReasonAndNotRecorded)
{
    const demo::SampleInvoice completa = processadas().at(2);
    const std::string chave = completa.keys.at(0);
    // An invoice that came by other means (a supplier's e-mail): the events apply to it as well.
    gravar(empresa().entrada / "do-email.xml", completa.xml);
    gravar(servico_ / "cstat-evento", "573 Rejeicao: Duplicidade de evento");

    ScriptedDialogs dialogs;
    auto frm = inbox();
    ASSERT_EQ(frm->grade->rowCount(), 1);
    std::unique_ptr<QMenu> guarda;
    menu(*frm, chave, guarda).at(QStringLiteral("Confirmação da Operação"))->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last()->type(), DialogType::Error);
    EXPECT_TRUE(dialogs.last()->text().contains(QStringLiteral("573")));
    EXPECT_TRUE(dialogs.last()->text().contains(QStringLiteral("Duplicidade de evento")));
    EXPECT_EQ(texto(*frm, chave, "MANIFESTACAO"), "");

    // Accepted, the answer is recorded on the file's row.
    fs::remove(servico_ / "cstat-evento");
    frm->sefaz().pedeJustificativa = [] { return std::optional<QString>(QStringLiteral("Mercadoria recusada na entrega")); };
    menu(*frm, chave, guarda).at(QStringLiteral("Operação não Realizada"))->trigger();
    EXPECT_EQ(dialogs.last()->type(), DialogType::Information) << dialogs.last()->text().toStdString();
    EXPECT_EQ(texto(*frm, chave, "MANIFESTACAO"), "Operação não Realizada (135)");
    EXPECT_EQ(texto(*frm, chave, "ARQUIVO"), "do-email.xml");
}

} // namespace
} // namespace korvan::test
