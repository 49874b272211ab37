#pragma once
// The standard buttons' glyphs: one image per button kind and generation, drawn for this program
// at run time and cached. Names are those the buttons load: "eIncluir2", "eConfirma2",
// "eCONFIG_IMPRESSORA2" ... for the second generation (32 x 32, coloured symbols with a shadow)
// and the same without the final "2" for the first (24 x 24, flat symbols).
#include <QPixmap>
#include <QStringList>

namespace korvan::toolkit {

// The glyph of that name; a null pixmap for a name that is not one of ours.
QPixmap glyph(const QString& name);
// Every glyph name, first generation then second.
QStringList glyphNames();

} // namespace korvan::toolkit
