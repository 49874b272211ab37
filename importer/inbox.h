#pragma once
// The inbox: every NF-e file waiting in the folders the user watches, read without loading it, one
// row each with what the bookkeeper needs to know before opening it (its supplier registered or
// not, its authorisation, whether the ERP already holds it, how many lines have an ERP item).
//
//     InboxScanner scanner(access);                          // the company's tables
//     std::vector<InboxRow> rows = scanner.scan(folders);    // again when a folder changes
//
// Each file is read by the loader's own reader (NfeDocument) and status (checkAuthorization);
// nothing is written anywhere. A file that cannot be read is a row with its reason. The company
// look-ups are made once per scan for all files together: FORNECED by CNPJ/CPF, SINFENT2 by access
// key (and by number, series and supplier), SIFPROD by (CNPJ, product code), and ITEM's barcodes in
// one pass for the GTINs of every line not associated (gtin.h).
//
// A file is read again only when its size or modification time changed; the look-ups are made
// again only when one of those tables changed. A second scan of unchanged files only lists the
// folders and looks at the files' times.
//
// What the national environment's DF-e distribution brought (`InboxDfe`, filled by the window
// layer from the company's DF-e record) joins the files' rows: a summary whose full XML is in none
// of the files is a row of its own ("somente resumo"), and a cancellation or a manifestation
// applies to the row of its key, the file's or the summary's.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "importer/authorization.h"

namespace korvan::importer {

class CompanyAccess;

struct InboxRow {
    std::filesystem::path file;
    std::string error;                  // the reason the file cannot be read ("" when it was read)

    // From the document.
    std::string key;                    // access key
    std::string emissao;                // dd/mm/yyyy
    std::string emissaoIso;             // yyyy-mm-dd (for sorting)
    std::string fornecedor;             // emit/xNome
    std::string cnpj;                   // emit/CNPJ, else emit/CPF
    std::string numero, serie;          // ide/nNF, ide/serie
    double total = 0;                   // total/ICMSTot/vNF
    std::string layout;                 // infNFe versao
    AuthorizationStatus::Color cor = AuthorizationStatus::Color::Red;
    std::string situacao;               // the status line the import window shows
    std::string motivos;                // what makes it not valid, one reason a line
    int linhas = 0;                     // item lines

    // From the company's tables.
    bool cadastrado = false;            // the supplier is in FORNECED
    std::string codigoFornecedor;
    bool lancada = false;               // SINFENT2 holds it
    std::string codigoNf;               // its entry number there
    int associadas = 0;                 // lines with a SIFPROD association
    int porGtin = 0;                    // lines without one, proposed by their GTIN

    // From the DF-e distribution.
    bool somenteResumo = false;         // only the summary arrived: no file (`file` empty)
    bool cancelada = false;             // the environment reports it cancelled
    std::string manifestacao;           // the company's manifestation and its answer

    bool legivel() const { return error.empty(); }
    // "3/3", "2/3 (1 GTIN)".
    std::string associacaoTexto() const;
    // Ready to import: readable, green, registered supplier, not entered, every line associated.
    bool pronta() const;
};

// What the DF-e distribution knows of one invoice (by access key).
struct InboxDfe {
    std::string key;
    bool resumo = false;                // only its summary arrived (no full XML)
    std::string emissaoIso;             // yyyy-mm-dd
    std::string fornecedor, cnpj;
    double total = 0;
    bool cancelada = false;             // cancelled (summary's situation or a cancellation event)
    bool denegada = false;
    std::string manifestacao;           // "Ciência da Operação (135)"; "" when none

    bool operator==(const InboxDfe&) const = default;
};

// The row texts of the DF-e's part.
inline constexpr const char* kSomenteResumo = "somente resumo";

class InboxScanner {
public:
    // `company` must outlive the scanner.
    explicit InboxScanner(CompanyAccess& company);
    ~InboxScanner();

    // Every file named *.xml (any letter case) directly in `folders` (missing folders skipped),
    // and the regular files of `files` (files dropped on the import window), each once, in path
    // order, then the summaries of `dfe` whose key none of the files carries (in `dfe`'s order);
    // `dfe` applied to the rows of their keys. Throws store::StoreError only when a company table
    // cannot be read.
    std::vector<InboxRow> scan(const std::vector<std::filesystem::path>& folders,
                               const std::vector<std::filesystem::path>& files = {},
                               const std::vector<InboxDfe>& dfe = {});

    // Files read in the last scan (the others came from the cache).
    int filesRead() const { return filesRead_; }
    // Forgets what was read.
    void clear();

    struct Line {
        std::string codpxml;
        std::vector<std::string> gtins;
    };
    // What one file says, kept between scans.
    struct Facts {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type mtime;
        InboxRow row;                     // the document's part of the row
        std::vector<Line> lines;
    };

private:
    struct Tables;
    Facts read(const std::filesystem::path& file, std::uintmax_t size, std::filesystem::file_time_type mtime);
    bool tablesChanged();
    void lookUp(std::vector<InboxRow>& rows, const std::vector<const Facts*>& facts);

    CompanyAccess& company_;
    std::map<std::filesystem::path, Facts> cache_;
    std::vector<std::pair<std::filesystem::path, std::pair<std::uintmax_t, std::filesystem::file_time_type>>> stamps_;
    std::vector<InboxRow> last_;          // the rows of the last scan, with their look-ups
    std::vector<std::filesystem::path> lastFiles_;
    std::vector<InboxDfe> lastDfe_;
    int filesRead_ = 0;
};

// The folders the inbox watches: the archive folder's "entrada" subfolder, the desktop's
// Downloads folder, the folder the file dialog opened last, then the user's own (kept in the
// program's INI file, section kSecao, keys "Pasta1", "Pasta2", ...). Empty entries and repeats
// dropped.
inline constexpr const char* kInboxSection = "NOTASAIMPORTAR";
std::vector<std::filesystem::path> inboxFolders(const std::vector<std::filesystem::path>& standard,
                                                const std::vector<std::filesystem::path>& user);

} // namespace korvan::importer
