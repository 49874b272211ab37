#pragma once
// The demo company of company_fixture.h with the data module's messages answered from a script.
#include "tests/company/company_fixture.h"
#include "toolkit/dialogs.h"

namespace korvan::test {

class DataModuleTest : public CompanyTest {
protected:
    toolkit::ScriptedDialogs dialogs_;
};

} // namespace korvan::test
