/*
 * Tests the module's per-part and per-step error lists. ErrorCheckBuhin and ErrorCheckKoutei check
 * one code field, write a message on failure and record or remove an entry keyed by number and
 * field name. BuhinErrorExists and KoteiErrorExists then read those entries back. All tests use
 * the fixture's module, so entries left by earlier calls in a test carry into later ones, and the
 * order of calls matters. The shared HVSetUp() flags and user code 74 change which fields are
 * required or refused.
 */
#include <gtest/gtest.h>

#include "plan/plan_check_standin_env.h"

namespace {

using ErrorListsTest = TPlanCheckStandInTest;

TEST_F(ErrorListsTest, PartChecksRecordTheirOutcome)
{
    TdamLQPDM& m = Module();
    QString msg = QStringLiteral("kept");
    // With no entries at all, the lookup returns false and leaves the message untouched.
    EXPECT_FALSE(m.BuhinErrorExists(5, QStringLiteral("BUCD"), msg));
    EXPECT_EQ(msg, QStringLiteral("kept")) << "an empty list leaves the message alone";

    const QString notFound = TPlanCheckEnv::Msg("MES_NOTFOUND", TPlanCheckEnv::Cap("BUHINCD"));
    EXPECT_FALSE(m.ErrorCheckBuhin(5, QStringLiteral("BUCD"), QStringLiteral("NOPE"), msg, nullptr));
    EXPECT_EQ(msg, notFound);
    QString stored;
    EXPECT_TRUE(m.BuhinErrorExists(5, QStringLiteral("BUCD"), stored));
    EXPECT_EQ(stored, notFound);
    stored = QStringLiteral("kept");
    // Number 6 has no entry, but the list now holds one for 5, so the miss empties the message.
    EXPECT_FALSE(m.BuhinErrorExists(6, QStringLiteral("BUCD"), stored));
    EXPECT_EQ(stored, QString()) << "a list with entries empties the message";

    // An empty code looks nothing up, passes and removes the entry.
    EXPECT_TRUE(m.ErrorCheckBuhin(5, QStringLiteral("BUCD"), QString(), msg, nullptr));
    // The entry recorded for part 5 at the earlier failure is gone after the passing empty-code
    // check.
    EXPECT_FALSE(m.BuhinErrorExists(5, QStringLiteral("BUCD"), stored));

    // A found code hands its row over; the key is trimmed for the part code.
    QString name;
    // The callback gets the master row of the found part; the test reads its "bunm" column.
    EXPECT_TRUE(m.ErrorCheckBuhin(5, QStringLiteral("BUCD"), QStringLiteral(" P0001 "), msg,
                                  [&](const plat::Json& Row) { name = QString::fromStdString(Row.at("bunm").get<std::string>()); }));
    EXPECT_EQ(name, QStringLiteral("シャフト"));

    // Part number 0 or less changes no list; other fields pass unlooked-up.
    EXPECT_FALSE(m.ErrorCheckBuhin(0, QStringLiteral("SAGYOCD"), QStringLiteral("NOPE"), msg, nullptr));
    // No entry is recorded under part number 0 despite the failed check.
    EXPECT_FALSE(m.BuhinErrorExists(0, QStringLiteral("SAGYOCD"), stored));
    EXPECT_TRUE(m.ErrorCheckBuhin(5, QStringLiteral("ZAISITUCD"), QStringLiteral("SS400"), msg, nullptr))
        << "a material code that is no number is not looked up";
    EXPECT_TRUE(m.ErrorCheckBuhin(5, QStringLiteral("ZUBAN1"), QStringLiteral("x"), msg, nullptr));
}

TEST_F(ErrorListsTest, StepChecksByField)
{
    TdamLQPDM& m = Module();
    // msg starts as "before" so a failing check that wrote no message would show up; a pass maps
    // to "ok".
    const auto check = [&](const char* Field, const QString& Value) {
        QString msg = QStringLiteral("before");
        const bool ok = m.ErrorCheckKoutei(7, QString::fromLatin1(Field), Value, msg, nullptr);
        return ok ? QStringLiteral("ok") : msg;
    };
    const auto notFound = [](const char* Field) {
        return TPlanCheckEnv::Msg("MES_NOTFOUND", TPlanCheckEnv::Cap(Field));
    };
    // An empty value fails as missing, while a single blank is looked up and fails as not found.
    EXPECT_EQ(check("KEIKOTEICD", QString()), TPlanCheckEnv::Msg("MES_NULLERROR", TPlanCheckEnv::Cap("KEIKOTEICD")));
    EXPECT_EQ(check("KEIKOTEICD", QStringLiteral(" ")), notFound("KEIKOTEICD"));
    EXPECT_EQ(check("KEIKOTEICD", QStringLiteral(" K010 ")), QStringLiteral("ok"));
    EXPECT_EQ(check("SAGYOCD", QString()), QStringLiteral("ok"));
    // SAGYOCD is required only while LQPSAGYO is set; it is reset so later checks see the default.
    HVSetUp().LQPSAGYO = true;
    EXPECT_EQ(check("SAGYOCD", QString()), TPlanCheckEnv::Msg("MES_NULLERROR", TPlanCheckEnv::Cap("SAGYOCD")));
    HVSetUp().LQPSAGYO = false;
    EXPECT_EQ(check("KIKAICD", QStringLiteral("M999")), notFound("KIKAICD"));
    // The operator code is looked up in the site's form, not as typed.
    const int block = HVSetUp().TantoCDBlock;
    HVSetUp().TantoCDBlock = 1;
    EXPECT_EQ(check("TANTOCD", QStringLiteral("2")), QStringLiteral("ok"));
    HVSetUp().TantoCDBlock = block;
    EXPECT_EQ(check("HACYUTANICD", QStringLiteral("0")), QStringLiteral("ok"));
    EXPECT_EQ(check("JIGUCD", QStringLiteral("J001")), QStringLiteral("ok"));

    // The last check of each field decides its entry.
    QString stored;
    // This entry comes from the earlier M999 failure on KIKAICD; the passing K010 check removed
    // the KEIKOTEICD one.
    EXPECT_TRUE(m.KoteiErrorExists(7, QStringLiteral("KIKAICD"), stored));
    EXPECT_FALSE(m.KoteiErrorExists(7, QStringLiteral("KEIKOTEICD"), stored));
    // Step 8 gets its own KIKAICD entry, which shows further down that erasing step 7 leaves step
    // 8 alone.
    EXPECT_TRUE(m.ErrorCheckKoutei(8, QStringLiteral("KIKAICD"), QStringLiteral("M999"), stored, nullptr) == false);
    // A field in lower case is no field: it passes and clears its own key.
    EXPECT_EQ(check("kikaicd", QStringLiteral("M999")), QStringLiteral("ok"));
    EXPECT_TRUE(m.KoteiErrorExists(7, QStringLiteral("KIKAICD"), stored));

    // EraceKoteiError clears only the step's code fields.
    m.EraceKoteiError(7);
    EXPECT_FALSE(m.KoteiErrorExists(7, QStringLiteral("KIKAICD"), stored));
    EXPECT_TRUE(m.KoteiErrorExists(8, QStringLiteral("KIKAICD"), stored));
}

TEST_F(ErrorListsTest, SupplierRefusedOrStoppedFromTrading)
{
    TdamLQPDM& m = Module();
    QString msg;
    const QString refused = QStringLiteral("refused by the caller");
    // EMasterRowRefused thrown from the callback turns into a failed check whose message is the
    // exception's text.
    EXPECT_FALSE(m.ErrorCheckKoutei(9, QStringLiteral("SICD"), QStringLiteral("S001"), msg,
                                    [&](const plat::Json&) { throw EMasterRowRefused(refused); }));
    EXPECT_EQ(msg, refused);
    QString stored;
    EXPECT_TRUE(m.KoteiErrorExists(9, QStringLiteral("SICD"), stored));
    EXPECT_EQ(stored, refused);
    // Any other exception passes on, and the outcome is still recorded.
    EXPECT_THROW(m.ErrorCheckKoutei(9, QStringLiteral("SICD"), QStringLiteral("S001"), msg,
                                    [](const plat::Json&) { throw Exception(QStringLiteral("other")); }),
                 Exception);
    // After the rethrow, the refused entry recorded by the previous call is no longer there.
    EXPECT_FALSE(m.KoteiErrorExists(9, QStringLiteral("SICD"), stored));

    bool called = false;
    EXPECT_TRUE(m.ErrorCheckKoutei(9, QStringLiteral("SIWARICD"), QStringLiteral("S004"), msg,
                                   [&](const plat::Json&) { called = true; }));
    // With user code 74 set, the same supplier S004 fails with the stopped-trading text; S001
    // still passes.
    TPlanCheckEnv::SetUserCode(74, true);
    EXPECT_FALSE(m.ErrorCheckKoutei(9, QStringLiteral("SIWARICD"), QStringLiteral("S004"), msg,
                                    [&](const plat::Json&) { called = true; }));
    EXPECT_EQ(msg, QStringLiteral("指定した") + TPlanCheckEnv::Cap("SIWARICD") + QStringLiteral("は取引停止中です。"));
    EXPECT_TRUE(m.ErrorCheckKoutei(9, QStringLiteral("SIWARICD"), QStringLiteral("S001"), msg, nullptr));
    // Across all three SIWARICD checks, the callback never ran.
    EXPECT_FALSE(called) << "the allocated supplier's row goes to nobody";
}

} // namespace
