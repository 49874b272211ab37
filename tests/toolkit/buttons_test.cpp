// The standard buttons: what each kind gives in both generations, the custom switch, Esc for
// eSair, modal results.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <optional>

#include "toolkit/app_font.h"
#include "toolkit/buttons.h"
#include "toolkit/glyphs.h"

using namespace korvan::toolkit;

namespace {

// What a window built the button with before the kind is applied: a kind's "leave as it was"
// keeps these.
const QString kFormCaption = QStringLiteral("Botão1");
const QString kFormHint = QStringLiteral("dica do formulário");
constexpr GlyphLayout kFormLayout = GlyphLayout::Bottom;
constexpr int kFormSpacing = 7;
// kFormSize differs from the 90x44 that a new TeBitBtn2 has (see CustomLoadsNothing), so any kind
// that resized a button would show up in the size checks.
const QSize kFormSize(123, 31);

// Gives every property a kind may touch a value that no row expects, so each check can tell a
// value the kind wrote from one it left alone. The kind must be applied after this call:
// CustomSwitch shows that writing the caption or hint after a preset kind turns the button into
// eCustom.
template <class Button>
void prepareAsFormFile(Button& b)
{
    b.setCaption(kFormCaption);
    b.setHint(kFormHint);
    b.setGlyphLayout(kFormLayout);
    b.setSpacing(kFormSpacing);
    b.setButtonSize(kFormSize);
}

// One row per preset kind of TeBitBtn2; eCustom has no row and is checked on its own in
// CustomLoadsNothing.
struct KindRow {
    TKindPersonalizado kind;
    const char* glyph;                  // second generation name
    const char* caption;                // nullptr: left as it was
    // nullptr: left as it was, as for the caption.
    const char* hint;
    std::optional<GlyphLayout> layout;  // empty: left as it was
    // empty: left as it was; most rows set a negative spacing, which draws the caption closer to
    // the glyph.
    std::optional<int> spacing;
};

constexpr auto Left = GlyphLayout::Left;

// Glyph names do not always follow the kind's name: eConfirmar loads eConfirma2 and ePrintSetup
// loads eCONFIG_IMPRESSORA2, so the name is listed here rather than built from the kind.
const KindRow kSecondGeneration[] = {
    {eIncluir, "eIncluir2", "&Incluir", "Inclui o registro atual.", Left, -5},
    {eAlterar, "eAlterar2", "&Alterar", "Altera o registro atual.", Left, -6},
    {eCancelar, "eCancelar2", "Ca&ncelar", "Cancela o registro atual. Abandona as Mudanças", Left, -6},
    {eGravar, "eGravar2", "&Gravar", "Grava o registro atual.", Left, -6},
    {eExcluir, "eExcluir2", "&Excluir", "Exclui o registro atual.", Left, -4},
    {ePrimeiro, "ePrimeiro2", "P&rimeiro", "Posiciona no primeiro registro.", Left, -6},
    {eAnterior, "eAnterior2", "Anteri&or", "Posiciona no registro anterior.", Left, -6},
    {eProximo, "eProximo2", "&Próximo", "Posiciona no próximo registro.", Left, -6},
    {eUltimo, "eUltimo2", "&Último", "Posiciona no último registro.", Left, -6},
    {ePesquisar, "ePesquisar2", nullptr, nullptr, Left, -6},
    {eAtualizar, "eAtualizar2", "A&tualizar", "Atualiza a tabela.", Left, -2},
    {eFechar, "eFechar2", "&Fechar", "Fecha o formulario atual.", Left, -8},
    {eVoltar, "eVoltar2", "&Fechar", "Fecha o formulario atual.", Left, 4},
    {eConfirmar, "eConfirma2", "&Confirma", "Confirma a seleção.", Left, 4},
    {eSair, "eSair2", "Sair", "Fecha o formulario atual.", std::nullopt, std::nullopt},
    {eImprimir, "eImprimir2", "Im&primir", "Imprimir.", Left, 4},
    {eVisualiza, "eVisualiza2", "&Visualiza", "Visualiza o relatório.", Left, std::nullopt},
    {ePreview, "ePreview2", "&Visualiza", "Visualiza o relatório.", Left, 4},
    {eGrafico, "eGrafico2", "&Grafico", "Visualiza o Grafico.", Left, 4},
    {ePrintSetup, "eCONFIG_IMPRESSORA2", nullptr, "Seleciona a Impressora.", Left, std::nullopt},
    {eCalculadora, "eCALCULADORA2", "&Calculadora", "Calculadora", std::nullopt, std::nullopt},
    {eCalcFita, "eCALC_FITA2", "&Calculadora", "Calculadora", std::nullopt, std::nullopt},
    {eCD, "eCD2", nullptr, nullptr, std::nullopt, std::nullopt},
    {eNovo, "eNovo2", "&Novo", "Inclui um novo registro.", std::nullopt, std::nullopt},
};

// Each row starts from a button prepared as a window would have it. A nullptr or empty expectation
// then checks that the kind left the property alone. For example, ePesquisar keeps the caption
// "Botão1" and the hint "dica do formulário", but it gets Left and -6.
TEST(TeBitBtn2Kinds, EachKindGivesItsCaptionHintGlyphLayoutAndSpacing)
{
    for (const auto& row : kSecondGeneration) {
        // Names the glyph in any failure, so a failing row can be found among the 24.
        SCOPED_TRACE(row.glyph);
        TeBitBtn2 b;
        prepareAsFormFile(b);
        b.setKindPersonalizado(row.kind);
        EXPECT_EQ(b.kindPersonalizado(), row.kind);
        // fromUtf8 because captions such as "&Próximo" and "Ca&ncelar"'s hint "Mudanças" carry
        // non-ASCII letters.
        EXPECT_EQ(b.caption(), row.caption ? QString::fromUtf8(row.caption) : kFormCaption);
        EXPECT_EQ(b.hint(), row.hint ? QString::fromUtf8(row.hint) : kFormHint);
        EXPECT_EQ(b.glyphLayout(), row.layout.value_or(kFormLayout));
        EXPECT_EQ(b.spacing(), row.spacing.value_or(kFormSpacing));
        EXPECT_EQ(b.glyphName(), QString::fromLatin1(row.glyph));
        // Every listed kind must load a glyph, including those that leave caption and hint
        // untouched.
        EXPECT_FALSE(b.glyph().isNull());
        EXPECT_EQ(b.size(), kFormSize);   // the second generation never resizes by kind
    }
}

// eCustom leaves the caption and glyph as they were and marks the button as holding its own
// caption, hint and glyph; CustomSwitch shows that a preset kind does not set this mark.
TEST(TeBitBtn2Kinds, CustomLoadsNothing)
{
    TeBitBtn2 b;
    // A new second-generation button is 90x44; the painting and contents tests below rely on this
    // size as well.
    EXPECT_EQ(b.size(), QSize(90, 44));
    prepareAsFormFile(b);
    b.setKindPersonalizado(eCustom);
    EXPECT_EQ(b.caption(), kFormCaption);
    EXPECT_TRUE(b.glyph().isNull());
    EXPECT_TRUE(b.storesCaptionHintGlyph());
}

// eFechar and eVoltar share the caption "&Fechar", but their spacing is -8 against 4 and they load
// different images. Matching kinds by caption alone would merge them.
TEST(TeBitBtn2Kinds, FecharAndVoltarReadAlikeButDiffer)
{
    TeBitBtn2 fechar, voltar;
    fechar.setKindPersonalizado(eFechar);
    voltar.setKindPersonalizado(eVoltar);
    EXPECT_EQ(fechar.caption(), voltar.caption());
    EXPECT_NE(fechar.spacing(), voltar.spacing());
    // Compares pixels through toImage, because QPixmap has no equality operator.
    EXPECT_NE(fechar.glyph().toImage(), voltar.glyph().toImage());
}

// No hint column: the first generation's hints are compared with the second's in
// FirstGenerationHintsAreTheSecondGenerations. The size column exists because TeBitBtn resizes by
// kind.
struct FirstGenRow {
    TKindPersonalizado kind;
    const char* glyph;
    const char* caption;                // nullptr: left as it was
    std::optional<GlyphLayout> layout;
    std::optional<int> spacing;
    std::optional<QSize> size;          // empty: left as it was
};

constexpr auto Top = GlyphLayout::Top;
// k44 is the square size of the glyph-on-top kinds, and k84 is the size of most glyph-left kinds;
// ePrintSetup has its own 50x46.
const QSize k44(44, 44);
const QSize k84(84, 40);
// Converts to each optional type in the rows, so that "keep" reads as "left as it was" in every
// column.
constexpr auto keep = std::nullopt;

// Differs from the second generation in several ways: there are no accents in "&Proximo" and
// "&Ultimo", the caption is "&Cancelar" rather than "Ca&ncelar", glyph names lack the trailing 2,
// most navigation kinds put the glyph on top, and eVisualiza sets Top without touching the
// spacing.
const FirstGenRow kFirstGeneration[] = {
    {eIncluir, "eIncluir", "&Incluir", Top, -5, k44},
    {eAlterar, "eAlterar", "&Alterar", Top, -6, k44},
    {eCancelar, "eCancelar", "&Cancelar", Top, -6, k44},
    {eGravar, "eGravar", "&Gravar", Top, -6, k44},
    {eExcluir, "eExcluir", "&Excluir", Top, -4, k44},
    {ePrimeiro, "ePrimeiro", "P&rimeiro", Top, -6, k44},
    {eAnterior, "eAnterior", "Anteri&or", Top, -6, k44},
    {eProximo, "eProximo", "&Proximo", Top, -6, k44},
    {eUltimo, "eUltimo", "&Ultimo", Top, -6, k44},
    {ePesquisar, "ePesquisar", nullptr, Top, -6, k44},
    {eAtualizar, "eAtualizar", "A&tualizar", Top, -2, k44},
    {eFechar, "eFechar", "&Fechar", Top, -8, k44},
    {eVoltar, "eVoltar", "&Fechar", Left, 4, k84},
    {eConfirmar, "eConfirma", "&Confirma", Left, 4, k84},
    {eSair, "eSair", "Sair", keep, keep, keep},
    {eImprimir, "eImprimir", "Im&primir", Left, 4, k84},
    {eVisualiza, "eVisualiza", "&Visualiza", Top, keep, keep},
    {ePreview, "ePreview", "&Visualiza", Left, 4, k84},
    {eGrafico, "eGrafico", "&Grafico", Left, 4, k84},
    {ePrintSetup, "eCONFIG_IMPRESSORA", nullptr, Left, keep, QSize(50, 46)},
    {eCalculadora, "eCALCULADORA", "&Calculadora", keep, keep, keep},
    {eCalcFita, "eCALC_FITA", "&Calculadora", keep, keep, keep},
    {eCD, "eCD", nullptr, keep, keep, keep},
    {eNovo, "eNovo", "&Novo", keep, keep, keep},
};

// size and sizeHint must both follow the row, so a layout that asks for sizeHint gets the kind's
// size. For example, eVoltar gives 84x40 for both, while eSair keeps 123x31 for both.
TEST(TeBitBtnKinds, FirstGenerationLayoutsSizesAndCaptions)
{
    for (const auto& row : kFirstGeneration) {
        SCOPED_TRACE(row.glyph);
        TeBitBtn b;
        prepareAsFormFile(b);
        b.setKindPersonalizado(row.kind);
        EXPECT_EQ(b.caption(), row.caption ? QString::fromUtf8(row.caption) : kFormCaption);
        EXPECT_EQ(b.glyphLayout(), row.layout.value_or(kFormLayout));
        EXPECT_EQ(b.spacing(), row.spacing.value_or(kFormSpacing));
        EXPECT_EQ(b.size(), row.size.value_or(kFormSize));
        EXPECT_EQ(b.sizeHint(), row.size.value_or(kFormSize));
        EXPECT_EQ(b.glyphName(), QString::fromLatin1(row.glyph));
        // Every first-generation glyph is 24x24, against 32 pixels wide in the second generation
        // (see the Glyphs test).
        EXPECT_EQ(b.glyph().size(), QSize(24, 24));
    }
}

// Uses the second-generation rows only for their kinds. The buttons are not prepared, so both
// hints come from the kind alone; for ePesquisar and eCD, both keep the hint that a new button
// has.
TEST(TeBitBtnKinds, FirstGenerationHintsAreTheSecondGenerations)
{
    for (const auto& row : kSecondGeneration) {
        TeBitBtn first;
        TeBitBtn2 second;
        first.setKindPersonalizado(row.kind);
        second.setKindPersonalizado(row.kind);
        EXPECT_EQ(first.hint(), second.hint()) << row.glyph;
    }
}

// ---- writing caption or hint -------------------------------------------------------------------

TEST(CustomSwitch, WritingCaptionOrHintMakesTheButtonCustom)
{
    TeBitBtn2 b;
    b.setKindPersonalizado(eConfirmar);
    EXPECT_FALSE(b.storesCaptionHintGlyph());
    // Writing the caption over a preset kind switches the button to eCustom. The glyph the kind
    // loaded stays, and the button now holds caption, hint and glyph itself.
    b.setCaption(QStringLiteral("&Selecionar"));
    EXPECT_EQ(b.kindPersonalizado(), eCustom);
    EXPECT_TRUE(b.storesCaptionHintGlyph());
    EXPECT_EQ(b.caption(), QStringLiteral("&Selecionar"));
    EXPECT_EQ(b.glyphName(), QStringLiteral("eConfirma2"));   // the glyph stays, now the window's

    // In the first generation, writing the hint alone switches to eCustom as well, and the caption
    // the kind gave stays.
    TeBitBtn old;
    old.setKindPersonalizado(eFechar);
    old.setHint(QStringLiteral("Sai da janela"));
    EXPECT_EQ(old.kindPersonalizado(), eCustom);
    EXPECT_EQ(old.caption(), QStringLiteral("&Fechar"));
}

// ---- eSair and Esc --------------------------------------------------------------------------

TEST(CancelButton, SairIsPressedByEscAndNoOtherKindTouchesTheFlag)
{
    // Steps through the enum by integer from eIncluir to eNovo. On a new button, only eSair may
    // set the cancel flag.
    for (TKindPersonalizado k = eIncluir; k <= eNovo; k = TKindPersonalizado(k + 1)) {
        TeBitBtn2 b;
        b.setKindPersonalizado(k);
        EXPECT_EQ(b.isCancel(), k == eSair) << int(k);
    }

    // The Esc goes to a separate focusable widget, so the click can only come from the dialog's
    // cancel handling of the flagged button, not from the button's own keys.
    QDialog dialog;
    auto* edit = new QWidget(&dialog);
    edit->setFocusPolicy(Qt::StrongFocus);
    auto* sair = new TeBitBtn2(&dialog);
    sair->setKindPersonalizado(eSair);
    int clicks = 0;
    QObject::connect(sair, &QPushButton::clicked, [&] { ++clicks; });
    dialog.show();
    // Waits for the window to become active, because focus and key delivery need an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(clicks, 1);

    // A later kind other than eSair must leave the flag that eSair set.
    sair->setKindPersonalizado(eFechar);   // other kinds leave the flag as it is
    EXPECT_TRUE(sair->isCancel());
}

// ---- modal results ------------------------------------------------------------------------------

TEST(ModalResults, PresetKindsClearItCustomOnlyInTheSecondGeneration)
{
    // In the second generation, every kind, eCustom included, resets the modal result to None.
    TeBitBtn2 second;
    second.setModalResult(ModalResult::Ok);
    second.setKindPersonalizado(eCustom);
    EXPECT_EQ(second.modalResult(), ModalResult::None);
    second.setModalResult(ModalResult::Ok);
    second.setKindPersonalizado(eConfirmar);
    EXPECT_EQ(second.modalResult(), ModalResult::None);

    // In the first generation, eCustom keeps the result set before it, and only preset kinds clear
    // it.
    TeBitBtn first;
    first.setModalResult(ModalResult::Ok);
    first.setKindPersonalizado(eCustom);
    EXPECT_EQ(first.modalResult(), ModalResult::Ok);
    first.setKindPersonalizado(eConfirmar);
    EXPECT_EQ(first.modalResult(), ModalResult::None);
}

// confirma has a preset kind, so its result is None and clicking it leaves the dialog open.
// cancelar is given Cancel directly, and clicking it closes the dialog with that value as the
// result code.
TEST(ModalResults, AButtonWithAResultClosesItsDialogAndAPresetOneDoesNot)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* confirma = new TeBitBtn2;
    confirma->setKindPersonalizado(eConfirmar);
    auto* cancelar = new TeBitBtn2;
    cancelar->setCaption(QStringLiteral("&Cancelar"));
    cancelar->setModalResult(ModalResult::Cancel);
    layout->addWidget(confirma);
    layout->addWidget(cancelar);
    dialog.show();
    // Exposed is enough here, because click() needs no keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    confirma->click();
    EXPECT_TRUE(dialog.isVisible());
    cancelar->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(ModalResult::Cancel));
}

