/*
 * Carries out the non-visual steps of registering a pending item. prepara derives the window's
 * configuration from the company settings and adjusts the item. The list methods read group, unit
 * and state rows. saiCodigo and saiCfop normalize fields as they are left, verifica checks before
 * registering, and cadastra writes ITEM and then links the invoice line. Every value passes
 * through item_, the ItemPendente shared with the window, and cadastra expects verifica to have
 * passed.
 */
#include "catalog/cadastro_produto.h"

#include <stdexcept>

#include "catalog/tabela_cst.h"
#include "company/company.h"
#include "importer/columns.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "store/write_scope.h"
#include "toolkit/br_format.h"
#include "toolkit/text.h"

namespace korvan::catalog {

using importer::parseWhole;
using importer::trimmed;

namespace {

// The code after the largest one the ITEM table holds (walked under the table's own lock, so no
// other registration can append meanwhile). Codes are compared as "max(coditem)" compares them.
std::string proximoCodigoDaTabela(store::Table& tabela, int tamItem)
{
    std::string maior;
    // Walks every row and compares codes as strings, so with fixed-width codes "000123" beats
    // "000099".
    for (bool mais = tabela.first(); mais; mais = tabela.next()) {
        std::string c = tabela.asString("CODITEM");
        if (c > maior) maior = std::move(c);
    }
    return codigoSeguinte(maior, tamItem);
}

} // namespace

CadastroProduto::CadastroProduto(Associacao& associacao, ItemPendente& item) : associacao_(associacao), item_(item) {}

ConfiguracaoCadastro CadastroProduto::prepara()
{
    company::Company& empresa = associacao_.empresa();
    const LinhaXml& linha = associacao_.linha();
    ConfiguracaoCadastro cfg;
    const importer::CompanySettings& dadosSis = associacao_.configuracao();
    const std::string tpEmpresa = trimmed(dadosSis.tipoEmpresa);
    // Company type "5" turns on CST Simples, and types 4, 5 and 6 leave the input PIS/COFINS group
    // off.
    cfg.cstSimples = tpEmpresa == "5";
    if (dadosSis.cfgEfdpc) {
        cfg.efdpc = true;
        cfg.tabelaCst = CriaTabelaCST(empresa, associacao_.mensagens());
        cfg.entrada = tpEmpresa != "4" && tpEmpresa != "5" && tpEmpresa != "6";
        // The system connection is reopened on the system directory's native path; the window's
        // CST search runs on it.
        empresa.systemConnection.disconnect();
        empresa.systemConnection.setPath(company::nativePath(empresa.systemDirectory()).string());
        empresa.systemConnection.connect();
        // The codes copied from the invoice line are the supplier's: the user picks the item's own.
        for (const char* c : {"COD_COFINS", "COD_PIS", "CST_COFINS", "CST_PIS"}) item_.define(c, {});
    }
    // Consumption lines default to product type U with mov_est N.
    if (linha.consumo) {
        item_.define("tp_produto", "U");
        item_.define("mov_est", "N");
    }
    if (empresa.config.tipoEmpresa == QStringLiteral("05")) {
        cfg.adicionais = true;
        cfg.referencia = empresa.config.tipoFAT == QStringLiteral("SIFAT022");
    }
    return cfg;
}

// Runs sql on the company connection and returns, for each row, the codigo column plus the textos
// columns in the given order; an empty result gives an empty list.
std::vector<LinhaLista> CadastroProduto::lista(const char* sql, std::initializer_list<const char*> textos, const char* codigo)
{
    store::sql::Query q(associacao_.empresa().connection);
    q.setText(sql);
    q.open();
    std::vector<LinhaLista> linhas;
    for (bool mais = q.first(); mais; mais = q.next()) {
        LinhaLista l{q.asString(codigo), {}};
        for (const char* t : textos) l.textos.push_back(q.asString(t));
        linhas.push_back(std::move(l));
    }
    return linhas;
}

std::vector<LinhaLista> CadastroProduto::grupos()
{
    return lista("select CODIGO_GRU, DESC_GRU from SIGRUPO order by CODIGO_GRU", {"DESC_GRU", "CODIGO_GRU"}, "CODIGO_GRU");
}

std::vector<LinhaLista> CadastroProduto::unidades()
{
    return lista("select CODIGO_UNI, NOME_UNI from SIESTUNI order by CODIGO_UNI", {"NOME_UNI", "CODIGO_UNI"}, "CODIGO_UNI");
}

std::vector<LinhaLista> CadastroProduto::estados()
{
    return lista("select CODIGO_EST, UF_EST, ALIQ_EST from SIESTEST order by CODIGO_EST",
                 {"CODIGO_EST", "UF_EST", "ALIQ_EST"}, "CODIGO_EST");
}

void CadastroProduto::saiCodigo(const std::string& texto)
{
    if (texto.empty()) return;
    const std::string codigo = codigoItem(texto, associacao_.tipoItem(), associacao_.configuracao().tamItem);
    // A code that differs from the stored one clears codigoProposto, so verifica checks it against
    // ITEM and cadastra refuses it if taken instead of renumbering.
    if (codigo != item_.valor("CODITEM")) item_.codigoProposto = false;
    item_.define("CODITEM", codigo);
}

namespace {

// A CFOP as LFCODCFO keeps it ("5.102"), typed with or without its point; anything else as typed.
std::string cfopComPonto(const std::string& texto)
{
    // Only text that parseInteger reads as 1000 to 9999 is rewritten, for example "5102" to
    // "5.102"; anything else passes through unchanged.
    const auto n = toolkit::parseInteger(QString::fromStdString(texto));
    if (!n || *n < 1000 || *n > 9999) return texto;
    const std::string d = std::to_string(*n);
    return d.substr(0, 1) + "." + d.substr(1);
}

} // namespace

bool CadastroProduto::saiCfop(const std::string& texto)
{
    const std::string cfop = cfopComPonto(trimmed(texto));
    // Blank text or the mask's bare "." counts as no CFOP and is accepted.
    if (cfop.empty() || cfop == ".") return true;
    // A rejected CFOP also clears COD_CFO in the item, so a stale value cannot be registered.
    if (cfop[0] != '5') {
        associacao_.mensagens().warn("Utilize um CFOP de saída com o inicio \"5\".");
        item_.define("COD_CFO", {});
        return false;
    }
    store::sql::Query& q = associacao_.empresa().query;
    q.close();
    q.setText(" select * from LFCODCFO  where codigo_cfs= ?");
    q.bindText(1, cfop);
    q.open();
    if (q.recordCount() == 0) {
        associacao_.mensagens().warn("CFOP não encontrado!");
        item_.define("COD_CFO", {});
        return false;
    }
    item_.define("COD_CFO", cfop);
    return true;
}

bool CadastroProduto::verifica(const std::string& textoCfop, const std::string& textoPreco)
{
    const std::string cfop = trimmed(textoCfop);
    if (cfop.empty() || cfop == ".") {
        associacao_.mensagens().warn("Digite um CFOP !");
        return false;
    }
    const std::string codigo = item_.valor("CODITEM");
    if (trimmed(codigo).empty()) {
        associacao_.mensagens().warn("Digite o código do produto antes de cadastra-lo");
        return false;
    }
    // A proposed code that another registration took meanwhile is computed again on insertion.
    if (!item_.codigoProposto) {
        store::sql::Query& q = associacao_.empresa().query;
        q.close();
        q.setText("select coditem from item where coditem=?");
        q.bindText(1, codigo);
        q.open();
        if (q.recordCount() > 0) {
            associacao_.mensagens().warn("Código do item já cadastrado! Favor utilizar outro código!");
            return false;
        }
    }
    if (trimmed(item_.valor("DESCRICAO")).empty()) {
        associacao_.mensagens().warn("Digite a descrição do produto antes de cadastra-lo");
        return false;
    }
    if (trimmed(textoPreco).empty()) {
        associacao_.mensagens().warn("Digite o preço do produto antes de cadastra-lo");
        return false;
    }
    return true;
}

std::string CadastroProduto::cadastra()
{
    std::string codigo = item_.valor("CODITEM");
    {
        // The lookup, any renumbering and the append all run inside one write scope on ITEM; an
        // exception leaves before commit().
        auto tabela = associacao_.empresa().open("ITEM");
        store::WriteScope escopo(*tabela);
        // A taken proposed code is replaced by the one after the table's largest; a taken user
        // code throws, and the window's executa shows the message.
        if (tabela->locate("CODITEM", {codigo})) {
            if (!item_.codigoProposto)
                throw std::runtime_error("Código do item já cadastrado! Favor utilizar outro código!");
            codigo = proximoCodigoDaTabela(*tabela, associacao_.configuracao().tamItem);
            item_.define("CODITEM", codigo);
        }
        std::vector<std::pair<std::string, std::string>> campos;
        for (const auto& [coluna, valor] : item_.campos())
            if (!valor.empty()) campos.emplace_back(coluna, valor);
        tabela->appendFields(campos);
        escopo.commit();
    }
    // The invoice line takes the new item, and the association is stored.
    associacao_.editaLinha();
    // The line receives the code in codigoItem's form for the association's item type and size,
    // while ITEM and the return value hold the code as registered.
    associacao_.itens().setString("CODITEM", codigoItem(codigo, associacao_.tipoItem(), associacao_.configuracao().tamItem));
    associacao_.gravaLinha();
    associacao_.armazenacodsif();
    return codigo;
}

} // namespace korvan::catalog
