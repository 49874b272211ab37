#pragma once
// The NF-e rebuilt from the text of the portal's full consultation: the page's labels and values
// read into the layout-2.00 document they stand for. The text is the consultation window's (tags
// stripped, "&nbsp;" removed, scripts and blank lines dropped): one label per line, its value on
// the next line, under the page's section titles ("Dados da NF-e", "Emitente", "Destinatário",
// "Produtos e Serviços", "Totais", "Transporte", "Informações Adicionais") and, within an item
// (which starts at "Num."), under its tax titles ("ICMS Normal e ST", "Imposto Sobre Produtos
// Industrializados", "PIS", "COFINS", "ISSQN"); the transport's "Transportador", "Veículo" and
// "Volumes". Values are as the page shows them: Brazilian
// numbers ("1.234,56"), dates dd/mm/yyyy, coded values as "code - description".
//
//     const ConsultaNfe c = leConsulta(texto);     // throws ConsultaError without a valid key
//     const std::string xml = escreveNfe(c);      // NFe, layout 2.00, without signature
//     const QString arquivo = converteConsulta(texto, pastaDoPrograma);   // <key>-nfe.xml
//
// The document cannot carry the issuer's signature: it is everything else of the layout, and
// the schema's only complaint is the missing Signature.
#include <QString>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::portal {

class ConsultaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Values by label, as read from the text (labels as the page writes them).
using Campos = std::map<QString, QString>;

struct ItemConsulta {
    Campos prod, icms, ipi, pis, cofins, issqn;
};

struct ConsultaNfe {
    QString chave;     // 44 digits
    Campos nfe, emit, dest, totais, transp, adic;
    Campos transportador, veiculo, volumes;   // under "Transporte"
    std::vector<ItemConsulta> itens;
};

// Reads the text. Throws ConsultaError (Portuguese) when it has no valid access key or no item.
ConsultaNfe leConsulta(const QString& texto);

// The NFe document (UTF-8, compact) of the consultation.
std::string escreveNfe(const ConsultaNfe& c);

// Reads the text, writes <key>-nfe.xml into `pasta` and returns its full path.
QString converteConsulta(const QString& texto, const QString& pasta);

// A number as the page shows it ("1.234,56", "18,00%", "R$ 10") in the layout's notation with
// `casas` decimals; empty when there is no number.
std::string numeroLayout(const QString& valor, int casas);
// The code before " - " of a coded value ("00 - Tributada integralmente" gives "00").
std::string codigo(const QString& valor);

} // namespace korvan::portal
