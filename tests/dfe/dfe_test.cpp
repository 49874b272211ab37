// The DF-e work headless, against the local fake of both services: the A1 certificate, the
// distribution's NSU walk and its rules, the documents it saves or refuses, and the recipient's
// events signed and verified by the fake.
#include "tests/dfe/dfe_fixture.h"

#include <cstdlib>

#include "app/command_line.h"
#include "portal/dfe/dfe_command.h"
#include "portal/dfe/distribuicao.h"
#include "portal/dfe/manifestacao.h"
#include "store/dbf_file.h"
#include "store/fault.h"
#include "tests/lock_holder.h"

namespace korvan::test {
namespace {

// ---- the certificate -------------------------------------------------------------------------

TEST_F(DfeTest, CertificateOfTheCompanyIsReadAndAccepted)
{
    // certificado() opens the company's A1 file for the test. confereCertificado answers with an
    // empty QString when it accepts a certificate; any text it returns is the refusal message, as
    // the next test shows.
    const Certificado c = certificado();
    EXPECT_EQ(c.cnpj, demo::DemoFirm::cnpj());
    EXPECT_NE(c.titular.find("COMERCIAL VALE VERDE"), std::string::npos);
    EXPECT_FALSE(c.chavePem.empty());
    EXPECT_EQ(confereCertificado(c, QString::fromStdString(demo::DemoFirm::cnpj()), agora()), QString());
    // The company's CNPJ as DADOSSIS may write it, with its punctuation.
    const std::string d = demo::DemoFirm::cnpj();
    // For the 14-digit CNPJ the pieces are 2, 3, 3 and 4 digits and then the rest, giving the
    // dotted, slashed and dashed form. The empty result shows the check compares digits only and
    // ignores the punctuation.
    const QString pontuado = QString::fromStdString(d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" +
                                                    d.substr(8, 4) + "-" + d.substr(12));
    EXPECT_EQ(confereCertificado(c, pontuado, agora()), QString());

    // A file in the older PKCS#12 encryption opens alike.
    const Certificado legado = certificado("empresa-legado.p12");
    // The same certificate stored in both encryptions must give identical DER bytes, not just the
    // same CNPJ.
    EXPECT_EQ(legado.cnpj, demo::DemoFirm::cnpj());
    EXPECT_EQ(legado.certificadoDer, c.certificadoDer);
}

TEST_F(DfeTest, CertificateRefusedWithAClearMessage)
{
    // Wrong password.
    try {
        // If abreCertificado returns instead of throwing, FAIL marks the wrong password as
        // accepted. The catch then checks the exact wording shown to the user.
        abreCertificado(pki_ / "empresa.p12", "errada");
        FAIL() << "senha errada aceita";
    } catch (const DfeError& e) {
        EXPECT_EQ(std::string(e.what()), "Senha do certificado digital incorreta.");
    }
    // Not a PKCS#12 file; a missing file.
    gravar(root_ / "falso.pfx", "isto não é um certificado");
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the DfeError
    // type. Without the rethrow the outer expectation would fail.
    EXPECT_THROW(
        {
            try {
                abreCertificado(root_ / "falso.pfx", kSenha);
            } catch (const DfeError& e) {
                EXPECT_NE(std::string(e.what()).find("não é um certificado digital A1"), std::string::npos) << e.what();
                throw;
            }
        },
        DfeError);
    // For a file that does not exist, only the exception type is checked, not its wording.
    EXPECT_THROW(abreCertificado(root_ / "nao-existe.pfx", kSenha), DfeError);

    // Another company's certificate.
    const Certificado outra = certificado("outra.p12");
    // The refusal for another company's certificate must name both CNPJs, the certificate's
    // (outroCnpj) and the company's.
    const QString msg = confereCertificado(outra, QString::fromStdString(demo::DemoFirm::cnpj()), agora());
    EXPECT_TRUE(msg.contains(QString::fromStdString(outroCnpj()))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QString::fromStdString(demo::DemoFirm::cnpj()))) << msg.toStdString();

