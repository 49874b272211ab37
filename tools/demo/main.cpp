// korvan-demo: writes the demo company under a drive root.
//
//     korvan-demo DIR [--force] [--no-index] [--mailbox] [--items N]
//
// DIR becomes what KORVAN_DRIVE names: DIR/SIS/KORVAN.INI, DIR/SIS/SICEP.DBF, DIR/SIS/FIRMA1/...
// A company already there is left alone unless --force is given (then the demo's own files are
// written again; files the program made, such as the work tables and CADEMAIL, stay).
// --mailbox also writes DIR/CORREIO: a Maildir with three supplier e-mails carrying sample
// invoices and a dovecot configuration that serves it on 127.0.0.1 (the command is printed).
// --items N grows ITEM to N items (say 200000, to try the searches on a large table).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "store/path.h"
#include "tools/demo/demo_company.h"
#include "tools/demo/demo_mailbox.h"
#include "tools/demo/nfe_samples.h"

namespace fs = std::filesystem;

namespace {

// `s` in single quotes for a POSIX shell (a quote inside becomes '\'').
std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

int main(int argc, char** argv)
{
    korvan::demo::Options options;
    bool force = false, mailbox = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) force = true;
        else if (std::strcmp(argv[i], "--mailbox") == 0) mailbox = true;
        else if (std::strcmp(argv[i], "--no-index") == 0) options.indexes = false;
        else if (std::strcmp(argv[i], "--items") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 10000000) {
                std::fprintf(stderr, "Uso: korvan-demo PASTA [--force] [--no-index] [--items N]\n");
                return 2;
            }
            options.items = int(n);
        }
        else if (argv[i][0] == '-' || !options.root.empty()) {
            std::fprintf(stderr, "Uso: korvan-demo PASTA [--force] [--no-index] [--mailbox] [--items N]\n");
            return 2;
        } else options.root = argv[i];
    }
    if (options.root.empty()) {
        std::fprintf(stderr, "Uso: korvan-demo PASTA [--force] [--no-index] [--mailbox] [--items N]\n");
        return 2;
    }
    if (mailbox) {
        try {
            const korvan::demo::DemoMailbox m = korvan::demo::writeMailbox(options.root / "CORREIO");
            std::printf("Caixa postal de demonstração gravada em %s (%zu e-mails de fornecedores com NF-e).\n",
                        m.dir.string().c_str(), m.messages.size());
            std::printf("Para servi-la em 127.0.0.1:%d (POP3 sem TLS): dovecot -c %s\n", m.port,
                        shellQuoted(m.config.string()).c_str());
            std::printf("  para parar: kill $(cat %s)\n", shellQuoted((m.dir / "run" / "master.pid").string()).c_str());
            std::printf("Conta a cadastrar em \"Configurar Host's\": Email %s, Senha %s, Servidor POP3 127.0.0.1, "
                        "Porta POP3 %d, Configuração SSL \"Não usa\", Firma %s, Status Ativo.\n",
                        m.user.c_str(), m.password.c_str(), m.port, options.firma.substr(5).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Erro ao gravar a caixa postal de demonstração: %s\n", e.what());
            return 1;
        }
    }
    const fs::path dadosSis =
        korvan::store::findFile(options.root / "SIS" / options.firma, "DADOSSIS.DBF");
    if (!force && fs::exists(dadosSis)) {
        std::printf("A empresa de demonstração já existe em %s (use --force para gravá-la de novo).\n",
                    dadosSis.parent_path().string().c_str());
        return 0;
    }
    try {
        const korvan::demo::Result r = korvan::demo::writeCompany(options);
        std::printf("Empresa de demonstração gravada em %s\n", r.companyDir.string().c_str());
        std::printf("  %zu tabelas, notas de exemplo em %s:\n", r.tables.size(), r.xmlDir.string().c_str());
        const auto samples = korvan::demo::sampleInvoices();
        for (const auto& s : samples) std::printf("    %s\n      %s\n", s.fileName.c_str(), s.summary.c_str());
        std::printf("Para abrir: KORVAN_DRIVE=%s ImportacaoXML %s XDADOS01 XITEM01 MARIA\n",
                    shellQuoted(fs::absolute(options.root).string()).c_str(),
                    shellQuoted("\\SIS\\" + options.firma).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro ao gravar a empresa de demonstração: %s\n", e.what());
        return 1;
    }
    return 0;
}
