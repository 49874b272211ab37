#include "importer/confirmation.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "importer/columns.h"
#include "importer/load_error.h"
#include "importer/loader_host.h"
#include "importer/nfe_document.h"
#include "importer/work_edits.h"
#include "store/fault.h"
#include "store/path.h"
#include "store/sql/query.h"
#include "store/write_scope.h"
#include "toolkit/text.h"

namespace korvan::importer {

namespace fs = std::filesystem;

namespace {

// The first entry number of SINFENT2 that `sql` finds with `values` bound ("" when none).
std::string entrada(CompanyAccess& company, const char* sql, const std::vector<std::string>& values)
{
    return store::sql::firstValue(company.sql(), sql, "codigo_nf", values).value_or("");
}

std::string jaImportada(const char* motivo, const std::string& codigoNf)
{
    return std::string("Nota Fiscal já importada!\r\n") + motivo + "\rLançamento " + codigoNf + "\r" +
           "Importação CANCELADA!";
}

// The file name of a path written with either separator.
std::string fileName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `dir` and a folder name of the ERP ("NFE\Importadas"), each component found in any letter case.
fs::path joinErp(fs::path dir, const std::string& name)
{
    std::string part;
    auto add = [&]() {
        if (!part.empty()) dir = store::findFile(dir, part);
        part.clear();
    };
    for (char c : name) {
        if (c == '\\' || c == '/') add();
        else part += c;
    }
    add();
    return dir;
}

bool present(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// True when both files hold the same bytes.
bool sameContent(const fs::path& a, const fs::path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    char ba[65536], bb[65536];
    while (true) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::memcmp(ba, bb, size_t(na)) != 0) return false;
        if (na == 0) return true;
    }
}

// A file's modification time in local time, as "dd/mm/aaaa hh:mm" ("" when it cannot be read).
std::string dataArquivo(const fs::path& p)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    std::tm local {};
    if (!::localtime_r(&st.st_mtime, &local)) return {};
    char texto[32];
    return std::strftime(texto, sizeof texto, "%d/%m/%Y %H:%M", &local) ? std::string(texto) : std::string();
}

} // namespace

std::string perguntaReimportacao(const fs::path& arquivado)
{
    const std::string data = dataArquivo(arquivado);
    return "Esta nota já foi importada antes e ainda não foi lançada: a pasta de XML importados tem o arquivo\r" +
           arquivado.string() + (data.empty() ? std::string() : ", de " + data) + ".\rImportar a nota novamente?";
}

bool chaveValida(const std::string& chave)
{
    if (chave.size() != 44) return false;
    for (char c : chave)
        if (c < '0' || c > '9') return false;
    return true;
}

ConfirmaImportacao::ConfirmaImportacao(CompanyAccess& company, WorkTables& work, std::string dirXmlEnt)
    : company_(company), work_(work), dirXmlEnt_(std::move(dirXmlEnt))
{
}

fs::path ConfirmaImportacao::pastaArquivo() const { return joinErp(company_.directory(), dirXmlEnt_); }

