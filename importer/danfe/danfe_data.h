#pragma once
// What the DANFE shows of one NF-e, read from the loaded document and already written as the form
// writes it (masks, Brazilian numbers, dd/mm/yyyy dates). Reading never fails on odd content: an
// absent element is an empty text, a value that is not a number is shown as it came.
//
//     const importer::NfeDocument doc(path);                     // throws LoadError
//     const danfe::Danfe d = danfe::readDanfe(doc, importer::checkAuthorization(doc));
#include <string>
#include <vector>

namespace korvan::importer {
class NfeDocument;
struct AuthorizationStatus;
} // namespace korvan::importer

namespace korvan::danfe {

struct Party {
    std::string name, cnpjCpf, ie, ieSt, street, district, cep, city, uf, phone;
};

struct Installment {
    std::string number, dueDate, value;
};

struct Item {
    std::string code, description, ncm, cst, cfop, unit, quantity, unitValue, total;
    std::string icmsBase, icmsValue, ipiValue, icmsRate, ipiRate;
};

struct Danfe {
    std::string layout;                 // infNFe "versao": "2.00", "3.10", "4.00"
    std::string key;                    // 44 digits (as the document has it)
    std::string keyGroups;              // in groups of four
    std::string direction;              // tpNF: "0" entrada, "1" saída
    std::string number, series;         // "000.001.873", "001"
    std::string operation;              // natOp
    std::string protocol;               // "135120145873210 - 05/03/2012 10:42:17", "" without one
    bool homologation = false;          // tpAmb 2: no fiscal value

    Party issuer, recipient;
    std::string issueDate, exitDate, exitTime;

    std::string invoiceNumber, invoiceOriginal, invoiceDiscount, invoiceNet;   // cobr/fat
    std::vector<Installment> installments;                                        // cobr/dup

    // ICMSTot
    std::string icmsBase, icmsValue, icmsStBase, icmsStValue, productsTotal, freight, insurance,
        discount, otherCosts, ipiValue, importTax, pisValue, cofinsValue, invoiceTotal, approximateTaxes;

    // transp
    std::string freightBy;              // "0-EMITENTE", "1-DESTINATÁRIO", ...
    std::string carrierName, carrierCnpjCpf, carrierIe, carrierAddress, carrierCity, carrierUf;
    std::string vehiclePlate, vehicleUf, vehicleRntc;
    std::string volumeQuantity, volumeKind, volumeBrand, volumeNumbering, grossWeight, netWeight;

    std::vector<Item> items;

    bool hasIssqn = false;              // an ISSQNtot or an item's ISSQN
    std::string municipalRegistration, servicesTotal, issqnBase, issqnValue;

    std::string additionalInfo;         // infAdFisco and infCpl

    // The authorisation status line when the invoice is not authorised (the watermark); "" when it is.
    std::string watermark;
};

Danfe readDanfe(const importer::NfeDocument& document, const importer::AuthorizationStatus& status);

} // namespace korvan::danfe
