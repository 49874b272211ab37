/*
 * Describes the import window's grids and value editors as fixed arrays and hands them out as
 * spans. gridColumns walks one of those tables and, for each entry, both appends a RowColumn and
 * adds the matching grid column, so the returned list and the grid's new columns come out in the
 * same order. The layout's FieldSpec list decides which plain columns display as currency, and
 * look-up columns receive the caller's lookup function together with the field whose value they
 * look up.
 */
#include "importer/window/import_window_layout.h"

#include "toolkit/data_grid.h"

namespace korvan::window {

namespace {

// Which fields of a layout hold money: numbers with two decimals.
bool moneyField(std::span<const importer::FieldSpec> layout, const char* field)
{
    // Names compare case-insensitively as Latin-1, and the first spec with a matching name decides
    // at once: a spec VRTOTAL of type 'N' with 2 decimals gives true, while one with 4 decimals
    // gives false without looking further.
    for (const importer::FieldSpec& f : layout)
        if (QString::fromLatin1(f.name).compare(QString::fromLatin1(field), Qt::CaseInsensitive) == 0)
            return f.type == 'N' && f.decimals == 2;
    // A field absent from the layout counts as not money, so its column keeps its plain format.
    return false;
}

// "Produtos": every XITEM column in order (display formats where the form sets one).
const GridColumn kItens[] = {
    {"CNPJ", nullptr},           {"CODITEM", "Cód. Item"},    {"DESCPROD", "Desc. Prod.", ColumnFormat::Plain, "CODITEM"},
    {"CODPXML", "Cód. XML"},     {"DESC_ITEM", "Desc. XML"},  {"NCM", nullptr},
    {"CST", nullptr},            {"CSSON", nullptr},          {"CFOP", nullptr},
    {"UN", nullptr},             {"QTDE", nullptr, ColumnFormat::Quantity}, {"VRUNIT", nullptr, ColumnFormat::UnitValue},
    {"VRTOTAL", nullptr},        {"VRDESC", nullptr},         {"APROV_ICMS", nullptr},
    {"BASEICMS", nullptr},       {"VRICMS", nullptr},         {"ALIQICMS", nullptr, ColumnFormat::Percent},
    {"BASERED", nullptr},        {"MVA", nullptr, ColumnFormat::Percent}, {"VRICMSST", nullptr},
    {"ALIQICMSST", nullptr, ColumnFormat::Percent}, {"VBCST", nullptr}, {"PREDBCST", nullptr, ColumnFormat::Percent},
    {"CSTIPI", nullptr},         {"BCIPI", nullptr},          {"VALORIPI", nullptr},
    {"ALIQIPI", nullptr, ColumnFormat::Percent}, {"VBCCOFINS", nullptr}, {"CSTCOFINS", nullptr},
    {"PCOFINS", nullptr, ColumnFormat::Percent}, {"VCOFINS", nullptr}, {"VALIQPROC", nullptr, ColumnFormat::Percent},
    {"QBCPROC", nullptr, ColumnFormat::Quantity},      {"CSTPIS", nullptr},         {"VBCPIS", nullptr},
    {"PPIS", nullptr, ColumnFormat::Percent}, {"VPIS", nullptr}, {"VALIQPROP", nullptr, ColumnFormat::Percent},
    {"QBCPROPIS", nullptr, ColumnFormat::Quantity},  {"VRFRETE", nullptr},        {"VRSEGURO", nullptr},
    {"VROUTRAS", nullptr},       {"BCISSQN", nullptr},        {"ALIISSQN", nullptr, ColumnFormat::Percent},
    {"VISSQN", nullptr},         {"MUNISSQN", nullptr},       {"LSISSQN", nullptr},
    {"CSTISSQN", nullptr},       {"APROV_ST", nullptr},       {"LAP_IPI", nullptr},
    {"CODBAR", nullptr},         {"CODBART", nullptr},
};

// "Dados": the XDADOS columns.
const GridColumn kDados[] = {
    {"CHAVE", "Chave XML"},      {"NF", "Nota Fiscal"},       {"SERIE", "Série"},
    {"DTEMI", "Data Emissão"},   {"DTENT", "Data Entrada"},   {"NOMEE", "Empresa"},
    {"CNPJE", "CNPJ"},           {"IEE", "Inscrição Est."},   {"ENDE", "Endereço"},
    {"NUME", "Nº"},              {"COMPE", "Complemento"},    {"BAIRROE", "Bairro"},
    {"UFE", "UF"},               {"CEPE", "CEP"},             {"FONEE", "Telefone"},
    {"BCICMS", "Base ICMS"},     {"VRICMS", "Valor ICMS"},    {"BCICMSST", "Base ST"},
    {"VRICMSST", "Valor ST"},    {"VRPROD", "Vr. Produtos"},  {"VRFRETE", "Vr. Frete"},
    {"VRSEGURO", "Vr. Seguro"},  {"VRDESC", "Vr. Desc."},     {"VROUTRAS", "Vr. Outras"},
    {"VRIPI", "Valor IPI"},      {"VRTOTNOTA", "Valor Nota"}, {"VII", "Valor II"},
    {"VPIS", "Valor PIS"},       {"VCOFINS", "Valor COFINS"}, {"TNOME", "Transportador"},
    {"TFRETE", "Tipo Frete"},    {"TCODANTT", nullptr},       {"TPLACA", nullptr},
    {"TUFVEI", nullptr},         {"TCNPJ", nullptr},          {"TCPF", nullptr},
    {"TEND", nullptr},           {"TCIDADE", nullptr},        {"TUF", nullptr},
    {"TIE", nullptr},            {"TQTDE", nullptr, ColumnFormat::Quantity},        {"TESPECIE", nullptr},
    {"TMARCA", nullptr},         {"TNUM", nullptr},           {"TPESBRUTO", nullptr},
    {"TPESOLIQ", nullptr},       {"INFADFIS", nullptr},       {"INFCOMP", nullptr},
    {"VSERV", nullptr},          {"VBCSER", nullptr},         {"VISSSER", nullptr},
    {"VPISSER", nullptr},        {"VCOFINSS", nullptr},       {"VRETPIS", nullptr},
    {"VRETCOF", nullptr},        {"VRETCSLL", nullptr},       {"VBCIRRF", nullptr},
    {"VIRRF", nullptr},          {"VBCRETP", nullptr},        {"VRETPREV", nullptr},
    {"CODFOR", nullptr},         {"CODMOV", nullptr},         {"MOVEST", nullptr},
    {"ICMSIMP", nullptr},
};

// "Valores": caption and XDADOS field of the twelve editors, in their order.
const std::pair<const char*, const char*> kValoresNota[] = {
    {"Valor NF:", "VRTOTNOTA"},        {"Valor Produtos:", "VRPROD"}, {"Frete:", "VRFRETE"},
    {"Valor Desconto:", "VRDESC"},     {"Base Cal. ICMS:", "BCICMS"}, {"Valor ICMS:", "VRICMS"},
    {"Base Cal. ICMS ST:", "BCICMSST"}, {"Valor ICMS ST:", "VRICMSST"}, {"Valor IPI:", "VRIPI"},
    {"Valor PIS:", "VPIS"},            {"Valor COFINS:", "VCOFINS"},  {"Valor ICMS Simples:", "ICMSIMP"},
};

} // namespace

// The spans cover namespace-scope arrays, so they stay valid for the whole program and their sizes
// are the arrays' element counts.
std::span<const GridColumn> layoutItens() { return kItens; }
std::span<const GridColumn> layoutDados() { return kDados; }
std::span<const std::pair<const char*, const char*>> layoutValores() { return kValoresNota; }

// The rows' columns and the grid's columns of a table.
std::vector<RowColumn> gridColumns(toolkit::DataGrid* grid, std::span<const GridColumn> columns,
                                   std::span<const importer::FieldSpec> layout,
                                   std::function<QString(const QString&)> lookup)
{
    // rows[i] describes the i-th column this call adds to the grid; columns the grid already had
    // are not counted here.
    std::vector<RowColumn> rows;
    for (const GridColumn& c : columns) {
        // The format starts as the table's own; only the money rule below may change it.
        RowColumn r{c.field, c.format};
        // A look-up column takes precedence and is never promoted to currency: DESCPROD, keyed by
        // CODITEM, gets its text by passing the CODITEM value to lookup.
        if (c.lookupKey) {
            r.keyField = c.lookupKey;
            r.lookup = lookup;
        } else if (c.format == ColumnFormat::Plain && moneyField(layout, c.field)) {
            r.format = ColumnFormat::Currency;
        }
        rows.push_back(std::move(r));
        // A null caption shows the field name instead; captions are read as UTF-8 because they
        // carry accented text, field names as Latin-1, and every column starts 90 wide.
        grid->addColumn(c.caption ? QString::fromUtf8(c.caption) : QString::fromLatin1(c.field), c.field, 90);
    }
    // Returned by value, in the same order as `columns`.
    return rows;
}

} // namespace korvan::window
