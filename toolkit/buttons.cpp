#include "toolkit/buttons.h"

#include <QDialog>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <optional>

#include "toolkit/glyphs.h"

namespace korvan::toolkit {

namespace {

constexpr QSize kSecondGenerationSize(90, 44);

// What applying a kind does (second generation; the first differs as listed in applyFirst).
// A null caption or hint, or an empty optional, leaves the property as it was.
struct KindPreset {
    const char* glyph;        // glyph base name, without the generation suffix
    const char* caption;
    const char* hint;
    std::optional<GlyphLayout> layout;
    std::optional<int> spacing;
};

constexpr auto L = GlyphLayout::Left;
constexpr std::nullopt_t none = std::nullopt;

const KindPreset kPresets[kKindCount] = {
    /* eCustom      */ {nullptr, nullptr, nullptr, none, none},
    /* eIncluir     */ {"eIncluir", "&Incluir", "Inclui o registro atual.", L, -5},
    /* eAlterar     */ {"eAlterar", "&Alterar", "Altera o registro atual.", L, -6},
    /* eCancelar    */ {"eCancelar", "Ca&ncelar", "Cancela o registro atual. Abandona as Mudanças", L, -6},
    /* eGravar      */ {"eGravar", "&Gravar", "Grava o registro atual.", L, -6},
    /* eExcluir     */ {"eExcluir", "&Excluir", "Exclui o registro atual.", L, -4},
    /* ePrimeiro    */ {"ePrimeiro", "P&rimeiro", "Posiciona no primeiro registro.", L, -6},
    /* eAnterior    */ {"eAnterior", "Anteri&or", "Posiciona no registro anterior.", L, -6},
    /* eProximo     */ {"eProximo", "&Próximo", "Posiciona no próximo registro.", L, -6},
    /* eUltimo      */ {"eUltimo", "&Último", "Posiciona no último registro.", L, -6},
    /* ePesquisar   */ {"ePesquisar", nullptr, nullptr, L, -6},
    /* eAtualizar   */ {"eAtualizar", "A&tualizar", "Atualiza a tabela.", L, -2},
    /* eFechar      */ {"eFechar", "&Fechar", "Fecha o formulario atual.", L, -8},
    /* eVoltar      */ {"eVoltar", "&Fechar", "Fecha o formulario atual.", L, 4},
    /* eConfirmar   */ {"eConfirma", "&Confirma", "Confirma a seleção.", L, 4},
    /* eSair        */ {"eSair", "Sair", "Fecha o formulario atual.", none, none},
    /* eImprimir    */ {"eImprimir", "Im&primir", "Imprimir.", L, 4},
    /* eVisualiza   */ {"eVisualiza", "&Visualiza", "Visualiza o relatório.", L, none},
    /* ePreview     */ {"ePreview", "&Visualiza", "Visualiza o relatório.", L, 4},
    /* eGrafico     */ {"eGrafico", "&Grafico", "Visualiza o Grafico.", L, 4},
    /* ePrintSetup  */ {"eCONFIG_IMPRESSORA", nullptr, "Seleciona a Impressora.", L, none},
    /* eCalculadora */ {"eCALCULADORA", "&Calculadora", "Calculadora", none, none},
    /* eCalcFita    */ {"eCALC_FITA", "&Calculadora", "Calculadora", none, none},
    /* eCD          */ {"eCD", nullptr, nullptr, none, none},
    /* eNovo        */ {"eNovo", "&Novo", "Inclui um novo registro.", none, none},
};

// Applies a preset's texts, layout and spacing through the plain setters (which leave the kind).
void applyPreset(BitBtn& b, const KindPreset& p)
{
    if (p.caption)
        b.BitBtn::setCaption(QString::fromUtf8(p.caption));
    if (p.hint)
        b.BitBtn::setHint(QString::fromUtf8(p.hint));
    if (p.layout)
        b.setGlyphLayout(*p.layout);
    if (p.spacing)
        b.setSpacing(*p.spacing);
}

// The glyph's transparent margins on each side (device-independent pixels).
QMargins transparentMargins(const QPixmap& glyph)
{
    const QImage img = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    QRect drawn;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) > 0)
                drawn |= QRect(x, y, 1, 1);
    }
    if (drawn.isEmpty())
        return {};
    const qreal dpr = glyph.devicePixelRatio();
    return QMargins(int(drawn.left() / dpr), int(drawn.top() / dpr), int((img.width() - 1 - drawn.right()) / dpr),
                    int((img.height() - 1 - drawn.bottom()) / dpr));
}

} // namespace