    // Out of its dates.
    const Certificado c = certificado();
    // One day past validoAte and one day before validoDe test each end of the validity window.
    // Each side has its own message prefix.
    EXPECT_TRUE(confereCertificado(c, QString::fromStdString(demo::DemoFirm::cnpj()), c.validoAte.addDays(1))
                    .startsWith(QStringLiteral("O certificado digital venceu em")));
    EXPECT_TRUE(confereCertificado(c, QString::fromStdString(demo::DemoFirm::cnpj()), c.validoDe.addDays(-1))
                    .startsWith(QStringLiteral("O certificado digital só é válido a partir de")));
}

TEST_F(DfeTest, PasswordAskedOncePerRunAndAWrongOneAskedAgain)
{
    // senha is what the fixture's prompt answers and senhasPedidas counts the prompts. The wrong
    // answer costs one prompt and a DfeError.
    senha = "errada";
    EXPECT_THROW(carregaCertificado(pki_ / "empresa.p12"), DfeError);
    EXPECT_EQ(senhasPedidas, 1);
    senha = kSenha;
    // The right password costs the second prompt. The call on the next line reuses the kept
    // password without prompting, so the count stays at 2.
    EXPECT_EQ(carregaCertificado(pki_ / "empresa.p12").cnpj, demo::DemoFirm::cnpj());
    EXPECT_EQ(carregaCertificado(pki_ / "empresa.p12").cnpj, demo::DemoFirm::cnpj());
    EXPECT_EQ(senhasPedidas, 2);   // the right one kept for the run, in memory
    // Nothing of the password reached the INI.
    EXPECT_EQ(lerArquivo(iniPath.toStdString()).find(kSenha), std::string::npos);

    // Unattended: the password file named by the environment, no prompt.
    esqueceSenhas();
    // esqueceSenhas drops the kept password and the empty prompt removes the fallback. With
    // neither a password file nor a prompt, loading must throw.
    setPasswordPrompt({});
    EXPECT_THROW(carregaCertificado(pki_ / "empresa.p12"), DfeError);
    // The file holds the password with a trailing newline, and loading still succeeds, so the
    // newline is not taken as part of the password.
    gravar(root_ / "senha.txt", std::string(kSenha) + "\n");
    setenv(kSenhaArquivoVar, (root_ / "senha.txt").c_str(), 1);
    EXPECT_EQ(carregaCertificado(pki_ / "empresa.p12").cnpj, demo::DemoFirm::cnpj());
    // The variable is removed so that later tests fall back to the prompt again.
    unsetenv(kSenhaArquivoVar);
}

// ---- the distribution ------------------------------------------------------------------------

TEST_F(DfeTest, WalksTheNsuOverSeveralBatchesUpToMaxNsu)
{
    const std::string emitente = company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens);
    // lote(2) makes the fake answer at most two documents per query. Five documents therefore take
    // three queries, from ultNSU 0 (NSU 1–2), 2 (3–4) and 4 (5). The stored ultNsu ends at 5,
    // always padded to 15 digits.
    for (int i = 1; i <= 4; ++i) documento(i, "resNFe_v1.01.xsd", resumo(chaveDe(emitente, i)));
    documento(5, "procNFe_v4.00.xsd", notaCompleta().xml);
    lote(2);