// ---- glyphs -------------------------------------------------------------------------------------

TEST(Glyphs, OneDistinctImagePerKindAndGeneration)
{
    // Compares raw image bytes, so two names whose images have the same format and the same pixels
    // count as one glyph.
    QSet<QByteArray> seen;
    for (const QString& name : glyphNames()) {
        const QPixmap p = glyph(name);
        ASSERT_FALSE(p.isNull()) << name.toStdString();
        // A name ending in 2 is a second-generation glyph, 32 pixels wide; every other name is 24
        // wide.
        EXPECT_EQ(p.width(), name.endsWith('2') ? 32 : 24) << name.toStdString();
        const QImage img = p.toImage();
        const QByteArray bytes(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes()));
        EXPECT_FALSE(seen.contains(bytes)) << name.toStdString() << " looks like another glyph";
        seen.insert(bytes);
    }
    EXPECT_TRUE(glyph(QStringLiteral("eConfirmar2")).isNull());   // the kind is eConfirmar, the glyph eConfirma2
    // glyphNameOf's second argument is the generation; each kind must name a known glyph in both
    // generations.
    for (TKindPersonalizado k = eIncluir; k <= eNovo; k = TKindPersonalizado(k + 1)) {
        EXPECT_TRUE(glyphNames().contains(glyphNameOf(k, 1)));
        EXPECT_TRUE(glyphNames().contains(glyphNameOf(k, 2)));
    }
}

