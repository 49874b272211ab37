#pragma once
// CadastroProduto: the work of the product registration window. It completes the new ERP item
// proposed from an invoice line (ItemPendente, held aside), checks it and registers it: the ITEM
// row is inserted (stamped with the user), the invoice line gets the new code and the association
// is stored in SIFPROD.
//
//     Associacao a(linha);
//     ItemPendente item = a.novoItem();
//     CadastroProduto c(a, item);
//     const ConfiguracaoCadastro cfg = c.prepara();    // DADOSSIS, TABCSTPC, consumption mode
//     ... the user fills in item ...
//     if (c.verifica(textoCfop, textoPreco)) c.cadastra();
#include <string>
#include <utility>
#include <vector>

#include "catalog/associacao.h"
#include "catalog/item_pendente.h"

namespace korvan::catalog {

// What the window shows, as DADOSSIS and the company configuration decide it.
struct ConfiguracaoCadastro {
    bool cstSimples = false;       // "CST Simples:" (company type 5)
    bool efdpc = false;            // CFG_EFDPC "S": the PIS/COFINS groups, TABCSTPC kept
    bool entrada = false;          // "CST PIS/COFINS Entrada:" (not for TP_EMPRESA 4, 5, 6)
    bool tabelaCst = false;        // TABCSTPC could be opened (or created) and filled
    bool adicionais = false;       // "Informações Adicionais" (CFG_TPEMP "05")
    bool referencia = false;       // its "Referencia" (and TIPOFAT "SIFAT022")
};

// One row of a look-up list: the code stored and the texts shown beside it.
struct LinhaLista {
    std::string codigo;
    std::vector<std::string> textos;
};

class CadastroProduto {
public:
    // Both must outlive this object.
    CadastroProduto(Associacao& associacao, ItemPendente& item);

    ItemPendente& item() { return item_; }
    Associacao& associacao() { return associacao_; }

    // Creation: the company's settings read; with CFG_EFDPC "S" TABCSTPC made sure of, the system
    // folder's SQL connection pointed at it and the four PIS/COFINS codes copied from the line
    // emptied; in consumption mode the item is of type "U" and moves no stock.
    ConfiguracaoCadastro prepara();

    // The look-up lists: groups (SIGRUPO), units (SIESTUNI), state codes (SIESTEST).
    std::vector<LinhaLista> grupos();
    std::vector<LinhaLista> unidades();
    std::vector<LinhaLista> estados();

    // Leaving "Código ": the code as the ERP stores it (codigoItem); an empty text changes nothing.
    // A code other than the proposed one is the user's own from then on.
    void saiCodigo(const std::string& texto);
    // Leaving the sale CFOP ("5.102", or typed without its point, "5102"): a CFOP that does not
    // begin with 5, or that LFCODCFO does not hold, is refused with the ERP's warning and COD_CFO
    // emptied (false). Nothing typed ("."): nothing happens.
    bool saiCfop(const std::string& texto);

    // "&Cadastrar"'s checks in their order; the first that fails shows its message and gives false.
    bool verifica(const std::string& textoCfop, const std::string& textoPreco);
    // Registers the item: inserts the ITEM row (a proposed code that another registration took
    // meanwhile is computed again under the table's lock), writes the code into the invoice line
    // and stores the association. Returns the code registered. Throws what the files throw; the
    // item stays held aside then.
    std::string cadastra();

private:
    std::vector<LinhaLista> lista(const char* sql, std::initializer_list<const char*> textos, const char* codigo);

    Associacao& associacao_;
    ItemPendente& item_;
};

} // namespace korvan::catalog
