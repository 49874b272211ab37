// "Impor&tar": an invoice already entered is cancelled (by key, or by number, series and supplier),
// an unassociated line or a missing movement type refuses, the header is completed only when its
// movement type is missing, the lines' CFOP reaches their associations, and the XML is archived
// under its 44-digit key. Also the supplier's codes as the items' and the e-mailed document's copy.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "importer/confirmation.h"
#include "settle_support.h"
#include "tools/demo/demo_company.h"

namespace korvan::test {
namespace {

using importer::ResultadoImportacao;

// Drives importer::ConfirmaImportacao, built anew for each call over the fixture's company, work
// tables and an archive folder, with a request made from the loaded host file. Each test sets up
// state through the SettleTest helpers: associations, suppliers, loaded lines, archived files and
// queued dialog answers. It then calls importa or another member once or twice and checks the
// returned result, the dialog texts, the header fields, the association table read through sifprod
// and the archive folder. Cases that need a clean fixture call TearDown and SetUp themselves
// inside their loop. kKey is the access key the archive checks expect the loaded document to be
// filed under.
const std::string kKey = "35120312345678000195550010000001231000001234";

// Fixture over SettleTest that adds builders for the confirmer and its request, plus the path and
// row-counting helpers the tests below share.
class ConfirmationTest : public SettleTest {
protected:
    // Each call builds a new confirmer, so two imports in one test share only the fixture's
    // company and work tables; tests pass another folder to see where the copy lands or how it
    // fails.
    importer::ConfirmaImportacao confirma(const std::string& pasta = demo::kArchiveFolder)
    {
        return importer::ConfirmaImportacao(*company, *work, pasta);
    }
    // Request for the host file with branch 001 and the host's supplier code. carregada mirrors
    // whether the loader finished. tipoMov defaults to 0001, the value the success checks expect
    // in CODMOV.
    importer::PedidoImportacao pedido(const std::string& tipoMov = "0001")
    {
        importer::PedidoImportacao p;
        p.arquivo = host.path;
        p.tipoMov = tipoMov;
        p.filial = "001";
        p.codFor = host.code;
        p.carregada = loader->completed();
        return p;
    }
    // Archive location under the company folder for the demo folder name; the checks look for kKey
    // plus .xml inside it.
    fs::path archive() const { return companyDir() / "NFE" / "Importadas"; }
    // Counts records by walking first and next; an empty table gives zero because first returns
    // false.
    int rows(store::Table& t)
    {
        int n = 0;
        for (bool more = t.first(); more; more = t.next()) ++n;
        return n;
    }
};

TEST_F(ConfirmationTest, InvoiceAlreadyEnteredIsCancelledByKeyOrByNumberSeriesAndSupplier)
{
    // Expected warnings, with the line breaks exactly as the confirmer joins them; 000300 is the
    // CODIGO_NF seeded into SINFENT2 below.
    const QString byKey = "Nota Fiscal já importada!\r\nChave já se encontra nos lançamento!\rLançamento 000300\r"
                          "Importação CANCELADA!";
    const QString byNumber = "Nota Fiscal já importada!\r\nNumero Nota Fiscal já se encontra nos lançamento!\r"
                             "Lançamento 000300\rImportação CANCELADA!";
    struct Case {
        const char* what;
        std::string numero, serie, codfor, chave;
        ResultadoImportacao result;
        QString message;
    };
    // A stored key equal to the document's cancels whatever the number, series or supplier.
    // Without a key, the stored number matches the document's 123456 either as written or through
    // its last six digits, and only with series 001 and supplier 321 together. Changing either the
    // supplier or the series lets the import through.
    const Case cases[] = {
        {"same key", "999999", "005", "  400", kKey, ResultadoImportacao::Cancelada, byKey},
        {"last six of 000123456", "123456", "001", "  321", "", ResultadoImportacao::Cancelada, byNumber},
        {"all nine", "000123456", "001", "  321", "", ResultadoImportacao::Cancelada, byNumber},
        {"another supplier's number", "123456", "001", "  400", "", ResultadoImportacao::Importada, {}},
        {"another series", "123456", "002", "  321", "", ResultadoImportacao::Importada, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case keeps one case's SINFENT2 row and supplier out of the next;
        // clearing the archive also removes the copy an earlier Importada case left.
        TearDown();
        SetUp();
        fs::remove_all(archive());
        addSupplier("  400", "OUTRO FORNECEDOR", "99888777000166", "CAMPINAS", "SP");
        addRow("SINFENT2", {{"CODIGO_NF", "000300"}, {"NUMERO_NF", c.numero}, {"SERIE_NF", c.serie},
                            {"COD_FOR_NF", c.codfor}, {"CHAVE_NFE", c.chave}});
        associate("A1", "     1", "0001", "1102");
        // Only nNF is set, to 123456, so the number cases have something to compare against while
        // the key stays the builder's.
        Nfe nfe;
        nfe.nNF = "123456";
        ASSERT_EQ(loadLines({"5102"}, nfe), "");
        // Dialogs raised while loading are dropped so texts() holds only what importa shows.
        dialogs_.clear();
        EXPECT_EQ(confirma().importa(pedido()), c.result);
        if (c.result == ResultadoImportacao::Cancelada) {
            ASSERT_EQ(texts(), std::vector<QString>{c.message});
            EXPECT_EQ(dialogs_.last()->type(), toolkit::DialogType::Warning);
            // A cancelled import leaves both the dados and itens tables empty and archives
            // nothing.
            EXPECT_EQ(rows(work->dados()), 0);
            EXPECT_EQ(rows(work->itens()), 0);
            EXPECT_FALSE(fs::exists(archive() / (kKey + ".xml")));
        } else {
            EXPECT_TRUE(texts().empty());
            EXPECT_EQ(head("CODMOV"), "0001");
            EXPECT_TRUE(fs::exists(archive() / (kKey + ".xml")));
        }
    }
}

TEST_F(ConfirmationTest, OneUnassociatedLineOfTenBlocksUntilItIsAssociated)
{
    // Nine products are associated with CFOP 9999; the tenth line's code A10 is left without an
    // association.
    for (int i = 1; i <= 9; ++i) associate("A" + std::to_string(i), "     1", "0001", "9999");
    ASSERT_EQ(loadLines(10), "");
    for (int i = 1; i <= 9; ++i) setLine(i, "CFOP", "1102");
    // Snapshot of the association table, used to show that a refusal writes no association.
    const auto before = sifprod();
    dialogs_.clear();

    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Recusada);
    EXPECT_EQ(texts(), std::vector<QString>{"Favor associar todos os produtos"});
    EXPECT_EQ(head("CODMOV"), "");
    EXPECT_EQ(head("FILIAL"), "");
    EXPECT_EQ(sifprod(), before);
    EXPECT_FALSE(fs::exists(archive()));

    setLine(10, "CODITEM", "     2");
    dialogs_.clear();
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Importada);
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(head("CODMOV"), "0001");
    EXPECT_EQ(head("FILIAL"), "001");
    EXPECT_EQ(head("CODFOR"), "  321");
    // A1's association now carries the line's CFOP 1102 instead of the 9999 it was created with.
    EXPECT_EQ(sifprod().at(std::string(kIssuerCnpj) + "/A1"), "     1|0001|1102");
    EXPECT_EQ(sifprod().count(std::string(kIssuerCnpj) + "/A10"), 0u);   // no association is added
    EXPECT_EQ(rows(work->itens()), 10);
    EXPECT_TRUE(fs::exists(archive() / (kKey + ".xml")));
}

TEST_F(ConfirmationTest, HeaderIsCompletedOnlyWhenItsMovementTypeIsMissing)
{
    struct Case {
        const char* what;
        std::string codmov;
        std::string expectMov, expectFilial, expectFor;
    };
    // With CODMOV blank, the request's movement type 0005, branch 001 and host supplier overwrite
    // the header. With CODMOV already set, FILIAL and CODFOR stay as edited and CODMOV is not
    // replaced by the request's 0005.
    const Case cases[] = {
        {"blank codmov takes the fields", "", "0005", "001", "  321"},
        {"codmov written earlier keeps FILIAL and CODFOR", "0001", "0001", "002", "  777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        fs::remove_all(archive());   // the earlier case's import archived the key
        associate("A1", "     1");
        addSupplier("  777", "OUTRO FORNECEDOR", "99888777000166", "CAMPINAS", "SP");
        ASSERT_EQ(loadLines(1), "");
        // The header is edited directly after loading to act as values written before
        // confirmation.
        store::Table& d = header();
        d.edit();
        d.setString("CODMOV", c.codmov);
        d.setString("FILIAL", "002");
        d.setString("CODFOR", "  777");
        d.post();
        EXPECT_EQ(confirma().importa(pedido("0005")), ResultadoImportacao::Importada);
        EXPECT_EQ(head("CODMOV"), c.expectMov);
        EXPECT_EQ(head("FILIAL"), c.expectFilial);
        EXPECT_EQ(head("CODFOR"), c.expectFor);
    }
}

TEST_F(ConfirmationTest, AssociationTakesTheLinesCfopInsteadOfItsOwn)
{
    // The document's CFOPs are 5102 and 5405; A1's association carries 2102, and A2's carries
    // none.
    associate("A1", "     1", "0001", "2102");
    associate("A2", "     2", "0001", "");
    ASSERT_EQ(loadLines({"5102", "5405"}), "");
    EXPECT_EQ(line(1, "CFOP"), "2102");   // the association's CFOP at load
    // This is the user's edit after load; the confirmation writes the line's value back into the
    // association.
    setLine(1, "CFOP", "1403");
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Importada);
    EXPECT_EQ(sifprod().at(std::string(kIssuerCnpj) + "/A1"), "     1|0001|1403");
    EXPECT_EQ(sifprod().at(std::string(kIssuerCnpj) + "/A2"), "     2|0001|1403");   // 5405 entered as 1403
}

TEST_F(ConfirmationTest, RefusalsWriteNothingAndLeaveTheWindowOpen)
{
    associate("A1", "     1");
    ASSERT_EQ(loadLines(1), "");
    struct Case {
        const char* what;
        std::string tipoMov;
        bool carregada;
        QString message;
    };
    // Either refusal happens before anything is written: the header stays blank, the one loaded
    // line remains for a retry and no archive folder is created. A movement type of two blanks
    // counts as missing.
    const Case cases[] = {
        {"no movement type", "  ", true, "Favor colocar o tipo de movimento antes de fazer a importação!"},
        {"load not completed", "0001", false,
         "A nota fiscal não foi carregada por completo: abra o arquivo XML de novo antes de importar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one fixture, because the checks above show a refusal leaves the state
        // unchanged.
        dialogs_.clear();
        importer::PedidoImportacao p = pedido(c.tipoMov);
        p.carregada = c.carregada;
        EXPECT_EQ(confirma().importa(p), ResultadoImportacao::Recusada);
        EXPECT_EQ(texts(), std::vector<QString>{c.message});
        EXPECT_EQ(head("CODMOV"), "");
        EXPECT_EQ(rows(work->itens()), 1);
        EXPECT_FALSE(fs::exists(archive()));
    }
}

TEST_F(ConfirmationTest, AKeyThatIsNot44DigitsNamesNoFile)
{
    // The cases are a 43-digit key, a relative path that climbs out of the company folder, and 44
    // characters ending in a letter. Each must be refused before a file name is built from it, so
    // neither the archive nor a file outside the company folder appears.
    for (const std::string key : {"3512031234567800019555001000000123100000123", "../../../../../../tmp/korvan-escape",
                                  "3512031234567800019555001000000123100000123X"}) {
        SCOPED_TRACE(key);
        TearDown();
        SetUp();
        associate("A1", "     1");
        Nfe nfe;
        nfe.key = key;
        ASSERT_EQ(loadLines({"5102"}, nfe), "");
        dialogs_.clear();
        EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Recusada);
        ASSERT_EQ(texts().size(), 1u);
        EXPECT_TRUE(texts()[0].contains("não tem 44 dígitos")) << texts()[0].toStdString();
        EXPECT_EQ(head("CODMOV"), "");
        EXPECT_FALSE(fs::exists(archive()));
        EXPECT_FALSE(fs::exists("/tmp/korvan-escape.xml"));
    }
}

TEST_F(ConfirmationTest, ArchiveFolderCopyAndItsMessages)
{
    struct Case {
        const char* what;
        std::string folder;          // DIRXMLENT
        bool chosenAlreadyThere;     // the archive holds a file named as the one chosen
        bool folderIsAFile;          // the archive folder's name is taken by a file: the copy fails
        QString message;
        fs::path archived;           // relative to the company folder ("" when nothing is copied)
    };
    // The copy goes to the company folder joined with DIRXMLENT, and an empty name means the
    // company folder itself. The backslash name resolves to a subfolder of NFE, since a plain file
    // at NFE/bloqueado makes the copy fail. A duplicate name or a failed copy each produce one
    // message, and the import itself still succeeds.
    const Case cases[] = {
        {"archive folder made and the XML copied", demo::kArchiveFolder, false, false, {}, "NFE/Importadas"},
        {"empty name: the company folder", "", false, false, {}, "."},
        {"chosen name already archived", demo::kArchiveFolder, true, false, "XML já importado", ""},
        {"copy fails", "NFE\\bloqueado", false, true, "Falha", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        fs::remove_all(archive());
        // Removes a copy left in the company folder by the empty-name case.
        fs::remove(companyDir() / (kKey + ".xml"));
        associate("A1", "     1");
        ASSERT_EQ(loadLines(1), "");
        importer::PedidoImportacao p = pedido();
        // ultimoEscolhido names the file the user picked; the duplicate check compares its file
        // name, not the key, against the archive.
        p.ultimoEscolhido = host.path;
        if (c.chosenAlreadyThere) {
            fs::create_directories(archive());
            writeFile(archive() / fs::path(host.path).filename(), "<anterior/>");
        }
        if (c.folderIsAFile) writeFile(companyDir() / "NFE" / "bloqueado", "");
        dialogs_.clear();
        EXPECT_EQ(confirma(c.folder).importa(p), ResultadoImportacao::Importada);
        // texts() holds exactly the one expected message, or nothing at all.
        EXPECT_EQ(texts(), c.message.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.message});
        if (!c.archived.empty()) {
            const fs::path file = companyDir() / c.archived / (kKey + ".xml");
            ASSERT_TRUE(fs::exists(file));
            // Matching sizes with the host file show the whole document was copied.
            EXPECT_EQ(fs::file_size(file), fs::file_size(host.path));
        } else {
            EXPECT_FALSE(fs::exists(archive() / (kKey + ".xml")));
        }
        EXPECT_EQ(head("CODMOV"), "0001");   // the import completes in every case
    }
}

TEST_F(ConfirmationTest, ArchiveKeepsTheFirstCopyOfAKey)
{
    struct Case {
        const char* what;
        bool sameContent;   // the archived file holds the document's bytes, else other ones
        bool told;          // the user is told the archived file was kept
    };
    const Case cases[] = {{"same content left alone", true, false}, {"other content kept, and said so", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        associate("A1", "     1");
        ASSERT_EQ(loadLines(1), "");
        fs::create_directories(archive());
        const fs::path archived = archive() / (kKey + ".xml");
        // The archived file holds either the host's own bytes or a different body; its stamp is
        // taken so that any rewrite would show.
        const std::string first = c.sameContent ? readFile(host.path) : std::string("<NFe>primeira</NFe>");
        writeFile(archived, first);
        const auto stamp = fs::last_write_time(archived);
        dialogs_.clear();
        dialogs_.answer(toolkit::ModalResult::Yes);   // imported again
        EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Importada);
        EXPECT_EQ(readFile(archived), first);
        EXPECT_EQ(fs::last_write_time(archived), stamp);
        // The first text is the reimport question, asked because the key is already archived; an
        // informational second text follows only when the archived bytes differ.
        ASSERT_EQ(texts().size(), c.told ? 2u : 1u);
        EXPECT_EQ(dialogs_.shown()[0].type(), toolkit::DialogType::Confirmation);
        if (c.told)
            EXPECT_TRUE(texts()[1].contains("com outro conteúdo; o arquivo arquivado foi mantido")) << texts()[1].toStdString();
    }
}

// Imported before (its XML archived under the key) but not entered by the ERP yet: the import asks
// first, naming the archived file and its date; No writes nothing, as a refusal.
TEST_F(ConfirmationTest, AKeyArchivedButNotEnteredAsksBeforeImportingAgain)
{
    struct Case {
        const char* what;
        std::optional<toolkit::ModalResult> answer;   // empty: Enter
        ResultadoImportacao result;
    };
    const Case cases[] = {
        {"Não", toolkit::ModalResult::No, ResultadoImportacao::Recusada},
        {"Esc", toolkit::ModalResult::None, ResultadoImportacao::Recusada},   // nothing queued: the escape result
        {"Enter", std::nullopt, ResultadoImportacao::Recusada},               // the question opens on "Não"
        {"Sim", toolkit::ModalResult::Yes, ResultadoImportacao::Importada},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The association's CFOP 5405 differs from the line's 1403 set below, so sifprod shows
        // whether confirmation ran past the question.
        associate("A1", "     1", "0001", "5405");
        ASSERT_EQ(loadLines({"5102"}), "");
        setLine(1, "CFOP", "1403");
        // The earlier import's copy, written on 5 March 2026 at 14:07 (local time).
        fs::create_directories(archive());
        const fs::path archived = archive() / (kKey + ".xml");
        writeFile(archived, "<NFe>anterior</NFe>");
        // tm_mon counts from zero, and tm_isdst = -1 lets mktime work out daylight saving, so the
        // stamp formats back to the same local day and minute shown in the question.
        std::tm when{};
        when.tm_year = 2026 - 1900;
        when.tm_mon = 2;
        when.tm_mday = 5;
        when.tm_hour = 14;
        when.tm_min = 7;
        when.tm_isdst = -1;
        // Goes through time_t and system_clock into file_clock, the clock last_write_time takes.
        const auto stamp = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&when)));
        fs::last_write_time(archived, stamp);

        dialogs_.clear();
        // Enter takes the question's default button, which the check below shows is No.
        if (!c.answer) dialogs_.pressEnter();
        else if (*c.answer != toolkit::ModalResult::None) dialogs_.answer(*c.answer);
        EXPECT_EQ(confirma().importa(pedido()), c.result);
        ASSERT_FALSE(dialogs_.shown().empty());
        const auto& question = dialogs_.shown().front();
        EXPECT_EQ(question.type(), toolkit::DialogType::Confirmation);
        EXPECT_EQ(question.request.defaultButton, toolkit::ModalResult::No);
        EXPECT_TRUE(question.text().contains(QString::fromStdString(archived.string()))) << question.text().toStdString();
        EXPECT_TRUE(question.text().contains(", de 05/03/2026 14:07.")) << question.text().toStdString();
        EXPECT_TRUE(question.text().endsWith("Importar a nota novamente?")) << question.text().toStdString();
        // The archived copy is never touched.
        EXPECT_EQ(readFile(archived), "<NFe>anterior</NFe>");
        EXPECT_EQ(fs::last_write_time(archived), stamp);
        // A No leaves everything as it was after load: nothing delivered, the header blank, the
        // line kept and its association untouched.
        if (c.result == ResultadoImportacao::Recusada) {
            EXPECT_EQ(dialogs_.shown().size(), 1u);
            EXPECT_FALSE(work->entregue());
            EXPECT_EQ(head("CODMOV"), "");                             // header not completed
            EXPECT_EQ(rows(work->itens()), 1);                         // the lines kept for another try
            EXPECT_EQ(sifprod().at(std::string(kIssuerCnpj) + "/A1"), "     1|0001|5405");   // the line's CFOP not taken
        } else {
            EXPECT_TRUE(work->entregue());
            EXPECT_EQ(head("CODMOV"), "0001");
            EXPECT_EQ(sifprod().at(std::string(kIssuerCnpj) + "/A1"), "     1|0001|1403");
        }
    }
}