// Checks all four layouts at the default 90x44 with eGravar's negative spacing; finding one
// strongly blue pixel shows that the glyph was painted inside the grab.
TEST(Painting, ButtonsPaintWithGlyphAboveOrBesideTheCaption)
{
    // A smoke check that painting every layout with negative spacing stays inside the button.
    for (GlyphLayout layout : {GlyphLayout::Left, GlyphLayout::Right, GlyphLayout::Top, GlyphLayout::Bottom}) {
        TeBitBtn2 b;
        b.setKindPersonalizado(eGravar);
        b.setGlyphLayout(layout);
        // Word wrap is on so that the wrapped-caption path is painted too.
        b.setWordWrap(true);
        const QImage shot = b.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(90, 44));
        // Some pixel of the glyph's blue must be on the button.
        bool blue = false;
        for (int y = 0; y < shot.height() && !blue; ++y)
            for (int x = 0; x < shot.width() && !blue; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Blue above 150 with red below 80 picks a strongly blue pixel; one such pixel is
                // enough to pass.
                blue = c.blue() > 150 && c.red() < 80;
            }
        EXPECT_TRUE(blue) << int(layout);
    }
}

// A button the program gives the focus to (no Tab pressed in the window) shows it, as one reached
// by Tab does.
TEST(Painting, AButtonFocusedByTheProgramShowsItsFocusFrame)
{
    // setFocus with OtherFocusReason sets no WA_KeyboardFocusChange on the window, which is the
    // case checked here; the grab with focus must still differ from the grab without it.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* importar = new TeBitBtn2;
    importar->setKindPersonalizado(eConfirmar);
    auto* other = new TeBitBtn2;
    other->setKindPersonalizado(eFechar);
    layout->addWidget(importar);
    layout->addWidget(other);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives the focus to the other button first, so the first grab of importar is taken without
    // focus.
    other->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = importar->grab().toImage();
    importar->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(importar->hasFocus());
    ASSERT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
    const QImage focused = importar->grab().toImage();
    EXPECT_NE(focused, unfocused);
}

