// Guarded handlers: a failure in a handler is shown through the dialog routine and the window goes
// on; nothing unwinds Qt's event loop.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "toolkit/dialogs.h"
#include "toolkit/guard.h"

using namespace korvan::toolkit;

namespace {

class Janela : public QWidget {
public:
    Janela()
    {
        botao = new QPushButton(this);
        campo = new QLineEdit(this);
    }
    // A slot that takes none of the signal's arguments, and one that takes them.
    void grava()
    {
        ++gravacoes;
        if (falha) throw std::runtime_error("no such table: item");
    }
    void digitado(const QString& texto) { ultimo = texto; }

    QPushButton* botao;
    QLineEdit* campo;
    int gravacoes = 0;
    bool falha = true;
    QString ultimo;
};

TEST(GuardedConnect, AFailingHandlerIsShownAndTheWindowGoesOn)
{
    ScriptedDialogs dialogs;
    Janela w;
    guardedConnect(w.botao, &QPushButton::clicked, &w, &Janela::grava);
    guardedConnect(w.campo, &QLineEdit::textEdited, &w, &Janela::digitado);
    w.show();

    QTest::keyClicks(w.campo, QStringLiteral("12,90"));
    w.botao->click();
    w.botao->click();
    EXPECT_EQ(w.gravacoes, 2);   // the window still answers after a failure
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].type(), DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text(), QStringLiteral("no such table: item"));
    EXPECT_EQ(w.campo->text(), QStringLiteral("12,90"));   // what was typed is kept
    EXPECT_EQ(w.ultimo, QStringLiteral("12,90"));          // the signal's argument reached the slot

    w.falha = false;
    w.botao->click();
    EXPECT_EQ(dialogs.shown().size(), 2u);   // no message when the handler succeeds
}

TEST(GuardedConnect, FunctorsWithOrWithoutTheSignalsArgumentsAndAnyException)
{
    ScriptedDialogs dialogs;
    Janela w;
    bool marcado = false;
    guardedConnect(w.botao, &QPushButton::clicked, &w, [&](bool b) { marcado = !b; });
    guardedConnect(w.botao, &QPushButton::clicked, &w, [] { throw 42; });
    w.botao->click();
    EXPECT_TRUE(marcado);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].type(), DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text(), QStringLiteral("Erro inesperado"));
}

TEST(Guard, TellsWhetherTheWorkRan)
{
    ScriptedDialogs dialogs;
    EXPECT_TRUE(guard([] {}));
    EXPECT_FALSE(guard([] { throw std::invalid_argument("'x' não é um valor inteiro válido"); }));
    ASSERT_NE(dialogs.last(), nullptr);
    EXPECT_EQ(dialogs.last()->text(), QStringLiteral("'x' não é um valor inteiro válido"));
}

} // namespace
