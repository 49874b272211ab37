/*
 * Offers two pick-one dialogs, one for suppliers and one for branches, over a caller's Query.
 * pickList loads the statement unless the caller says the query is already loaded, lists each row
 * as key and description, and hands back the key of the confirmed row.
 */
#include "importer/window/search_hooks.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/sql/query.h"

namespace korvan::window {

namespace {

// Shows the rows of `query` (key column, then description) and returns the confirmed key.
bool pickList(const QString& title, const char* statement, const char* key, const char* description,
              bool qryCarregado, store::sql::Query& query, QString& chave)
{
    // With qryCarregado, the caller's query and its statement are reused as they stand; otherwise
    // it is closed and given this statement. It is opened only if not already active, and it is
    // left open afterwards.
    if (!qryCarregado) {
        query.close();
        query.setText(statement);
    }
    if (!query.active()) query.open();

    QDialog dialog;
    dialog.setWindowTitle(title);
    auto* list = new QListWidget(&dialog);
    for (bool row = query.first(); row; row = query.next()) {
        auto* item = new QListWidgetItem(QString::fromStdString(query.asString(key)).trimmed() + QStringLiteral("  ") +
                                         QString::fromStdString(query.asString(description)).trimmed(),
                                         list);
        // The shown text is trimmed, but the key returned is the column's untrimmed value.
        item->setData(Qt::UserRole, QString::fromStdString(query.asString(key)));
    }
    if (list->count() > 0) list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Confirma"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Fechar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(520, 400);
    // Cancel, closing, or no current item returns false with chave untouched. An empty key sets
    // chave empty and also returns false.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return false;
    chave = list->currentItem()->data(Qt::UserRole).toString();
    return !chave.isEmpty();
}

} // namespace

bool BuscaFornecedor(bool qryCarregado, store::sql::Query& query, QString& chave)
{
    return pickList(QStringLiteral("Pesquisa de Fornecedores"), "select codigo_for, nome_for from forneced", "codigo_for",
                    "nome_for", qryCarregado, query, chave);
}

bool BuscaFilial(bool qryCarregado, store::sql::Query& query, QString& chave)
{
    return pickList(QStringLiteral("Pesquisa Filial"), "select codigo_fil, nome_fil from ctfilial", "codigo_fil",
                    "nome_fil", qryCarregado, query, chave);
}

} // namespace korvan::window
