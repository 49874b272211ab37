/*
 * Gives each DF-e test a fresh demo company with sample invoices under its own temporary drive
 * root, a fake service process on a local port, and an INI whose DF-e settings point at that port.
 * SetUpTestSuite builds the PKI once, and the static `pki_` shares it with every test. SetUp must
 * start the fake before writing the INI, because the URLs carry the port the fake reports on its
 * first output line. Tests feed the fake by writing files into the `servico` folder and read back
 * what it logged in consultas.log and eventos.log. The password prompt is replaced by one that
 * counts its calls and answers with the member `senha`.
 */
#pragma once
// A demo company under a temporary drive root, a test PKI (CA, server certificate for 127.0.0.1,
// the company's A1 file and another company's) made once per test program by
// tests/dfe/make_pki.sh, and the fake services (tests/dfe/fake_sefaz.cpp) started for each test
// and stopped after it, on 127.0.0.1 only. The program INI points the DF-e settings at the fake.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "company/clock.h"
#include "company/company.h"
#include "company/ini_file.h"
#include "company/nfe.h"
#include "portal/dfe/certificado.h"
#include "portal/dfe/configuracao.h"
#include "portal/dfe/registro.h"
#include "store/path.h"
#include "store/table.h"
#include "tools/demo/demo_company.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {

namespace fs = std::filesystem;
using namespace korvan::portal::dfe;

