// The authorisation status of a loaded NF-e: its protocol, its access key's check digit and its XML
// signature (signed here with a key and certificate the test makes), and the question the import
// asks when the invoice is not valid.
#include <gtest/gtest.h>

#include "company/nfe.h"
#include "company/xml_signature.h"
#include "importer/window/dialog_messages.h"
#include "importer/authorization.h"
#include "loader_support.h"

namespace korvan::test {
namespace {

using importer::AuthorizationStatus;
using Color = AuthorizationStatus::Color;
using company::nfe::SignatureCheck;

// The builder's key with its right check digit.
std::string validKey()
{
    // Keeps the first 43 digits of a default Nfe's key and appends the digit accessKeyCheckDigit
    // computes for them, so the result is a 44-character key that always passes the check-digit
    // test.
    const std::string k43 = Nfe{}.key.substr(0, 43);
    return k43 + std::to_string(company::nfe::accessKeyCheckDigit(k43));
}

const company::nfe::SigningKey& signingKey()
{
    // A function-local static, so the key is made once on the first call and every document signed
    // in the run carries the same name; the status text checked in SignatureOverInfNFeIsVerified
    // expects this name.
    static const company::nfe::SigningKey k = company::nfe::makeSigningKey("FERRAGENS SAO JOAO LTDA:12345678000195");
    return k;
}

// The document signed as its issuer would sign it.
std::string signedXml(Nfe nfe)
{
    // The template refers to the element with Id "NFe" plus the key; the tamper case that rewrites
    // this URI to "" depends on that reference. The document is taken by value, so the caller's
    // Nfe keeps no signature.
    nfe.signature = company::nfe::signatureTemplate("NFe" + nfe.key);
    return company::nfe::signNfe(nfe.xml(), signingKey());
}

// loaded returns a reference into the loader's optional status, which the next load replaces;
// tests that keep a status across loads copy it instead.
class AuthorizationTest : public LoaderTest {
protected:
    // Loads `xml`; the load must complete whatever the status says.
    const AuthorizationStatus& loaded(const std::string& xml)
    {
        // The test takes an empty string from loadXml as a completed load, which even red statuses
        // must reach.
        EXPECT_EQ(loadXml(xml), "");
        EXPECT_TRUE(loader->authorization().has_value());
        return *loader->authorization();
    }
};

TEST_F(AuthorizationTest, ProtocolAndKeyDecideTheStatus)
{
    struct Case {
        const char* name;
        std::string versao, root, cStat, xMotivo, chNFe, key;
        Color color;
        const char* line;     // part of the status line
        const char* problem;  // part of the reasons ("" when none)
    };
    // otherKey changes digit 30 (a 9 becomes 8, anything else becomes 9) and gets a recomputed
    // check digit, so it is a valid key that differs from key; it serves as the protocol's chNFe
    // in the mismatch case.
    const std::string key = validKey();
    std::string otherKey = key;
    otherKey[30] = otherKey[30] == '9' ? '8' : '9';
    otherKey = otherKey.substr(0, 43) + std::to_string(company::nfe::accessKeyCheckDigit(otherKey.substr(0, 43)));
    // wrongDigit keeps the 43 digits and only swaps the check digit (0 becomes 1, anything else
    // becomes 0), so only the digit test can fail.
    std::string wrongDigit = key;
    wrongDigit[43] = wrongDigit[43] == '0' ? '1' : '0';
    // None of these documents is signed, so at best the status is amber. Red comes from a
    // cancelled or denied cStat, a protocol key that differs from the document's, or a bad check
    // digit; the bad digit is red even beside an authorised protocol.
    const Case cases[] = {
        // Without the signature the protocol proves nothing (anyone can compute its digest): amber.
        {"authorised 2.00, unsigned", "2.00", "nfeProc", "100", "Autorizado o uso da NF-e", "", key, Color::Amber,
         "NF-e autorizada: protocolo 135120145873210 de 05/03/2012 10:42 (100 - Autorizado o uso da NF-e)", ""},
        {"authorised late 4.00, unsigned", "4.00", "nfeProc", "150", "Autorizado o uso da NF-e, autorização fora de prazo", "", key,
         Color::Amber, "NF-e autorizada", ""},
        {"cancelled", "3.10", "nfeProc", "101", "Cancelamento de NF-e homologado", "", key, Color::Red,
         "NF-e não autorizada: 101 - Cancelamento de NF-e homologado", "não é de uso autorizado: 101"},
        {"denied", "4.00", "nfeProc", "110", "Uso Denegado", "", key, Color::Red, "NF-e não autorizada: 110 - Uso Denegado",
         "110 - Uso Denegado"},
        {"protocol of another key", "4.00", "nfeProc", "100", "Autorizado o uso da NF-e", otherKey, key, Color::Red,
         "Protocolo de autorização de outra NF-e", "é de outra NF-e"},
        {"bare NFe 4.00", "4.00", "NFe", "", "", "", key, Color::Amber, "NF-e sem protocolo de autorização", ""},
        {"sending batch 3.10", "3.10", "enviNFe", "", "", "", key, Color::Amber, "NF-e sem protocolo de autorização", ""},
        {"wrong check digit", "2.00", "NFe", "", "", "", wrongDigit, Color::Red, "chave de acesso inválida",
         "dígito verificador"},
        {"wrong check digit with protocol", "4.00", "nfeProc", "100", "Autorizado o uso da NF-e", "", wrongDigit, Color::Red,
         "NF-e autorizada", "dígito verificador"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nfe nfe;
        nfe.versao = c.versao;
        nfe.root = c.root;
        nfe.key = c.key;
        nfe.protocol.cStat = c.cStat;
        nfe.protocol.xMotivo = c.xMotivo;
        nfe.protocol.chNFe = c.chNFe;
        // Each case builds and loads a fresh document, so s describes only this case.
        const AuthorizationStatus& s = loaded(nfe.xml());
        EXPECT_EQ(s.color(), c.color);
        EXPECT_NE(s.text().find(c.line), std::string::npos) << s.text();
        // No case is signed, so every status text must mention the missing signature.
        EXPECT_NE(s.text().find("sem assinatura digital"), std::string::npos) << s.text();
        std::string problems;
        for (const std::string& p : s.problems()) problems += p + "\n";
        // An empty expected problem ("" makes *c.problem the terminating zero) requires the joined
        // reasons to be empty, not merely to lack some text.
        if (*c.problem) EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
        else EXPECT_EQ(problems, "");
        // Confirmation is required exactly when the status is red; amber never asks.
        EXPECT_EQ(s.needsConfirmation(), c.color == Color::Red);
        // Even a red status leaves the header key and the single item loaded, so the status only
        // informs and the user decides.
        EXPECT_EQ(header().asString("CHAVE"), c.key);   // shown, never blocking: the rows are there
        EXPECT_EQ(itemCount(), 1);
    }
}

TEST_F(AuthorizationTest, SignatureOverInfNFeIsVerified)
{
    Nfe nfe;
    nfe.versao = "4.00";
    nfe.root = "nfeProc";
    nfe.key = validKey();
    // good is the reference document; each tamper case below edits a copy of it.
    const std::string good = signedXml(nfe);

    // Unchanged: valid, with the certificate's name and the chain left unchecked.
    const AuthorizationStatus& s = loaded(good);
    EXPECT_EQ(s.signature.result, SignatureCheck::Valid) << s.signature.reason;
    EXPECT_EQ(s.color(), Color::Green);
    EXPECT_FALSE(s.needsConfirmation());
    // Green needs both the nfeProc protocol and a valid signature; the name shown is the one given
    // to makeSigningKey.
    EXPECT_NE(s.text().find("assinatura válida (FERRAGENS SAO JOAO LTDA:12345678000195), certificado não verificado"),
              std::string::npos)
        << s.text();

    struct Tamper {
        const char* name;
        std::string from, to;
        const char* reason;
    };
    // The tag "<SignatureValue>" is 16 characters long, so this takes the first 8 characters of
    // the value itself.
    const std::string signatureValue = good.substr(good.find("<SignatureValue>") + 16, 8);
    std::string flipped = signatureValue;
    // The fifth character switches between 'A' and 'B', so the value differs while staying in the
    // same alphabet.
    flipped[4] = flipped[4] == 'A' ? 'B' : 'A';
    // The first two cases edit signed content, the third edits the signature value, and the fourth
    // points the reference at the whole document; that case only requires the reason to mention
    // the signature.
    const Tamper cases[] = {
        {"issuer name changed after signing", "Ferragens São João Ltda", "Ferragens São Jorge Ltda", "alterado depois de assinado"},
        {"a total changed after signing", "<vNF>118.00</vNF>", "<vNF>18.00</vNF>", "alterado depois de assinado"},
        {"signature value changed", "<SignatureValue>" + signatureValue, "<SignatureValue>" + flipped, "não confere com o certificado"},
        {"reference to the whole document", "URI=\"#NFe" + nfe.key + "\"", "URI=\"\"", "assinatura"},
    };
    for (const Tamper& t : cases) {
        SCOPED_TRACE(t.name);
        std::string xml = good;
        ASSERT_NE(xml.find(t.from), std::string::npos);
        // Only the first occurrence is replaced; the ASSERT above guarantees there is one.
        xml.replace(xml.find(t.from), t.from.size(), t.to);
        const AuthorizationStatus& bad = loaded(xml);   // still loadable: the user decides
        EXPECT_EQ(bad.signature.result, SignatureCheck::Invalid);
        EXPECT_NE(bad.signature.reason.find(t.reason), std::string::npos) << bad.signature.reason;
        EXPECT_EQ(bad.color(), Color::Red);
        EXPECT_TRUE(bad.needsConfirmation());
        EXPECT_NE(bad.text().find("assinatura inválida: "), std::string::npos) << bad.text();
    }
}

TEST_F(AuthorizationTest, TheSameSignedNFeVerifiesInEveryShape)
{
    // The same signed content inside each root must verify, since the signature covers infNFe and
    // not the wrapper. Only nfeProc carries the protocol, so only it turns green and the others
    // stay amber.
    for (const char* root : {"NFe", "nfeProc", "enviNFe"}) {
        SCOPED_TRACE(root);
        Nfe nfe;
        nfe.versao = "3.10";
        nfe.root = root;
        nfe.key = validKey();
        const AuthorizationStatus& s = loaded(signedXml(nfe));
        EXPECT_EQ(s.signature.result, SignatureCheck::Valid) << s.signature.reason;
        EXPECT_EQ(s.color(), std::string(root) == "nfeProc" ? Color::Green : Color::Amber);
    }
}

TEST_F(AuthorizationTest, ImportAsksOnlyForAnInvoiceThatIsNotValid)
{
    Nfe nfe;
    nfe.root = "nfeProc";
    nfe.key = validKey();
    nfe.protocol.cStat = "110";
    nfe.protocol.xMotivo = "Uso Denegado";
    // Copied by value, because the later loaded call for the bare document replaces the loader's
    // status.
    const AuthorizationStatus denied = loaded(nfe.xml());
    for (const auto answer : {toolkit::ModalResult::No, toolkit::ModalResult::Yes}) {
        // Each pass clears the fake dialogs and queues the answer the next question will get.
        dialogs_.clear();
        dialogs_.answer(answer);
        // confirmImport returns true only for Yes, and either way exactly one question is shown;
        // its two lines are joined by "\r".
        EXPECT_EQ(importer::confirmImport(denied, window::DialogMessages::instance()), answer == toolkit::ModalResult::Yes);
        ASSERT_EQ(shownTexts().size(), 1u);
        EXPECT_EQ(shownTexts()[0], QStringLiteral("O protocolo da NF-e não é de uso autorizado: 110 - Uso Denegado.\r"
                                                  "Confirma a importação?"));
    }

    // With root NFe the status is not red despite the denied cStat, so confirmImport must return
    // true without showing any question.
    nfe.root = "NFe";
    const AuthorizationStatus bare = loaded(nfe.xml());
    dialogs_.clear();
    EXPECT_TRUE(importer::confirmImport(bare, window::DialogMessages::instance()));
    EXPECT_TRUE(shownTexts().empty());
}

} // namespace
} // namespace korvan::test
