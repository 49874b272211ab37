#pragma once
// The demo company of company_fixture.h with every message answered from a script.
#include <vector>

#include "tests/company/company_fixture.h"
#include "toolkit/dialogs.h"

namespace korvan::test {

class DataModuleTest : public DriveTest {
protected:
    std::vector<QString> shownTexts() const
    {
        std::vector<QString> out;
        for (const auto& s : dialogs_.shown()) out.push_back(s.text());
        return out;
    }

    toolkit::ScriptedDialogs dialogs_;
};

// The name the import suites know it by.
using CompanyTest = DataModuleTest;

} // namespace korvan::test