TEST_F(ConfirmationTest, NoQuestionWithoutAnArchivedCopyOrForTheFileJustReceivedThere)
{
    struct Case {
        const char* what;
        bool archived;          // the archive folder holds <key>.xml
        bool receivedIsIt;      // ... and it is the document the mailbox saved in this run
        std::optional<bool> given;   // the answer given beforehand (unattended)
        ResultadoImportacao result;
        size_t shown;
    };
    // The question is skipped when no key-named file is archived, or when the file being imported
    // is that archived file and was received in this run. When reimportar is set, the answer is
    // taken as given and only reported, in a single Information dialog.
    const Case cases[] = {
        {"nothing archived", false, false, {}, ResultadoImportacao::Importada, 0},
        {"the mailbox's own file", true, true, {}, ResultadoImportacao::Importada, 0},
        {"unattended, no", true, false, false, ResultadoImportacao::Recusada, 1},
        {"unattended, yes", true, false, true, ResultadoImportacao::Importada, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        dialogs_.clear();
        fs::remove_all(archive());
        associate("A1", "     1");
        ASSERT_EQ(loadLines(1), "");
        importer::PedidoImportacao p = pedido();
        if (c.archived) {
            fs::create_directories(archive());
            // Byte-identical copy of the host file under the key's name.
            fs::copy_file(host.path, archive() / (kKey + ".xml"));
            if (c.receivedIsIt) {
                p.arquivo = (archive() / (kKey + ".xml")).string();
                p.recebido = p.arquivo;
            }
        }
        p.reimportar = c.given;
        dialogs_.clear();
        // One Yes is queued; any question would consume it, so a pending count of one proves
        // nothing was asked.
        if (c.shown == 0) dialogs_.answer(toolkit::ModalResult::Yes);   // a question asked would take it
        EXPECT_EQ(confirma().importa(p), c.result);
        ASSERT_EQ(dialogs_.shown().size(), c.shown);
        EXPECT_EQ(dialogs_.pendingAnswers(), c.shown == 0 ? 1u : 0u);
        if (c.shown) {
            // Told with the answer given, nobody asked.
            EXPECT_EQ(dialogs_.shown()[0].type(), toolkit::DialogType::Information);
            EXPECT_TRUE(texts()[0].startsWith("Esta nota já foi importada antes")) << texts()[0].toStdString();
            EXPECT_TRUE(texts()[0].endsWith(*c.given ? "Resposta: Sim" : "Resposta: Não")) << texts()[0].toStdString();
        }
    }
}

// A document fetched from the portal, with chaveRFB set, is removed from where it was saved only
// after the import archives it; a refusal leaves it in place.
TEST_F(ConfirmationTest, PortalDocumentIsDeletedOnlyOnceArchived)
{
    associate("A1", "     1");
    ASSERT_EQ(loadLines(1), "");
    // A blank movement type forces the first attempt to be refused.
    importer::PedidoImportacao p = pedido("");
    p.chaveRFB = kKey;
    EXPECT_EQ(confirma().importa(p), ResultadoImportacao::Recusada);
    EXPECT_TRUE(fs::exists(host.path));   // still where the portal window left it

    p.tipoMov = "0001";
    EXPECT_EQ(confirma().importa(p), ResultadoImportacao::Importada);
    EXPECT_FALSE(fs::exists(host.path));
    EXPECT_TRUE(fs::exists(archive() / (kKey + ".xml")));
}

TEST_F(ConfirmationTest, SupplierCodesBecomeTheItemCodesRightAligned)
{
    associate("ABC", "     9");
    Nfe nfe;
    nfe.dets = {det(1, prod("ABC", "5102", "100.00"), icms00()), det(2, prod("1234567", "5102", "100.00"), icms00()),
                det(3, prod(" X1 ", "5102", "100.00"), icms00())};
    ASSERT_EQ(load(nfe), "");
    // Right-aligns each supplier code into six characters: ABC becomes three blanks plus ABC, the
    // seven-digit 1234567 keeps its first six, and " X1 " loses its own blanks before padding.
    confirma().igualaCodigos(6);
    EXPECT_EQ(line(1, "CODITEM"), "   ABC");   // an associated line is rewritten too
    EXPECT_EQ(line(2, "CODITEM"), "123456");
    EXPECT_EQ(line(3, "CODITEM"), "    X1");
}

TEST_F(ConfirmationTest, EmailedDocumentIsCopiedToTheBackupFolderAndTheLabelNamesTheCopy)
{
    const fs::path received = root() / "recebido.xml";
    writeFile(received, Nfe{}.xml());
    // The copy goes to xmlbackup under the key read from the file, and the returned string names
    // the copy; the archive folder is created along the way.
    EXPECT_EQ(confirma().copiaXMLBackup(received.string()), (companyDir() / "xmlbackup" / (kKey + ".xml")).string());
    EXPECT_TRUE(fs::exists(companyDir() / "xmlbackup" / (kKey + ".xml")));
    EXPECT_TRUE(fs::is_directory(archive()));

    // Already in the archive: nothing copied, the label stays.
    writeFile(archive() / (kKey + ".xml"), "<x/>");
    // With the earlier backup removed, a second call shows that nothing is copied when the archive
    // already holds the key.
    fs::remove(companyDir() / "xmlbackup" / (kKey + ".xml"));
    EXPECT_EQ(confirma().copiaXMLBackup(received.string()), received.string());
    EXPECT_FALSE(fs::exists(companyDir() / "xmlbackup" / (kKey + ".xml")));

    // No access key: a clear message, the label stays.
    dialogs_.clear();
    Nfe semChave;
    // A three-character key can't name a file, so the call returns the received path and shows one
    // Error dialog.
    semChave.key = "123";
    writeFile(received, semChave.xml());
    EXPECT_EQ(confirma().copiaXMLBackup(received.string()), received.string());
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(dialogs_.last()->type(), toolkit::DialogType::Error);
}

} // namespace
} // namespace korvan::test
