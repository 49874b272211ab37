#pragma once
// The layouts of the work tables handed to the ERP (XDADOS: the invoice header, one row; XITEM: one
// row per item line) and of the association table SIFPROD, field by field in their order.
#include <span>

namespace korvan::importer {

struct FieldSpec {
    const char* name;
    char type;        // C, N, D
    int width;        // 0 for XDADOS filial: the length of DADOSSIS MASC_FIL
    int decimals = 0;
};

std::span<const FieldSpec> xdadosLayout();    // 69 fields
std::span<const FieldSpec> xitemLayout();     // 54 fields
std::span<const FieldSpec> sifprodLayout();   // 5 fields

} // namespace korvan::importer
