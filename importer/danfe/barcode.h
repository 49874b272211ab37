#pragma once
// The access key's bar code: CODE-128 in code set C (pairs of digits), as the DANFE prints it,
// encoded by libzint. The bars are given as fractions of the symbol's width, for any painter.
#include <string>
#include <string_view>
#include <vector>

namespace korvan::danfe {

struct Bar {
    double x, width;   // fractions of the symbol's width (quiet zones excluded)
};

struct Barcode {
    std::vector<Bar> bars;
    int modules = 0;   // the symbol's width in modules (narrowest bar widths)
};

// The CODE-128C symbol of `digits` (an even number of digits). Throws std::runtime_error
// (Portuguese text) when the library refuses the data.
Barcode code128c(std::string_view digits);

} // namespace korvan::danfe
