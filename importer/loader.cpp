#include "importer/loader.h"

#include <system_error>

#include "company/nfe.h"
#include "importer/columns.h"
#include "importer/item_lines.h"
#include "importer/load_error.h"
#include "importer/nfe_document.h"
#include "store/edit_guard.h"
#include "store/fault.h"
#include "store/path.h"
#include "store/value.h"
#include "store/write_scope.h"
#include "toolkit/text.h"

namespace korvan::importer {

namespace fs = std::filesystem;
using toolkit::padZeros;

namespace {

// dd/mm/yyyy of a layout date yyyy-mm-dd ("//" for an empty one).
std::string layoutDate(const std::string& d)
{
    auto part = [&](size_t from, size_t n) { return from < d.size() ? d.substr(from, n) : std::string(); };
    return part(8, 2) + "/" + part(5, 2) + "/" + part(0, 4);
}

// A dd/mm/yyyy text as a date; LoadError naming `what` when it is not a calendar date.
store::Date parseDate(const std::string& text, const std::string& what)
{
    auto bad = [&]() { return LoadError(what + " inválida: \"" + text + "\""); };
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') throw bad();
    const auto d = parseWhole(text.substr(0, 2)), m = parseWhole(text.substr(3, 2)), y = parseWhole(text.substr(6, 4));
    if (!d || !m || !y || *y < 1 || *m < 1 || *m > 12 || *d < 1) throw bad();
    int yy, mm, dd;
    store::civilFromJulian(store::julianDay(int(*y), int(*m), int(*d)), yy, mm, dd);
    if (dd != *d || mm != *m) throw bad();
    return store::Date{int(*y), int(*m), int(*d)};
}

// The ERP's freight code of "modFrete". Layout 4.00 adds 3 (the sender's own transport) and 4 (the
// receiver's own), which fall on the same side as 0 (sender) and 1 (receiver).
std::string freightMode(const std::string& modFrete)
{
    if (modFrete == "0" || modFrete == "3") return "1";
    if (modFrete == "1" || modFrete == "4") return "2";
    if (modFrete == "2") return "0";
    return "9";
}

// A CNPJ or CPF as the layout writes it: 14 or 11 digits, no punctuation or blanks, right check
// digits. `who` names the party and the element for the message.
void checkIdentifier(const std::string& value, bool cnpj, const std::string& who)
{
    if (cnpj ? company::nfe::validCnpj(value) : company::nfe::validCpf(value)) return;
    throw LoadError(std::string(cnpj ? "O CNPJ" : "O CPF") + " \"" + value + "\" " + who + " é inválido: deve ter " +
                    (cnpj ? "14" : "11") + " dígitos, sem pontuação nem espaços, com os dígitos verificadores certos");
}

std::string plate(const std::string& p)
{
    auto part = [&](size_t from, size_t n) { return from < p.size() ? p.substr(from, n) : std::string(); };
    return part(0, 3) + "-" + part(3, 4);
}

} // namespace

std::string loadErrorMessage(const std::exception& e) { return std::string(" Erro ao abrir o Arquivo XML \r") + e.what(); }

Loader::Loader(CompanyAccess& company, WorkTables& work, LoaderHost& host) : company_(company), work_(work), host_(host) {}

void Loader::carregaxml()
{
    // The company's folders and files looked up once for the whole load.
    const store::LookUpScope paths;
    completed_ = false;
    authorization_.reset();
    gtinMatches_.clear();
    if (pending_) {
        company_.messages().inform("O cadastro automático do fornecedor " + pending_->nome +
               " não foi confirmado e foi descartado; ele será proposto de novo se for o emitente desta nota.");
        pending_.reset();
    }

    // 1. Both work-table files must exist.
    std::error_code ec;
    const bool itemMissing = !fs::exists(work_.itemPath(), ec), headerMissing = !fs::exists(work_.headerPath(), ec);
    if (itemMissing) company_.messages().inform("Arquivo " + work_.itemFileName() + " não existe");
    if (headerMissing) company_.messages().inform("Arquivo " + work_.headerFileName() + " não existe");
    if (itemMissing || headerMissing) {
        host_.closeWindow();
        return;
    }

    // 2. The work tables, emptied; the association tables.
    work_.openForLoad();
    store::Table& dados = work_.dados();
    store::Table& itens = work_.itens();
    if (!fs::exists(company_.file("sifprod.dbf"), ec)) work_.CriaTabelaSIFPROD();
    auto sifprod = company_.openTable(CompanyTable::Sifprod, store::ShareMode::Shared);
    // ITEM is opened only when a line needs it (the same-code rule).
    std::unique_ptr<store::Table> item;
    auto itemTable = [&]() -> store::Table& {
        if (!item) item = company_.openTable(CompanyTable::Item, store::ShareMode::Shared);
        return *item;
    };
    const CompanySettings& settings = company_.settings();

    // 3, 4. The document and its key.
    NfeDocument doc(host_.xmlPath(), company_.maxXmlBytes);
    authorization_ = checkAuthorization(doc, {company_.trustedRoots, 0});
    doc.releaseTree();   // checked: the rest reads the loader's tree only
    const std::string rfb = host_.chaveRFB();
    const pugi::xml_node inf = doc.infNFe();
    dados.append();
    const std::string id = inf.attribute("Id").value();
    dados.setString("CHAVE", !rfb.empty() ? rfb : (id.size() > 3 ? id.substr(3, 44) : std::string()));
    dados.post();
    store::fault::stage("carga:cabecalho");

    // 5 to 11. Header, supplier.
    dados.first();
    {
        store::EditGuard header(dados);
        writeHeader(inf, dados);
        pending_ = matchSupplier(company_, host_, dados);
        header.commit();
    }

    store::fault::stage("carga:itens");
    // 12. Item lines, written to XITEM as one change (one lock, its index written once); when a
    // line fails, the lines already written stay, as they would line by line. The movement type.
    ItemTotals totals;
    {
        store::WriteScope lines(itens);
        try {
            totals = writeItemLines(inf, itens, *sifprod, itemTable, settings,
                                    [this](int done, int total) { host_.loadProgress(done, total); });
        } catch (...) {
            try {
                lines.commit();
            } catch (...) {   // the lines' own failure is the one to report
            }
            throw;
        }
        lines.commit();
    }
    if (totals.lines > 0) host_.proposeMovementType();
    // Lines without an association, matched by their barcode: proposals, written nowhere (gtin.h).
    if (totals.lines > 0) {
        gtinMatches_ = matchLines(itens, itemTable());
        itens.first();
    }

    // 13. Closing steps.
    store::fault::stage("carga:totais");
    host_.showItems();
    dados.first();
    {
        store::EditGuard closing(dados);
        putNumber(dados, "BCICMS", totals.icmsBase, "vBC dos itens");
        putNumber(dados, "VRICMS", totals.icmsValue, "vICMS dos itens");
        closing.commit();
    }
    if (trimmed(host_.movementType()).empty())
        company_.messages().inform("Tipo de Movimento não preenchido devido não achar movimento correspondente, favor preenche-lo");
    if (totals.simplesCredit > 0) {
        store::EditGuard credit(dados);
        putNumber(dados, "ICMSIMP", totals.simplesCredit, "vCredICMSSN dos itens");
        credit.commit();
    }
    // The company's PIS and COFINS rates went with the lines (types 1 to 3); a type that is not a
    // whole number fails the load here, after the lines and totals.
    if (!parseWhole(settings.tipoEmpresa))
        throw LoadError("O tipo de empresa \"" + settings.tipoEmpresa +
                        "\" dos dados da empresa (DADOSSIS tp_empresa) não é um número inteiro");
    completed_ = true;
}

void Loader::writeHeader(pugi::xml_node inf, store::Table& dados)
{
    const CompanySettings& settings = company_.settings();
    const pugi::xml_node ide = group(inf, "ide");
    const pugi::xml_node emit = group(inf, "emit");
    const pugi::xml_node total = group(inf, "total");
    const pugi::xml_node transp = group(inf, "transp");

    // ide: "dEmi" (layout 2.00), else the date part of "dhEmi" (3.10 and 4.00: date, time and UTC
    // offset), taken as written whatever the offset.
    const std::string emissao = layoutDate(child(ide, "dEmi") ? text(ide, "dEmi") : text(ide, "dhEmi").substr(0, 10));
    const double serie = required(ide, "serie");
    const double nNF = required(ide, "nNF");
    host_.setEmissionDate(emissao);
    host_.setEntryDate(emissao);

    // emit, identified by a sound CNPJ or CPF (a cut or shifted one would miss the registered
    // supplier and register a broken one)
    const bool emitCnpj = bool(child(emit, "CNPJ"));
    if (emitCnpj) checkIdentifier(text(emit, "CNPJ"), true, "do emitente (<CNPJ> em emit)");
    else if (child(emit, "CPF")) checkIdentifier(text(emit, "CPF"), false, "do emitente (<CPF> em emit)");
    else throw LoadError("O emitente não tem CNPJ nem CPF (<CNPJ> ou <CPF> em emit)");
    const pugi::xml_node ender = child(emit, "enderEmit");
    const std::pair<const char*, std::string> emitente[] = {
        {"CNPJE", text(emit, "CNPJ")},     {"CPFE", text(emit, "CPF")},       {"NOMEE", text(emit, "xNome")},
        {"FANTE", text(emit, "xFant")},    {"IEE", text(emit, "IE")},         {"ENDE", text(ender, "xLgr")},
        {"NUME", text(ender, "nro")},      {"COMPE", text(ender, "xCpl")},    {"BAIRROE", text(ender, "xBairro")},
        {"CODME", text(ender, "cMun")},    {"MUNE", text(ender, "xMun")},     {"UFE", text(ender, "UF")},
        {"CEPE", text(ender, "CEP")},      {"FONEE", text(ender, "fone")},
    };

    // total: ICMSTot by company type, then what every company reads; ISSQNtot and retTrib if there.
    const pugi::xml_node icmsTot = group(total, "ICMSTot");
    struct Amount {
        const char* column;
        const char* element;
        pugi::xml_node from;
        bool required;
    };
    std::vector<Amount> amounts;
    const std::string& tipo = settings.tipoEmpresa;
    std::vector<std::pair<const char*, const char*>> byType;
    if (tipo == "1" || tipo == "2" || tipo == "3")
        byType = {{"BCICMS", "vBC"}, {"VRICMS", "vICMS"}, {"BCICMSST", "vBCST"}, {"VRICMSST", "vST"},
                  {"VII", "vII"},    {"VPIS", "vPIS"},    {"VCOFINS", "vCOFINS"}};
    else if (tipo == "4")
        byType = {{"BCICMSST", "vBCST"}, {"VRICMSST", "vST"}};
    else
        byType = {{"BCICMS", "vBC"}, {"VRICMS", "vICMS"}, {"BCICMSST", "vBCST"}, {"VRICMSST", "vST"}, {"VII", "vII"}};
    for (const auto& [column, element] : byType) amounts.push_back({column, element, icmsTot, true});
    for (const auto& [column, element] : {std::pair{"VRPROD", "vProd"}, {"VROUTRAS", "vOutro"}, {"VRFRETE", "vFrete"},
                                          {"VRDESC", "vDesc"}, {"VRSEGURO", "vSeg"}, {"VRIPI", "vIPI"}, {"VRTOTNOTA", "vNF"}})
        amounts.push_back({column, element, icmsTot, true});
    if (const pugi::xml_node iss = child(total, "ISSQNtot"))
        for (const auto& [column, element] : {std::pair{"VSERV", "vServ"}, {"VBCSER", "vBC"}, {"VISSSER", "vISS"},
                                              {"VPISSER", "vPIS"}, {"VCOFINSS", "vCOFINS"}})
            amounts.push_back({column, element, iss, false});
    if (const pugi::xml_node ret = child(total, "retTrib"))
        for (const auto& [column, element] : {std::pair{"VRETPIS", "vRetPIS"}, {"VRETCOF", "vRetCOFINS"},
                                              {"VRETCSLL", "vRetCSLL"}, {"VBCIRRF", "vBCIRRF"}, {"VIRRF", "vIRRF"},
                                              {"VBCRETP", "vBCRetPrev"}, {"VRETPREV", "vRetPrev"}})
            amounts.push_back({column, element, ret, false});
    // Every total column holds a number: those the company type does not read and those of a group
    // the document lacks are 0, never blank (which SQL reads as NULL).
    static constexpr const char* kTotais[] = {
        "BCICMS", "VRICMS", "BCICMSST", "VRICMSST", "VII",    "VPIS",    "VCOFINS", "VSERV",   "VBCSER",  "VISSSER",
        "VPISSER", "VCOFINSS", "VRETPIS", "VRETCOF", "VRETCSLL", "VBCIRRF", "VIRRF", "VBCRETP", "VRETPREV", "ICMSIMP"};
    std::vector<std::pair<const Amount*, double>> values;
    for (const Amount& a : amounts)
        values.emplace_back(&a, a.required ? required(a.from, a.element) : ifPresent(a.from, a.element).value_or(0));

    // transp
    const std::string modFrete = text(transp, "modFrete");
    std::vector<std::pair<const char*, std::string>> transporte;
    if (const pugi::xml_node t = child(transp, "transporta")) {
        transporte = {{"TNOME", text(t, "xNome")}};
        if (child(t, "CPF")) {
            const std::string cpf = text(t, "CPF");
            if (!cpf.empty()) checkIdentifier(cpf, false, "do transportador (<CPF> em transp/transporta)");
            transporte.push_back({"TCPF", cpf});
        } else {
            const std::string cnpj = text(t, "CNPJ");
            if (!cnpj.empty()) checkIdentifier(cnpj, true, "do transportador (<CNPJ> em transp/transporta)");
            transporte.push_back({"TCNPJ", cnpj});
        }
        transporte.insert(transporte.end(), {{"TEND", text(t, "xEnder")}, {"TCIDADE", text(t, "xMun")},
                                             {"TUF", text(t, "UF")}, {"TIE", text(t, "IE")}});
    }
    std::string placa;
    if (const pugi::xml_node v = child(transp, "veicTransp")) {
        placa = text(v, "placa");
        transporte.insert(transporte.end(), {{"TUFVEI", text(v, "UF")}, {"TCODANTT", text(v, "RNTC")}});
    }
    double qVol = 0, pesoL = 0, pesoB = 0;
    if (const pugi::xml_node vol = child(transp, "vol")) {
        qVol = ifPresent(vol, "qVol").value_or(0);
        transporte.insert(transporte.end(), {{"TESPECIE", text(vol, "esp")}, {"TMARCA", text(vol, "marca")},
                                             {"TNUM", text(vol, "nVol")}});
        pesoL = ifPresent(vol, "pesoL").value_or(0);
        pesoB = ifPresent(vol, "pesoB").value_or(0);
    }

    // infAdic
    std::string infAdFisco, infCpl;
    if (const pugi::xml_node adic = child(inf, "infAdic")) {
        infAdFisco = text(adic, "infAdFisco");
        infCpl = text(adic, "infCpl");
    }

    // The row.
    dados.setDate("DTEMI", parseDate(emissao, "Data de emissão (<dEmi> ou <dhEmi> em ide)"));
    dados.setDate("DTENT", parseDate(host_.entryDate(), "Data de entrada"));
    dados.setString("NF", padZeros(9, 0, nNF));
    dados.setString("SERIE", padZeros(3, 0, serie));
    for (const auto& [column, value] : emitente) dados.setString(column, value);
    for (const char* column : kTotais) putNumber(dados, column, 0);
    for (const auto& [a, v] : values) putNumber(dados, a->column, v, a->element);
    dados.setString("TFRETE", freightMode(modFrete));
    for (const auto& [column, value] : transporte) dados.setString(column, value);
    dados.setString("TPLACA", plate(placa));
    putNumber(dados, "TQTDE", qVol, "qVol");
    dados.setString("TPESOLIQ", commaDecimal(pesoL));
    dados.setString("TPESBRUTO", commaDecimal(pesoB));
    dados.setString("INFADFIS", infAdFisco);
    dados.setString("INFCOMP", infCpl);
    dados.setString("MOVEST", "S");
}

std::string Loader::confirmSupplier(const std::string& codEst)
{
    if (!pending_) throw LoadError("Não há fornecedor cadastrado automaticamente esperando confirmação");
    const std::string code = insertSupplier(company_, *pending_, codEst);
    if (code != pending_->code && work_.isOpen() && work_.dados().first()) {
        store::Table& dados = work_.dados();
        dados.edit();
        dados.setString("CODFOR", code);
        dados.post();
    }
    host_.showSupplier(code, pending_->nome, pending_->cidade, pending_->estado);
    pending_.reset();
    return code;
}

} // namespace korvan::importer
