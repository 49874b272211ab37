#pragma once
// The two code lists of the EFD the ERP keeps in memory: code and description, in list order. Plain
// data, for the search windows' lists and the PIS/COFINS code table (TABCSTPC) alike.
#include <vector>

namespace korvan::company {

struct CodigoEfd {
    const char* codigo;
    const char* descricao;
};
// Code situations of PIS and COFINS (tables 4.3.3 and 4.3.4): 33 codes, "01" to "99".
const std::vector<CodigoEfd>& codigosCstPis();
// Nature of the credit base (table 4.3.7): "01" to "18".
const std::vector<CodigoEfd>& codigosBaseCredito437();

} // namespace korvan::company
