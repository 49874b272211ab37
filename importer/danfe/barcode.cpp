#include "importer/danfe/barcode.h"

#include <zint.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace korvan::danfe {

Barcode code128c(std::string_view digits)
{
    if (digits.empty() || digits.size() % 2 != 0 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        throw std::runtime_error("código de barras CODE-128C: são precisos pares de dígitos, não \"" + std::string(digits) + "\"");
    const std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
    if (!symbol) throw std::runtime_error("código de barras: sem memória");
    // Digits only: the encoder takes code set C from the start character on, one symbol character
    // per pair.
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;
    symbol->height = 10;
    const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(digits.data()), int(digits.size()));
    if (rc >= ZINT_ERROR) throw std::runtime_error(std::string("código de barras: ") + symbol->errtxt);
    if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR) throw std::runtime_error(std::string("código de barras: ") + symbol->errtxt);

    Barcode out;
    out.modules = symbol->width;
    const zint_vector* v = symbol->vector;
    if (!v || v->width <= 0) throw std::runtime_error("código de barras: o símbolo veio vazio");
    // Bars in the vector's units; the symbol's left edge is that of its first bar.
    double left = 1e300, right = -1e300;
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
        left = std::min(left, double(r->x));
        right = std::max(right, double(r->x + r->width));
    }
    const double span = right - left;
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
        out.bars.push_back({(r->x - left) / span, r->width / span});
    return out;
}

} // namespace korvan::danfe
