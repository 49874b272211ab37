/*
 * Builds the company's table list once and looks entries up by name. makeList writes the special
 * tables with designated initializers and then appends each search table with only a name and that
 * name plus ".DBF". findTable upper-cases the requested name and strips its extension. It then
 * compares the result with each entry's name and its file's base name, so callers may pass either
 * form in any ASCII case.
 */
#include "company/tables.h"

#include <algorithm>

namespace korvan::company {
namespace {

// Only ASCII a–z change; every other byte, including those of UTF-8 sequences, passes through.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

// The ERP's own tables the searches and look-ups read (no index files of their own opened with
// them; kept in the DOS code page like every ERP table).
constexpr const char* kSearchTables[] = {
    "TIPOMOV",     "SINFENT2",    "CTFILIAL",      "CLIENTES",   "VENDEDOR",      "SINF",
    "SINFEREG",    "SINFSERV",    "COBRANCA",      "SIPVENDA",   "SICADTP",       "SIGRUEMP",
    "SIESTTRA",    "SIESTCPG",    "SIT450",        "SIT460",     "CIAPCAD",       "CTHISTOR",
    "CTLANCAM",    "CTTPLAN",     "CEDENTE",       "SIRBDOC",    "SIESTPRO",      "ATEND_FUNCIONARIO",
    "SIFICMED",    "TABAJUST",    "SIBANCOS",      "SIESTOBS",   "SITPDOC",       "CTCONTAS",
    "OP_PROCESSO", "OP_FABRICANTE", "OP_DESENHO",  "OP_MEDIDA",  "OP_MODELO",     "OP_TPBORRA",
    "OP_TPPNEU",   "OP_CADPNEU",  "OP_CADOPERACAO", "OP_FORNECEDMP", "UCTABUSERS", "SIFICPRO",
};

std::vector<TableDef> makeList()
{
    // Fields not named in an entry take TableDef's default member values.
    std::vector<TableDef> list = {
        // The work tables handed to the ERP and the association table.
        {.name = "XDADOS", .file = "XDADOS.DBF", .oem = false, .indexes = {{"xXDADOS", "chave"}},
         .component = "ibdxDados", .workTable = true},
        {.name = "XITEM", .file = "XITEM.DBF", .oem = false, .indexes = {{"xXITEM", "coditem"}},
         .component = "ibdProduto", .workTable = true},
        {.name = "SIFPROD", .file = "sifprod.dbf", .oem = false,
         .indexes = {{"sicdfpro", "cnpj+codpxml", /*madeByProgram*/ true}}, .component = "ibdSIFPROD"},
        // The company's configuration.
        {.name = "DADOSSIS", .file = "DADOSSIS", .oem = false, .component = "ibdDADOSSIS"},
        // The ERP's registers.
        {.name = "ITEM", .file = "ITEM.dbf",
         .indexes = {{"CODITEM", "CODITEM"}, {"SIDESCIT", "DESCRICAO"}, {"SIORIGIT", "DESCNUM"}},
         .component = "ibditem", .stampsUser = true},
        {.name = "FORNECED", .file = "FORNECED.dbf",
         .indexes = {{"LFNOMFOR", "NOME_FOR"}, {"LFFATFOR", "FANT_FOR"}, {"LFCGCFOR", "CGC_FOR"},
                     {"LFCODFOR", "CODIGO_FOR"}},
         .component = "ibdForneced", .stampsUser = true},
        {.name = "SIGRUPO", .file = "SIGRUPO.dbf",
         .indexes = {{"SICODGRU", "CODIGO_GRU"}, {"SIDESGRU", "DESC_GRU"}}, .component = "ibdGrupo"},
        {.name = "SIESTUNI", .file = "SIESTUNI.dbf", .indexes = {{"SICODUNI", "CODIGO_UNI"}},
         .component = "ibdUnidade"},
        {.name = "LFCODCFO", .file = "LFCODCFO.dbf", .indexes = {{"LFCDCFO", "CODIGO_CFS"}},
         .component = "ibdCFOP"},
        {.name = "SIESTEST", .file = "siestest.dbf", .component = "ibdsiestest"},
        // Tables of the system folder and of the root directory.
        {.name = "TABCSTPC", .file = "TABCSTPC.DBF", .folder = Folder::System, .oem = false,
         .component = "ibdTabCSTPC"},
        {.name = "CADEMAIL", .file = "CADEMAIL.DBF", .folder = Folder::Root, .oem = false,
         .indexes = {{"EMAILCOD", "CODIGO"}}, .component = "ibdCADEMAIL"},
        {.name = "SICEP", .file = "SICEP.DBF", .folder = Folder::System},
    };
    // Search tables come after the hand-written entries, so if a name appeared in both, findTable
    // would return the hand-written one.
    for (const char* name : kSearchTables) list.push_back({.name = name, .file = std::string(name) + ".DBF"});
    return list;
}

} // namespace

std::string TableDef::baseName() const
{
    std::string_view f = file;
    // Only the last dot starts the extension. A file without one, such as "DADOSSIS", keeps its
    // whole name, and "sifprod.dbf" gives "SIFPROD".
    if (const auto dot = f.rfind('.'); dot != std::string_view::npos) f = f.substr(0, dot);
    return upper(f);
}

const std::vector<TableDef>& companyTables()
{
    // The function-local static is initialised once, on the first call, even when first calls run
    // concurrently. References and pointers into it stay valid for the rest of the program.
    static const std::vector<TableDef> list = makeList();
    return list;
}

const TableDef* findTable(std::string_view name)
{
    std::string key = upper(name);
    // The key loses its extension the same way: "item.dbf" becomes "ITEM" and matches the ITEM
    // entry.
    if (const auto dot = key.rfind('.'); dot != std::string::npos) key.resize(dot);
    const auto& list = companyTables();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const TableDef& t) { return t.name == key || t.baseName() == key; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace korvan::company
