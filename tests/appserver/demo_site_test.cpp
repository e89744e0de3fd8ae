// The demo site agrees with itself: every code that its orders (and the
// masters they lean on) name is a row of the master it belongs to, so that a
// user who copies a code from a demo order into a parts file finds it.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "demo.h"
#include "schema.h"
#include "server_clock.h"
#include "server_util.h"

namespace {

struct TReference
{
    const char* Table;  // the table that names the code
    const char* Column;
    const char* Master; // the master that must hold it
    const char* Key;
    const char* MasterFilter; // a condition on the master's rows, or ""
    // Codes the demo names without a master row on purpose (tests of a
    // missing name or master row read them).
    std::set<std::string> Deliberate;
};

const std::vector<TReference>& References()
{
    static const std::vector<TReference> references = {
        // Orders.
        {"SEIZOMST", "TOKUICD", "TOKUIMST", "TOKUICD", "", {}},
        {"SEIZOMST", "SEIKYUTOKUICD", "TOKUIMST", "TOKUICD", "", {}},
        {"SEIZOMST", "TANTOCD", "TANTOMST", "TANTOCD", "", {}},
        {"SEIZOMST", "SEIZOKBN", "SEIZOKBNMST", "SEIZOKBN", "", {}},
        {"SEIZOMST", "KATACD", "KANAGATAMST", "KATACD", "", {}},
        {"SEIZOMST", "BUMONCD", "BUMONMST", "BUMONCD", "", {}},
        {"SEIZOMST", "OYASEIZONO", "SEIZOMST", "SEIZONO", "", {}},
        // Parts of the orders.
        {"BUHINKOMST", "BUCD", "BUHINMST", "BUCD", "", {}},
        {"BUHINKOMST", "BSYUBETUCD", "KBBSYUBETUMST", "BSYUBETUCD", "", {}},
        {"BUHINKOMST", "SAGYOCD", "SAGYOMST", "SAGYOCD", "", {}},
        {"BUHINKOMST", "FURYOCD", "FURYOMST", "FURYOCD", "", {}},
        {"KBBUHINKOMST", "BUCD", "BUHINMST", "BUCD", "", {}},
        // Steps: processes, machines, persons, suppliers.
        {"KEIKAKUMST", "KEIKOTEICD", "KOUTEIKMST", "KEIKOTEICD", "", {}},
        {"KEIKAKUMST", "KIKAICD", "KIKAIMST", "KIKAICD", "", {}},
        {"KEIKAKUMST", "TANTOCD", "TANTOMST", "TANTOCD", "", {}},
        {"KEIKAKUMST", "SICD", "SIIREMST", "SICD", "", {}},
        {"KEIKAKUMST", "SEIZOBUCKET", "BUCKETMST", "BUCKETCD", "", {"B01"}},
        {"KEIKAKUJWMST", "JTANTOCD", "TANTOMST", "TANTOCD", "", {}},
        {"KEIKAKUJWMST", "JKIKAICD", "KIKAIMST", "KIKAICD", "", {}},
        {"KEIKAKUJWMST", "JJIGUCD", "JIGUMST", "JIGUCD", "", {}},
        {"KEIKAKUSUB", "JIGUCD1", "JIGUMST", "JIGUCD", "", {}},
        {"JISEKIDATA", "TANTOCD", "TANTOMST", "TANTOCD", "", {}},
        {"JISEKIDATA", "KIKAICD", "KIKAIMST", "KIKAICD", "", {}},
        {"KEIKAKUSMST", "SAGYOKOTEI", "MEISYOMST", "MCODE", "MID = 'SKOTEI'", {"SK98", "SK99"}},
        {"SEIZODMST", "DAINITEICD", "KOUTEIDMST", "DAINITEICD", "", {"D9"}},
        {"GAICYUKOUHODATA", "SICD", "SIIREMST", "SICD", "", {}},
        {"GAICYUKOUHODATA", "KEIKOTEICD", "KOUTEIKMST", "KEIKOTEICD", "", {}},
        // The masters the orders lean on: patterns, processes and their work centres.
        {"KPTNMST", "KEIKOTEICD", "KOUTEIKMST", "KEIKOTEICD", "", {"K999"}},
        {"KPTNMST", "SICD", "SIIREMST", "SICD", "", {}},
        {"KOUTEIKMST", "KIKAIWARIGR", "KIKAITBL", "KIKAIWARIGR", "KTSEQNO = 0", {}},
        {"KOUTEIKMST", "TANTOWARIGR", "TANTOTBL", "TANTOWARIGR", "TGSEQNO = 0", {}},
        {"KOUTEIKMST", "GKOTEICD", "KOUTEIGMST", "GKOTEICD", "", {}},
        {"KOUTEIKMST", "SICD", "SIIREMST", "SICD", "", {}},
        {"KOUTEIKMST", "DEPLOYBUCD", "BUHINMST", "BUCD", "", {}},
        {"KOUTEIKMST", "DEPLOYKOTEIPTNCD", "KPTNMST", "KOTEIPTNCD", "KPSEQNO = 0", {}},
        {"KIKAITBL", "KIKAICD", "KIKAIMST", "KIKAICD", "", {}},
        {"TANTOTBL", "TANTOCD", "TANTOMST", "TANTOCD", "", {}},
        {"BUHINMST", "BSYUBETUCD", "KBBSYUBETUMST", "BSYUBETUCD", "", {}},
        {"BUHINMST", "ZAISITUCD", "ZAISITUMST", "ZAISITUCD", "", {}},
    };
    return references;
}

TEST(DemoSite, EveryCodeItsOrdersUseIsInItsMaster)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    CreateSchema(db);
    appserver::FillDemoSite(db, appserver::ServerClock("2026-12-14 09:00:00"));

    // The parts of the demo's parent and child orders, which a user copies first.
    {
        appserver::Statement parts(db, "SELECT COUNT(DISTINCT BUCD) FROM BUHINKOMST WHERE SEIZONO IN "
                                       "('SZ0010', 'SZ0011', 'SZ0012') AND BUCD IN (SELECT BUCD FROM BUHINMST)");
        ASSERT_TRUE(parts.Step());
        EXPECT_EQ(parts.Int(0), 2) << "P0010 and P0011";
    }
    for (const TReference& r : References()) {
        const std::string where = std::string(r.Table) + "." + r.Column + " -> " + r.Master + "." + r.Key;
        std::string sql = std::string("SELECT DISTINCT CAST(R.") + r.Column + " AS TEXT) FROM " + r.Table +
                          " R WHERE R." + r.Column + " IS NOT NULL AND CAST(R." + r.Column +
                          " AS TEXT) <> '' AND NOT EXISTS (SELECT 1 FROM " + r.Master + " M WHERE M." + r.Key +
                          " = R." + r.Column + (*r.MasterFilter ? std::string(" AND M.") + r.MasterFilter : "") +
                          ") ORDER BY 1";
        std::set<std::string> missing;
        appserver::Statement st(db, sql);
        while (st.Step())
            missing.insert(st.Text(0));
        for (const std::string& code : missing)
            EXPECT_TRUE(r.Deliberate.count(code)) << where << ": " << code << " is in no master row";
        // A code kept missing on purpose is still used (or the exception is stale).
        for (const std::string& code : r.Deliberate)
            EXPECT_TRUE(missing.count(code)) << where << ": " << code << " no longer stands for a missing row";
    }
    sqlite3_close(db);
}

} // namespace