QString glyphNameOf(TKindPersonalizado kind, int generation)
{
    const char* base = kind < kKindCount ? kPresets[kind].glyph : nullptr;
    if (!base)
        return {};
    QString name = QString::fromLatin1(base);
    if (generation == 2)
        name += QLatin1Char('2');
    return name;
}

// ---- BitBtn ----------------------------------------------------------------------------------

BitBtn::BitBtn(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &BitBtn::closeWithModalResult);
}

void BitBtn::setCaption(const QString& caption)
{
    setText(caption);
    updateGeometry();
}

void BitBtn::setHint(const QString& hint) { setToolTip(hint); }

void BitBtn::setGlyph(const QPixmap& glyph)
{
    glyph_ = glyph;
    glyphMargins_ = transparentMargins(glyph_);
    glyphName_.clear();
    updateGeometry();
    update();
}

void BitBtn::loadGlyph(const QString& name)
{
    glyph_ = toolkit::glyph(name);
    glyphMargins_ = transparentMargins(glyph_);
    glyphName_ = name;
    updateGeometry();
}

void BitBtn::setGlyphLayout(GlyphLayout layout)
{
    layout_ = layout;
    updateGeometry();
    update();
}

void BitBtn::setSpacing(int spacing)
{
    spacing_ = spacing;
    updateGeometry();
    update();
}

void BitBtn::setWordWrap(bool on)
{
    wordWrap_ = on;
    update();
}

void BitBtn::setCancel(bool on)
{
    if (on == isCancel())
        return;
    if (on) {
        cancel_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        cancel_->setContext(Qt::WindowShortcut);
        connect(cancel_, &QShortcut::activated, this, [this] {
            if (isVisible() && isEnabled())
                click();
        });
    } else {
        delete cancel_;
    }
}

void BitBtn::setButtonSize(QSize size)
{
    fixedSize_ = size;
    resize(size);
    updateGeometry();
}

void BitBtn::closeWithModalResult()
{
    if (modalResult_ == ModalResult::None)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(int(modalResult_));
}

QSize BitBtn::sizeHint() const
{
    if (fixedSize_.isValid())
        return fixedSize_;
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    const QSize g = glyph_.isNull() ? QSize() : glyph_.deviceIndependentSize().toSize();
    const int gap = (g.isEmpty() || this->text().isEmpty()) ? 0 : spacing_;
    QSize content;
    if (layout_ == GlyphLayout::Left || layout_ == GlyphLayout::Right)
        content = QSize(g.width() + gap + text.width(), qMax(g.height(), text.height()));
    else
        content = QSize(qMax(g.width(), text.width()), g.height() + gap + text.height());
    QStyleOptionButton opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, content.expandedTo(QSize(16, 16)), this)
        .expandedTo(QSize(75, 25));
}

QSize BitBtn::minimumSizeHint() const { return fixedSize_.isValid() ? fixedSize_ : QPushButton::minimumSizeHint(); }

namespace {

constexpr int kTextFlags = Qt::TextShowMnemonic | Qt::AlignCenter;

// One axis of the layout, glyph first: its extent and transparent margins (far side, then the
// side facing the caption), the spacing, the caption's extent and the room.
struct Axis {
    int glyph, farMargin, nearMargin, spacing, caption, room;
};

// How glyph and caption sit along an axis: the glyph's scale, the gap and the glyph's start.
struct AxisFit {
    qreal scale = 1;
    bool tight = false;   // the gap narrowed to 2 pixels beside the drawn part
    int gap = 0;
    int start = 0;
};

int scaled(int v, qreal scale) { return qRound(v * scale); }

// The gap at the fit's scale: the spacing, never into the glyph's drawn part; when tight, no more
// than 2 pixels beside the drawn part.
int gapFor(const Axis& a, const AxisFit& f)
{
    if (a.glyph == 0 || a.caption == 0)
        return 0;
    const int near = scaled(a.nearMargin, f.scale);
    const int gap = qMax(a.spacing, -near);
    return f.tight ? qMin(gap, 2 - near) : gap;
}

// Centres glyph and caption; what does not fit is pushed back from the far edge of the room, and
// the glyph's far margin may reach past the room's near edge.
void placeAlong(const Axis& a, AxisFit& f)
{
    f.gap = gapFor(a, f);
    const int total = scaled(a.glyph, f.scale) + f.gap + a.caption;
    const int centred = (a.room - total) / 2;
    f.start = qMax(qMin(centred, a.room - total), -scaled(a.farMargin, f.scale));
}

// Fits along the axis at most at `maxScale`: first the gap narrows, then the glyph shrinks (to two
// thirds at most); a caption that still does not fit is clipped at the far edge.
AxisFit fitAxis(const Axis& a, qreal maxScale)
{
    AxisFit f;
    f.scale = maxScale;
    // How far glyph and caption overrun the room; `intoMargin`: the glyph's far margin may lie
    // outside it.
    auto overflow = [&](bool intoMargin) {
        return scaled(a.glyph, f.scale) + gapFor(a, f) + a.caption - (intoMargin ? scaled(a.farMargin, f.scale) : 0) -
               a.room;
    };
    if (a.glyph > 0 && a.caption > 0 && overflow(false) > 0)
        f.tight = true;
    for (int step = 0; a.glyph > 0 && overflow(true) > 0 && f.scale > 2.0 / 3 && step < 32; ++step)
        f.scale = qMax(2.0 / 3, f.scale - 1.0 / 32);
    placeAlong(a, f);
    return f;
}

} // namespace

