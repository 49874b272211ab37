#pragma once
// Line edits whose text the program sets: a text longer than the field shows its beginning, never
// its end ("EMBALAGENS CONTAGEM…", not "…MBALAGENS CONTAGEM"), the whole of it in the tooltip.
//
//     toolkit::showBeginning(edtDescProduto);                 // an edit of the window's own
//     auto* e = new toolkit::ElidedEdit;                      // a read-only field, cut with "…"
#include <QLineEdit>

namespace korvan::toolkit {

// From now on, every text set while the edit has no focus shows from its first character, and the
// tooltip holds the whole text. Typing in the focused edit scrolls as usual.
void showBeginning(QLineEdit* edit);

// A read-only field the program fills (supplier, city, a description): showBeginning, and a text
// longer than the field drawn cut at its end with "…" while the field has no focus.
class ElidedEdit : public QLineEdit {
public:
    explicit ElidedEdit(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace korvan::toolkit
