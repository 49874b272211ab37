/*
 * Holds the three table layouts as constant arrays of FieldSpec in column order, each entry a
 * name, a type, a width and decimals. The layouts are handed out as spans over those arrays, which
 * live for the whole program. The static_asserts tie each array's size to the field count its
 * accessor promises.
 */
#include "importer/layouts.h"

namespace korvan::importer {

namespace {

// The identifier columns cnpje and cpfe are 14 and 11 wide, the digit counts checkIdentifier
// admits in Loader::writeHeader. tpesbruto and tpesoliq are character columns, since the loader
// writes the weights into them as comma-decimal text.
constexpr FieldSpec kXdados[] = {
    {"dtemi", 'D', 8},       {"dtent", 'D', 8},        {"chave", 'C', 44},      {"nf", 'C', 9},
    {"serie", 'C', 5},       {"cnpje", 'C', 14},       {"cpfe", 'C', 11},       {"nomee", 'C', 50},
    {"fante", 'C', 50},      {"ende", 'C', 50},        {"nume", 'C', 6},        {"compe", 'C', 50},
    {"bairroe", 'C', 50},    {"codme", 'C', 7},        {"mune", 'C', 50},       {"ufe", 'C', 50},
    {"cepe", 'C', 50},       {"fonee", 'C', 15},       {"iee", 'C', 14},        {"bcicms", 'N', 10, 2},
    {"vricms", 'N', 10, 2},  {"bcicmsst", 'N', 10, 2}, {"vricmsst", 'N', 10, 2}, {"vrprod", 'N', 10, 2},
    {"vrfrete", 'N', 10, 2}, {"vrseguro", 'N', 10, 2}, {"vrdesc", 'N', 10, 2},  {"vroutras", 'N', 10, 2},
    {"vripi", 'N', 10, 2},   {"vrtotnota", 'N', 10, 2}, {"vII", 'N', 10, 2},    {"vPis", 'N', 10, 2},
    {"vCOFINS", 'N', 10, 2}, {"tnome", 'C', 50},       {"tfrete", 'C', 1},      {"tcodantt", 'C', 20},
    {"tplaca", 'C', 9},      {"tufvei", 'C', 2},       {"tcnpj", 'C', 14},      {"tcpf", 'C', 11},
    {"tend", 'C', 60},       {"tcidade", 'C', 60},     {"tuf", 'C', 2},         {"tie", 'C', 14},
    {"tqtde", 'N', 10, 4},   {"tespecie", 'C', 60},    {"tmarca", 'C', 60},     {"tnum", 'C', 60},
    {"tpesbruto", 'C', 10},  {"tpesoliq", 'C', 10},    {"infAdFis", 'C', 256},  {"infComp", 'C', 500},
    {"vServ", 'N', 10, 2},   {"vBcser", 'N', 10, 2},   {"vISSser", 'N', 10, 2}, {"vPisser", 'N', 10, 2},
    {"vcofinss", 'N', 10, 2}, {"vretpis", 'N', 10, 2}, {"vretcof", 'N', 10, 2}, {"vretcsll", 'N', 10, 2},
    {"vbcirrf", 'N', 10, 2}, {"virrf", 'N', 10, 2},    {"vbcretp", 'N', 10, 2}, {"vretprev", 'N', 10, 2},
    {"codfor", 'C', 5},      {"codmov", 'C', 4},       {"movest", 'C', 1},      {"icmsimp", 'N', 10, 2},
    {"filial", 'C', 0},
};

// writeItemLines rejects a cProd whose encoded length exceeds codpxml's width. The 14-wide cnpj
// also holds an issuer CPF's 11 digits, padded. cst, cstipi and cfop are numeric and written with
// putWhole, while csson, cstcofins and cstpis stay texts. lsissqn is 4 wide, enough for
// serviceListCode's "1406".
constexpr FieldSpec kXitem[] = {
    {"cnpj", 'C', 14},        {"codpxml", 'C', 50},      {"coditem", 'C', 14},     {"desc_item", 'C', 50},
    {"ncm", 'C', 8},          {"orig", 'C', 1},          {"cst", 'N', 3},          {"csson", 'C', 3},
    {"cstipi", 'N', 2},       {"cfop", 'N', 4},          {"un", 'C', 2},           {"qtde", 'N', 15, 4},
    {"vrunit", 'N', 18, 6},   {"vrtotal", 'N', 15, 2},   {"vrdesc", 'N', 15, 2},   {"baseicms", 'N', 15, 2},
    {"vricms", 'N', 15, 2},   {"bcipi", 'N', 15, 2},     {"valoripi", 'N', 15, 2}, {"aliqicms", 'N', 15, 2},
    {"aliqipi", 'N', 15, 2},  {"basered", 'N', 15, 4},   {"mva", 'N', 15, 2},      {"vricmsst", 'N', 15, 2},
    {"aliqicmsst", 'N', 15, 2}, {"vbcst", 'N', 15, 2},   {"pRedBCST", 'N', 15, 4}, {"vBCCOFINS", 'N', 15, 2},
    {"cstcofins", 'C', 3},    {"pCOFINS", 'N', 15, 2},   {"vCOFINS", 'N', 15, 2},  {"vAliqProC", 'N', 15, 2},
    {"qBCProC", 'N', 15, 2},  {"cstpis", 'C', 3},        {"vBCPis", 'N', 15, 2},   {"pPis", 'N', 15, 2},
    {"vPis", 'N', 15, 2},     {"vAliqProP", 'N', 15, 2}, {"qBCProPIS", 'N', 15, 2}, {"vrfrete", 'N', 15, 2},
    {"vrseguro", 'N', 15, 2}, {"vroutras", 'N', 15, 2},  {"bcissqn", 'N', 15, 2},  {"AliISSQN", 'N', 15, 2},
    {"vISSQN", 'N', 15, 2},   {"MunISSQN", 'C', 7},      {"LSISSQN", 'C', 4},      {"CSTISSQN", 'C', 3},
    {"APROV_ICMS", 'C', 1},   {"APROV_ST", 'C', 1},      {"lap_ipi", 'C', 1},      {"CodBar", 'C', 14},
    {"CodBarT", 'C', 14},     {"ICMSSIPI", 'C', 1},
};

// cnpj, codpxml and coditem have XITEM's widths, so a supplier code that fits XITEM fits here too.
// coditem and cfop are character columns, the type Associations needs for its index walk.
constexpr FieldSpec kSifprod[] = {
    {"cnpj", 'C', 14}, {"codpxml", 'C', 50}, {"coditem", 'C', 14}, {"tipomov", 'C', 4}, {"cfop", 'C', 4},
};

// A column added or removed must change the array and these counts together.
static_assert(std::size(kXdados) == 69);
static_assert(std::size(kXitem) == 54);
static_assert(std::size(kSifprod) == 5);

} // namespace

std::span<const FieldSpec> xdadosLayout() { return kXdados; }
std::span<const FieldSpec> xitemLayout() { return kXitem; }
std::span<const FieldSpec> sifprodLayout() { return kSifprod; }

} // namespace korvan::importer
