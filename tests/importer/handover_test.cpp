// What the ERP finds in the work tables, read from the files as the ERP reads them after the
// program: XDADOS stays empty on disk until "Impor&tar" hands the invoice over, its row written
// last; a refusal or a failure inside the import hands nothing over; a supplier that is not in
// FORNECED is never handed over; the duplicate check compares series as numbers; every total
// column holds a number.
#include <gtest/gtest.h>

#include "importer/confirmation.h"
#include "importer/supplier.h"
#include "settle_support.h"
#include "store/error.h"
#include "store/index.h"
#include "tests/lock_holder.h"
#include "tools/demo/demo_company.h"

namespace korvan::test {
namespace {

using importer::ResultadoImportacao;
using korvan::test::LockHolder;

const std::string kKey = "35120312345678000195550010000001231000001234";

// The record count a table's header holds on disk (what any reader sees), without opening it.
uint32_t onDisk(const fs::path& dbf)
{
    const std::string h = readFile(dbf).substr(0, 8);
    if (h.size() < 8) return 0;
    return uint32_t(uint8_t(h[4])) | uint32_t(uint8_t(h[5])) << 8 | uint32_t(uint8_t(h[6])) << 16 |
           uint32_t(uint8_t(h[7])) << 24;
}

class HandOverTest : public SettleTest {
protected:
    importer::ConfirmaImportacao confirma() { return importer::ConfirmaImportacao(*company, *work, demo::kArchiveFolder); }
    importer::PedidoImportacao pedido()
    {
        importer::PedidoImportacao p;
        p.arquivo = host.path;
        p.tipoMov = "0001";
        p.filial = "001";
        p.codFor = host.code;
        p.carregada = loader->completed();
        p.fornecedorPendente = loader->pendingSupplier().has_value();
        return p;
    }
    uint32_t xdados() { return onDisk(store::findFile(companyDir(), "XDADOS01.DBF")); }
    uint32_t xitem() { return onDisk(store::findFile(companyDir(), "XITEM01.DBF")); }
    fs::path archived() const { return companyDir() / "NFE" / "Importadas" / (kKey + ".xml"); }
    void editHeaderRow(const std::string& column, const std::string& value)
    {
        store::Table& d = header();
        d.edit();
        d.setString(column, value);
        d.post();
    }
};

TEST_F(HandOverTest, XdadosStaysEmptyOnDiskUntilTheHandOverWritesItsRowLast)
{
    associate("A1", "     1", "0001", "");
    associate("A2", "     2", "0001", "");
    ASSERT_EQ(loadLines(2), "");
    // Loaded, the movement type applied: the ERP would still find nothing to import.
    EXPECT_EQ(head("CHAVE"), kKey);
    EXPECT_EQ(xitem(), 2u);
    EXPECT_EQ(xdados(), 0u);
    editHeaderRow("CODMOV", "0001");
    EXPECT_EQ(xdados(), 0u);

    ASSERT_EQ(confirma().importa(pedido()), ResultadoImportacao::Importada);
    EXPECT_TRUE(work->entregue());
    EXPECT_EQ(xdados(), 1u);
    EXPECT_TRUE(fs::exists(archived()));
    work->close();

    // As the ERP reads it, through its index too.
    store::OpenOptions o;
    o.indexFiles = {companyDir() / "xXDADOS01.cdx"};
    auto t = store::Table::open(store::findFile(companyDir(), "XDADOS01.DBF"), o);
    ASSERT_TRUE(t->seek("XXDADOS01", kKey));
    EXPECT_EQ(t->asString("CODMOV"), "0001");
    EXPECT_EQ(t->asString("CODFOR"), "  321");
    EXPECT_EQ(t->asString("NOMEE"), "Ferragens São João Ltda");
    EXPECT_EQ(t->asFloat("VRTOTNOTA"), 118);
}

TEST_F(HandOverTest, ARefusalOrAFailureInsideTheImportHandsNothingOver)
{
    // A line without ERP item: refused, nothing handed over.
    associate("A1", "     1", "0001", "");
    ASSERT_EQ(loadLines(2), "");
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Recusada);
    EXPECT_EQ(xdados(), 0u);