    RegistroDfe registro(empresa().pasta);
    Distribuicao d(empresa(), config(), registro, clock);
    const ResultadoDistribuicao r = d.executa(certificado());
    EXPECT_EQ(r.consultas, 3);
    EXPECT_EQ(consultas(), (std::vector<std::string>{"ultNSU=000000000000000", "ultNSU=000000000000002",
                                                     "ultNSU=000000000000004"}));
    EXPECT_EQ(r.resumos, 4);
    EXPECT_EQ(r.completas, 1);
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000005");
    ASSERT_EQ(registro.notas().size(), 5u);
    const NotaDfe primeira = *registro.nota(chaveDe(emitente, 1));
    // "R" marks a row known only from its summary and "C" one with its full XML. The value is kept
    // with a dot decimal; the inbox displays it as 1.530,75.
    EXPECT_EQ(primeira.situacao, "R");
    EXPECT_EQ(primeira.emitente, QStringLiteral("FERRAGENS SÃO JOÃO LTDA"));
    EXPECT_EQ(primeira.valor, "1530.75");
    EXPECT_EQ(primeira.emissao, "2026-12-10T09:15:00-03:00");
    const std::string chave = notaCompleta().keys.at(0);
    EXPECT_EQ(registro.nota(chave)->situacao, "C");
    // Only the full invoice is written to the entrada folder, named by its access key. Summaries
    // leave no file.
    EXPECT_EQ(lerArquivo(empresa().entrada / (chave + ".xml")), notaCompleta().xml);
    EXPECT_EQ(arquivosEntrada(), std::vector<std::string>{chave + ".xml"});

    // ultNSU reached maxNSU: no query for an hour, then on from the last NSU.
    EXPECT_TRUE(r.proximaConsulta.isValid());
    // Right after ultNSU reaches maxNSU, the run is blocked without contacting the service, so the
    // query count stays at 3.
    const ResultadoDistribuicao logo = d.executa(certificado());
    EXPECT_TRUE(logo.bloqueada);
    EXPECT_EQ(consultas().size(), 3u);
    // 3601 seconds is one second past the hour. The next query continues from ultNSU 5 rather than
    // starting over.
    avanca(3601);
    documento(6, "resNFe_v1.01.xsd", resumo(chaveDe(emitente, 6)));
    EXPECT_EQ(d.executa(certificado()).resumos, 1);
    EXPECT_EQ(consultas().back(), "ultNSU=000000000000005");
}

TEST_F(DfeTest, ACrashBeforeTheNsuIsWrittenFetchesTheBatchAgainWithoutDuplicates)
{
    const std::string emitente = company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens);
    documento(1, "resNFe_v1.01.xsd", resumo(chaveDe(emitente, 1)));
    documento(2, "procNFe_v4.00.xsd", notaCompleta().xml);
    documento(3, "procEventoNFe_v1.00.xsd", cancelamento(chaveDe(emitente, 1)));
    const Certificado cert = certificado();

    // The child is meant to be killed at the named stage, after the documents are saved but before
    // the NSU is. _exit keeps a surviving child from running the rest of the test program. The
    // parent then requires death by SIGKILL.
    const pid_t filho = fork();
    if (filho == 0) {
        store::fault::killAtStage("dfe:documentos-gravados");
        RegistroDfe registro(empresa().pasta);
        Distribuicao(empresa(), config(), registro, clock).executa(cert);
        _exit(0);
    }
    int status = 0;
    waitpid(filho, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "o processo deveria morrer antes de gravar o NSU";

    // A fresh RegistroDfe reads what the killed run left on disk. Both rows and the XML file are
    // there, but ultNsu is still 0.
    RegistroDfe registro(empresa().pasta);
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000000");
    EXPECT_EQ(registro.notas().size(), 2u);   // the documents were on disk before the kill
    const std::string chave = notaCompleta().keys.at(0);
    EXPECT_EQ(arquivosEntrada(), std::vector<std::string>{chave + ".xml"});

    const ResultadoDistribuicao r = Distribuicao(empresa(), config(), registro, clock).executa(cert);
    // The first query is the killed child's. The rerun starts again from NSU 0, fetches the same
    // three documents, and must neither add rows nor add or change files.
    EXPECT_EQ(consultas(), (std::vector<std::string>{"ultNSU=000000000000000", "ultNSU=000000000000000"}));
    EXPECT_EQ(r.completas, 1);
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000003");
    EXPECT_EQ(registro.notas().size(), 2u);
    EXPECT_EQ(arquivosEntrada(), std::vector<std::string>{chave + ".xml"});
    EXPECT_EQ(lerArquivo(empresa().entrada / (chave + ".xml")), notaCompleta().xml);
    // The cancellation in NSU 3 marks the summary's row, so the event never becomes a row of its
    // own.
    EXPECT_TRUE(registro.nota(chaveDe(emitente, 1))->cancelada);
}

