#pragma once
// What the DF-e work takes from the program's INI and from the company: the environment
// (production or homologation), the two services' addresses (settings whose defaults are the
// national environment's public addresses), the CA file the servers are verified with, the
// certificate file chosen for each company, and the company's CNPJ, state and folders.
//
// Program INI (ImportacaoXML.ini), section DFE:
//     Ambiente=1                              1 production, 2 homologation
//     UrlDistribuicao=https://...             production addresses (defaults below)
//     UrlEvento=https://...
//     UrlDistribuicaoHomologacao=https://...  homologation addresses
//     UrlEventoHomologacao=https://...
//     CertificadosCA=                         extra CA file (PEM) for the servers; empty: the system's
//     Certificado<CNPJ>=C:\CERT\EMPRESA.PFX   the A1 file of each company
#include <QString>

#include <filesystem>
#include <string>

namespace korvan::company {
class Company;
}

namespace korvan::portal::dfe {

inline constexpr const char* kUrlDistribuicaoProducao =
    "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
inline constexpr const char* kUrlDistribuicaoHomologacao =
    "https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
inline constexpr const char* kUrlEventoProducao = "https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx";
inline constexpr const char* kUrlEventoHomologacao =
    "https://hom1.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx";

struct Configuracao {
    int ambiente = 1;                 // tpAmb: 1 production, 2 homologation
    std::string urlDistribuicao;      // of the chosen environment
    std::string urlEvento;
    std::string arquivoCA;            // empty: the system's CA store
    QString certificado;              // the company's A1 file (ERP or native path); empty: not chosen
};

// The company the services are asked about.
struct Empresa {
    std::string cnpj;                 // 14 digits (DADOSSIS CGC)
    int codigoUF = 0;                 // IBGE code of its state (DADOSSIS UF, else CODMUN's first digits)
    std::filesystem::path pasta;      // the company folder (its DF-e tables live there)
    std::filesystem::path entrada;    // where full invoices are saved: <archive folder>/entrada
};

// The IBGE code of a state's abbreviation ("SP" -> 35); 0 when unknown.
int codigoUF(const QString& uf);

// Reads the DFE section of the program INI at `iniPath`; `cnpj` picks the company's certificate.
Configuracao leConfiguracao(const QString& iniPath, const std::string& cnpj);
// Keeps the company's certificate file in the program INI.
void gravaCertificado(const QString& iniPath, const std::string& cnpj, const QString& arquivo);

// The one `entrada` folder of the company: the archive folder's (system INI AMBIENTE DIRXMLENT,
// relative to the company folder; the company folder itself when it is blank) "entrada"
// subfolder, where the distribution saves full invoices and the inbox looks for them.
std::filesystem::path pastaEntrada(company::Company& company);

// The company as the DF-e work needs it, from its DADOSSIS row and the system INI's archive
// folder (AMBIENTE DIRXMLENT). Throws DfeError when the CNPJ or the state are missing.
Empresa leEmpresa(company::Company& company);

} // namespace korvan::portal::dfe
