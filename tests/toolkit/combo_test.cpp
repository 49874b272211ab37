// TEDbComboBox over a real DBF table in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "store/dbf_file.h"
#include "store/table.h"
#include "toolkit/data_source.h"
#include "toolkit/db_combo_box.h"
#include "toolkit/dialogs.h"

using namespace korvan::toolkit;
namespace store = korvan::store;

namespace {

// Each test gets a new four-record table in its own folder. With items Mercadoria, Serviço and
// Outro and values M and S, the TIPO values S, X, M and Outro select items 1, -1, 0 and 2.
class ComboOnTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvan-combo-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it takes the string's writable
        // buffer.
        dir = mkdtemp(tmpl.data());
        path = dir / "ITEMTIPO.DBF";
        store::TableBuilder b(path);
        ASSERT_TRUE(b.addField("CODIGO", 'N', 3, 0));
        ASSERT_TRUE(b.addField("TIPO", 'C', 10, 0));
        ASSERT_TRUE(b.execute()) << b.error();
        {
            // The inner scope closes the writing table before the fixture opens its own on the
            // same file.
            auto t = store::Table::open(path);
            t->appendRecord({"1", "S"});
            t->appendRecord({"2", "X"});   // a value no item has
            t->appendRecord({"3", "M"});
            t->appendRecord({"4", "Outro"});
        }
        table = store::Table::open(path);
        ds.setTable(table.get());

        auto* layout = new QVBoxLayout(&window);
        combo = new TEDbComboBox;
        combo->setItems({QStringLiteral("Mercadoria"), QStringLiteral("Serviço"), QStringLiteral("Outro")});
        // Three items but two values: the third item has no value and stands for its own text.
        combo->setValues({QStringLiteral("M"), QStringLiteral("S")});   // "Outro" stands for itself
        combo->setDataSource(&ds);
        // The lowercase name still finds TIPO: SelectionFollowsTheRecord selects by it.
        combo->setDataField(QStringLiteral("tipo"));
        other = new QLineEdit;
        layout->addWidget(combo);
        layout->addWidget(other);
    }

    void TearDown() override
    {
        // Detaches the combo before the table is destroyed, and closes the table before its folder
        // is removed.
        combo->setDataSource(nullptr);
        table.reset();
        std::filesystem::remove_all(dir);
    }

    // Tests that press keys or move the focus need the active window.
    void showWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The TIPO of record `recno` as a fresh reader sees it on disk.
    std::string onDisk(uint32_t recno)
    {
        // A separately opened table reads what reached the file, not the fixture's record buffer.
        auto t = store::Table::open(path);
        t->go(recno);
        return t->asString("TIPO");
    }

    std::filesystem::path dir, path;
    std::unique_ptr<store::Table> table;
    DataSource ds;
    QDialog window;
    TEDbComboBox* combo;
    QLineEdit* other;
};

TEST_F(ComboOnTable, SelectionFollowsTheRecord)
{
    const struct {
        uint32_t recno;
        int index;
        const char* shown;
    } cases[] = {
        {1, 1, "Serviço"},
        {2, -1, ""},          // a value not in Values: no selection
        {3, 0, "Mercadoria"},
        {4, 2, "Outro"},      // an item without a value matches its own text
    };
    ds.first();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recno);
        ASSERT_EQ(table->recno(), c.recno);
        EXPECT_EQ(combo->ItemIndex(), c.index);
        EXPECT_EQ(combo->currentText(), QString::fromUtf8(c.shown));
        // Value reports the field's text even when no item matches, as with "X" on record 2.
        EXPECT_EQ(combo->Value(), QString::fromStdString(table->asString("TIPO")));
        ds.next();
    }
}

TEST_F(ComboOnTable, NoFieldMeansNoSelection)
{
    ds.first();
    // An unknown field leaves Field null and clears the selection; naming a real field again
    // selects from the current record.
    combo->setDataField(QStringLiteral("NAO_EXISTE"));
    EXPECT_EQ(combo->Field(), nullptr);
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->setDataField(QStringLiteral("TIPO"));
    ASSERT_NE(combo->Field(), nullptr);
    EXPECT_EQ(combo->Field()->name, "TIPO");
    EXPECT_EQ(combo->ItemIndex(), 1);
}

TEST_F(ComboOnTable, AssigningValuesSelectsAgainFromTheField)
{
    ds.first();   // TIPO "S"
    // With the values reversed, "S" now belongs to item 0, so the same record shows "Mercadoria".
    combo->setValues({QStringLiteral("S"), QStringLiteral("M")});
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mercadoria"));
    combo->setValues({});
    EXPECT_EQ(combo->ItemIndex(), -1);   // items now stand for their texts; none is "S"
}