TEST_F(DfeTest, NothingNewMeansNoQueryForAnHour)
{
    RegistroDfe registro(empresa().pasta);
    Distribuicao d(empresa(), config(), registro, clock);
    const ResultadoDistribuicao r = d.executa(certificado());
    // With no documents the fake answers 137, and the next allowed query is exactly one hour from
    // now.
    EXPECT_EQ(r.cStat, QStringLiteral("137"));
    EXPECT_EQ(r.proximaConsulta, agora().addSecs(3600));
    // Kept to the second in DFENSU.
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).proxima.toString(Qt::ISODate),
              agora().addSecs(3600).toString(Qt::ISODate));

    // At 59 minutes the run is still blocked. It makes no query and its warning includes the
    // allowed time as HH:mm.
    avanca(59 * 60);
    const ResultadoDistribuicao cedo = d.executa(certificado());
    EXPECT_TRUE(cedo.bloqueada);
    EXPECT_EQ(cedo.consultas, 0);
    EXPECT_TRUE(cedo.aviso.contains(r.proximaConsulta.toString(QStringLiteral("HH:mm")))) << cedo.aviso.toStdString();
    EXPECT_EQ(consultas().size(), 1u);
    // The rule survives the program: a new run reads it from DFENSU.
    RegistroDfe outro(empresa().pasta);
    // A new RegistroDfe over the same folder enforces the wait too, so the time comes from the
    // DFENSU table and not from memory.
    EXPECT_TRUE(Distribuicao(empresa(), config(), outro, clock).executa(certificado()).bloqueada);

    // Now 61 minutes have passed in total, so exactly one more query goes out.
    avanca(2 * 60);
    EXPECT_EQ(d.executa(certificado()).consultas, 1);
    EXPECT_EQ(consultas().size(), 2u);
}

TEST_F(DfeTest, ConsumoIndevidoIsReportedPlainlyAndWaitsAnHour)
{
    // The "cstat" file makes the fake answer 656 to the query. The run reports it in both aviso
    // and linhas(), leaves ultNsu and the rows untouched, and blocks the next call without a
    // query.
    gravar(servico_ / "cstat", "656");
    RegistroDfe registro(empresa().pasta);
    Distribuicao d(empresa(), config(), registro, clock);
    const ResultadoDistribuicao r = d.executa(certificado());
    EXPECT_EQ(r.cStat, QStringLiteral("656"));
    EXPECT_TRUE(r.aviso.contains(QStringLiteral("consumo indevido (656"))) << r.aviso.toStdString();
    EXPECT_TRUE(r.linhas().join('\n').contains(QStringLiteral("656")));
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000000");
    EXPECT_TRUE(registro.notas().empty());
    EXPECT_TRUE(d.executa(certificado()).bloqueada);
    EXPECT_EQ(consultas().size(), 1u);
}

TEST_F(DfeTest, ACancellationEventMarksItsInvoice)
{
    // A cancellation event for a key known only by its summary updates that row: cancelada is set,
    // sitNFe becomes "3" and evento becomes "110111". situacao stays "R" and no row is added.
    const std::string chave = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 7);
    documento(1, "resNFe_v1.01.xsd", resumo(chave));
    documento(2, "procEventoNFe_v1.00.xsd", cancelamento(chave));
    RegistroDfe registro(empresa().pasta);
    const ResultadoDistribuicao r = Distribuicao(empresa(), config(), registro, clock).executa(certificado());
    EXPECT_EQ(r.eventos, 1);
    const NotaDfe n = *registro.nota(chave);
    EXPECT_TRUE(n.cancelada);
    EXPECT_EQ(n.sitNFe, "3");
    EXPECT_EQ(n.evento, "110111");
    EXPECT_EQ(n.situacao, "R");
    EXPECT_EQ(registro.notas().size(), 1u);
}