ButtonGeometry BitBtn::contentGeometry() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    ButtonGeometry r;
    // The room inside the bevel: what the style gives a push button's contents, at least the
    // button less a 3-pixel frame.
    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    const QRect bevel = rect().adjusted(3, 3, -3, -3);
    if (area.width() < bevel.width() || area.height() < bevel.height())
        area = bevel;
    if (isDown())
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    r.area = area;

    const QString caption = text();
    const QSize t = caption.isEmpty() ? QSize() : fontMetrics().size(Qt::TextShowMnemonic, caption);
    const QSize g = glyph_.isNull() ? QSize() : glyph_.deviceIndependentSize().toSize();
    const QMargins m = g.isEmpty() ? QMargins() : glyphMargins_;
    const bool horizontal = layout_ == GlyphLayout::Left || layout_ == GlyphLayout::Right;
    const bool glyphFirst = layout_ == GlyphLayout::Left || layout_ == GlyphLayout::Top;

    Axis along;
    if (horizontal)
        along = {g.width(), glyphFirst ? m.left() : m.right(), glyphFirst ? m.right() : m.left(), spacing_,
                 t.width(), area.width()};
    else
        along = {g.height(), glyphFirst ? m.top() : m.bottom(), glyphFirst ? m.bottom() : m.top(), spacing_,
                 t.height(), area.height()};
    // Across, the glyph's drawn part must fit the room: that bounds its scale.
    const int across = horizontal ? g.height() - m.top() - m.bottom() : g.width() - m.left() - m.right();
    const int acrossRoom = horizontal ? area.height() : area.width();
    const qreal maxScale = across > acrossRoom ? qreal(acrossRoom) / across : 1.0;
    const AxisFit fit = fitAxis(along, maxScale);
    const QSize gs = g.isEmpty() ? QSize() : QSize(qRound(g.width() * fit.scale), qRound(g.height() * fit.scale));
    const QMargins ms(qRound(m.left() * fit.scale), qRound(m.top() * fit.scale), qRound(m.right() * fit.scale),
                      qRound(m.bottom() * fit.scale));
    const int glyphAlong = horizontal ? gs.width() : gs.height();
    // Offsets from the room's start along the axis.
    const int glyphAt = glyphFirst ? fit.start : along.room - fit.start - glyphAlong;
    const int captionAt = glyphFirst ? fit.start + glyphAlong + fit.gap
                                     : along.room - fit.start - glyphAlong - fit.gap - along.caption;
    // Across the axis, each is centred in the room.
    auto centredX = [&](int w) { return area.left() + (area.width() - w) / 2; };
    auto centredY = [&](int h) { return area.top() + (area.height() - h) / 2; };
    if (horizontal) {
        r.glyph = QRect(QPoint(area.left() + glyphAt, centredY(gs.height())), gs);
        r.caption = QRect(QPoint(area.left() + captionAt, centredY(t.height())), t);
    } else {
        r.glyph = QRect(QPoint(centredX(gs.width()), area.top() + glyphAt), gs);
        r.caption = QRect(QPoint(centredX(t.width()), area.top() + captionAt), t);
    }
    if (gs.isEmpty())
        r.glyph = QRect();
    else {
        // The drawn part stays inside the room across the axis too.
        QRect drawn = r.glyph.marginsRemoved(ms);
        const int dx = qMax(0, area.left() - drawn.left()) - qMax(0, drawn.right() - area.right());
        const int dy = qMax(0, area.top() - drawn.top()) - qMax(0, drawn.bottom() - area.bottom());
        r.glyph.translate(dx, dy);
        r.glyphDrawn = r.glyph.marginsRemoved(ms);
    }
    if (t.isEmpty())
        r.caption = QRect();
    return r;
}