ResultadoImportacao ConfirmaImportacao::importa(const PedidoImportacao& p)
{
    if (!p.carregada || !work_.isOpen()) {
        company_.messages().warn("A nota fiscal não foi carregada por completo: abra o arquivo XML de novo antes de importar.");
        return ResultadoImportacao::Recusada;
    }
    if (trimmed(p.tipoMov).empty()) {
        company_.messages().warn("Favor colocar o tipo de movimento antes de fazer a importação!");
        return ResultadoImportacao::Recusada;
    }

    store::Table& dados = work_.dados();
    store::Table& itens = work_.itens();
    settle(itens);
    if (dados.state() == store::Table::State::Browse && !dados.first()) {
        company_.messages().warn("A nota fiscal não foi carregada por completo: abra o arquivo XML de novo antes de importar.");
        return ResultadoImportacao::Recusada;
    }
    const std::string chave = dados.asString("CHAVE");
    const std::string nf = dados.asString("NF"), serie = dados.asString("SERIE"), cnpj = dados.asString("CNPJE");

    // Already entered: by access key (a blank key finds nothing), then by number, series and CNPJ.
    std::string codigoNf;
    if (!trimmed(chave).empty())
        codigoNf = entrada(company_, " select codigo_nf from sinfent2 where chave_nfe = ?", {chave});
    const char* motivo = "Chave já se encontra nos lançamento!";
    if (codigoNf.empty()) {
        motivo = "Numero Nota Fiscal já se encontra nos lançamento!";
        // The series as a number: the ERP may keep "1" where the header has "001".
        const auto serieNumero = parseWhole(serie);
        const char* porNumero =
            serieNumero ? " select codigo_nf from sinfent2 inner join forneced on codigo_for = cod_for_nf"
                          " where numero_nf = ? and trim(serie_nf) <> '' and ltrim(trim(serie_nf), '0123456789') = ''"
                          " and cast(trim(serie_nf) as integer) = cast(? as integer) and cgc_for = ?"
                        : " select codigo_nf from sinfent2 inner join forneced on codigo_for = cod_for_nf"
                          " where numero_nf = ? and serie_nf = ? and cgc_for = ?";
        const std::string serieBusca = serieNumero ? std::to_string(*serieNumero) : serie;
        codigoNf = entrada(company_, porNumero, {nf.size() > 3 ? nf.substr(3, 6) : std::string(), serieBusca, cnpj});
        if (codigoNf.empty()) codigoNf = entrada(company_, porNumero, {nf, serieBusca, cnpj});
    }
    if (!codigoNf.empty()) {
        company_.messages().warn(jaImportada(motivo, codigoNf));
        work_.empty();
        return ResultadoImportacao::Cancelada;
    }

    // Every line with its ERP item.
    for (bool more = itens.first(); more; more = itens.next())
        if (trimmed(itens.asString("CODITEM")).empty()) {
            company_.messages().warn("Favor associar todos os produtos");
            return ResultadoImportacao::Recusada;
        }

    // The supplier handed over must be one of FORNECED: a supplier registered from the invoice is
    // there only once its panel was confirmed, and a code typed or kept from elsewhere may name none.
    const bool completaCabecalho = trimmed(dados.asString("CODMOV")).empty();
    const std::string codFor = completaCabecalho ? toolkit::rightAlign(trimmed(p.codFor), 5) : dados.asString("CODFOR");
    if (p.fornecedorPendente) {
        company_.messages().warn("O cadastro do fornecedor não foi confirmado: informe o estado do fornecedor (\"Informe a "
             "Alíquota/Estado Fornecedor:\") e confirme antes de importar.\rImportação não realizada.");
        return ResultadoImportacao::Recusada;
    }
    if (trimmed(codFor).empty() ||
        entrada(company_, " select codigo_for as codigo_nf from forneced where codigo_for = ?", {codFor}).empty()) {
        company_.messages().warn("O fornecedor da nota (código \"" + trimmed(codFor) +
             "\") não está cadastrado: cadastre-o ou escolha o código do fornecedor antes de importar.\r"
             "Importação não realizada.");
        return ResultadoImportacao::Recusada;
    }

    // The archived file is named by the key: anything but 44 digits could name another place.
    if (!chaveValida(chave)) {
        company_.messages().warn("A chave de acesso da nota (\"" + chave + "\") não tem 44 dígitos: o XML não pode ser arquivado com esse "
             "nome.\rImportação não realizada.");
        return ResultadoImportacao::Recusada;
    }

    // Imported before and not entered yet: the archive folder has the key's XML. Asked before
    // anything is written; No leaves everything as a refusal does. Enter answers No: a second
    // import of the same invoice is never one key press away.
    if (const fs::path arquivado = store::findFile(pastaArquivo(), chave + ".xml");
        present(arquivado) && !(!p.recebido.empty() && sameFile(p.recebido, arquivado))) {
        const std::string pergunta = perguntaReimportacao(arquivado);
        const bool sim = p.reimportar ? company_.messages().answered(pergunta, *p.reimportar)
                                      : company_.messages().ask(pergunta, DefaultAnswer::No);
        if (!sim) return ResultadoImportacao::Recusada;
    }

    // The header: movement type, branch and supplier when the movement type is still missing (a
    // change left pending on the row is posted in any case).
    // Still the row being prepared: the ERP sees it only at the hand-over below.
    if (completaCabecalho)
        editHeader(dados, [&](store::Table& t) {
            t.setString("CODMOV", p.tipoMov);
            t.setString("FILIAL", p.filial);
            t.setString("CODFOR", codFor);
        });
    else settle(dados);

    store::fault::stage("importacao:sifprod");

    // Each known association keeps the line's CFOP; none is added.
    if (!fs::exists(company_.file("sifprod.dbf"))) work_.CriaTabelaSIFPROD();
    {
        auto sifprod = company_.openTable(CompanyTable::Sifprod);
        store::WriteScope scope(*sifprod);
        for (bool more = itens.first(); more; more = itens.next()) {
            if (!sifprod->locate("cnpj;codpxml", {itens.asString("CNPJ"), itens.asString("CODPXML")})) continue;
            const std::string cfop = itens.asString("CFOP");
            editRow(*sifprod, [&](store::Table& t) { t.setString("CFOP", cfop); });
        }
        scope.commit();
    }

    store::fault::stage("importacao:arquivo");
    // The archive folder (one level, made when missing) and the copy under the key.
    const fs::path pasta = pastaArquivo();
    std::error_code ec;
    if (!present(pasta)) fs::create_directory(pasta, ec);
    const fs::path documento(p.arquivo);
    const fs::path arquivado = store::findFile(pasta, chave + ".xml");
    const std::string escolhido = fileName(p.ultimoEscolhido);
    if (!escolhido.empty() && present(store::findFile(pasta, escolhido))) {
        company_.messages().inform("XML já importado");
    } else if (present(arquivado)) {
        // The archive keeps the first copy of a key: the same content is left alone, another one
        // is not written over it.
        if (!sameFile(documento, arquivado) && !sameContent(documento, arquivado))
            company_.messages().inform("O arquivo de XML já tem " + arquivado.filename().string() +
                   " com outro conteúdo; o arquivo arquivado foi mantido e este não foi copiado.");
    } else {
        ec.clear();
        fs::copy_file(documento, arquivado, fs::copy_options::none, ec);
        if (ec) company_.messages().fail("Falha");
    }

    // The hand-over: the header row reaches XDADOS, the last write (every line is in XITEM).
    store::fault::stage("importacao:itens");
    settle(itens);
    work_.entrega();

    // A document fetched from the portal is not kept outside the archive folder, once it is there.
    if (!p.chaveRFB.empty() && present(documento) && present(arquivado) && !sameFile(documento, arquivado) &&
        sameContent(documento, arquivado)) {
        ec.clear();
        fs::remove(documento, ec);
    }
    return ResultadoImportacao::Importada;
}

