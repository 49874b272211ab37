/*
 * Keeps the NSU state per CNPJ and one row per invoice key in two DBF tables of the company
 * folder. Every method opens its table afresh through abre, which builds it from its field list
 * when it is missing. Writes find the row by key with locate, then edit it or append one, set all
 * fields and post once. Tables are opened as Windows-1252, and QString fields are cut to their
 * column widths before being written.
 */
#include "portal/dfe/registro.h"

#include "store/codepage.h"
#include "store/dbf_file.h"
#include "store/error.h"
#include "store/path.h"
#include "store/table.h"

namespace korvan::portal::dfe {

namespace fs = std::filesystem;

namespace {

// One column of a table being built: name, DBF type letter, width and decimals (0 unless given).
struct Campo {
    const char* nome;
    char tipo;
    int tamanho;
    int decimais = 0;
};

// ULTNSU and MAXNSU are 15 characters wide, the width of EstadoNsu's default "000000000000000";
// PROXIMA holds the 19 characters of yyyy-MM-ddTHH:mm:ss.
const std::vector<Campo> kCamposNsu = {{"CNPJ", 'C', 14},  {"ULTNSU", 'C', 15}, {"MAXNSU", 'C', 15},
                                       {"PROXIMA", 'C', 19}, {"CSTAT", 'C', 3},  {"MOTIVO", 'C', 120}};
// VALOR is numeric, 15 wide with 2 decimals, and CANCELADA is logical; EMITENTE, ARQUIVO and
// DESCEVENTO (60) and MANIFMOT (120) have the widths gravaNota cuts to.
const std::vector<Campo> kCamposNotas = {
    {"CHAVE", 'C', 44},     {"NSU", 'C', 15},       {"CNPJEMIT", 'C', 14},  {"EMITENTE", 'C', 60},
    {"IE", 'C', 14},        {"EMISSAO", 'C', 25},   {"VALOR", 'N', 15, 2},  {"TPNF", 'C', 1},
    {"SITNFE", 'C', 1},     {"SITUACAO", 'C', 1},   {"ARQUIVO", 'C', 60},   {"CANCELADA", 'L', 1},
    {"EVENTO", 'C', 6},     {"DESCEVENTO", 'C', 60}, {"MANIFEST", 'C', 6},  {"MANIFSTAT", 'C', 3},
    {"MANIFPROT", 'C', 15}, {"MANIFDATA", 'C', 25}, {"MANIFMOT", 'C', 120}, {"RECEBIDO", 'C', 19}};

store::OpenOptions opcoes()
{
    store::OpenOptions o;
    o.codePage = store::CodePage::Win1252;
    return o;
}

// When findFile gives nothing or a path that does not exist, the folder is created (its error
// ignored; a builder failure is what gets reported) and an empty table with `campos` is made under
// exactly `nome`. An existing table is opened as it is, whatever its columns.
std::unique_ptr<store::Table> abre(const fs::path& pasta, const char* nome, const std::vector<Campo>& campos)
{
    fs::path arquivo = store::findFile(pasta, nome);
    if (arquivo.empty() || !fs::exists(arquivo)) {
        arquivo = pasta / nome;
        std::error_code ec;
        fs::create_directories(pasta, ec);
        store::TableBuilder b(arquivo);
        for (const Campo& c : campos) b.addField(c.nome, c.tipo, c.tamanho, c.decimais);
        b.setCodePage(store::CodePage::Win1252);
        if (!b.execute()) throw store::StoreError("A tabela " + arquivo.string() + " não pôde ser criada: " + b.error());
    }
    return store::Table::open(arquivo, opcoes());
}

std::string texto(const store::Table& t, const char* campo) { return t.asString(campo); }

} // namespace

// The opened tables are dropped at once; the calls make both files exist from construction on.
RegistroDfe::RegistroDfe(fs::path pastaEmpresa) : pasta_(std::move(pastaEmpresa))
{
    abre(pasta_, kTabelaNsu, kCamposNsu);
    abre(pasta_, kTabelaNotas, kCamposNotas);
}

// No row for the CNPJ gives the defaults: an NSU of fifteen zeros and an invalid proxima. A blank
// ULTNSU also keeps the zeros, and a PROXIMA that does not parse as ISO gives an invalid time,
// which callers read as a query allowed now.
EstadoNsu RegistroDfe::estado(const std::string& cnpj) const
{
    auto t = abre(pasta_, kTabelaNsu, kCamposNsu);
    EstadoNsu e;
    if (!t->locate("CNPJ", {cnpj})) return e;
    const std::string ult = texto(*t, "ULTNSU");
    if (!ult.empty()) e.ultNsu = ult;
    e.maxNsu = texto(*t, "MAXNSU");
    const QString prox = QString::fromStdString(texto(*t, "PROXIMA"));
    if (!prox.isEmpty()) e.proxima = QDateTime::fromString(prox, Qt::ISODate);
    e.cStat = QString::fromStdString(texto(*t, "CSTAT"));
    e.motivo = QString::fromStdString(texto(*t, "MOTIVO"));
    return e;
}

void RegistroDfe::gravaEstado(const std::string& cnpj, const EstadoNsu& e)
{
    auto t = abre(pasta_, kTabelaNsu, kCamposNsu);
    // A found row is left under the cursor, so edit rewrites it; otherwise a new row is appended,
    // and the single post below commits either one.
    if (t->locate("CNPJ", {cnpj})) t->edit();
    else t->append();
    t->setString("CNPJ", cnpj);
    t->setString("ULTNSU", e.ultNsu);
    t->setString("MAXNSU", e.maxNsu);
    // An invalid time is stored blank, which estado reads back as invalid; left(19) keeps the text
    // to the seconds.
    t->setString("PROXIMA", e.proxima.isValid() ? e.proxima.toString(Qt::ISODate).left(19).toStdString() : std::string());
    t->setString("CSTAT", e.cStat.toStdString());
    t->setString("MOTIVO", e.motivo.left(120).toStdString());
    t->post();
}

namespace {

NotaDfe leNota(const store::Table& t)
{
    NotaDfe n;
    n.chave = texto(t, "CHAVE");
    n.nsu = texto(t, "NSU");
    n.cnpjEmitente = texto(t, "CNPJEMIT");
    n.emitente = QString::fromStdString(texto(t, "EMITENTE"));
    n.ie = texto(t, "IE");
    n.emissao = texto(t, "EMISSAO");
    n.valor = texto(t, "VALOR");
    n.tpNF = texto(t, "TPNF");
    n.sitNFe = texto(t, "SITNFE");
    n.situacao = texto(t, "SITUACAO");
    n.arquivo = QString::fromStdString(texto(t, "ARQUIVO"));
    // A blank logical reads as false without going through asBool.
    n.cancelada = !t.isBlank("CANCELADA") && t.asBool("CANCELADA");
    n.evento = texto(t, "EVENTO");
    n.descEvento = QString::fromStdString(texto(t, "DESCEVENTO"));
    n.manifestacao = texto(t, "MANIFEST");
    n.manifStat = texto(t, "MANIFSTAT");
    n.manifProt = texto(t, "MANIFPROT");
    n.manifData = texto(t, "MANIFDATA");
    n.manifMotivo = QString::fromStdString(texto(t, "MANIFMOT"));
    n.recebido = texto(t, "RECEBIDO");
    return n;
}

} // namespace

std::vector<NotaDfe> RegistroDfe::notas() const
{
    auto t = abre(pasta_, kTabelaNotas, kCamposNotas);
    std::vector<NotaDfe> out;
    // Rows come in the table's order; an empty table gives an empty vector.
    for (bool ok = t->first(); ok; ok = t->next()) out.push_back(leNota(*t));
    return out;
}

std::optional<NotaDfe> RegistroDfe::nota(const std::string& chave) const
{
    auto t = abre(pasta_, kTabelaNotas, kCamposNotas);
    if (!t->locate("CHAVE", {chave})) return std::nullopt;
    return leNota(*t);
}

void RegistroDfe::gravaNota(const NotaDfe& n)
{
    auto t = abre(pasta_, kTabelaNotas, kCamposNotas);
    // The same locate-then-edit-or-append as gravaEstado, keyed on CHAVE, so writing one key twice
    // leaves one row.
    if (t->locate("CHAVE", {n.chave})) t->edit();
    else t->append();
    t->setString("CHAVE", n.chave);
    t->setString("NSU", n.nsu);
    t->setString("CNPJEMIT", n.cnpjEmitente);
    t->setString("EMITENTE", n.emitente.left(60).toStdString());
    t->setString("IE", n.ie);
    t->setString("EMISSAO", n.emissao);
    // An empty value clears the numeric field rather than writing empty text into it.
    if (n.valor.empty()) t->clear("VALOR");
    else t->setString("VALOR", n.valor);
    t->setString("TPNF", n.tpNF);
    t->setString("SITNFE", n.sitNFe);
    t->setString("SITUACAO", n.situacao);
    t->setString("ARQUIVO", n.arquivo.left(60).toStdString());
    t->setBool("CANCELADA", n.cancelada);
    t->setString("EVENTO", n.evento);
    t->setString("DESCEVENTO", n.descEvento.left(60).toStdString());
    t->setString("MANIFEST", n.manifestacao);
    t->setString("MANIFSTAT", n.manifStat);
    t->setString("MANIFPROT", n.manifProt);
    t->setString("MANIFDATA", n.manifData);
    t->setString("MANIFMOT", n.manifMotivo.left(120).toStdString());
    t->setString("RECEBIDO", n.recebido);
    t->post();
}

} // namespace korvan::portal::dfe
