#pragma once
// The demo company: a drive root with the ERP's system folder and one company folder, filled with
// plausible data of a small hardware wholesaler in Campinas (SP) and a handful of NF-e documents
// from its suppliers, ready for ImportacaoXML:
//
//     <root>/SIS/KORVAN.INI             DIRXMLENT, CadForMaiusculo
//     <root>/SIS/SICEP.DBF              CEP prefixes (TABCSTPC is left for the program to create)
//     <root>/SIS/FIRMA1/*.DBF, *.cdx    DADOSSIS and every ERP table the program reads or writes
//     <root>/SIS/FIRMA1/NFE/*.xml       sample invoices; NFE/Importadas is the archive folder
//
//     KORVAN_DRIVE=<root> ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 MARIA
//
// Tests build a company in a temporary folder with writeCompany and change what they need.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korvan::demo {

struct Options {
    std::filesystem::path root;        // the drive root (what KORVAN_DRIVE names)
    std::string firma = "FIRMA1";      // the company folder under SIS
    bool indexes = true;               // write the index files the program opens with the tables
    bool samples = true;               // write the NF-e samples
    // ITEM grown to this many rows (the demo's own items first, then generated hardware items
    // over the demo's groups, some inactive); 0 or fewer than the demo's own: only those.
    int items = 0;
    // Values that replace the demo's own in the DADOSSIS row (column name -> text).
    std::map<std::string, std::string> dadosSis;
};

struct Result {
    std::filesystem::path systemDir;   // <root>/SIS
    std::filesystem::path companyDir;  // <root>/SIS/FIRMA1
    std::filesystem::path xmlDir;      // where the samples lie (the archive folder's parent)
    std::vector<std::filesystem::path> tables;    // every table file written
    std::vector<std::filesystem::path> samples;   // every sample written
};

// Writes the demo company (replacing the files it writes; other files stay). Throws
// std::runtime_error (Portuguese text) when a file cannot be written.
Result writeCompany(const Options& options);

// The archive folder name written into KORVAN.INI (relative to the company folder).
inline constexpr const char* kArchiveFolder = "NFE\\Importadas";

// The file names of the ERP tables the demo writes into the company folder, in writing order.
std::vector<std::string> companyTableFiles();

} // namespace korvan::demo
