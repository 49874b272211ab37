#include "toolkit/buttons.h"

#include <QDialog>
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
    glyphName_.clear();
    updateGeometry();
    update();
}

void BitBtn::loadGlyph(const QString& name)
{
    glyph_ = toolkit::glyph(name);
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

void BitBtn::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, opt);

    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    if (isDown())
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    const QString caption = text();
    const bool horizontal = layout_ == GlyphLayout::Left || layout_ == GlyphLayout::Right;
    const QSize g = glyph_.isNull() ? QSize() : glyph_.deviceIndependentSize().toSize();
    const int gap = (g.isEmpty() || caption.isEmpty()) ? 0 : spacing_;
    int textFlags = Qt::TextShowMnemonic | Qt::AlignCenter;
    if (wordWrap_)
        textFlags |= Qt::TextWordWrap;
    const int textWidthLimit = horizontal ? qMax(0, area.width() - g.width() - gap) : area.width();
    QSize t = caption.isEmpty()
                  ? QSize()
                  : fontMetrics().boundingRect(QRect(0, 0, textWidthLimit, area.height()), textFlags, caption).size();

    QRect glyphRect, textRect;
    if (horizontal) {
        const int total = g.width() + gap + t.width();
        int x = area.left() + (area.width() - total) / 2;
        const int cy = area.top() + area.height() / 2;
        if (layout_ == GlyphLayout::Left) {
            glyphRect = QRect(QPoint(x, cy - g.height() / 2), g);
            textRect = QRect(QPoint(x + g.width() + gap, cy - t.height() / 2), t);
        } else {
            textRect = QRect(QPoint(x, cy - t.height() / 2), t);
            glyphRect = QRect(QPoint(x + t.width() + gap, cy - g.height() / 2), g);
        }
    } else {
        const int total = g.height() + gap + t.height();
        int y = area.top() + (area.height() - total) / 2;
        const int cx = area.left() + area.width() / 2;
        if (layout_ == GlyphLayout::Top) {
            glyphRect = QRect(QPoint(cx - g.width() / 2, y), g);
            textRect = QRect(QPoint(cx - t.width() / 2, y + g.height() + gap), t);
        } else {
            textRect = QRect(QPoint(cx - t.width() / 2, y), t);
            glyphRect = QRect(QPoint(cx - g.width() / 2, y + t.height() + gap), g);
        }
    }
    if (!glyph_.isNull()) {
        QPixmap pm = glyph_;
        if (!isEnabled())
            pm = style()->generatedIconPixmap(QIcon::Disabled, glyph_, &opt);
        p.drawPixmap(glyphRect, pm);
    }
    if (!caption.isEmpty())
        style()->drawItemText(&p, textRect, textFlags, palette(), isEnabled(), caption, QPalette::ButtonText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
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