TEST_F(DfeTest, ADocumentThatCannotBeReadIsRefusedAndNothingIsSaved)
{
    const std::string chave = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 8);
    std::string chaveErrada = chave;
    // The last character of the access key is its check digit, so switching it between '0' and '1'
    // leaves a key that fails validation.
    chaveErrada.back() = chaveErrada.back() == '0' ? '1' : '0';
    // Each case puts one unreadable document at NSU 1, with the schema name the fake sends and the
    // text the refusal must contain.
    struct Caso {
        const char* nome;
        std::string schema, conteudo, mensagem;
    } casos[] = {
        {"não é gzip", "procNFe_v4.00.xsd.semgzip", notaCompleta().xml, "não está compactado em gzip"},
        {"XML quebrado", "procNFe_v4.00.xsd", "<nfeProc><NFe>", "não é um XML válido"},
        {"resumo no lugar da nota", "procNFe_v4.00.xsd", resumo(chave), "não é uma NF-e autorizada"},
        {"outro documento", "resNFe_v1.01.xsd", "<html><body>erro</body></html>", "não é um resumo de NF-e"},
        {"chave inválida", "resNFe_v1.01.xsd", resumo(chaveErrada), "chave de acesso inválida"},
        {"entidades", "resNFe_v1.01.xsd", "<!DOCTYPE r [<!ENTITY e \"x\">]><resNFe>&e;</resNFe>", "não é um XML válido"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The fake's documents and query log and both tables are cleared, so every case starts
        // from NSU 0 with an empty record.
        fs::remove_all(servico_ / "docs");
        fs::remove(servico_ / "consultas.log");
        documento(1, c.schema, c.conteudo);
        // A valid summary follows at NSU 2. It must not be saved either, because the run stops at
        // the refused document.
        documento(2, "resNFe_v1.01.xsd", resumo(chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 9)));
        fs::remove(empresa().pasta / kTabelaNotas);
        fs::remove(empresa().pasta / kTabelaNsu);
        RegistroDfe registro(empresa().pasta);
        const ResultadoDistribuicao r = Distribuicao(empresa(), config(), registro, clock).executa(certificado());
        // Exactly one refusal is expected, and it names the NSU where the walk stopped. No
        // hour-long wait is set, so the next run can retry at once.
        ASSERT_EQ(r.recusados.size(), 1);
        EXPECT_TRUE(r.recusados[0].contains(QString::fromStdString(c.mensagem))) << r.recusados[0].toStdString();
        EXPECT_TRUE(r.recusados[0].contains(QStringLiteral("NSU 000000000000001")));
        EXPECT_TRUE(registro.notas().empty());
        EXPECT_TRUE(arquivosEntrada().empty());
        // The NSU stays before the refused document: nothing after it is skipped.
        EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000000");
        EXPECT_FALSE(r.proximaConsulta.isValid());
    }
}

TEST_F(DfeTest, TheServerAndTheClientCertificateAreBothChecked)
{
    RegistroDfe registro(empresa().pasta);
    // The server's certificate is not trusted without the test CA.
    Configuracao semCA = config();
    // Without the test CA file, the fake's server certificate cannot be verified, so the first
    // connection throws.
    semCA.arquivoCA.clear();
    try {
        Distribuicao(empresa(), semCA, registro, clock).executa(certificado());
        FAIL() << "servidor sem certificado confiável aceito";
    } catch (const DfeError& e) {
        EXPECT_NE(std::string(e.what()).find("não apresentou um certificado confiável"), std::string::npos) << e.what();
    }
    // A plain http address is refused.
    Configuracao http = config();
    // A plain http URL to the same port is refused before any query is logged or the NSU changes.
    http.urlDistribuicao = "http://127.0.0.1:" + std::to_string(porta) + "/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
    EXPECT_THROW(Distribuicao(empresa(), http, registro, clock).executa(certificado()), DfeError);
    EXPECT_TRUE(consultas().empty());
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000000");

    // A client certificate of no CA the service trusts: the handshake is refused.
    EXPECT_EQ(certificado("estranha.p12").cnpj, demo::DemoFirm::cnpj());
    const size_t recusas = linhas(servico_ / "recusas.log").size();
    EXPECT_THROW(Distribuicao(empresa(), config(), registro, clock).executa(certificado("estranha.p12")), DfeError);
    EXPECT_TRUE(consultas().empty());
    // The service notes the refused handshake as it closes the connection (polled: it may write it
    // just after the client gave up).
    for (int i = 0; i < 200 && linhas(servico_ / "recusas.log").size() <= recusas; ++i) usleep(10000);
    EXPECT_EQ(linhas(servico_ / "recusas.log").size(), recusas + 1);
}

