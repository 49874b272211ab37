// Tables written by an independent xBase engine read back exactly as their descriptions say.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "store/table.h"

using namespace korvan::store;
using json = nlohmann::json;

namespace {

struct FixtureSet { const char* folder; const char* table; const char* description; };

class FixtureTables : public ::testing::TestWithParam<FixtureSet> {};

std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_P(FixtureTables, EveryRecordReadsAsDescribed)
{
    const auto& set = GetParam();
    // KORVAN_FIXTURES is supplied at build time. Each set lives in its own folder under xbase.
    const std::string dir = std::string(KORVAN_FIXTURES) + "/xbase/" + set.folder + "/";
    std::ifstream in(dir + set.description);
    // Stops the test at once if the description cannot be read, printing the path it tried.
    ASSERT_TRUE(in) << dir + set.description;
    json d = json::parse(in);

    auto t = Table::open(dir + set.table, {ShareMode::Shared, true, true, {}});
    EXPECT_EQ(t->recordCount(), d["table"]["record_count"].get<uint32_t>());
    // Descriptions list their fields under "fields" or, when that key is absent, under
    // "fields_as_read". Either way the list must match the table's fields in order.
    const json& fields = d.contains("fields") ? d["fields"] : d["fields_as_read"];
    ASSERT_EQ(size_t(t->fieldCount()), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        EXPECT_EQ(t->field(int(i)).name, f["name"].get<std::string>());
        // Only the first character of the description's type string is compared with the field's
        // one-character type.
        EXPECT_EQ(t->field(int(i)).type, f["type"].get<std::string>()[0]);
        EXPECT_EQ(t->field(int(i)).width, f["len"].get<int>());
    }

    // With deleted records shown, every stored record is visited in order, so the n-th visited
    // record must be the n-th entry of "records".
    t->setShowDeleted(true);
    size_t visibleCount = 0, n = 0;
    // n advances after each visited record. The ASSERT_LT below stops the test before "records"
    // would be indexed past its end.
    for (bool ok = t->first(); ok; ok = t->next(), ++n) {
        ASSERT_LT(n, d["records"].size());
        const auto& rec = d["records"][n];
        // A fatal check, since with the wrong record every value comparison that follows would be
        // meaningless.
        ASSERT_EQ(t->recno(), rec["recno"].get<uint32_t>());
        EXPECT_EQ(t->isDeleted(), rec["deleted"].get<bool>()) << "recno " << t->recno();
        if (!rec["deleted"].get<bool>()) ++visibleCount;
        for (int i = 0; i < t->fieldCount(); ++i) {
            const json& v = rec["values"][size_t(i)];
            const auto& f = t->field(i);
            SCOPED_TRACE("recno " + std::to_string(t->recno()) + " field " + f.name);
            // Only C, N, D and L fields have their values checked; fields of any other type are
            // passed over.
            switch (f.type) {
            case 'C':
                ASSERT_EQ(t->asString(i), rtrim(v.get<std::string>()));
                break;
            case 'N':
                // The tolerance is relative, with a floor of 1.0 on the magnitude. An expected
                // 12345.67 allows about 1.2e-5, while 0.5 allows 1e-9.
                ASSERT_NEAR(t->asFloat(i), v.get<double>(), 1e-9 * std::max(1.0, std::fabs(v.get<double>())));
                break;
            case 'D': {
                // Dates are described as "YYYYMMDD", with an empty string meaning no date;
                // "20261213" must read as {2026, 12, 13}.
                std::string s = v.get<std::string>();
                Date dt = t->asDate(i);
                if (s.empty()) ASSERT_TRUE(dt.isNull());
                else ASSERT_EQ(dt, (Date {std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2))}));
                break;
            }
            case 'L':
                ASSERT_EQ(t->asBool(i), v.get<bool>());
                break;
            }
        }
    }
    // Also catches a table holding fewer records than its description lists.
    EXPECT_EQ(n, d["records"].size());

    // Browsing with deleted records hidden meets exactly the others.
    t->setShowDeleted(false);
    size_t seen = 0;
    for (bool ok = t->first(); ok; ok = t->next()) ++seen;
    EXPECT_EQ(seen, visibleCount);
}

// The test name suffix for each set is its folder name.
INSTANTIATE_TEST_SUITE_P(Sets, FixtureTables,
                         ::testing::Values(FixtureSet {"item", "ITEM.dbf", "item.json"},
                                           FixtureSet {"forneced", "FORNECED.dbf", "forneced.json"},
                                           FixtureSet {"sifprod", "sifprod.dbf", "sifprod.json"},
                                           FixtureSet {"widechar", "WIDE.dbf", "widechar.json"}),
                         [](const auto& info) { return std::string(info.param.folder); });

TEST(FixtureTables, PathComponentsMatchWithoutRegardToCase)
{
    // Both the directory components and the file name are spelled in a case different from the
    // files on disk. The table must still be found, and its path must report the name as stored.
    const std::string dir = std::string(KORVAN_FIXTURES) + "/XBASE/Item/item.DBF";
    auto t = Table::open(dir, {ShareMode::Shared, true, true, {}});
    EXPECT_EQ(t->path().filename(), "ITEM.dbf");
    // A name given without an extension still opens the table.
    auto u = Table::open(std::string(KORVAN_FIXTURES) + "/xbase/forneced/forneced", {ShareMode::Shared, true, true, {}});
    EXPECT_EQ(u->recordCount(), 3000u);
}

} // namespace
