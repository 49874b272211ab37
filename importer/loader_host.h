#pragma once
// What the loader takes from the import window, and gives back to it. The window implements it
// over its controls; unattended mode and tests use FieldsHost, which keeps plain values.
//
// Messages and questions do not go through the host: every class of the import work speaks through
// the Messages its CompanyAccess holds (importer/messages.h).
#include <string>
#include <utility>
#include <vector>

namespace korvan::importer {

class LoaderHost {
public:
    virtual ~LoaderHost() = default;

    // The document: the path the file label shows (from its tenth character), and the access key
    // a portal window typed (empty when none).
    virtual std::string xmlPath() const = 0;
    virtual std::string chaveRFB() const = 0;

    // Issue and entry dates as dd/mm/yyyy; the loader reads the entry date back for DTENT.
    virtual void setEmissionDate(const std::string& date) = 0;
    virtual void setEntryDate(const std::string& date) = 0;
    virtual std::string entryDate() const = 0;

    // Supplier fields: code ("Cod. Forn."), name, city and state.
    virtual std::string supplierCode() const = 0;
    virtual void showSupplier(const std::string& code, const std::string& name, const std::string& city,
                              const std::string& state) = 0;
    // A new supplier waits for its state code and confirmation (the supplier panel).
    virtual void showSupplierPanel() {}

    // Proposes the movement type from the loaded lines (tipomov); movementType() is what it found.
    virtual void proposeMovementType() {}
    virtual std::string movementType() const { return {}; }

    // While the lines are written: `done` of `total` item lines (0 of total first, total of total
    // last), for a wait window's progress.
    virtual void loadProgress(int done, int total) {}

    // After the lines: the items page with the grid focused.
    virtual void showItems() {}
    // A work-table file is missing: the window closes.
    virtual void closeWindow() {}
};

// A host of plain values.
class FieldsHost : public LoaderHost {
public:
    std::string path, chave, emissionDate, entry, code, name, city, state, movement;
    bool panelShown = false, itemsShown = false, closed = false;
    std::vector<std::pair<int, int>> progress;   // every loadProgress call

    std::string xmlPath() const override { return path; }
    std::string chaveRFB() const override { return chave; }
    void setEmissionDate(const std::string& date) override { emissionDate = date; }
    void setEntryDate(const std::string& date) override { entry = date; }
    std::string entryDate() const override { return entry; }
    std::string supplierCode() const override { return code; }
    void showSupplier(const std::string& c, const std::string& n, const std::string& ci, const std::string& s) override
    {
        code = c, name = n, city = ci, state = s;
    }
    void showSupplierPanel() override { panelShown = true; }
    std::string movementType() const override { return movement; }
    void loadProgress(int done, int total) override { progress.emplace_back(done, total); }
    void showItems() override { itemsShown = true; }
    void closeWindow() override { closed = true; }
};

} // namespace korvan::importer
