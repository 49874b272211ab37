#pragma once
// The standard push buttons. Every window uses them instead of a plain button, so that buttons
// with the same role look and read the same everywhere: choosing a kind (KindPersonalizado) other
// than eCustom gives the button that kind's caption, hint, glyph, glyph layout and spacing at once.
//
// TeBitBtn2 is the button of every window of this module (90 x 44); TeBitBtn is the older
// generation, kept for the timed message window. They share the kinds and most texts.
//
//     auto* fechar = new TeBitBtn2(this);
//     fechar->setKindPersonalizado(eFechar);   // "&Fechar", glyph "eFechar2", spacing -8
//     connect(fechar, &QPushButton::clicked, this, &QWidget::close);
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QPushButton>
#include <QShortcut>

#include <cstdint>

#include "toolkit/modal_result.h"


namespace korvan::toolkit {

// The preset kinds, in their fixed order (0 to 24).
enum TKindPersonalizado : uint8_t {
    eCustom, eIncluir, eAlterar, eCancelar, eGravar, eExcluir, ePrimeiro, eAnterior, eProximo,
    eUltimo, ePesquisar, eAtualizar, eFechar, eVoltar, eConfirmar, eSair, eImprimir, eVisualiza,
    ePreview, eGrafico, ePrintSetup, eCalculadora, eCalcFita, eCD, eNovo,
};
constexpr int kKindCount = eNovo + 1;

// Where the glyph sits against the caption.
enum class GlyphLayout { Left, Right, Top, Bottom };

// Where a button's contents go: the room inside its bevel, the glyph and the caption. The glyph's
// drawn part always lies inside the room (its transparent margin may reach past it); a negative
// spacing runs the caption into that margin, never into the drawn part. When caption and glyph
// do not fit, the spacing narrows, then the glyph shrinks (to two thirds at most), then the
// caption is clipped at the room's edge.
struct ButtonGeometry {
    QRect area;          // inside the bevel
    QRect glyph;         // where the glyph image is drawn (possibly scaled down)
    QRect glyphDrawn;    // its drawn (not transparent) part
    QRect caption;       // the caption on one line, at its full size
};

// A bitmap button: a caption plus one glyph, laid out left of (or above ...) the caption with a
// spacing in pixels (negative: the caption runs into the glyph's transparent margin). Clicking a
// button whose modal result is not None closes its dialog with that result. A cancel button is
// pressed by Esc anywhere in its window. Enter presses the button in focus (also outside dialogs),
// and the focus frame is drawn however the button got the focus (by the program too).
class BitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit BitBtn(QWidget* parent = nullptr);

    QString caption() const { return text(); }
    virtual void setCaption(const QString& caption);
    QString hint() const { return toolTip(); }
    virtual void setHint(const QString& hint);

    const QPixmap& glyph() const { return glyph_; }
    void setGlyph(const QPixmap& glyph);
    // The name of the glyph image last loaded by a kind ("" when the glyph was set directly).
    const QString& glyphName() const { return glyphName_; }

    GlyphLayout glyphLayout() const { return layout_; }
    void setGlyphLayout(GlyphLayout layout);
    int spacing() const { return spacing_; }
    void setSpacing(int spacing);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);

    ModalResult modalResult() const { return modalResult_; }
    void setModalResult(ModalResult r) { modalResult_ = r; }
    bool isCancel() const { return cancel_ != nullptr; }
    void setCancel(bool on);

    // Fixes the button's size: resizes it and makes it the size layouts give it.
    void setButtonSize(QSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How the contents are laid out at the button's present size and font.
    ButtonGeometry contentGeometry() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void loadGlyph(const QString& name);

private:
    void closeWithModalResult();

    QPixmap glyph_;
    QMargins glyphMargins_;        // the glyph's transparent margins
    QString glyphName_;
    GlyphLayout layout_ = GlyphLayout::Left;
    int spacing_ = 4;
    bool wordWrap_ = false;
    ModalResult modalResult_ = ModalResult::None;
    QPointer<QShortcut> cancel_;   // Esc in the button's window; null when not a cancel button
    QSize fixedSize_;              // from setButtonSize; invalid: computed from the contents
};

// What both generations share: the kind, the About text, and a Caption or Hint written through
// the property switching the kind to eCustom.
class KindBitBtn : public BitBtn {
    Q_OBJECT
public:
    explicit KindBitBtn(QWidget* parent = nullptr) : BitBtn(parent) {}

    TKindPersonalizado kindPersonalizado() const { return kind_; }
    virtual void setKindPersonalizado(TKindPersonalizado kind) = 0;
    void setCaption(const QString& caption) override;
    void setHint(const QString& hint) override;
    // Caption, hint and glyph belong to the window only for eCustom; otherwise the kind gives them.
    bool storesCaptionHintGlyph() const { return kind_ == eCustom; }

    QString About() const { return about_; }
    void setAbout(const QString& about) { about_ = about; }

protected:
    TKindPersonalizado kind_ = eCustom;

private:
    QString about_;   // never stored with the window
};

// Second generation: 90 x 44, glyphs "eIncluir2" ... Writing Caption or Hint makes it eCustom.
class TeBitBtn2 : public KindBitBtn {
    Q_OBJECT
public:
    explicit TeBitBtn2(QWidget* parent = nullptr);
    void setKindPersonalizado(TKindPersonalizado kind) override;
};

// First generation: platform size, glyphs without the final "2", glyph above the caption for the
// record buttons, some captions without accents.
class TeBitBtn : public KindBitBtn {
    Q_OBJECT
public:
    explicit TeBitBtn(QWidget* parent = nullptr);
    void setKindPersonalizado(TKindPersonalizado kind) override;
};

// The glyph name a kind loads in a generation ("" for eCustom): glyphNameOf(eConfirmar, 2) is
// "eConfirma2", glyphNameOf(ePrintSetup, 1) is "eCONFIG_IMPRESSORA".
QString glyphNameOf(TKindPersonalizado kind, int generation);

} // namespace korvan::toolkit
