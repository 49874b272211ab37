// The message dialog routine: Portuguese captions and buttons, the script hook, the real widget.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "toolkit/dialogs.h"
#include "qt_support.h"

using namespace korvan::toolkit;

namespace {

// Each DialogType is shown once under the same script. The expected captions are UTF-8 byte
// strings, so QString::fromUtf8 is needed for accented ones such as "Atenção" to compare equal to
// the QString the dialog holds.
TEST(MessageDialogTexts, CaptionByDialogType)
{
    const struct {
        DialogType type;
        const char* caption;
    } cases[] = {
        {DialogType::Warning, "Atenção"},          {DialogType::Error, "Erro"},
        {DialogType::Information, "Informação"},   {DialogType::Confirmation, "Confirmação"},
        {DialogType::Custom, "Personalisada"},
    };
    // With no answer scripted, each call still returns. script.last() then holds the record of the
    // call just made, so one script serves the whole loop.
    ScriptedDialogs script;
    for (const auto& c : cases) {
        messageDialogPt(QStringLiteral("texto"), c.type);
        EXPECT_EQ(script.last()->caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(script.last()->type(), c.type);
    }
}

// The flags combine into one set, so the order they are written in means nothing. The request
// lists buttons in one fixed order (Yes, No, Ok, Cancel, Abort, Retry, Ignore, All, NoToAll,
// YesToAll), with buttonTexts in the same positions. Only the two "to all" captions carry no &
// mnemonic.
TEST(MessageDialogTexts, ButtonsInOrderWithPortugueseCaptions)
{
    ScriptedDialogs script;
    messageDialogPt(QStringLiteral("Tudo?"), DialogType::Custom,
                    DialogButton::YesToAll | DialogButton::NoToAll | DialogButton::All | DialogButton::Ignore |
                        DialogButton::Retry | DialogButton::Abort | DialogButton::Cancel | DialogButton::Ok |
                        DialogButton::No | DialogButton::Yes);
    const auto& r = script.last()->request;
    const std::vector<ModalResult> order = {ModalResult::Yes,     ModalResult::No,    ModalResult::Ok,
                                            ModalResult::Cancel,  ModalResult::Abort, ModalResult::Retry,
                                            ModalResult::Ignore,  ModalResult::All,   ModalResult::NoToAll,
                                            ModalResult::YesToAll};
    EXPECT_EQ(r.buttons, order);
    EXPECT_EQ(r.buttonTexts,
              QStringList({"&Sim", "&Não", "&Ok", "&Cancelar", "&Abortar", "&Repetir", "&Ignorar", "&Todos",
                           "Não para todos", "Sim para todos"}));
    // buttonCaption also has a caption for ModalResult::None, which no button flag produces.
    EXPECT_EQ(buttonCaption(ModalResult::None), QStringLiteral("Nenhum"));
}

// With the buttons argument left out, the dialog offers Ok alone and an unscripted call returns
// Ok. The text reaches the request exactly as passed.
TEST(MessageDialogTexts, NoButtonsMeansOkAlone)
{
    ScriptedDialogs script;
    EXPECT_EQ(messageDialogPt(QStringLiteral("Registro não Encotrado!"), DialogType::Warning), ModalResult::Ok);
    EXPECT_EQ(script.last()->request.buttons, std::vector<ModalResult>{ModalResult::Ok});
    EXPECT_EQ(script.last()->text(), QStringLiteral("Registro não Encotrado!"));
}

// ---- the script hook ------------------------------------------------------------------------

TEST(ScriptedDialogs, AnswersInOrderAndLogsWhatWasShown)
{
    // answer takes a queue: the first dialog shown gets No and the second Yes. shown() keeps every
    // dialog, in order, with its caption, buttons and the answer it got.
    ScriptedDialogs script;
    script.answer({ModalResult::No, ModalResult::Yes});
    EXPECT_FALSE(confirmDialog(QStringLiteral("Deseja sair, sem gravar as informações")));
    EXPECT_TRUE(confirmDialog(QStringLiteral("Confirma a exclusão deste registro")));
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[0].text(), QStringLiteral("Deseja sair, sem gravar as informações"));
    EXPECT_EQ(script.shown()[0].caption(), QStringLiteral("Confirmação"));
    EXPECT_EQ(script.shown()[0].request.buttons, (std::vector<ModalResult>{ModalResult::Yes, ModalResult::No}));
    EXPECT_EQ(script.shown()[1].answer, ModalResult::Yes);
}

// Without a scripted answer, each dialog gets what Esc would give. A confirmation gets No, a
// dialog offering Cancel gets Cancel, and one whose only button is Ok gets Ok.
TEST(ScriptedDialogs, WithoutAnswerADialogGetsWhatEscWouldGive)
{
    ScriptedDialogs script;
    EXPECT_FALSE(confirmDialog(QStringLiteral("Deseja continuar?")));
    EXPECT_EQ(script.last()->answer, ModalResult::No);
    EXPECT_EQ(messageDialogPt(QStringLiteral("x"), DialogType::Warning, DialogButton::Ok | DialogButton::Cancel),
              ModalResult::Cancel);
    EXPECT_EQ(messageDialogPt(QStringLiteral("x"), DialogType::Information), ModalResult::Ok);
}

TEST(ScriptedDialogs, FallbackAnswersQuestionsOnlyWhenOffered)
{
    ScriptedDialogs script;
    // The fallback Yes answers the confirmation, which offers Yes. The information dialog offers
    // Ok alone, so it still returns Ok. The echo callback receives each dialog as it is shown.
    script.setFallback(ModalResult::Yes);
    QStringList echoed;
    script.setEcho([&](const ScriptedDialogs::Shown& s) { echoed << s.caption() + ": " + s.text(); });
    EXPECT_TRUE(confirmDialog(QStringLiteral("Cadastrar o fornecedor?")));
    EXPECT_EQ(messageDialogPt(QStringLiteral("Importado."), DialogType::Information), ModalResult::Ok);
    EXPECT_EQ(echoed, QStringList({"Confirmação: Cadastrar o fornecedor?", "Informação: Importado."}));
}

// The default button is what Enter gives: Ok, else Yes, unless the caller names another (a question
// whose Yes does harm opens on No).
TEST(ScriptedDialogs, EnterGivesTheDefaultButton)
{
    // Each case wraps its call so that confirmDialog's bool becomes Yes or No, letting one table
    // cover both kinds of dialog. In the last case the fixed order puts Cancel before Retry, so
    // Cancel is the default.
    const struct {
        const char* what;
        std::function<ModalResult()> ask;
        ModalResult defaultButton;
    } cases[] = {
        {"confirmation", [] { return confirmDialog(QStringLiteral("Gravar?")) ? ModalResult::Yes : ModalResult::No; },
         ModalResult::Yes},
        {"confirmation opening on No",
         [] { return confirmDialog(QStringLiteral("Importar de novo?"), ModalResult::No) ? ModalResult::Yes : ModalResult::No; },
         ModalResult::No},
        {"Ok and Cancel",
         [] { return messageDialogPt(QStringLiteral("x"), DialogType::Warning, DialogButton::Ok | DialogButton::Cancel); },
         ModalResult::Ok},
        {"Retry and Cancel: the first shown",
         [] { return messageDialogPt(QStringLiteral("x"), DialogType::Error, DialogButton::Retry | DialogButton::Cancel); },
         ModalResult::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh script per case keeps last() on that case's dialog. pressEnter makes the script
        // answer with the request's defaultButton, so the returned value, the request and the log
        // must agree.
        ScriptedDialogs script;
        script.pressEnter();
        EXPECT_EQ(c.ask(), c.defaultButton);
        EXPECT_EQ(script.last()->request.defaultButton, c.defaultButton);
        EXPECT_EQ(script.last()->answer, c.defaultButton);
    }
    // A default the dialog does not offer is the caller's error.
    EXPECT_THROW(makeDialogRequest(QStringLiteral("x"), DialogType::Information, DialogButton::Ok, ModalResult::No),
                 std::logic_error);
}

TEST(ScriptedDialogs, AnAnswerTheDialogDoesNotOfferIsAScriptError)
{
    ScriptedDialogs script;
    // A scripted Yes for a Warning that offers only Ok is refused: messageDialogPt throws rather
    // than returning an answer the dialog cannot give.
    script.answer(ModalResult::Yes);
    EXPECT_THROW(messageDialogPt(QStringLiteral("Erro ao Salvar : disco cheio"), DialogType::Warning),
                 std::logic_error);
}

TEST(ScriptedDialogs, NestedScriptsGiveBackTheOuterHandler)
{
    ScriptedDialogs outer;
    outer.answer(ModalResult::Yes);
    {
        // While inner lives it takes every dialog, so outer logs nothing. Once inner leaves scope,
        // outer handles dialogs again, and its queued Yes is still waiting.
        ScriptedDialogs inner;
        inner.answer(ModalResult::No);
        EXPECT_FALSE(confirmDialog(QStringLiteral("interno")));
        EXPECT_EQ(outer.shown().size(), 0u);
    }
    EXPECT_TRUE(confirmDialog(QStringLiteral("externo")));
    ASSERT_EQ(outer.shown().size(), 1u);
    EXPECT_EQ(outer.shown()[0].text(), QStringLiteral("externo"));
}

TEST(DialogHandler, ACustomHandlerTakesEveryDialogAndCanBeRemoved)
{
    std::vector<DialogRequest> seen;
    // setDialogHandler installs the lambda for every dialog and returns the handler it replaced.
    // Putting previous back therefore returns the lambda just removed, which is why the result is
    // not null.
    auto previous = setDialogHandler([&](const DialogRequest& r) {
        seen.push_back(r);
        return ModalResult::Retry;
    });
    EXPECT_EQ(messageDialogPt(QStringLiteral("Falha"), DialogType::Error, DialogButton::Retry | DialogButton::Cancel),
              ModalResult::Retry);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, QStringLiteral("Erro"));
    EXPECT_FALSE(setDialogHandler(std::move(previous)) == nullptr);
}

// ---- the widget, on the offscreen platform ----------------------------------------------------

using korvan::test::whenModal;

// Matches the text exactly, mnemonic ampersand included, and returns the first match or nullptr.
// Callers call through the result at once, so their captions must be written as the dialog shows
// them.
QPushButton* buttonWithText(QWidget* dialog, const QString& text)
{
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(MessageDialogWidget, ConfirmationAnsweredWithEscIsFalse)
{
    QString title, text;
    // whenModal is set before the call that opens the dialog. Its callback receives the dialog
    // widget, reads the title and the label named "text", then answers with Esc.
    whenModal([&](QWidget* d) {
        title = d->windowTitle();
        text = d->findChild<QLabel*>(QStringLiteral("text"))->text();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(confirmDialog(QStringLiteral("Outro usuário já está editando este registro.\rDeseja tentar novamente?")));
    EXPECT_EQ(title, QStringLiteral("Confirmação"));
    EXPECT_EQ(text, QStringLiteral("Outro usuário já está editando este registro.\nDeseja tentar novamente?"));
}

TEST(MessageDialogWidget, ConfirmationAnsweredWithTheCloseBoxIsFalse)
{
    // Closing the window, as the title bar's close box does, counts as No.
    whenModal([](QWidget* d) { d->close(); });
    EXPECT_FALSE(confirmDialog(QStringLiteral("Deseja sair?")));
}

TEST(MessageDialogWidget, PressedButtonIsReturnedAndStaysOnTop)
{
    bool onTop = false;
    whenModal([&](QWidget* d) {
        onTop = d->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        buttonWithText(d, QStringLiteral("&Sim"))->click();
    });
    EXPECT_TRUE(confirmDialog(QStringLiteral("Confirma a exclusão deste registro")));
    EXPECT_TRUE(onTop);
}

// The dialog opens with its default button focused and marked default; Enter presses it.
TEST(MessageDialogWidget, OpensOnTheDefaultButtonWhichEnterPresses)
{
    const struct {
        ModalResult defaultButton;
        const char* focused;
        bool answer;
    } cases[] = {
        {ModalResult::Yes, "&Sim", true},
        {ModalResult::No, "&Não", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        QString focused, marked;
        whenModal([&](QWidget* d) {
            if (auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget())) focused = b->text();
            // marked concatenates the text of every default button. It equals the single caption
            // only if exactly one button is default.
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->isDefault()) marked += b->text();
            // Return goes to the focused widget, or to the dialog if nothing has focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Return);
        });
        EXPECT_EQ(confirmDialog(QStringLiteral("Importar a nota novamente?"), c.defaultButton), c.answer);
        EXPECT_EQ(focused, QString::fromUtf8(c.focused));
        EXPECT_EQ(marked, QString::fromUtf8(c.focused));   // the only default button
    }
}

// A long line (a path, the usage line) stays on one line, and the box has no minimise or maximise
// button.
TEST(MessageDialogWidget, SizedToItsTextWithoutMinimiseOrMaximise)
{
    const QString path = QStringLiteral("Erro ao abrir os dados da empresa o sistema sera fechado\n\r"
                                        "Diretorio.:C:\\SIS\\FIRMA1\\DADOS\\EMPRESA DE DEMONSTRACAO LTDA\\2012");
    const QString usage = QStringLiteral("Uso: ImportacaoXML \\DIRETORIO\\DA\\FIRMA TABELA_DADOS TABELA_ITENS [USUARIO]");
    for (const QString& message : {path, usage}) {
        // lines is counted from the label's own text. A label's height at its width must stay
        // under one line spacing more than its lines; anything taller would mean a line wrapped.
        // For example, the usage line has no break, so it must measure under two line spacings.
        int textHeight = 0, lineHeight = 0, lines = 0;
        Qt::WindowFlags flags;
        whenModal([&](QWidget* d) {
            auto* label = d->findChild<QLabel*>(QStringLiteral("text"));
            textHeight = label->heightForWidth(label->width());
            lineHeight = label->fontMetrics().lineSpacing();
            lines = int(label->text().count(QLatin1Char('\n'))) + 1;
            flags = d->windowFlags();
            buttonWithText(d, QStringLiteral("&Ok"))->click();
        });
        messageDialogPt(message, DialogType::Error);
        EXPECT_LT(textHeight, (lines + 1) * lineHeight) << "wrapped: " << message.toStdString();
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    }
}

TEST(MessageDialogWidget, ToAllButtonsAreWidened)
{
    int noToAll = 0, yesToAll = 0, ok = 0;
    whenModal([&](QWidget* d) {
        // Widths are read while the dialog is open and laid out. Each "to all" button must be at
        // least 100 pixels wide, while Ok only needs a width above zero.
        noToAll = buttonWithText(d, QStringLiteral("Não para todos"))->width();
        yesToAll = buttonWithText(d, QStringLiteral("Sim para todos"))->width();
        ok = buttonWithText(d, QStringLiteral("&Ok"))->width();
        buttonWithText(d, QStringLiteral("Sim para todos"))->click();
    });
    EXPECT_EQ(messageDialogPt(QStringLiteral("Substituir?"), DialogType::Confirmation,
                              DialogButton::Ok | DialogButton::NoToAll | DialogButton::YesToAll),
              ModalResult::YesToAll);
    EXPECT_GE(noToAll, 100);
    EXPECT_GE(yesToAll, 100);
    EXPECT_GT(ok, 0);
}

} // namespace
