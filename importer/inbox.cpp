/*
 * Builds the inbox rows in one pass per scan. `scan` gathers the XML files, reads each through
 * `read` and caches the result by path with its size and time, then merges the DF-e entries: they
 * change the rows of their keys and add rows for summaries that have no file. `lookUp` then fills
 * in what the company tables say. `rows[i]` and `facts[i]` stay paired, with nullptr for a summary
 * row. `cache_`, `stamps_`, `last_`, `lastFiles_` and `lastDfe_` carry over between scans, so a
 * scan where nothing changed returns `last_` as it stands.
 */
#include "importer/inbox.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "importer/columns.h"
#include "importer/company_access.h"
#include "importer/gtin.h"
#include "importer/nfe_document.h"
#include "store/table.h"

namespace korvan::importer {

namespace fs = std::filesystem;

// Lines proposed by GTIN count toward the numerator. For example associadas 2, porGtin 1 and
// linhas 4 give "3/4 (1 GTIN)". Unreadable and summary-only rows show nothing.
std::string InboxRow::associacaoTexto() const
{
    if (!legivel() || somenteResumo) return {};
    std::string t = std::to_string(associadas + porGtin) + "/" + std::to_string(linhas);
    if (porGtin > 0) t += " (" + std::to_string(porGtin) + " GTIN)";
    return t;
}

// Only SIFPROD associations count here, so a row that still has lines proposed only by GTIN is not
// ready. A summary row is Amber, and a cancelled one is Red, so neither of them is ever ready.
bool InboxRow::pronta() const
{
    return legivel() && cor == AuthorizationStatus::Color::Green && cadastrado && !lancada && associadas == linhas;
}

namespace {

// The extension is lower-cased before the comparison, so "NOTA.XML" is accepted.
bool isXml(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".xml";
}

// "2012-03-05" (or the date part of a date and time) as "05/03/2012"; anything else as it came.
std::string brazilianDate(const std::string& iso)
{
    // Only the first ten characters are used, so "2012-03-05T10:00:00-03:00" also gives
    // "05/03/2012".
    if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-') return iso;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// A whole number of a text of digits ("001652" and "1652" alike); -1 for anything else.
long long number(const std::string& s)
{
    const auto n = parseWhole(s);
    // -1 marks text that is not a whole number; `lookUp` leaves such entries out of the number
    // index.
    return n ? *n : -1;
}

// The CNPJ and the product code are joined with the 0x1F separator so that pairs cannot collide by
// plain joining: ("12","3") and ("1","23") give different keys.
std::string sifprodKey(const std::string& cnpj, const std::string& codpxml) { return cnpj + '\x1f' + codpxml; }

// A number of the key's digits without its leading zeros ("000001873" -> "1873").
std::string semZeros(const std::string& s)
{
    const size_t i = s.find_first_not_of('0');
    // An empty text or one of all zeros gives "0" rather than "".
    return i == std::string::npos ? std::string("0") : s.substr(i);
}

// What the distribution says of an invoice applied to its row.
void aplicaDfe(InboxRow& r, const InboxDfe& d)
{
    // The manifestation is always copied. Only a cancellation or a denial turns the row Red. Its
    // reason goes first in `motivos`, and on a summary row it is appended after the "somente
    // resumo" status. When both flags are set, the cancellation text is used.
    r.manifestacao = d.manifestacao;
    if (d.cancelada || d.denegada) {
        r.cancelada = d.cancelada;
        r.cor = AuthorizationStatus::Color::Red;
        const std::string porque = d.cancelada ? "NF-e cancelada (evento de cancelamento recebido da SEFAZ)"
                                               : "NF-e denegada (informado pela SEFAZ)";
        r.situacao = r.somenteResumo ? std::string(kSomenteResumo) + "; " + porque : porque;
        r.motivos = porque + (r.motivos.empty() ? "" : "\n" + r.motivos);
    }
}

// The row of a summary: issuer, date, value and key; number and series read from the key.
InboxRow linhaDeResumo(const InboxDfe& d)
{
    InboxRow r;
    r.somenteResumo = true;
    r.key = d.key;
    r.emissaoIso = d.emissaoIso;
    r.emissao = brazilianDate(d.emissaoIso);
    r.fornecedor = d.fornecedor;
    r.cnpj = d.cnpj;
    r.total = d.total;
    // The series is read from key positions 22–24 and the number from 25–33. For example
    // "000001873" becomes "1873". A key that is not 44 characters long leaves both fields empty.
    if (d.key.size() == 44) {
        r.serie = semZeros(d.key.substr(22, 3));
        r.numero = semZeros(d.key.substr(25, 9));
    }
    r.cor = AuthorizationStatus::Color::Amber;
    r.situacao = kSomenteResumo;
    r.motivos = "Só o resumo desta nota chegou da SEFAZ: dê \"Ciência da Operação\" e consulte a SEFAZ de novo para "
                "receber o XML completo.";
    // This is called last so that a cancellation or denial replaces the Amber summary status with
    // Red.
    aplicaDfe(r, d);
    return r;
}

} // namespace

InboxScanner::InboxScanner(CompanyAccess& company) : company_(company) {}
InboxScanner::~InboxScanner() = default;

// Once `stamps_` is empty, `tablesChanged` reports a change, so the next scan always redoes the
// look-ups.
void InboxScanner::clear()
{
    cache_.clear();
    stamps_.clear();
    last_.clear();
    lastFiles_.clear();
}

// Any exception during parsing or checking discards everything gathered so far. The row is left
// with only the file and the reason, and the lines are dropped, so an unreadable file adds no
// GTINs to the ITEM pass.
InboxScanner::Facts InboxScanner::read(const fs::path& file, std::uintmax_t size, fs::file_time_type mtime)
{
    Facts f;
    f.size = size;
    f.mtime = mtime;
    InboxRow& r = f.row;
    r.file = file;
    try {
        const NfeDocument doc(file, company_.maxXmlBytes);
        const pugi::xml_node inf = doc.infNFe();
        r.layout = inf.attribute("versao").value();
        const pugi::xml_node ide = child(inf, "ide");
        // `dEmi` holds a date only; otherwise the date part of `dhEmi` is taken.
        r.emissaoIso = child(ide, "dEmi") ? text(ide, "dEmi") : text(ide, "dhEmi").substr(0, 10);
        r.emissao = brazilianDate(r.emissaoIso);
        r.numero = text(ide, "nNF");
        r.serie = text(ide, "serie");
        const pugi::xml_node emit = child(inf, "emit");
        r.cnpj = !text(emit, "CNPJ").empty() ? text(emit, "CNPJ") : text(emit, "CPF");
        r.fornecedor = text(emit, "xNome");
        if (auto v = ifPresent(child(child(inf, "total"), "ICMSTot"), "vNF")) r.total = *v;
        // Non-element and non-`det` siblings are skipped. A `det` whose `prod` has no child
        // elements is not counted in `linhas`.
        for (pugi::xml_node det = child(inf, "det"); det; det = det.next_sibling()) {
            if (det.type() != pugi::node_element || localName(det) != "det") continue;
            const pugi::xml_node prod = child(det, "prod");
            if (!hasChildElements(prod)) continue;
            f.lines.push_back({text(prod, "cProd"), lineGtins(text(prod, "cEAN"), text(prod, "cEANTrib"))});
        }
        r.linhas = int(f.lines.size());
        const AuthorizationStatus s = checkAuthorization(doc, {company_.trustedRoots, 0});
        r.key = s.key;
        r.cor = s.color();
        r.situacao = s.text();
        for (const std::string& p : s.problems()) r.motivos += (r.motivos.empty() ? "" : "\n") + p;
    } catch (const std::exception& e) {
        f.lines.clear();
        const std::string why = e.what();
        r = InboxRow{};
        r.file = file;
        r.error = why.empty() ? "Arquivo ilegível" : why;
    }
    return f;
}

bool InboxScanner::tablesChanged()
{
    // The result is true when no tables have been stamped yet. It is also true when any stamped
    // table's size or time differs, or can no longer be read.
    bool changed = stamps_.empty();
    for (auto& [path, stamp] : stamps_) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        const auto time = fs::last_write_time(path, ec);
        if (ec || size != stamp.first || time != stamp.second) changed = true;
    }
    return changed;
}

void InboxScanner::lookUp(std::vector<InboxRow>& rows, const std::vector<const Facts*>& facts)
{
    // The stamps are rebuilt from the tables read now, so the next `tablesChanged` compares
    // against this pass.
    stamps_.clear();
    auto stamp = [&](const store::Table& t) {
        std::error_code ec;
        stamps_.push_back({t.path(), {fs::file_size(t.path(), ec), fs::last_write_time(t.path(), ec)}});
    };
    // These are scratch buffers reused by every table read below.
    std::string a, b, c;

    // FORNECED: CNPJ or CPF -> code.
    std::unordered_map<std::string, std::string> suppliers;
    {
        auto t = company_.openTable(CompanyTable::Forneced);
        stamp(*t);
        const int cgc = t->fieldIndex("CGC_FOR"), cod = t->fieldIndex("CODIGO_FOR");
        int cpf = -1;   // a table of older versions may lack it
        for (int i = 0; i < t->fieldCount(); ++i)
            if (t->field(i).name == "CPF_FOR") cpf = i;
        // `emplace` keeps the first supplier code when a CNPJ or CPF appears more than once.
        for (bool more = t->first(); more; more = t->next()) {
            t->text(cod, c);
            t->text(cgc, a);
            if (!trimmed(a).empty()) suppliers.emplace(trimmed(a), trimmed(c));
            if (cpf >= 0) {
                t->text(cpf, b);
                if (!trimmed(b).empty()) suppliers.emplace(trimmed(b), trimmed(c));
            }
        }
    }

    // SINFENT2: access keys, and (number, series, supplier code).
    std::unordered_map<std::string, std::string> byKey;
    // Number and series are keyed as numbers, so an invoice with nNF "001652", series "1" matches
    // an entry "1652", "001" from the same supplier code.
    std::map<std::tuple<long long, long long, std::string>, std::string> byNumber;
    {
        auto t = company_.company().open("SINFENT2");
        stamp(*t);
        const int chave = t->fieldIndex("CHAVE_NFE"), codigo = t->fieldIndex("CODIGO_NF"),
                  numero = t->fieldIndex("NUMERO_NF"), serie = t->fieldIndex("SERIE_NF"),
                  fornecedor = t->fieldIndex("COD_FOR_NF");
        std::string d;
        for (bool more = t->first(); more; more = t->next()) {
            t->text(codigo, c);
            t->text(chave, a);
            if (!trimmed(a).empty()) byKey.emplace(trimmed(a), trimmed(c));
            t->text(numero, a);
            t->text(serie, b);
            t->text(fornecedor, d);
            const long long n = number(a), s = number(b);
            if (n >= 0 && s >= 0) byNumber.emplace(std::make_tuple(n, s, trimmed(d)), trimmed(c));
        }
    }

    // SIFPROD: the associations of the suppliers in hand.
    std::unordered_set<std::string> cnpjs;
    // Only the suppliers of readable files are loaded. Summary rows have no facts and add none.
    for (const Facts* f : facts)
        if (f && !f->row.cnpj.empty()) cnpjs.insert(f->row.cnpj);
    std::unordered_set<std::string> associations;
    {
        auto t = company_.openTable(CompanyTable::Sifprod);
        stamp(*t);
        const int cnpj = t->fieldIndex("CNPJ"), codpxml = t->fieldIndex("CODPXML"), coditem = t->fieldIndex("CODITEM");
        for (bool more = t->first(); more; more = t->next()) {
            t->text(cnpj, a);
            const std::string k = trimmed(a);
            // A SIFPROD row counts as an association only when its supplier is in hand and its
            // CODITEM is not blank.
            if (!cnpjs.count(k)) continue;
            t->text(coditem, c);
            if (trimmed(c).empty()) continue;
            t->text(codpxml, b);
            associations.insert(sifprodKey(k, trimmed(b)));
        }
    }

    // ITEM: one pass for every GTIN of a line without an association.
    std::unordered_set<std::string> wanted;
    // GTINs are gathered only from lines without an association, which keeps the ITEM pass to the
    // codes that can matter.
    for (const Facts* f : facts)
        if (f)
            for (const Line& l : f->lines)
                if (!associations.count(sifprodKey(f->row.cnpj, trimmed(l.codpxml))))
                    wanted.insert(l.gtins.begin(), l.gtins.end());
    GtinCatalog catalog;
    {
        auto t = company_.openTable(CompanyTable::Item);
        stamp(*t);
        catalog = GtinCatalog::read(*t, wanted);
    }

    for (size_t i = 0; i < rows.size(); ++i) {
        InboxRow& r = rows[i];
        const Facts* f = facts[i];
        // Every look-up field is reset first, so each one reflects only this pass.
        r.cadastrado = false, r.lancada = false, r.associadas = 0, r.porGtin = 0;
        r.codigoFornecedor.clear(), r.codigoNf.clear();
        // Summary rows have no facts. They still get the supplier and entry look-ups, then stop
        // before the line counts.
        if (!r.legivel() || (!f && !r.somenteResumo)) continue;
        if (auto it = suppliers.find(r.cnpj); it != suppliers.end()) r.cadastrado = true, r.codigoFornecedor = it->second;
        if (auto it = byKey.find(r.key); !r.key.empty() && it != byKey.end()) r.lancada = true, r.codigoNf = it->second;
        // The fallback by number, series and supplier code needs the supplier code, so it runs
        // only for a registered supplier that was not already found by key.
        if (!r.lancada && r.cadastrado)
            if (auto it = byNumber.find({number(r.numero), number(r.serie), r.codigoFornecedor}); it != byNumber.end())
                r.lancada = true, r.codigoNf = it->second;
        if (!f) continue;
        for (const Line& l : f->lines) {
            // A line's GTINs must point to exactly one active item together. With two or more
            // candidates the line counts as neither associated nor proposed.
            if (associations.count(sifprodKey(r.cnpj, trimmed(l.codpxml)))) ++r.associadas;
            else if (catalog.items(l.gtins).size() == 1) ++r.porGtin;
        }
    }
}

std::vector<InboxRow> InboxScanner::scan(const std::vector<fs::path>& folders, const std::vector<fs::path>& extra,
                                         const std::vector<InboxDfe>& dfe)
{
    filesRead_ = 0;
    // The files, once each, in path order.
    std::set<fs::path> files;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec)) continue;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fe;
            if (!isXml(it->path()) || !it->is_regular_file(fe)) continue;
            files.insert(fs::weakly_canonical(it->path(), fe));
        }
    }
    for (const fs::path& file : extra) {
        std::error_code fe;
        if (fs::is_regular_file(file, fe)) files.insert(fs::weakly_canonical(file, fe));
    }

    // A change in count already marks the file list changed. Otherwise, below, any re-read or any
    // path out of its former place does.
    bool filesChanged = files.size() != lastFiles_.size();
    std::vector<const Facts*> facts;
    facts.reserve(files.size());
    size_t n = 0;
    for (const fs::path& file : files) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        const auto time = fs::last_write_time(file, ec);
        auto it = cache_.find(file);
        // A file whose size or time cannot be read becomes an error row without being opened.
        if (it == cache_.end() || it->second.size != size || it->second.mtime != time || ec) {
            Facts f = ec ? Facts{} : read(file, size, time);
            if (ec) {
                f.row.file = file;
                f.row.error = "Arquivo ilegível: " + ec.message();
            }
            ++filesRead_;
            filesChanged = true;
            it = cache_.insert_or_assign(file, std::move(f)).first;
        }
        if (!filesChanged && (n >= lastFiles_.size() || lastFiles_[n] != file)) filesChanged = true;
        ++n;
        // Pointers into `cache_` stay valid: `std::map` nodes do not move on insert, and the
        // cleanup below erases only paths outside `files`.
        facts.push_back(&it->second);
    }
    // Files gone are forgotten.
    for (auto it = cache_.begin(); it != cache_.end();) it = files.count(it->first) ? std::next(it) : cache_.erase(it);

    // `tablesChanged` runs only when the files and `dfe` are unchanged, and it checks every
    // stamped table.
    if (!filesChanged && dfe == lastDfe_ && !tablesChanged()) return last_;

    std::vector<InboxRow> rows;
    rows.reserve(facts.size() + dfe.size());
    for (const Facts* f : facts) rows.push_back(f->row);
    // The distribution's part: applied to the files of its keys, the other summaries as rows.
    std::unordered_map<std::string, const InboxDfe*> porChave;
    // When a key repeats in `dfe`, only its first entry is kept. The `porChave.at(d.key) == &d`
    // test below uses this to add one summary row per key.
    for (const InboxDfe& d : dfe)
        if (!d.key.empty()) porChave.emplace(d.key, &d);
    std::unordered_set<std::string> comArquivo;
    // Keys that have a file go into `comArquivo`, so their summaries never become rows of their
    // own. A DF-e entry that is not a summary and has no file adds nothing.
    for (InboxRow& r : rows)
        if (r.legivel() && !r.key.empty())
            if (auto it = porChave.find(r.key); it != porChave.end()) {
                aplicaDfe(r, *it->second);
                comArquivo.insert(r.key);
            }
    for (const InboxDfe& d : dfe)
        if (d.resumo && !d.key.empty() && !comArquivo.count(d.key) && porChave.at(d.key) == &d) {
            rows.push_back(linhaDeResumo(d));
            // The nullptr keeps `facts` paired with `rows`.
            facts.push_back(nullptr);
        }
    lookUp(rows, facts);
    last_ = rows;
    lastDfe_ = dfe;
    lastFiles_.assign(files.begin(), files.end());
    return rows;
}

// The standard folders come first, then the user's. Each path is normalised, and a trailing
// separator is dropped when the path has a relative part ("C:/a/b/" becomes "C:/a/b", while a bare
// root stays). The first copy of a repeated path is kept.
std::vector<fs::path> inboxFolders(const std::vector<fs::path>& standard, const std::vector<fs::path>& user)
{
    std::vector<fs::path> out;
    for (const auto* list : {&standard, &user})
        for (const fs::path& p : *list) {
            if (p.empty()) continue;
            fs::path clean = p.lexically_normal();
            if (clean.filename().empty() && clean.has_relative_path()) clean = clean.parent_path();
            if (std::find(out.begin(), out.end(), clean) == out.end()) out.push_back(clean);
        }
    return out;
}

} // namespace korvan::importer
