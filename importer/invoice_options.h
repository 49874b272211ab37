#pragma once
// What the user settles on a loaded invoice besides its movement type: which taxes are taken as
// credit and whether it moves stock ("Aproveitar:" and "&Recalcular"), a purchase for use or
// consumption, the entry date, and the NCM of the lines copied into the ERP items that lack one.
//
//     OpcoesNota opcoes(company, work);
//     opcoes.recalcular({.icms = false}, [&] { loader.carregaxml(); });
//     opcoes.zeraTudo();                       // "&Uso\r\nConsumo"
//     opcoes.associaNcm();                     // "Associar\r\n &NCM"
//
// The work tables are written record by record (each walk as one write); ITEM is reached by its
// code (through its CODITEM index when it has one) and never gets a row it lacks.
#include <functional>
#include <string>

#include "importer/company_access.h"
#include "importer/work_tables.h"

namespace korvan::importer {

// The four check boxes of "Aproveitar:" (all ticked at start).
struct Aproveitar {
    bool icms = true;
    bool pis = true;
    bool cofins = true;
    bool movEst = true;
};

class OpcoesNota {
public:
    OpcoesNota(CompanyAccess& company, WorkTables& work);

    // The ICMS, PIS or COFINS values of every line and of the header set to 0 (PIS and COFINS
    // CSTs to "0"). ICMS-ST, the ICMS rate and IPI stay.
    void zeraICMS();
    void zeraPIS();
    void zeraCOFINS();
    // A purchase for use or consumption: every tax of every line to 0, CFOP 1556 when the issuer's
    // state (XDADOS ufe) is the company's (DADOSSIS uf), else 2556; the header's ICMS, PIS, COFINS
    // and Simples credit to 0 and stock movement "S". The withheld PIS and COFINS stay.
    void zeraTudo();

    // "&Recalcular", in its order: with ICMS ticked the document is loaded again (`recarrega`,
    // which restores every value); otherwise ICMS is zeroed; COFINS and PIS unticked are zeroed;
    // XDADOS movest is "S" or "N". Throws what `recarrega` throws (nothing after it is done).
    void recalcular(const Aproveitar& opcoes, const std::function<void()>& recarrega);

    // XDADOS dtent from a dd/mm/yyyy text (posting a change pending on the row). Throws LoadError
    // when the text is no calendar date.
    void gravaDataEntrada(const std::string& data);

    // Every line with an ERP item: the item takes the line's NCM when it has none. Then the
    // supplier codes of the items that already had one are named, the lines whose item is not in
    // ITEM are named (nothing is created for them), and "NCM associados com sucesso!" is shown.
    void associaNcm();

private:
    CompanyAccess& company_;
    WorkTables& work_;
};

} // namespace korvan::importer
