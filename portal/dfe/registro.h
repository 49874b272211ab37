#pragma once
// The company's DF-e record: two small tables of the company folder, Windows-1252, that the inbox
// and the ERP's tools read like any other table.
//
//   DFENSU.DBF    one row per CNPJ: the last NSU whose documents are on disk (ULTNSU), the
//                 environment's maximum (MAXNSU), when the next query is allowed (PROXIMA), the
//                 last answer (CSTAT, MOTIVO).
//   DFENOTAS.DBF  one row per access key (CHAVE): what the distribution brought of that invoice
//                 (a summary, SITUACAO "R", or the full XML, "C", saved as ARQUIVO), its issuer,
//                 date and value, its situation (SITNFE 1 authorised, 2 denied, 3 cancelled;
//                 CANCELADA), the last event received (EVENTO, DESCEVENTO) and the company's own
//                 manifestation (MANIFEST, MANIFSTAT 135/136, MANIFPROT, MANIFDATA, MANIFMOT).
//
// Rows are found by key, so applying a document twice (a batch fetched again after a crash)
// changes nothing. Each write is one record's post (all or nothing).
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvan::portal::dfe {

inline constexpr const char* kTabelaNsu = "DFENSU.DBF";
inline constexpr const char* kTabelaNotas = "DFENOTAS.DBF";

struct EstadoNsu {
    std::string ultNsu = "000000000000000";
    std::string maxNsu;
    QDateTime proxima;     // local time; invalid: a query is allowed now
    QString cStat, motivo;
};

// A row of DFENOTAS (texts as UTF-8).
struct NotaDfe {
    std::string chave;
    std::string nsu;
    std::string cnpjEmitente;   // CNPJ or CPF of the issuer
    QString emitente;
    std::string ie;
    std::string emissao;        // dhEmi as the document gives it
    std::string valor;          // vNF, decimal point
    std::string tpNF;
    std::string sitNFe;         // 1 authorised, 2 denied, 3 cancelled
    std::string situacao;       // "R" summary only, "C" full XML saved, "E" only events so far
    QString arquivo;            // the full XML's file name in the entrada folder
    bool cancelada = false;
    std::string evento;         // the last event received (tpEvento)
    QString descEvento;
    std::string manifestacao;   // the last manifestation registered (tpEvento)
    std::string manifStat;      // its answer's cStat (135 or 136)
    std::string manifProt;
    std::string manifData;
    QString manifMotivo;
    std::string recebido;       // when the row was made (yyyy-MM-ddTHH:mm:ss)
};

class RegistroDfe {
public:
    // The tables in `pastaEmpresa`, made when missing.
    explicit RegistroDfe(std::filesystem::path pastaEmpresa);

    EstadoNsu estado(const std::string& cnpj) const;
    // Writes the whole state of `cnpj` (one post).
    void gravaEstado(const std::string& cnpj, const EstadoNsu& estado);

    std::vector<NotaDfe> notas() const;
    std::optional<NotaDfe> nota(const std::string& chave) const;
    // Adds the row of `n.chave` or rewrites it (one post).
    void gravaNota(const NotaDfe& n);

    const std::filesystem::path& pasta() const { return pasta_; }

private:
    std::filesystem::path pasta_;
};

} // namespace korvan::portal::dfe