// ---- contents inside the button ----------------------------------------------------------------

// The caption on one line inside the room, the glyph's drawn part inside it too, and the
// caption clear of the drawn part.
void expectContentsFit(const KindBitBtn& b, const std::string& what)
{
    // area is the room inside the button, caption is the one-line caption rectangle, and
    // glyphDrawn is the painted part of the glyph.
    const ButtonGeometry g = b.contentGeometry();
    // An empty caption needs no room, so only a caption that has text must lie inside the area.
    EXPECT_TRUE(g.caption.isEmpty() || g.area.contains(g.caption))
        << what << ": caption " << g.caption.width() << " wide at " << g.caption.x() << ", room "
        << g.area.width() << " at " << g.area.x();
    EXPECT_TRUE(g.glyphDrawn.isEmpty() || g.area.contains(g.glyphDrawn)) << what << ": glyph outside the room";
    // QRect::intersects is false when either rectangle is empty, so a kind without a caption or
    // glyph passes this check.
    EXPECT_FALSE(g.caption.intersects(g.glyphDrawn)) << what << ": caption over the glyph";
}

// The windows are laid out for Tahoma 8: at that font every kind of both generations shows its
// whole caption at its own size (TeBitBtn's unsized kinds at the size it asks for).
TEST(ButtonContents, EveryCaptionFitsAtTheApplicationFont)
{
    // useApplicationFont changes the application font for every later test, so the font is saved
    // here and restored at the end.
    const QFont before = QApplication::font();
    if (!useApplicationFont())
        GTEST_SKIP() << "Tahoma (Debian package fonts-wine) is not installed";
    for (int k = eIncluir; k < kKindCount; ++k) {
        TeBitBtn2 second;
        second.setKindPersonalizado(TKindPersonalizado(k));
        ASSERT_EQ(second.size(), QSize(90, 44));
        expectContentsFit(second, "TeBitBtn2 kind " + std::to_string(k));
        TeBitBtn first;
        first.setKindPersonalizado(TKindPersonalizado(k));
        // A first-generation kind that keeps the size would otherwise be checked at whatever size
        // it had; sizeHint gives the size the button asks for.
        first.resize(first.sizeHint());
        expectContentsFit(first, "TeBitBtn kind " + std::to_string(k));
    }
    QApplication::setFont(before);
}