    // An association's record held by another user: the import fails before the archive copy and
    // before the header; afterwards the run ends with both tables emptied.
    setLine(2, "CODITEM", "     2");
    auto sif = company->openTable(importer::CompanyTable::Sifprod);
    const store::TableSchema& s = sif->schema();
    ASSERT_EQ(s.tableFlags & 1, 0);
    ASSERT_TRUE(sif->locate("cnpj;codpxml", {kIssuerCnpj, "A1"}));
    const off_t recordLock = 0x40000000 + s.headerLength + off_t(sif->recno() - 1) * s.recordLength;
    LockHolder other = LockHolder::range(sif->path(), recordLock, 1);   // A1's association
    ASSERT_TRUE(other.held());
    EXPECT_THROW(confirma().importa(pedido()), store::LockError);
    EXPECT_EQ(xdados(), 0u);
    EXPECT_FALSE(fs::exists(archived()));
    work->empty();
    EXPECT_EQ(xdados(), 0u);
    EXPECT_EQ(xitem(), 0u);

    // Let go, loaded again: it goes through.
    other.release();
    ASSERT_EQ(loadLines(2), "");
    setLine(2, "CODITEM", "     2");
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Importada);
    EXPECT_EQ(xdados(), 1u);
}

TEST_F(HandOverTest, ASupplierNotInFornecedIsNeverHandedOver)
{
    const QString naoConfirmado = "O cadastro do fornecedor não foi confirmado: informe o estado do fornecedor "
                                  "(\"Informe a Alíquota/Estado Fornecedor:\") e confirme antes de importar.\r"
                                  "Importação não realizada.";
    emptySuppliers();
    associate("A1", "     1", "0001", "");

    // The previous invoice's supplier in the field; the unknown issuer not registered (No): the
    // field is emptied, the header's CODFOR is blank and the import refuses.
    host.code = "  321";
    dialogs_.answer(toolkit::ModalResult::No);
    ASSERT_EQ(loadLines(1), "");
    EXPECT_EQ(host.code, "");
    EXPECT_EQ(head("CODFOR"), "");
    dialogs_.clear();
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Recusada);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_TRUE(texts()[0].startsWith("O fornecedor da nota (código \"\") não está cadastrado")) << texts()[0].toStdString();
    EXPECT_EQ(xdados(), 0u);

    // Registered but not confirmed: refused.
    dialogs_.answer(toolkit::ModalResult::Yes);
    ASSERT_EQ(loadLines(1), "");
    ASSERT_TRUE(loader->pendingSupplier());
    dialogs_.clear();
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Recusada);
    EXPECT_EQ(texts(), std::vector<QString>{naoConfirmado});
    EXPECT_EQ(xdados(), 0u);

    // FORNECED held by another program while confirming: the row is not added, still refused.
    {
        auto forneced = company->openTable(importer::CompanyTable::Forneced);
        const fs::path file = forneced->path();
        forneced.reset();
        store::setLockWait(std::chrono::milliseconds(200));
        LockHolder other = LockHolder::range(file, 0x40000000, 1);
        ASSERT_TRUE(other.held());
        try {
            loader->confirmSupplier("26");
            ADD_FAILURE() << "confirmed under another program's lock";
        } catch (const store::LockError& e) {
            EXPECT_NE(std::string(e.what()).find("FORNECED"), std::string::npos) << e.what();
        }
        store::setLockWait(std::chrono::milliseconds(3000));
    }
    ASSERT_TRUE(loader->pendingSupplier());
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Recusada);
    EXPECT_EQ(xdados(), 0u);

    // Confirmed: handed over with the new code.
    const std::string code = loader->confirmSupplier("26");
    EXPECT_EQ(code, "    1");
    EXPECT_EQ(confirma().importa(pedido()), ResultadoImportacao::Importada);
    EXPECT_EQ(xdados(), 1u);
    EXPECT_EQ(head("CODFOR"), "    1");
}

