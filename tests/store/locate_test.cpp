// Finding records through index tags: which tag serves a look-up (Table::locate and the SQL
// module choose alike), records a tag leaves out still found, and moving off an edited record
// saving it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store/error.h"
#include "store/index.h"
#include "store/index_plan.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

// CODIGO C(5), NOME C(20), VALOR N(8,2); records 1..n with the given codes.
fs::path makeTable(const TempDir& dir, const std::vector<std::string>& codes)
{
    const fs::path dbf = dir / "itens.dbf";
    TableBuilder b(dbf);
    EXPECT_TRUE(b.addField("CODIGO", 'C', 5));
    EXPECT_TRUE(b.addField("NOME", 'C', 20));
    EXPECT_TRUE(b.addField("VALOR", 'N', 8, 2));
    EXPECT_TRUE(b.execute()) << b.error();
    auto t = Table::open(dbf, {ShareMode::Exclusive});
    int n = 0;
    for (const auto& c : codes)
        t->appendFields({{"CODIGO", c}, {"NOME", "item " + std::to_string(++n)}, {"VALOR", std::to_string(n)}});
    return dbf;
}

} // namespace

// A tag that leaves a live record out (a unique tag keeps only the lowest record of a key, a FOR
// condition drops records) cannot answer a look-up: the live record is found all the same, by a
// tag that holds every record or by reading the table.
TEST(LocateThroughTags, ARecordTheTagLeavesOutIsStillFound)
{
    struct Case {
        const char* what;
        const char* key;
        TagOptions options;
        std::vector<std::string> codes;
        uint32_t deleted;       // record deleted after the tag is built (0: none)
        std::string code;       // looked for
        uint32_t expected;      // record found
    };
    const std::vector<Case> cases = {
        {"unique tag, lowest record of the key deleted", "CODIGO", {"", false, true}, {"A", "B", "A"}, 1, "A", 3},
        {"unique tag on two fields", "CODIGO+NOME", {"", false, true}, {"A", "A"}, 0, "A", 1},
        {"FOR condition leaving the record out", "CODIGO", {"VALOR > 1", false, false}, {"A", "B"}, 0, "A", 1},
        {"descending tag serves", "CODIGO", {"", true, false}, {"B", "A", "A"}, 2, "A", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path dbf = makeTable(dir, c.codes);
        {
            auto t = Table::open(dbf, {ShareMode::Exclusive});
            createIndexTag(*t, dir / "itens.cdx", "TAGCOD", c.key, c.options);
            if (c.deleted) {
                ASSERT_TRUE(t->go(c.deleted));
                t->remove();
            }
        }
        auto t = Table::open(dbf);
        ASSERT_EQ(t->indexFiles().size(), 1u);
        ASSERT_TRUE(t->locate("CODIGO", {c.code}));
        EXPECT_EQ(t->recno(), c.expected);
        EXPECT_EQ(t->asString("CODIGO"), c.code);

        // The SQL module answers the same.
        korvan::store::sql::Connection conn(dir.path().string());
        korvan::store::sql::Query q(conn);
        q.setText("select nome from itens where codigo = ?");
        q.bindText(1, c.code);
        q.open();
        int live = 0;
        for (uint32_t r = 1; r <= c.codes.size(); ++r)
            live += c.codes[r - 1] == c.code && r != c.deleted;
        EXPECT_EQ(q.recordCount(), live);
    }
}

// Which tag serves: the longest key fully given by equalities, else the one given furthest; none
// whose first field has no equality.
TEST(IndexPlanner, ChoosesTheTagItsConditionsCoverBest)
{
    TempDir dir;
    const fs::path dbf = makeTable(dir, {});
    auto t = Table::open(dbf);
    IndexPlanner planner(t->schema());
    const int cod = t->fieldIndex("CODIGO"), nome = t->fieldIndex("NOME"), valor = t->fieldIndex("VALOR");

    // Keys of plain fields only, in key order, whatever the spacing, case or alias.
    EXPECT_EQ(planner.keyFields("codigo + Nome"), (std::vector<int>{cod, nome}));
    EXPECT_EQ(planner.keyFields("ITENS->CODIGO"), (std::vector<int>{cod}));
    EXPECT_EQ(planner.keyFields("VALOR"), (std::vector<int>{valor}));
    EXPECT_TRUE(planner.keyFields("UPPER(NOME)").empty());
    EXPECT_TRUE(planner.keyFields("CODIGO-NOME").empty());
    EXPECT_TRUE(planner.keyFields("STR(VALOR,8,2)+CODIGO").empty());
    EXPECT_TRUE(planner.keyFields("NAOEXISTE").empty());

    struct TagCase {
        TagInfo tag;
        bool serves;
    };
    const std::vector<TagCase> tags = {
        {{"A", "CODIGO+NOME", "", false, false, 'C', 25}, true},
        {{"B", "CODIGO", "", false, true, 'C', 5}, true},           // descending serves
        {{"C", "CODIGO", "", true, false, 'C', 5}, false},          // unique
        {{"D", "CODIGO", "VALOR > 0", false, false, 'C', 5}, false}, // FOR condition
        {{"E", "VALOR", "", false, false, 'N', 8}, true},
        {{"F", "VALOR", "", false, false, 'C', 8}, false},          // key of another type
        {{"G", "CODIGO+NOME", "", false, false, 'C', 10}, false},   // key shorter than its fields
        {{"H", "UPPER(NOME)", "", false, false, 'C', 20}, false},
    };
    for (const auto& c : tags)
        EXPECT_EQ(planner.plan(c.tag).has_value(), c.serves) << c.tag.name;

    std::vector<TagPlan> plans;
    for (const char* name : {"A", "B", "E"})
        for (const auto& c : tags)
            if (c.tag.name == name) plans.push_back(*planner.plan(c.tag));
    struct ChoiceCase {
        std::vector<int> equal;
        const char* tag;   // nullptr: none
        size_t covered;
        bool full;
    };
    const std::vector<ChoiceCase> choices = {
        {{cod, nome}, "A", 2, true},
        {{cod}, "B", 1, true},        // CODIGO alone in full wins over CODIGO+NOME in part
        {{nome}, nullptr, 0, false},  // NOME leads no key
        {{valor, nome}, "E", 1, true},
        {{}, nullptr, 0, false},
    };
    for (const auto& c : choices) {
        const auto got = IndexPlanner::choose(plans, [&](int f) {
            return std::find(c.equal.begin(), c.equal.end(), f) != c.equal.end();
        });
        if (!c.tag) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.tag;
        EXPECT_EQ(plans[got->plan].tag, c.tag);
        EXPECT_EQ(got->covered, c.covered);
        EXPECT_EQ(got->full, c.full);
    }
}

// Moving, locate and seek save a pending edit or append first: the change is in the file
// (another opening reads it) and the table is browsing again, on an empty table too.
TEST(PendingEdits, MovingLocateAndSeekSaveThem)
{
    using Move = std::function<void(Table&)>;
    const std::vector<std::pair<const char*, Move>> moves = {
        {"first", [](Table& t) { t.first(); }},
        {"last", [](Table& t) { t.last(); }},
        {"next", [](Table& t) { t.next(); }},
        {"prior", [](Table& t) { t.prior(); }},
        {"go", [](Table& t) { t.go(1); }},
        {"locate", [](Table& t) { t.locate("CODIGO", {"zz"}); }},
        {"locate through a tag", [](Table& t) { t.locate("NOME", {"zz"}); }},
        {"seek", [](Table& t) { t.seek("TAGNOME", "zz"); }},
    };
    for (const bool empty : {false, true}) {
        for (const bool appending : {false, true}) {
            if (empty && !appending) continue;
            for (const auto& [what, move] : moves) {
                SCOPED_TRACE(std::string(what) + (appending ? ", appending" : ", editing") + (empty ? " an empty table" : ""));
                TempDir dir;
                const fs::path dbf = makeTable(dir, empty ? std::vector<std::string>{} : std::vector<std::string>{"A", "B"});
                {
                    auto t = Table::open(dbf, {ShareMode::Exclusive});
                    createIndexTag(*t, dir / "itens.cdx", "TAGNOME", "NOME");
                }
                auto t = Table::open(dbf);
                if (appending) {
                    t->append();
                    t->setString("CODIGO", "C");
                } else {
                    ASSERT_TRUE(t->go(2));
                    t->edit();
                }
                t->setString("NOME", "mudado");
                move(*t);
                EXPECT_EQ(t->state(), Table::State::Browse);

                auto other = Table::open(dbf);
                ASSERT_TRUE(other->locate("NOME", {"mudado"}));
                EXPECT_EQ(other->recno(), appending ? uint32_t(empty ? 1 : 3) : 2u);
            }
        }
    }
}
