/*
 * Tests the rate and man-hour helpers in two layers. Pure functions (RateCalc, the Kosu
 * conversions, DarkColor and the date-parameter nulling) are checked against tables. The
 * database-reading helpers are checked against a TStandInServer seeded with rate, supplier,
 * customer and die-count rows. The suite shares one server: SetUpTestSuite starts and seeds it
 * once, and each test logs in and forces Rate_use on, restoring it afterwards. Some tests count
 * logged SQL requests to prove a call sent nothing, and the last test drives the same helpers
 * through THelvinDM's member wrappers.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QThread>

#include <cmath>
#include <cstdint>

#include "common/class_hv_calc.h"
#include "common/dm_rates.h"
#include "common/helvin_dm.h"
#include "common/helvin_dm_legacy.h"
#include "common/master_dm.h"
#include "component/hv_query.h"
#include "component/hv_request_test_env.h"
#include "util/hv_setup.h"
#include "platform/datetime.h"
#include "platform/http_client.h"
#include "support/standin_server.h"
#include "support/test_session.h"

namespace {

// ---- RateCalc ----------------------------------------------------------------

struct TRateCase
{
    // Rate multiplies Value, and K1 to K3 go unchanged to RateCalc. Expected is the result for
    // Value; the loop checks -Value against -Expected as well.
    double Rate;
    int K1, K2, K3;
    double Value;
    double Expected;
};

TEST(RateCalc, RoundsByTheKindsAndTreatsANegativeAmountByItsSize)
{
    // The rows show the kinds at work. K1 0 keeps four decimals, rounded (0.12346 becomes 0.1235).
    // K1 1 gives an integer, cut (1.5 x 1001 = 1501.5 becomes 1501). Under K1 2, K2 picks the
    // decimals (1 none, 3 two, 4 three) and K3 the rounding. K3 1 cuts (0.125 becomes 0.12), 2
    // raises (0.1234 becomes 0.13) and 3 rounds half up (1.5 x 2.5 = 3.75 becomes 4).
    const TRateCase cases[] = {
        {1.5, 1, 0, 0, 1001, 1501},
        {1, 2, 3, 1, 0.1234, 0.12},
        {1, 2, 3, 2, 0.1234, 0.13},
        {1, 2, 3, 3, 0.1234, 0.12},
        {1, 2, 3, 1, 0.125, 0.12},
        {1, 2, 3, 3, 0.125, 0.13},
        {1.5, 2, 1, 1, 2.5, 3},
        {1.5, 2, 1, 3, 2.5, 4},
        {1, 0, 0, 0, 0.12344, 0.1234},
        {1, 0, 0, 0, 0.12346, 0.1235},
        {2, 1, 0, 0, -1.75, -3},
        // The negatives of the cases above: the size is rounded, the sign kept.
        {1, 2, 3, 2, -0.1234, -0.13},
        {1, 2, 3, 3, -0.125, -0.13},
        {1, 2, 3, 1, -0.125, -0.12},
        {1.5, 2, 1, 3, -2.5, -4},
        {1, 0, 0, 0, -0.12346, -0.1235},
        // A tie after the decimals are taken: 1.005 is 10050 ten-thousandths,
        // exactly half a hundredth over 1.00, so it goes up.
        {1, 2, 3, 3, 1.005, 1.01},
        // No rounding kind keeps the decimals that were asked for.
        {1, 2, 3, 9, 0.1234, 0.1234},
        // Three decimals, rounded up, on an amount whose product with 1000
        // does not fit 64 bits.
        {150, 2, 4, 2, 1.00000001e11, 15000000150000.0},
        {1, 2, 4, 2, 123456789012.3451, 123456789012.346},
    };
    for (const TRateCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2 kinds %3/%4/%5").arg(c.Value).arg(c.Rate).arg(c.K1).arg(c.K2).arg(c.K3)
                         .toStdString());
        // Every row is also run mirrored, so any rounding that depended on the sign would fail one
        // of the pair.
        EXPECT_DOUBLE_EQ(RateCalc(c.Rate, c.K1, c.K2, c.K3, c.Value), c.Expected);
        EXPECT_DOUBLE_EQ(RateCalc(c.Rate, c.K1, c.K2, c.K3, -c.Value), -c.Expected);
    }
}

TEST(RateCalc, AnAmountThatCannotBeFormedGivesZero)
{
    // An infinite product, a NaN and the finite 1e20 at four decimals all give 0, so oversized
    // finite products are refused too, not only infinities.
    EXPECT_EQ(RateCalc(1e300, 2, 3, 1, 1e300), 0);
    EXPECT_EQ(RateCalc(1, 2, 3, 1, std::nan("")), 0);
    EXPECT_EQ(RateCalc(1e10, 0, 0, 0, 1e10), 0);
}

// ---- Man-hours -----------------------------------------------------------------

TEST(ManHours, UnitsLettersAndConversions)
{
    // Units 0 and 1 both show as hours and 2 as minutes; any other unit, negatives included, has
    // no letter.
    EXPECT_EQ(KosuTani(0), QStringLiteral("H"));
    EXPECT_EQ(KosuTani(1), QStringLiteral("H"));
    EXPECT_EQ(KosuTani(2), QStringLiteral("M"));
    EXPECT_EQ(KosuTani(3), QString());
    EXPECT_EQ(KosuTani(-1), QString());

    struct TCase
    {
        int Unit;
        const char* Text;
        int Minutes;
    };
    // Unit 0 reads the digits after the point as minutes (1.30 gives 90). Unit 1 reads them as a
    // decimal fraction of an hour (0.25 gives 15). Unit 2 takes the integer part as minutes (12.7
    // gives 12). Unreadable or empty text gives 0, and a minus sign applies to the whole value
    // (-0.30 gives -30).
    const TCase cases[] = {
        {0, "1.30", 90}, {0, "2", 120},  {0, "-0.30", -30}, {0, "abc", 0},  {0, "", 0},
        {1, "1.5", 90},  {1, "0.25", 15}, {1, "x1", 0},     {2, "45", 45}, {2, "12.7", 12},
        // An unknown unit reads the whole number as minutes, like unit 2.
        {7, "45", 45},
        // Minutes that do not fit an integer give 0.
        {0, "99999999", 0}, {1, "1e12", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 in unit %2").arg(QString::fromUtf8(c.Text)).arg(c.Unit).toStdString());
        EXPECT_EQ(KosuStrToMin(QString::fromUtf8(c.Text), c.Unit), c.Minutes);
    }
    // The numeric form keeps the same rules: 1.3 in unit 0 is one hour thirty. A NaN, or a value
    // whose minutes overflow, gives 0.
    EXPECT_EQ(KosuToMin(1.3, 0), 90);
    EXPECT_EQ(KosuToMin(1.5, 1), 90);
    EXPECT_EQ(KosuToMin(30, 2), 30);
    EXPECT_EQ(KosuToMin(std::nan(""), 1), 0);
    EXPECT_EQ(KosuToMin(1e300, 0), 0);

    // Going back, unit 0 writes the leftover minutes after the point, unit 1 writes decimal hours
    // with two decimals, and unit 2 writes plain minutes. MinToKosu gives the same values as
    // doubles.
    EXPECT_EQ(MinToKosuStr(90, 0), QStringLiteral("1.30"));
    EXPECT_EQ(MinToKosuStr(90, 1), QStringLiteral("1.50"));
    EXPECT_EQ(MinToKosuStr(90, 2), QStringLiteral("90"));
    EXPECT_DOUBLE_EQ(MinToKosu(90, 0), 1.3);
    EXPECT_DOUBLE_EQ(MinToKosu(90, 1), 1.5);
    EXPECT_DOUBLE_EQ(MinToKosu(90, 2), 90);
}

// ---- Colours and date parameters -------------------------------------------------

TEST(DarkColor, EveryByteTwoThirdsAndNoTopByte)
{
    // Each of the three low bytes is multiplied by two thirds and truncated (0xFF becomes 0xAA, 3
    // becomes 2, 2 becomes 1, 1 becomes 0).
    EXPECT_EQ(DarkColor(0xFFFFFF), 0xAAAAAA);
    EXPECT_EQ(DarkColor(0x000000), 0);
    EXPECT_EQ(DarkColor(0x030201), 0x020100);
    // clWindow, a system colour: FF000005.
    EXPECT_EQ(DarkColor(THVSetUp::clWindow), 0x000003);
    // The top byte is dropped before scaling, so a negative int32 still gives a plain colour: 0xFF
    // becomes 0xAA and 0x96 becomes 0x64.
    EXPECT_EQ(DarkColor(static_cast<std::int32_t>(0x80FF9600u)), 0xAA6400);
}

TEST(DateTimeParamZeroToNull, ClearsDatesBeforeTheTenthDayOnly)
{
    THVQuery q;
    q.SQL().Add(QStringLiteral("SELECT * FROM X WHERE A = :A AND B = :B AND C = :C AND D = :D AND E = :E"));
    q.ParamByName(QStringLiteral("A"))->SetAsDateTime(plat::EncodeDate(2024, 1, 1));
    q.ParamByName(QStringLiteral("B"))->SetAsDateTime(0);
    q.ParamByName(QStringLiteral("C"))->SetAsDateTime(9.5);
    q.ParamByName(QStringLiteral("D"))->SetAsInteger(0);
    q.ParamByName(QStringLiteral("E"))->SetAsDateTime(10);
    // Only date-typed parameters below 10 become null, and they keep the ftDateTime type. 0 and
    // 9.5 are cleared, while 10, a real date and an integer 0 are left as they were.
    DateTimeParam_ZeroToNull(q);
    EXPECT_FALSE(q.ParamByName(QStringLiteral("A"))->IsNull());
    EXPECT_EQ(q.ParamByName(QStringLiteral("A"))->AsDateTime(), plat::EncodeDate(2024, 1, 1));
    EXPECT_TRUE(q.ParamByName(QStringLiteral("B"))->IsNull());
    EXPECT_EQ(q.ParamByName(QStringLiteral("B"))->DataType(), ftDateTime);
    EXPECT_TRUE(q.ParamByName(QStringLiteral("C"))->IsNull());
    EXPECT_FALSE(q.ParamByName(QStringLiteral("D"))->IsNull()) << "an integer parameter is not a date";
    EXPECT_FALSE(q.ParamByName(QStringLiteral("E"))->IsNull());
}

// ---- Against the stand-in ----------------------------------------------------------

class RatesStandInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2024-03-05 10:00:00"));
        // SqlRequests depends on this request log.
        options.LogRequests = true;
        Server = std::make_unique<TStandInServer>(options);
        // If the server did not start, seeding is skipped, and SetUp then fails every test with
        // its own message.
        if (!Server->Running())
            return;
        // USD in two periods: closed over the first quarter, open from April.
        // A USD supplier and customer with kinds 2/3/3, a customer whose rate
        // code has no rate row, and counter rows for one die.
        QString error;
        // The DELETE first keeps the USD rows from doubling up if they already exist. The first
        // period ends on 31 March, and the second has a NULL end, which the tests read as open.
        const bool ok = Server->RunSql(QStringLiteral(
            "DELETE FROM RATEMST WHERE RATECD = 'USD';"
            "INSERT INTO RATEMST (RATECD, YMDS, YMDE, RATENM, CONVRATE) VALUES "
            "('USD', '2024-01-01 00:00:00', '2024-03-31 00:00:00', 'US Dollar', 140.5),"
            "('USD', '2024-04-01 00:00:00', NULL, 'US Dollar', 151.25);"
            "INSERT INTO SIIREMST (SICD, SINM_S, RATECD, RATECALCKBN1, RATECALCKBN2, RATECALCKBN3) VALUES "
            "('SUSD', 'USD supplier', 'USD', 2, 3, 3);"
            "INSERT INTO TOKUIMST (TOKUICD, TOKUINM_S, RATECD, RATECALCKBN1, RATECALCKBN2, RATECALCKBN3) VALUES "
            "('TUSD', 'USD customer', 'USD', 2, 3, 3),"
            "('TNORATE', 'No rate row', 'EUR', 1, 0, 0);"
            "INSERT INTO KATASEIZOKBNMST (KATACD, SEIZOKBN, KAISUU) VALUES ('DIE1', 1, 7), ('DIE2', 1, 3),"
            " ('DIE1', 2, 40);"),
                                       &error);
        // The outcome is stored, not asserted here, so SetUp can report it in every test.
        FixturesOk = ok;
        FixtureError = error;
    }
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Running()) << "the stand-in did not start";
        ASSERT_TRUE(FixturesOk) << FixtureError.toStdString();
        ASSERT_TRUE(Server->Login(Session));
        FSavedRateUse = HVSetUp().Rate_use;
        // Rate_use is forced on because, with it off, the rate helpers return empty results and
        // send no SQL, as RateUseOffSendsNothing shows.
        HVSetUp().Rate_use = true;
    }
    void TearDown() override { HVSetUp().Rate_use = FSavedRateUse; }

    // The SQL requests the server logged so far (it logs just after answering).
    int SqlRequests(int AtLeast = 0)
    {
        int n = 0;
        for (int i = 0; i < 50; ++i) {
            n = Server->CountRequests(QStringLiteral("POST /api/client/sql"));
            if (n >= AtLeast)
                break;
            QThread::msleep(20);
        }
        return n;
    }

    static std::unique_ptr<TStandInServer> Server;
    static bool FixturesOk;
    static QString FixtureError;
    TRequestTestEnv Env;
    TTestSession Session;
    THVQuery Q;
    bool FSavedRateUse = false;
};

std::unique_ptr<TStandInServer> RatesStandInTest::Server;
// FixturesOk starts false, so a seed that never ran fails SetUp.
bool RatesStandInTest::FixturesOk = false;
QString RatesStandInTest::FixtureError;

TEST_F(RatesStandInTest, RatesOnThePeriodsFirstAndLastDayAndInTheOpenPeriod)
{
    const THVSetUp& s = HVSetUp();
    struct TCase
    {
        int Y, M, D;
        double Rate;
    };
    // 31 Dec 2023 lies before the first period and gives 0. Both 1 Jan and 31 Mar give 140.5, so
    // both the start and the end date count as inside. From April on, even in 2030, the open
    // period applies.
    const TCase cases[] = {
        {2023, 12, 31, 0}, {2024, 1, 1, 140.5}, {2024, 3, 31, 140.5}, {2024, 4, 1, 151.25}, {2030, 6, 1, 151.25},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1-%2-%3").arg(c.Y).arg(c.M).arg(c.D).toStdString());
        EXPECT_DOUBLE_EQ(ConvRate_Get(Q, s, QStringLiteral("SUSD"), plat::EncodeDate(c.Y, c.M, c.D)), c.Rate);
        // Each helper leaves Q closed, so the shared query is ready for the next call.
        EXPECT_FALSE(Q.Active());
        EXPECT_DOUBLE_EQ(ConvRate_Get_TokuiMst(Q, s, QStringLiteral("TUSD"), plat::EncodeDate(c.Y, c.M, c.D)),
                         c.Rate);
        EXPECT_FALSE(Q.Active());
    }
    EXPECT_EQ(ConvRate_Get(Q, s, QStringLiteral("NOSUCH"), plat::EncodeDate(2024, 5, 1)), 0);
    // An unknown supplier and a customer whose EUR code has no rate row both give 0.
    EXPECT_EQ(ConvRate_Get_TokuiMst(Q, s, QStringLiteral("TNORATE"), plat::EncodeDate(2024, 5, 1)), 0);
}

TEST_F(RatesStandInTest, KindsAndNames)
{
    const THVSetUp& s = HVSetUp();
    int k1 = -1, k2 = -1, k3 = -1;
    RateCalcKbn_Get(Q, s, QStringLiteral("SUSD"), k1, k2, k3);
    EXPECT_EQ((std::array{k1, k2, k3}), (std::array{2, 3, 3}));
    RateCalcKbn_Get_TokuiMst(Q, s, QStringLiteral("TUSD"), k1, k2, k3);
    EXPECT_EQ((std::array{k1, k2, k3}), (std::array{2, 3, 3}));
    // An unknown supplier resets all three kinds to 0, overwriting the 2/3/3 from the call before.
    RateCalcKbn_Get(Q, s, QStringLiteral("NOSUCH"), k1, k2, k3);
    EXPECT_EQ((std::array{k1, k2, k3}), (std::array{0, 0, 0}));
    EXPECT_FALSE(Q.Active());

    // Code and name start non-empty to show that the calls overwrite them.
    QString code = QStringLiteral("x"), name = QStringLiteral("y");
    RateCD_NM_Get_TokuiMst(Q, s, QStringLiteral("TUSD"), code, name);
    EXPECT_EQ(code, QStringLiteral("USD"));
    EXPECT_EQ(name, QStringLiteral("US Dollar"));
    RateCD_NM_Get_TokuiMst(Q, s, QStringLiteral("TNORATE"), code, name);
    EXPECT_EQ(code, QStringLiteral("EUR")) << "the outer join keeps a code without a rate row";
    EXPECT_EQ(name, QString());
    RateCD_NM_Get_TokuiMst(Q, s, QStringLiteral("NOSUCH"), code, name);
    EXPECT_EQ(code, QString());
    EXPECT_FALSE(Q.Active());

    // The supplier's price in the order's currency at a pinned date.
    const double rate = ConvRate_Get(Q, s, QStringLiteral("SUSD"), plat::EncodeDate(2024, 2, 1));
    RateCalcKbn_Get(Q, s, QStringLiteral("SUSD"), k1, k2, k3);
    // Worked example: 140.5 x 12.345 = 1734.4725, and kinds 2/3/3 round half up at two decimals to
    // 1734.47.
    EXPECT_DOUBLE_EQ(RateCalc(rate, k1, k2, k3, 12.345), 1734.47); // 1734.4725
}

TEST_F(RatesStandInTest, RateUseOffSendsNothing)
{
    HVSetUp().Rate_use = false;
    // This count is the baseline. The SeizoCountUp at the end sends one SELECT, so a final count
    // of exactly before + 1 proves the four rate calls sent nothing.
    const int before = SqlRequests();
    const THVSetUp& s = HVSetUp();
    EXPECT_EQ(ConvRate_Get(Q, s, QStringLiteral("SUSD"), plat::EncodeDate(2024, 2, 1)), 0);
    EXPECT_EQ(ConvRate_Get_TokuiMst(Q, s, QStringLiteral("TUSD"), plat::EncodeDate(2024, 2, 1)), 0);
    // The kinds start at 5 to show they are reset to 0 even without a query.
    int k1 = 5, k2 = 5, k3 = 5;
    RateCalcKbn_Get(Q, s, QStringLiteral("SUSD"), k1, k2, k3);
    EXPECT_EQ((std::array{k1, k2, k3}), (std::array{0, 0, 0}));
    QString code = QStringLiteral("x"), name = QStringLiteral("y");
    RateCD_NM_Get_TokuiMst(Q, s, QStringLiteral("TUSD"), code, name);
    EXPECT_TRUE(code.isEmpty() && name.isEmpty());
    // One reading request afterwards shows the log is current.
    EXPECT_EQ(SeizoCountUp(Q, QStringLiteral("DIE1"), 1), 8);
    EXPECT_EQ(SqlRequests(before + 1), before + 1);
}

TEST_F(RatesStandInTest, ProductionCountAndItsUpdate)
{
    // A die with no counter row counts from 0. DIE1 holds 7 for kind 1 and 40 for kind 2, giving 8
    // and 41.
    EXPECT_EQ(SeizoCountUp(Q, QStringLiteral("NODIE"), 1), 1);
    EXPECT_EQ(SeizoCountUp(Q, QStringLiteral("DIE1"), 1), 8);
    EXPECT_EQ(SeizoCountUp(Q, QStringLiteral("DIE1"), 2), 41);
    EXPECT_FALSE(Q.Active());

    // Waits until the three reads are logged, so the baseline includes them.
    const int before = SqlRequests(3);
    // The update throws EHVDatabaseError here, but its parameters are already bound on Q, as the
    // next two checks read back.
    EXPECT_THROW(SeizoCntUpdate(Q, QStringLiteral("000001"), 8, QStringLiteral("DIE1"), 1), EHVDatabaseError);
    EXPECT_EQ(Q.ParamByName(QStringLiteral("KAISUU"))->AsString(), QStringLiteral("8"));
    EXPECT_EQ(Q.ParamByName(QStringLiteral("KATACD"))->AsString(), QStringLiteral("DIE1"));
    EXPECT_EQ(SeizoCountUp(Q, QStringLiteral("DIE1"), 1), 8) << "the count was not stored";
    EXPECT_EQ(SqlRequests(before + 1), before + 1) << "the update sent nothing";
}

TEST_F(RatesStandInTest, TheDataModuleAsksThroughItsCheckQueryWithItsSettings)
{
    const QString previousCa = plat::HttpCaFile();
    // The CA file and KousuType are process-wide, so both are saved here and restored after dm is
    // destroyed at the end of the inner block.
    const int savedUnit = HVSetUp().KousuType;
    {
        THelvinDM dm;
        dm.SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        dm.SetRestURL(Session.FRestURL);
        dm.SetSessionID(Session.FSessionID);
        dm.SetTokenType(Session.FTokenType);

        // Through THelvinDM, the boundary dates of each period give the period rates, and its
        // query qCheck is left closed afterwards.
        EXPECT_DOUBLE_EQ(dm.ConvRate_Get(QStringLiteral("SUSD"), plat::EncodeDate(2024, 3, 31)), 140.5);
        EXPECT_DOUBLE_EQ(dm.ConvRate_Get_TokuiMst(QStringLiteral("TUSD"), plat::EncodeDate(2024, 4, 1)), 151.25);
        EXPECT_FALSE(dm.Legacy().qCheck().Active());
        int k1 = 0, k2 = 0, k3 = 0;
        dm.RateCalcKbn_Get_TokuiMst(QStringLiteral("TUSD"), k1, k2, k3);
        EXPECT_EQ((std::array{k1, k2, k3}), (std::array{2, 3, 3}));
        // The member RateCalc gives the same half-up result on a negative value as the free
        // function's table.
        EXPECT_DOUBLE_EQ(dm.RateCalc(1, 2, 3, 3, -0.125), -0.13);
        EXPECT_EQ(dm.SeizoCountUp(QStringLiteral("DIE1"), 1), 8);
        // As with the free function, the update throws and the stored count stays 8.
        EXPECT_THROW(dm.SeizoCntUpdate(9, QStringLiteral("DIE1"), 1), EHVDatabaseError);
        EXPECT_EQ(dm.SeizoCountUp(QStringLiteral("DIE1"), 1), 8);

        // The supplier's code and name come from the master-data cache.
        {
            // RateCD_NM_Get is called while a TMasterDM exists. With Rate_use off it clears both
            // outputs.
            TMasterDM master;
            QString code, name;
            dm.RateCD_NM_Get(QStringLiteral("SUSD"), code, name);
            EXPECT_EQ(code, QStringLiteral("USD"));
            EXPECT_EQ(name, QStringLiteral("US Dollar"));
            dm.RateCD_NM_Get(QStringLiteral("NOSUCH"), code, name);
            EXPECT_TRUE(code.isEmpty() && name.isEmpty());
            HVSetUp().Rate_use = false;
            dm.RateCD_NM_Get(QStringLiteral("SUSD"), code, name);
            EXPECT_TRUE(code.isEmpty() && name.isEmpty());
            HVSetUp().Rate_use = true;
        }

        // The member Kosu wrappers take their unit from KousuType instead of an argument.
        HVSetUp().KousuType = 1;
        EXPECT_EQ(dm.KosuTani(), QStringLiteral("H"));
        EXPECT_EQ(dm.KosuStrToMin(QStringLiteral("1.5")), 90);
        EXPECT_EQ(dm.MinToKosuStr(90), QStringLiteral("1.50"));
        HVSetUp().KousuType = 2;
        EXPECT_EQ(dm.KosuTani(), QStringLiteral("M"));
        EXPECT_EQ(dm.KosuToMin(45), 45);
        EXPECT_DOUBLE_EQ(dm.MinToKosu(45), 45);
        EXPECT_EQ(dm.DarkColor(0xFFFFFF), 0xAAAAAA);

        // Repeated calls return the same object, and after FreeOfKingakuCal the next call again
        // returns a non-null one.
        TKingakuCal* first = dm.GetKingakuCal();
        EXPECT_EQ(dm.GetKingakuCal(), first);
        dm.FreeOfKingakuCal();
        EXPECT_NE(dm.GetKingakuCal(), nullptr);
        dm.FreeOfKingakuCal();
    }
    HVSetUp().KousuType = savedUnit;
    plat::SetHttpCaFile(previousCa);
}

} // namespace