// Whatever the font, the glyph's drawn part stays inside the room and a negative spacing never
// puts the caption over it; what does not fit is clipped at the far edge.
TEST(ButtonContents, GlyphStaysInsideAndCaptionClearOfItInTightButtons)
{
    // captionFits tells whether the whole caption lies inside the room at that size; in every case
    // the glyph must stay inside and clear of the caption.
    const struct {
        TKindPersonalizado kind;
        QSize size;
        bool captionFits;
    } cases[] = {
        {eCalculadora, QSize(90, 44), true},
        {eFechar, QSize(90, 44), true},     // spacing -8
        {eCalculadora, QSize(50, 44), false},
        {eIncluir, QSize(30, 20), false},
        {eAtualizar, QSize(70, 24), true},    // a shrunken glyph
        {eAtualizar, QSize(56, 24), false},
    };
    // A fixed 11-pixel font keeps the expected fits the same whatever font is installed.
    QFont small = QApplication::font();
    small.setPixelSize(11);
    for (const auto& c : cases) {
        TeBitBtn2 b;
        b.setFont(small);
        b.setKindPersonalizado(c.kind);
        b.setButtonSize(c.size);
        const std::string what = "kind " + std::to_string(int(c.kind)) + " at " + std::to_string(c.size.width());
        const ButtonGeometry g = b.contentGeometry();
        EXPECT_TRUE(g.area.contains(g.glyphDrawn)) << what;
        EXPECT_FALSE(g.caption.intersects(g.glyphDrawn)) << what;
        EXPECT_EQ(g.area.contains(g.caption), c.captionFits) << what;
        // A caption that does not fit is clipped at the far edge only, so its left edge stays
        // inside the room.
        if (!c.captionFits) {
            EXPECT_GE(g.caption.left(), g.area.left()) << what << ": the caption's start stays visible";
        }
    }
    {
        // The first generation's eFechar puts the glyph on top with spacing -8 and keeps its own
        // size; the caption must still clear the glyph.
        TeBitBtn b;   // glyph above the caption with spacing -8
        b.setFont(small);
        b.setKindPersonalizado(eFechar);
        expectContentsFit(b, "TeBitBtn eFechar");
    }
}

} // namespace