// Reads the whole file as raw bytes. `importaPeloPrograma` uses it to read the program's captured
// output.
inline std::string lerArquivo(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent folders first, so `documento()` and `lote()` can write into `servico` without
// preparing its subfolders.
inline void gravar(const fs::path& p, const std::string& data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

// A file that is absent gives an empty list, so the log readers return nothing until the fake has
// written its log.
inline std::vector<std::string> linhas(const fs::path& p)
{
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// mkdtemp replaces the XXXXXX with a unique suffix. It uses /dev/shm when that is writable, and
// /tmp otherwise.
inline fs::path pastaTemporaria(const char* nome)
{
    std::string tmpl = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm/") : std::string("/tmp/")) + nome + "-XXXXXX";
    return mkdtemp(tmpl.data());
}

// The same password is handed to the PKI script, to `abreCertificado` and to the prompt's default
// answer.
inline const char* kSenha = "senha-de-teste";

// A valid access key of an invoice `numero` issued by `cnpjEmitente`.
inline std::string chaveDe(const std::string& cnpjEmitente, int numero)
{
    char n[10];
    std::snprintf(n, sizeof n, "%09d", numero);
    // The 43 digits are 6 + 14 + 5 + 9 + 1 + 8: "352612", the CNPJ, "55001", the zero-padded
    // number, "1", then "1234567" and the number's last digit. For `numero` 42 the number is
    // "000000042" and the last eight digits are "12345672". The check digit is appended to make
    // 44.
    const std::string d43 = "352612" + cnpjEmitente + "55001" + n + "1" + "1234567" + std::to_string(numero % 10);
    return d43 + std::to_string(company::nfe::accessKeyCheckDigit(d43));
}

inline std::string resumo(const std::string& chave, const std::string& valor = "1530.75", const std::string& sit = "1")
{
    // `substr(6, 14)` takes the issuer CNPJ back out of the key, from where `chaveDe` placed it.
    return "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>" + chave + "</chNFe><CNPJ>" +
           chave.substr(6, 14) + "</CNPJ><xNome>FERRAGENS SÃO JOÃO LTDA</xNome><IE>123456789012</IE>"
           "<dhEmi>2026-12-10T09:15:00-03:00</dhEmi><tpNF>1</tpNF><vNF>" + valor +
           "</vNF><digVal>AAAA</digVal><dhRecbto>2026-12-10T09:16:00-03:00</dhRecbto><nProt>135260000000009</nProt><cSitNFe>" +
           sit + "</cSitNFe></resNFe>";
}

inline std::string cancelamento(const std::string& chave)
{
    // The event Id is "ID" plus the event type 110111, the key and a two-digit sequence, matching
    // the `tpEvento` and `nSeqEvento` given below.
    return "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID110111" +
           chave + "01\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>" + chave.substr(6, 14) + "</CNPJ><chNFe>" + chave +
           "</chNFe><dhEvento>2026-12-11T08:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
           "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135260000000009"
           "</nProt><xJust>Erro no pedido do cliente</xJust></detEvento></infEvento></evento><retEvento versao=\"1.00\">"
           "<infEvento><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + chave +
           "</chNFe><tpEvento>110111</tpEvento></infEvento></retEvento></procEventoNFe>";
}

// The demo's processed invoice (root nfeProc) and its key.
inline const demo::SampleInvoice& notaCompleta()
{
    // The lambda runs once per program. It throws if the demo's samples hold no invoice with root
    // nfeProc.
    static const demo::SampleInvoice s = [] {
        for (const demo::SampleInvoice& i : demo::sampleInvoices())
            if (i.root == "nfeProc") return i;
        throw std::runtime_error("sem amostra nfeProc");
    }();
    return s;
}

class DfeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pki_ = pastaTemporaria("korvan-dfe-pki");
        // The script receives the PKI folder, both CNPJs and the password. A nonzero exit fails
        // the suite's setup.
        const std::string cmd = std::string("bash ") + KORVAN_MAKE_PKI + " " + pki_.string() + " " + demo::DemoFirm::cnpj() +
                                " " + outroCnpj() + " " + kSenha;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(pki_, ec);
    }
    // The other company's CNPJ, with its check digits computed from the first 12 digits.
    static std::string outroCnpj() { return company::nfe::cnpjWithCheckDigits("998877660001"); }

    void SetUp() override
    {
        // Each test gets a new root, so no tables, INI or service files carry over from the test
        // before it.
        root_ = pastaTemporaria("korvan-dfe");
        store::setDriveRoot(root_);
        demo::Options o;
        o.root = root_;
        o.samples = true;   // with the associations the samples' items have in the demo
        demo::writeCompany(o);
        company.setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
        servico_ = root_ / "servico";
        fs::create_directories(servico_ / "docs");
        iniPath = QString::fromStdString((root_ / "ImportacaoXML.ini").string());
        // The service must start first: `configura` needs `porta`, which is only known once the
        // fake has printed it.
        iniciaServico();
        configura();
        // The lambda captures `this`. A test can change `senha` to make the prompt answer with
        // another password, and `senhasPedidas` shows how often it was asked.
        setPasswordPrompt([this](const QString&) -> std::optional<std::string> {
            ++senhasPedidas;
            return senha;
        });
    }
    void TearDown() override
    {
        // The prompt is cleared first, so its lambda, which holds `this`, is never called after
        // the fixture is gone.
        setPasswordPrompt({});
        esqueceSenhas();
        paraServico();
        store::setDriveRoot({});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void iniciaServico()
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);   // never outlives a test program that crashed
            // In the child, stdout becomes the pipe's write end, so the fake's first line reaches
            // the parent. If exec fails, the child exits with 127 without printing, and the parent
            // then reads an empty line.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(KORVAN_FAKE_SEFAZ, KORVAN_FAKE_SEFAZ, pki_.c_str(), servico_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent closes its copy of the write end, so the read loop sees end of file if the
        // child dies before printing.
        close(fds[1]);
        std::string linha;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') linha += c;
        close(fds[0]);
        ASSERT_FALSE(linha.empty()) << "o serviço de teste não iniciou";
        // The first line is the port as decimal text, for example "45123".
        porta = std::stoi(linha);
    }
    void paraServico()
    {
        // The `pid_ > 0` guard makes a second stop, or a stop after a start that never forked, do
        // nothing. `waitpid` reaps the child.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    // The program INI's DF-e settings pointing at the fake (and the company's certificate).
    void configura(const std::string& certificado = "empresa.p12")
    {
        company::IniFile ini(iniPath);
        const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(porta);
        ini.writeString("DFE", "UrlDistribuicao", base + "NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx");
        ini.writeString("DFE", "UrlEvento", base + "NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx");
        ini.writeString("DFE", "CertificadosCA", QString::fromStdString((pki_ / "ca.pem").string()));
        // The key is "Certificado" followed by the demo firm's CNPJ. Calling `configura` again
        // with another file of the PKI points the company at that certificate instead.
        ini.writeString("DFE", QStringLiteral("Certificado") + QString::fromStdString(demo::DemoFirm::cnpj()),
                        QString::fromStdString((pki_ / certificado).string()));
    }

    // A document the fake serves at `nsu`.
    void documento(int nsu, const std::string& schema, const std::string& conteudo)
    {
        char n[16];
        // NSU 7 becomes "000000000000007", so the file names in docs sort in NSU order.
        std::snprintf(n, sizeof n, "%015d", nsu);
        gravar(servico_ / "docs" / (std::string(n) + "_" + schema), conteudo);
    }
    void lote(int n) { gravar(servico_ / "lote", std::to_string(n)); }
    std::vector<std::string> consultas() const { return linhas(servico_ / "consultas.log"); }
    std::vector<std::string> eventos() const { return linhas(servico_ / "eventos.log"); }

    Empresa empresa() { return leEmpresa(company); }
    Configuracao config() { return leConfiguracao(iniPath, demo::DemoFirm::cnpj()); }
    Certificado certificado(const std::string& arquivo = "empresa.p12") { return abreCertificado(pki_ / arquivo, kSenha); }
    QDateTime agora() const { return QDateTime(clock.currentDate(), clock.currentTime()); }
    // Moves the clock forward by `segundos` from its current reading.
    void avanca(int segundos) { clock.set(agora().addSecs(segundos)); }

    // Every file of the entrada folder (names), temporary ones included.
    std::vector<std::string> arquivosEntrada()
    {
        std::vector<std::string> out;
        std::error_code ec;
        // The `error_code` makes a missing entrada folder give an empty list instead of throwing.
        // Sorting gives a stable order to compare against.
        for (const auto& e : fs::directory_iterator(empresa().entrada, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

#ifdef KORVAN_PROGRAM
    // Imports `arquivo` with the program, unattended, as any other invoice (its one line the demo
    // leaves without an ERP item associated first); the program's output (empty when it failed).
    std::string importaPeloPrograma(const fs::path& arquivo)
    {
        {
            store::OpenOptions o;
            o.indexFiles = {empresa().pasta / "sicdfpro.cdx"};
            // Opening with sicdfpro.cdx keeps that index in step with the association row appended
            // here.
            auto t = store::Table::open(empresa().pasta / "sifprod.dbf", o);
            t->appendFields({{"CNPJ", demo::cnpjWithCheckDigits(demo::kCnpjFerragens)}, {"CODPXML", "FP-3005"},
                             {"CODITEM", "     3"}, {"TIPOMOV", "0001"}, {"CFOP", ""}});
        }
        // `KORVAN_DRIVE` points the program at this test's root. Output goes to the `out` file,
        // and stdin comes from /dev/null so the batch run cannot wait for input.
        const std::string cmd = "KORVAN_DRIVE='" + root_.string() + "' '" KORVAN_PROGRAM "' '\\SIS\\FIRMA1' XDADOS01 XITEM01 "
                                "MARIA --batch --load '" + arquivo.string() + "' --uncheck ICMS,MOVEST --data 20/03/2012 "
                                "--tipomov 5 --import >'" + (root_ / "out").string() + "' 2>&1 </dev/null";
        const int rc = std::system(cmd.c_str());
        const std::string saida = lerArquivo(root_ / "out");
        // An EXPECT rather than an ASSERT, so the output is still returned when the exit status is
        // wrong.
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << saida;
        return saida;
    }
#endif

    static inline fs::path pki_;
    fs::path root_, servico_;
    pid_t pid_ = 0;
    int porta = 0;
    QString iniPath;
    std::string senha = kSenha;
    int senhasPedidas = 0;
    // The clock starts at the real current time, not a fixed date. `avanca` moves it forward.
    company::FixedClock clock{QDateTime::currentDateTime()};
    company::Company company{clock, QStringLiteral("C:")};
};

} // namespace korvan::test