void ConfirmaImportacao::igualaCodigos(int largura)
{
    forEachLine(work_.itens(), [&](store::Table& t) { t.setString("CODITEM", toolkit::rightAlign(t.asString("CODPXML"), largura)); });
}

std::string ConfirmaImportacao::copiaXMLBackup(const std::string& arquivo)
{
    std::string chave;
    try {
        const NfeDocument doc(arquivo);
        const std::string id = doc.infNFe().attribute("Id").value();
        if (id.size() > 3) chave = id.substr(3, 44);
    } catch (const LoadError& e) {
        company_.messages().fail(std::string("O arquivo recebido não pôde ser lido como NF-e: ") + e.what());
        return arquivo;
    }
    if (!chaveValida(chave)) {
        company_.messages().fail("O arquivo recebido não traz a chave de acesso da NF-e (atributo Id de infNFe com 44 dígitos): " + arquivo);
        return arquivo;
    }
    std::error_code ec;
    const fs::path pasta = pastaArquivo();
    if (!present(pasta)) fs::create_directory(pasta, ec);
    if (present(store::findFile(pasta, chave + ".xml"))) return arquivo;

    const fs::path backup = store::findFile(company_.directory(), "xmlbackup");
    if (!present(backup)) fs::create_directory(backup, ec);
    const fs::path copia = store::findFile(backup, chave + ".xml");
    ec.clear();
    if (present(copia) || !fs::copy_file(arquivo, copia, fs::copy_options::none, ec) || ec) {
        company_.messages().fail("Falha");
        return arquivo;
    }
    return copia.string();
}

} // namespace korvan::importer