TEST_F(ComboOnTable, WritingValueSelectsAndRaisesOnChangeOnlyWhenItChanges)
{
    ds.first();
    QSignalSpy changes(combo, &TEDbComboBox::OnChange);
    combo->setValue(QStringLiteral("S"));   // already selected
    EXPECT_EQ(changes.count(), 0);
    combo->setValue(QStringLiteral("M"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mercadoria"));
    EXPECT_EQ(changes.count(), 1);
    // "Z" matches no value: the selection is cleared, yet Value keeps "Z", and this counts as a
    // change.
    combo->setValue(QStringLiteral("Z"));
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Value(), QStringLiteral("Z"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(table->asString("TIPO"), "S");   // Value alone writes nothing into the field
}

TEST_F(ComboOnTable, AChoiceIsWrittenWhenTheFocusLeavesAndPosted)
{
    showWindow();
    ds.first();
    ds.next();   // record 2, "X": no selection
    combo->setFocus();
    // Down from no selection picks item 0, and this key starts an edit on its own.
    QTest::keyClick(combo, Qt::Key_Down);   // the user picks the first item
    EXPECT_TRUE(ds.editing());
    EXPECT_TRUE(combo->modified());
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mercadoria"));
    // Leaving the control writes the choice into the record buffer; only post writes it to the
    // file.
    other->setFocus();
    EXPECT_EQ(table->asString("TIPO"), "M");
    ds.post();
    EXPECT_EQ(onDisk(2), "M");
}

TEST_F(ComboOnTable, OpeningTheListStartsAnEditWithoutChangingTheField)
{
    showWindow();
    ds.first();
    EXPECT_FALSE(ds.editing());
    // Opening the list alone starts the edit; closing it without a pick leaves the choice
    // unmodified.
    combo->showPopup();
    EXPECT_TRUE(ds.editing());
    combo->hidePopup();
    EXPECT_EQ(combo->currentText(), QStringLiteral("Serviço"));
    EXPECT_FALSE(combo->modified());
}

TEST_F(ComboOnTable, TheItemWithoutAValueStoresItsText)
{
    showWindow();
    ds.first();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_End);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Outro"));
    ds.post();   // a post takes the pending choice too
    EXPECT_EQ(onDisk(1), "Outro");
}

TEST_F(ComboOnTable, EscGivesBackTheStoredValue)
{
    showWindow();
    ds.first();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mercadoria"));
    // Esc drops the pending choice and shows the record's stored "S" again.
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Serviço"));
    EXPECT_FALSE(combo->modified());
    EXPECT_TRUE(window.isVisible());   // the Esc went to the combo box, not to the window
    other->setFocus();
    ds.post();
    EXPECT_EQ(onDisk(1), "S");
}

TEST_F(ComboOnTable, KeysAreIgnoredWhenTheTableCannotBeEdited)
{
    showWindow();
    ds.setAutoEdit(false);   // as under the data navigator: only "Alterar" starts an edit
    ds.first();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_M);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Serviço"));
    EXPECT_FALSE(ds.editing());

    // Once the table is in edit, keyboard search works; setReadOnly then blocks keys even during
    // the edit.
    ds.startEdit();
    QTest::keyClick(combo, Qt::Key_M);   // keyboard search
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mercadoria"));

    combo->setReadOnly(true);
    QTest::keyClick(combo, Qt::Key_O);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mercadoria"));
}

TEST_F(ComboOnTable, ShownTextMatchingNoItemEmptiesTheField)
{
    // Editable so that shown text can be set that matches no item.
    combo->setEditable(true);
    showWindow();
    ds.first();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);   // marks a choice
    combo->lineEdit()->setText(QStringLiteral("Qualquer"));
    other->setFocus();
    EXPECT_EQ(table->asString("TIPO"), "");
    ds.post();
    EXPECT_EQ(onDisk(1), "");
}

TEST_F(ComboOnTable, AWriteErrorKeepsTheFocusInTheControlAndIsShown)
{
    // dialogs records each dialog shown while it lives, and the test reads them back below.
    ScriptedDialogs dialogs;
    combo->setDataField(QStringLiteral("CODIGO"));        // N(3)
    // CODIGO is N(3), so "12345" cannot be written. Record 1's "1" selects item 0, and Down moves
    // to item 1.
    combo->setValues({QStringLiteral("1"), QStringLiteral("12345"), QStringLiteral("3")});
    showWindow();
    ds.first();
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mercadoria"));
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);                  // "12345" does not fit the field
    other->setFocus();
    // The error dialog appears after the focus change, so the test processes events for up to 2000
    // ms until one is recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.shown().empty(); }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), combo);
    EXPECT_EQ(dialogs.last()->type(), DialogType::Error);
    EXPECT_FALSE(dialogs.last()->text().isEmpty());
    EXPECT_TRUE(combo->modified());                        // the choice is still pending
    EXPECT_EQ(table->asString("CODIGO"), "1");
}

TEST_F(ComboOnTable, CancelShowsTheStoredRecordAgain)
{
    showWindow();
    ds.first();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    other->setFocus();
    EXPECT_EQ(table->asString("TIPO"), "M");
    // cancel drops the edit, and the combo reads the record again: TIPO "S" shows "Serviço".
    ds.cancel();
    EXPECT_EQ(combo->currentText(), QStringLiteral("Serviço"));
    EXPECT_EQ(onDisk(1), "S");
}

} // namespace