void BitBtn::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the button in focus, in a dialog or not (Windows' rule).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void BitBtn::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The focus is shown however the button got it (styles draw it only after a Tab otherwise).
    if (hasFocus())
        opt.state |= QStyle::State_KeyboardFocusChange;
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, opt);

    const ButtonGeometry geo = contentGeometry();
    if (!glyph_.isNull()) {
        QPixmap pm = glyph_;
        if (!isEnabled())
            pm = style()->generatedIconPixmap(QIcon::Disabled, glyph_, &opt);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(geo.glyph, pm);
    }
    const QString caption = text();
    if (!caption.isEmpty()) {
        p.save();
        p.setClipRect(geo.area);
        int flags = kTextFlags;
        QRect textRect = geo.caption;
        if (wordWrap_ && !geo.area.contains(geo.caption)) {
            // Wrapped within the room left beside (or across) the glyph, centred where the line was.
            const bool horizontal = layout_ == GlyphLayout::Left || layout_ == GlyphLayout::Right;
            const QRect room = horizontal ? QRect(qMax(geo.caption.left(), geo.area.left()), geo.area.top(),
                                                  qMin(geo.caption.right(), geo.area.right()) - qMax(geo.caption.left(), geo.area.left()) + 1,
                                                  geo.area.height())
                                          : QRect(geo.area.left(), geo.caption.top(), geo.area.width(),
                                                  geo.area.bottom() - geo.caption.top() + 1);
            flags |= Qt::TextWordWrap;
            textRect = room;
        }
        style()->drawItemText(&p, textRect, flags, palette(), isEnabled(), caption, QPalette::ButtonText);
        p.restore();
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &opt, this);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// ---- both generations ----------------------------------------------------------------------

void KindBitBtn::setCaption(const QString& caption)
{
    BitBtn::setCaption(caption);
    kind_ = eCustom;
}

void KindBitBtn::setHint(const QString& hint)
{
    BitBtn::setHint(hint);
    kind_ = eCustom;
}

// ---- TeBitBtn2 -------------------------------------------------------------------------------

TeBitBtn2::TeBitBtn2(QWidget* parent) : KindBitBtn(parent) { setButtonSize(kSecondGenerationSize); }

void TeBitBtn2::setKindPersonalizado(TKindPersonalizado kind)
{
    kind_ = kind;
    setModalResult(ModalResult::None);
    if (kind != eCustom) {
        const KindPreset& p = kPresets[kind];
        loadGlyph(glyphNameOf(kind, 2));
        applyPreset(*this, p);
        if (kind == eSair)
            setCancel(true);
    }
    update();
}


// ---- TeBitBtn --------------------------------------------------------------------------------

TeBitBtn::TeBitBtn(QWidget* parent) : KindBitBtn(parent) {}

void TeBitBtn::setKindPersonalizado(TKindPersonalizado kind)
{
    kind_ = kind;
    if (kind == eCustom)
        return;   // the first generation only stores the kind
    setModalResult(ModalResult::None);
    loadGlyph(glyphNameOf(kind, 1));
    KindPreset p = kPresets[kind];
    switch (kind) {
    case eCancelar: p.caption = "&Cancelar"; break;
    case eProximo: p.caption = "&Proximo"; break;
    case eUltimo: p.caption = "&Ultimo"; break;
    default: break;
    }
    applyPreset(*this, p);
    switch (kind) {
    case eIncluir: case eAlterar: case eCancelar: case eGravar: case eExcluir: case ePrimeiro:
    case eAnterior: case eProximo: case eUltimo: case ePesquisar: case eAtualizar: case eFechar:
        setGlyphLayout(GlyphLayout::Top);
        setButtonSize(QSize(44, 44));
        break;
    case eVisualiza:
        setGlyphLayout(GlyphLayout::Top);
        break;
    case eVoltar: case eConfirmar: case eImprimir: case ePreview: case eGrafico:
        setGlyphLayout(GlyphLayout::Left);
        setSpacing(4);
        setButtonSize(QSize(84, 40));
        break;
    case ePrintSetup:
        setGlyphLayout(GlyphLayout::Left);
        setButtonSize(QSize(50, 46));
        break;
    case eSair:
        setCancel(true);
        break;
    default:
        break;
    }
    update();
}


} // namespace korvan::toolkit