TEST_F(HandOverTest, TheSeriesIsComparedAsANumber)
{
    const struct {
        const char* serieNf;   // SINFENT2 serie_nf; the invoice's series is 1 ("001" in XDADOS)
        ResultadoImportacao result;
    } cases[] = {
        {"1", ResultadoImportacao::Cancelada},   {"001", ResultadoImportacao::Cancelada},
        {"01", ResultadoImportacao::Cancelada},  {" 1", ResultadoImportacao::Cancelada},
        {"2", ResultadoImportacao::Importada},   {"10", ResultadoImportacao::Importada},
        {"1A", ResultadoImportacao::Importada},  {"", ResultadoImportacao::Importada},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("serie_nf \"") + c.serieNf + "\"");
        TearDown();
        SetUp();
        fs::remove_all(archived().parent_path());   // the earlier case's import archived the key
        addRow("SINFENT2", {{"CODIGO_NF", "000300"}, {"NUMERO_NF", "000123"}, {"SERIE_NF", c.serieNf},
                            {"COD_FOR_NF", "  321"}, {"CHAVE_NFE", ""}});
        associate("A1", "     1", "0001", "");
        ASSERT_EQ(loadLines(1), "");
        EXPECT_EQ(head("SERIE"), "001");
        EXPECT_EQ(confirma().importa(pedido()), c.result);
        EXPECT_EQ(xdados(), c.result == ResultadoImportacao::Importada ? 1u : 0u);
    }
}

TEST_F(HandOverTest, EveryTotalColumnHoldsANumberNeverBlank)
{
    const std::string issqn = "<ISSQNtot><vServ>50.00</vServ><vBC>50.00</vBC><vISS>2.50</vISS><vPIS>0.33</vPIS>"
                              "<vCOFINS>1.50</vCOFINS></ISSQNtot>";
    const std::string ret = "<retTrib><vRetPIS>1.00</vRetPIS><vRetCOFINS>2.00</vRetCOFINS><vRetCSLL>3.00</vRetCSLL>"
                            "<vBCIRRF>40.00</vBCIRRF><vIRRF>4.00</vIRRF><vBCRetPrev>50.00</vBCRetPrev>"
                            "<vRetPrev>5.00</vRetPrev></retTrib>";
    const char* services[] = {"VSERV", "VBCSER", "VISSSER", "VPISSER", "VCOFINSS", "VRETPIS",
                              "VRETCOF", "VRETCSLL", "VBCIRRF", "VIRRF", "VBCRETP", "VRETPREV"};
    const struct {
        const char* tipo;
        bool groups;
        double vii, vpis, vcofins;   // the document's ICMSTot carries 1.00, 2.00 and 3.00
    } cases[] = {
        {"1", false, 1, 2, 3}, {"1", true, 1, 2, 3}, {"4", false, 0, 0, 0}, {"5", false, 1, 0, 0}, {"5", true, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("tipo ") + c.tipo + (c.groups ? " with ISSQNtot and retTrib" : " without them"));
        TearDown();
        SetUp();
        setDadosSis("tp_empresa", c.tipo);
        Nfe nfe;
        nfe.icmsTot = "<vBC>100.00</vBC><vICMS>18.00</vICMS><vBCST>0.00</vBCST><vST>0.00</vST><vProd>100.00</vProd>"
                      "<vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>1.00</vII><vIPI>0.00</vIPI>"
                      "<vPIS>2.00</vPIS><vCOFINS>3.00</vCOFINS><vOutro>0.00</vOutro><vNF>100.00</vNF>";
        if (c.groups) nfe.totalExtra = issqn + ret;
        ASSERT_EQ(load(nfe), "");
        store::Table& h = header();
        for (const char* column : services) {
            EXPECT_FALSE(h.isNull(column)) << column;
            if (!c.groups) EXPECT_EQ(h.asFloat(column), 0) << column;
        }
        if (c.groups) {
            EXPECT_EQ(h.asFloat("VISSSER"), 2.5);
            EXPECT_EQ(h.asFloat("VRETPREV"), 5);
        }
        for (const char* column : {"VII", "VPIS", "VCOFINS", "ICMSIMP", "BCICMSST", "VRICMSST"}) EXPECT_FALSE(h.isNull(column)) << column;
        EXPECT_EQ(h.asFloat("VII"), c.vii);
        EXPECT_EQ(h.asFloat("VPIS"), c.vpis);
        EXPECT_EQ(h.asFloat("VCOFINS"), c.vcofins);
    }
}

} // namespace
} // namespace korvan::test
