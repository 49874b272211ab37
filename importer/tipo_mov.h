#pragma once
// The movement type of a loaded invoice (a row of the ERP's TIPOMOV: entry CFOP, PIS and COFINS
// CSTs) and what follows from it in the work tables and in the invoice's associations.
//
//     TipoMov tm(company, work);
//     Proposta p = tm.tipomov();                        // after a load: the proposal, nothing written
//     const std::string code = TipoMov::codigo(text);   // "5" gives "0005"; LoadError otherwise
//     TipoMovimento t = tm.aplicaTipoMov(code);         // associations and XDADOS codmov
//     tm.aplicaCsts(t);                                 // PIS/COFINS CSTs by company type
//     tm.associarcfoptm(t.cfop);                        // every line takes the movement's CFOP
//
// Every read of TIPOMOV and ITEM is SQL with bound values; SIFPROD and the work tables are written
// record by record through the store. Messages go through the company access's Messages.
#include <cstdint>
#include <string>

#include "importer/company_access.h"
#include "importer/work_tables.h"

namespace korvan::importer {

// A TIPOMOV row as the window shows it (every field empty when the code is not in TIPOMOV).
struct TipoMovimento {
    std::string codigo;      // codigo_tm, four digits
    std::string descricao;   // desc_tm
    std::string cfop;        // cod_cfo_tm, d.ddd
    std::string cstPis;      // cod_pis
    std::string cstCofins;   // cod_cofins
    bool encontrado = false;
};

// What the proposal puts into the window.
struct Proposta {
    std::string codigo;          // edtTipoMov ("" when nothing was found)
    bool definido = false;       // a row or an association gave `codigo` (otherwise the field keeps its text)
    TipoMovimento tipo;          // edtDescTM, edtCFOPTM of that code
    // The TIPOMOV code found is not four characters long: the message was shown and the window
    // is to close once the load has ended.
    bool converter = false;
};

class TipoMov {
public:
    TipoMov(CompanyAccess& company, WorkTables& work);

    // A typed code as a movement-type code: trimmed, read as a whole number from 0 to 9999 and
    // written with four digits ("5" gives "0005"). Throws LoadError ("'x' não é um valor inteiro
    // válido") for anything else, the empty text included.
    static std::string codigo(const std::string& text);

    // The CFOP searched for a line's CFOP: first digit 5, 6, 7 mapped to 1, 2, 3, a point, digits
    // 2 to 4 (5102 gives "1.102", 1102 gives "1.102").
    static std::string cfopDoTipo(const std::string& cfop);

    // The proposal (tipomov): the TIPOMOV row whose CFOP is the first line's (the lowest code when
    // several carry it), the first line's association when there is one, and the second line's
    // association over both. Writes nothing.
    Proposta tipomov();

    // The TIPOMOV row of `code`.
    TipoMovimento busca(const std::string& code);

    // aplicaTipoMov: every association of the invoice's lines takes `code` (none is created), then
    // XDADOS codmov (a pending change of the header row is posted with it). Returns the TIPOMOV
    // row of the code. `code` is a four-digit code (codigo()).
    TipoMovimento aplicaTipoMov(const std::string& code);

    // The lines' PIS and COFINS CSTs, for company types 1, 2 and 3: the item's own (DADOSSIS
    // CFG_PISCOF "S" and both filled) or the movement type's; a line left without one is warned
    // about and keeps its values; CST 70 to 75 zeroes that tax's rate, base and value. Types 4 and
    // 5 change nothing. Throws LoadError when the company type is not a whole number.
    void aplicaCsts(const TipoMovimento& tipo);

    // A code picked from the movement-type list for the XITEM line `recno` (the line the item grid
    // stands on): that line's association takes it when it has one. Nothing else changes, no
    // association is created. True when an association changed.
    bool associaLinha(uint32_t recno, const std::string& code);

    // associarcfoptm: asks "Deseja associar o CFOP do tipo de movimento ao dos produtos?" and on
    // Yes gives every line the CFOP `cfopTm` (d.ddd) without its point. A `cfopTm` that is not a
    // CFOP (no movement type applied) is refused with a warning before the question and changes
    // nothing. True when the lines changed.
    bool associarcfoptm(const std::string& cfopTm);

private:
    // SIFPROD open while an operation runs.
    std::unique_ptr<store::Table> sifprod();

    CompanyAccess& company_;
    WorkTables& work_;
};

} // namespace korvan::importer