TEST_F(DfeTest, ATableHeldByAnotherProcessStopsTheRunWithoutSkippingAnything)
{
    const std::string emitente = company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens);
    documento(1, "procNFe_v4.00.xsd", notaCompleta().xml);
    documento(2, "resNFe_v1.01.xsd", resumo(chaveDe(emitente, 21)));
    RegistroDfe registro(empresa().pasta);
    // The lock wait is saved and cut to 200 ms so the blocked table fails fast. It is restored at
    // the end of the test.
    const auto espera = store::lockWait();
    store::setLockWait(std::chrono::milliseconds(200));
    {
        // Holding the whole notes table makes the run throw an error that names the table. ultNsu
        // stays at 0, so nothing is skipped.
        LockHolder outro = LockHolder::whole(empresa().pasta / kTabelaNotas);
        ASSERT_TRUE(outro.held());
        try {
            Distribuicao(empresa(), config(), registro, clock).executa(certificado());
            FAIL() << "tabela presa por outro processo";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("DFENOTAS"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000000");

    // A second distribution of the same company meanwhile: refused before any query.
    {
        // Holding the company's lock file stands in for a second distribution. It is refused with
        // "Outra consulta" before any query.
        LockHolder outro = LockHolder::whole(empresa().pasta / kArquivoTrava);
        ASSERT_TRUE(outro.held());
        try {
            Distribuicao(empresa(), config(), registro, clock).executa(certificado());
            FAIL() << "duas consultas ao mesmo tempo";
        } catch (const DfeError& e) {
            EXPECT_NE(std::string(e.what()).find("Outra consulta"), std::string::npos) << e.what();
        }
    }
    // The single logged query is the one that reached the service before the notes table was found
    // held.
    EXPECT_EQ(consultas().size(), 1u);

    // With both locks released, the same documents arrive in full and ultNsu moves to 2.
    const ResultadoDistribuicao r = Distribuicao(empresa(), config(), registro, clock).executa(certificado());
    EXPECT_EQ(r.completas + r.resumos, 2);
    EXPECT_EQ(registro.notas().size(), 2u);
    EXPECT_EQ(arquivosEntrada(), std::vector<std::string>{notaCompleta().keys.at(0) + ".xml"});
    EXPECT_EQ(registro.estado(demo::DemoFirm::cnpj()).ultNsu, "000000000000002");
    store::setLockWait(espera);
}

// ---- the recipient's events ------------------------------------------------------------------

TEST_F(DfeTest, CienciaOnASummaryBringsItsFullXmlOnTheNextDistribution)
{
    const std::string chave = notaCompleta().keys.at(0);
    documento(1, "resNFe_v1.01.xsd", resumo(chave));
    // The fake serves this full XML only after the Ciência event, so the first distribution leaves
    // just a summary row and no file.
    gravar(servico_ / "completas" / (chave + ".xml"), notaCompleta().xml);
    RegistroDfe registro(empresa().pasta);
    Distribuicao d(empresa(), config(), registro, clock);
    d.executa(certificado());
    EXPECT_EQ(registro.nota(chave)->situacao, "R");
    EXPECT_TRUE(arquivosEntrada().empty());

    const ResultadoManifestacao m = Manifestacao(empresa(), config(), registro, clock).envia(certificado(), chave,
                                                                                            TipoManifestacao::Ciencia);
    EXPECT_TRUE(m.registrado) << m.mensagem.toStdString();
    EXPECT_EQ(eventos(), std::vector<std::string>{"210210 " + chave + " 135"});   // the fake verified the signature
    const NotaDfe n = *registro.nota(chave);
    // The event code, the status the fake answered and its protocol number are stored on the key's
    // row.
    EXPECT_EQ(n.manifestacao, "210210");
    EXPECT_EQ(n.manifStat, "135");
    EXPECT_EQ(n.manifProt, "135260000000001");

    avanca(3601);
    // An hour later the next distribution brings the full XML. It turns the same row to "C", keeps
    // the event status and adds no row.
    const ResultadoDistribuicao r = d.executa(certificado());
    EXPECT_EQ(r.chavesCompletas, std::vector<std::string>{chave});
    EXPECT_EQ(registro.nota(chave)->situacao, "C");
    EXPECT_EQ(registro.nota(chave)->manifStat, "135");
    EXPECT_EQ(registro.notas().size(), 1u);
    EXPECT_EQ(lerArquivo(empresa().entrada / (chave + ".xml")), notaCompleta().xml);
}

TEST_F(DfeTest, EventsAreSignedAndVerifiedByTheService)
{
    const std::string chave = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 11);
    RegistroDfe registro(empresa().pasta);
    Manifestacao m(empresa(), config(), registro, clock);
    const Certificado cert = certificado();

    struct Caso {
        TipoManifestacao tipo;
        QString justificativa;
    } registrados[] = {{TipoManifestacao::Confirmacao, {}},
                       {TipoManifestacao::Desconhecimento, {}},
                       {TipoManifestacao::NaoRealizada, QStringLiteral("Mercadoria devolvida na portaria")}};
    for (const Caso& c : registrados) {
        const ResultadoManifestacao r = m.envia(cert, chave, c.tipo, c.justificativa);
        EXPECT_TRUE(r.registrado) << r.mensagem.toStdString();
        // The stored manifestacao equals int(tipo), so each enum value is its event code. The last
        // accepted event, NaoRealizada, leaves "210240", which the later refusals must not
        // overwrite.
        EXPECT_EQ(registro.nota(chave)->manifestacao, std::to_string(int(c.tipo)));
    }
    // evento builds and signs the XML without sending it. The Id is "ID", then the event code, the
    // key and a two-digit sequence.
    const std::string xml = m.evento(cert, chave, TipoManifestacao::NaoRealizada, QStringLiteral("Mercadoria devolvida"));
    EXPECT_NE(xml.find("<descEvento>Operacao nao Realizada</descEvento><xJust>Mercadoria devolvida</xJust>"), std::string::npos);
    EXPECT_NE(xml.find("Id=\"ID210240" + chave + "01\""), std::string::npos);
    EXPECT_NE(xml.find("<cOrgao>91</cOrgao>"), std::string::npos);

    // A justification out of 15–255 characters never leaves the program.
    const size_t enviados = eventos().size();
    // "curta demais" has 12 characters and the other text has 256, one under and one over the
    // range. Both throw before sending, so the fake's event log does not grow.
    for (const QString& j : {QStringLiteral("curta demais"), QString(256, QLatin1Char('x'))})
        EXPECT_THROW(m.envia(cert, chave, TipoManifestacao::NaoRealizada, j), DfeError);
    EXPECT_EQ(eventos().size(), enviados);

    // An event changed after it was signed: the service refuses it, the row keeps its last state.
    std::string alterado = m.evento(cert, chave, TipoManifestacao::Ciencia);
    const size_t p = alterado.find("Ciencia da Operacao");
    alterado.replace(p, 7, "Ciencia");
    // nSeqEvento goes from 1 to 2 after signing; 14 characters are replaced by 14. The service
    // answers 297 and the row keeps its last accepted event.
    alterado.replace(alterado.find("<nSeqEvento>1<"), 14, "<nSeqEvento>2<");
    const ResultadoManifestacao recusado = m.enviaAssinado(cert, chave, TipoManifestacao::Ciencia, alterado);
    EXPECT_FALSE(recusado.registrado);
    EXPECT_EQ(recusado.cStat, QStringLiteral("297"));
    EXPECT_TRUE(recusado.mensagem.contains(QStringLiteral("Assinatura difere"))) << recusado.mensagem.toStdString();
    EXPECT_EQ(registro.nota(chave)->manifestacao, "210240");

    // Signed with another company's certificate: refused by the service.
    const ResultadoManifestacao outro = m.enviaAssinado(cert, chave, TipoManifestacao::Ciencia,
                                                        m.evento(certificado("outra.p12"), chave, TipoManifestacao::Ciencia));
    EXPECT_FALSE(outro.registrado);
    EXPECT_EQ(outro.cStat, QStringLiteral("213"));
    EXPECT_EQ(registro.nota(chave)->manifestacao, "210240");
}

// ---- the unattended run (--dfe) --------------------------------------------------------------

TEST_F(DfeTest, UnattendedRunPrintsWhatArrivedAndRefusesAnotherCompanysCertificate)
{
    const std::string chave = chaveDe(company::nfe::cnpjWithCheckDigits(demo::kCnpjFerragens), 12);
    documento(1, "resNFe_v1.01.xsd", resumo(chave));
    documento(2, "procNFe_v4.00.xsd", notaCompleta().xml);
    // With the prompt removed, the run reads its password from the file named by kSenhaArquivoVar.
    setPasswordPrompt({});
    gravar(root_ / "senha.txt", kSenha);
    setenv(kSenhaArquivoVar, (root_ / "senha.txt").c_str(), 1);

    // The run writes to two temporary FILEs, which are rewound before reading because writing
    // leaves them at the end. fclose also removes each temporary file. The lambda returns the exit
    // code.
    auto executa = [&](std::string& saida, std::string& erros) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int rc = executaDistribuicao(company, iniPath, clock, out, err);
        auto le = [](std::FILE* f) {
            std::rewind(f);
            std::string s;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
            std::fclose(f);
            return s;
        };
        saida = le(out);
        erros = le(err);
        return rc;
    };
    std::string saida, erros;
    configura("outra.p12");
    // Exit code 1 with the CNPJ mismatch on stderr, and the service is never queried.
    EXPECT_EQ(executa(saida, erros), 1);
    EXPECT_NE(erros.find("não do CNPJ da empresa"), std::string::npos) << erros;
    EXPECT_TRUE(consultas().empty());

    configura("empresa.p12");
    // Exit code 0, with stdout listing each summary and full invoice by key and the next allowed
    // query time.
    EXPECT_EQ(executa(saida, erros), 0) << erros;
    EXPECT_NE(saida.find("Somente resumo: " + chave), std::string::npos) << saida;
    EXPECT_NE(saida.find("Nota completa: " + notaCompleta().keys.at(0)), std::string::npos) << saida;
    EXPECT_NE(saida.find("Próxima consulta permitida"), std::string::npos) << saida;
    unsetenv(kSenhaArquivoVar);
}

TEST(DfeCommandLine, DfeRunsUnattendedForTheCompanyOfTheCommandLine)
{
    // The program name, three positional parameters and the --dfe flag. paramCount counts only the
    // three, and --dfe also turns on batch mode.
    const app::CommandLine cl = app::CommandLine::parse(
        {QStringLiteral("ImportacaoXML"), QStringLiteral("\\SIS\\FIRMA1"), QStringLiteral("XDADOS01"), QStringLiteral("XITEM01"),
         QStringLiteral("--dfe")});
    EXPECT_TRUE(cl.dfe);
    EXPECT_TRUE(cl.batch);
    EXPECT_TRUE(cl.error.isEmpty());
    EXPECT_EQ(cl.paramCount(), 3);
    EXPECT_TRUE(app::usageText().contains(QStringLiteral("--dfe")));
}

} // namespace
} // namespace korvan::test
