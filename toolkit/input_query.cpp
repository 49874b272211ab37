/*
 * Asks for one text, either through a process-wide handler or, when none is installed, through a
 * modal dialog built on the spot. The handler lives in a function-local static. setInputHandler
 * swaps it and hands back the old one, which ScriptedInputs keeps and puts back in its destructor,
 * so instances restore correctly only when destroyed in reverse order of creation.
 */
#include "toolkit/input_query.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "toolkit/dialogs.h"

namespace korvan::toolkit {

namespace {

InputHandler& currentHandler()
{
    static InputHandler handler;
    return handler;
}

std::optional<QString> showInputWidget(const QString& caption, const QString& prompt, const QString& value)
{
    // Without a widget application no dialog can be shown, so the question counts as cancelled.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("inputQuery"));
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(prompt));
    auto* edit = new QLineEdit(value);
    edit->setObjectName(QStringLiteral("valor"));
    edit->setMinimumWidth(260);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(buttonCaption(ModalResult::Ok));
    buttons->button(QDialogButtonBox::Cancel)->setText(buttonCaption(ModalResult::Cancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The edit's text is read after exec returns, while the dialog still owns the edit until the
    // function ends.
    return edit->text();
}

} // namespace

InputHandler setInputHandler(InputHandler handler)
{
    InputHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

bool inputQuery(const QString& caption, const QString& prompt, QString& value)
{
    // This is a copy, so the handler stays alive even if it installs another while running.
    const InputHandler handler = currentHandler();
    const std::optional<QString> r = handler ? handler(caption, prompt, value) : showInputWidget(caption, prompt, value);
    if (!r)
        return false;
    value = *r;
    return true;
}

ScriptedInputs::ScriptedInputs()
    : previous_(setInputHandler([this](const QString& caption, const QString& prompt, const QString&) {
          // Every question is recorded, answered or not; an empty queue or a queued cancel answers
          // as Cancel.
          asked_.push_back({caption, prompt});
          if (answers_.empty())
              return std::optional<QString>();
          const bool ok = answers_.front().has_value();
          const QString text = ok ? *answers_.front() : QString();
          answers_.pop_front();
          return ok ? std::optional<QString>(text) : std::nullopt;
      }))
{
}

ScriptedInputs::~ScriptedInputs() { setInputHandler(std::move(previous_)); }

} // namespace korvan::toolkit
