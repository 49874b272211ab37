#pragma once
// Associacao: the work of the association window over one XITEM line. It names the ERP item of the
// line (typed or picked), stores the pair (supplier CNPJ, supplier product code) -> ERP item in
// SIFPROD so that the next invoice of the same supplier finds it by itself, recomputes the line's
// PIS and COFINS when the user changes them, writes the line's NCM into the ERP item, and proposes
// a new ERP item from the line.
//
//     LinhaXml linha{acesso, itens, &dados, consumo};  // acesso: the import work's CompanyAccess
//     Associacao a(linha);                      // itens stands on the line (in edit, or browsing)
//     a.defineCodigo("123");                    // the line's CODITEM, posted
//     a.armazenacodsif();                       // SIFPROD row written (edited when it exists)
//
// Messages and refusals go through the company access's Messages with the ERP's texts; failures of
// the files are thrown (store::StoreError, store::sql::SqlError) for the window to show. The
// company's settings (item-code width and kind, company type, PIS/COFINS rates) are the company
// access's, read once for the import and the association alike.
#include <string>
#include <string_view>

#include "catalog/item_pendente.h"
#include "importer/company_access.h"

namespace korvan::company {
class Company;
}

namespace korvan::store {
class Table;
}

namespace korvan::catalog {

// What the import window hands over with the line: the company (its settings and messages), the
// work tables and its consumption flag.
struct LinhaXml {
    importer::CompanyAccess& acesso;
    store::Table& itens;              // XITEM, standing on the line
    store::Table* dados = nullptr;    // XDADOS (its MOVEST goes into a new item)
    bool consumo = false;             // the import window's consumption flag
};

// An item code as the ERP stores it: with TIPO_ITEM 4 (free-form codes) exactly as typed,
// otherwise trimmed and right-aligned to `tamItem` ("123" with 6 gives "   123").
std::string codigoItem(std::string_view digitado, int tipoItem, int tamItem);


enum class Tributo { Pis, Cofins };

class Associacao {
public:
    explicit Associacao(const LinhaXml& linha);

    const LinhaXml& linha() const { return linha_; }
    company::Company& empresa() const { return linha_.acesso.company(); }
    importer::CompanyAccess& acesso() const { return linha_.acesso; }
    importer::Messages& mensagens() const { return linha_.acesso.messages(); }
    // The company's settings (DADOSSIS) as the import read them.
    const importer::CompanySettings& configuracao() const { return linha_.acesso.settings(); }
    store::Table& itens() const { return linha_.itens; }

    // DADOSSIS TIPO_ITEM (0 when DADOSSIS has no row).
    int tipoItem();
    // The ERP item's DESCRICAO ("" when no item has that code).
    std::string descricaoItem(const std::string& coditem);

    // Puts the line into edit when it is browsing.
    void editaLinha();
    // Posts the line when it is in edit.
    void gravaLinha();
    // "&Voltar": the line's pending changes dropped.
    void cancelaLinha();

    // Leaving the code field: the line's CODITEM becomes the typed code (codigoItem), the line is
    // posted. Returns the code stored.
    std::string defineCodigo(const std::string& digitado);

    // Stores the line's association in SIFPROD (the row of the same CNPJ and supplier code edited,
    // else a row appended; TIPOMOV of an existing row kept), after posting the line. An ERP item
    // of type "D" (expense) or "U" (use and consumption) sets APROV_ICMS "N" on the first line
    // with that item code. The table stays on the line.
    void armazenacodsif();

    // Company types 1 to 3 may change the lines' PIS and COFINS CST and rate.
    bool editaPisCofins() const;
    // Leaving a CST: an output CST (1 to 9, 49) is refused with the ERP's warning (false, nothing
    // changed); 70 to 75 zero rate, base and value; any other takes the company's rate, the line
    // total as base and the value at that rate. A CST that is not a whole number throws
    // std::invalid_argument (importer::conversionError) and changes nothing.
    bool saiCst(Tributo t);
    // Leaving a rate: value := rate / 100 x base.
    void saiAliquota(Tributo t);

    // The edits of the association window, each on the line (left in edit for "&Voltar" to drop):
    // a typed CST stored as two digits when it differs, then saiCst's rules (its result);
    bool defineCst(Tributo t, long long cst);
    // a typed rate, then saiAliquota's value;
    void defineAliquota(Tributo t, double aliquota);
    // the CSOSN as typed (nothing when unchanged);
    void defineCsosn(const std::string& texto);
    // the CFOP as a whole number, typed with or without its point ("1.556", "1556"), or empty
    // (nothing when unchanged); a text that is no whole number throws std::invalid_argument
    // (importer::conversionError) and changes nothing.
    void defineCfop(const std::string& texto);

    // "&Gravar \r\nNCM": the line's NCM into the ERP item of `codigo` unless it has one already.
    // An item code that no ERP item has is refused: no ITEM row is ever created here.
    void gravaNcm(const std::string& codigo);

    // "C&adastrar\r\nProduto": a new ERP item proposed from the line (held aside, not in ITEM),
    // its code proposed when TIPO_ITEM is not 4; the line's unit and sale CFOP added to SIESTUNI
    // and LFCODCFO when missing. A largest item code that is not a whole number throws
    // std::invalid_argument (importer::conversionError); nothing is held then.
    ItemPendente novoItem();

private:
    LinhaXml linha_;
};

// The code after `maior` (an item code as stored; "" when there is none), right-aligned to
// `tamItem`: "    16" gives "    17", "" gives "     1". A code that is not a whole number throws
// std::invalid_argument (importer::conversionError).
std::string codigoSeguinte(const std::string& maior, int tamItem);

// The next item code: the largest CODITEM of ITEM (as "select max(coditem) from item" gives it)
// plus 1, right-aligned to `tamItem`; 1 when ITEM is empty.
std::string proximoCodigo(company::Company& empresa, int tamItem);

} // namespace korvan::catalog
