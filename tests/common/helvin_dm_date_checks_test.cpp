// The result and purchase date checks against the stand-in: input periods
// from the settings and from the server's settings table, the completion
// rules around the day change, the daily report and the purchase closing.

#include "dm_standin_env.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "util/orvel_messages.h"

namespace {

// Every test moment falls in one year, so cases differ only by month, day and time.
plat::TDateTime At(int Month, int Day, int Hour = 0, int Minute = 0)
{
    return plat::EncodeDateTime(2024, Month, Day, Hour, Minute, 0);
}

class DateChecksTest : public TDmStandInTest
{
protected:
    // The rows go in once for the suite and stay for all its tests; with no server running nothing
    // is inserted. Four orders cover an inspection date only, both dates, a completion date only
    // and neither. There is one daily report with SYONINFLG 1 for operator 000002 and one purchase
    // closing period for supplier S001.
    static void SetUpTestSuite()
    {
        TDmStandInTest::SetUpTestSuite();
        if (!Server->Running())
            return;
        Sql(QStringLiteral(
            "INSERT INTO SEIZOMST (ID, SEIZONO, KENSYUYMD, KANRYOYMD) VALUES"
            " (9101, 'KQ-INSP', '2024-04-10 00:00:00', NULL),"
            " (9102, 'KQ-BOTH', '2024-04-05 00:00:00', '2024-04-06 00:00:00'),"
            " (9103, 'KQ-DONE', NULL, '2024-04-10 00:00:00'),"
            " (9104, 'KQ-OPEN', NULL, NULL);"
            "INSERT INTO SYUKINDATA (TANTOCD, SYUKINYMD, SYONINFLG) VALUES ('000002', '2024-04-09 08:30:00', 1);"
            "INSERT INTO SIIRESUMDATA (SSSEQNO, SICD, SISTARTYMD, SIENDYMD) VALUES"
            " (1, 'S001', '2024-03-21 00:00:00', '2024-04-20 00:00:00');"));
    }

    // HVSetUp() is shared by all tests, so every field a test changes is copied here and written
    // back in TearDown. The day change is fixed at 08:00, which the completion and daily report
    // cases rely on.
    void SetUp() override
    {
        TDmStandInTest::SetUp();
        THVSetUp& s = HVSetUp();
        FSaved = {s.JisekInp, s.GaiInp, s.JisekInpDateS, s.JisekInpDateE, s.GaiInpDateS, s.GaiInpDateE,
                  s.JisekInpTimeS, s.JisekInpTimeE, s.GaiInpTimeS, s.GaiInpTimeE, s.KataKanJiseki,
                  s.KataKanJisekiYmd, s.KataKanryo, s.KataKanryoYmd, s.KataKanKoutei, s.KataKanKouteiYmd,
                  s.DayChgTime, s.UserName};
        s.DayChgTime = plat::EncodeTime(8, 0, 0);
    }
    void TearDown() override
    {
        // Restores the same fields SetUp copied, before the base class tears down.
        THVSetUp& s = HVSetUp();
        s.JisekInp = FSaved.JisekInp;
        s.GaiInp = FSaved.GaiInp;
        s.JisekInpDateS = FSaved.JisekInpDateS;
        s.JisekInpDateE = FSaved.JisekInpDateE;
        s.GaiInpDateS = FSaved.GaiInpDateS;
        s.GaiInpDateE = FSaved.GaiInpDateE;
        s.JisekInpTimeS = FSaved.JisekInpTimeS;
        s.JisekInpTimeE = FSaved.JisekInpTimeE;
        s.GaiInpTimeS = FSaved.GaiInpTimeS;
        s.GaiInpTimeE = FSaved.GaiInpTimeE;
        s.KataKanJiseki = FSaved.KataKanJiseki;
        s.KataKanJisekiYmd = FSaved.KataKanJisekiYmd;
        s.KataKanryo = FSaved.KataKanryo;
        s.KataKanryoYmd = FSaved.KataKanryoYmd;
        s.KataKanKoutei = FSaved.KataKanKoutei;
        s.KataKanKouteiYmd = FSaved.KataKanKouteiYmd;
        s.DayChgTime = FSaved.DayChgTime;
        s.UserName = FSaved.UserName;
        TDmStandInTest::TearDown();
    }

    // The server's period settings; Kind "JIS" or "GAI".
    static void ServerPeriod(const QString& Kind, const QString& Kikan, const QString& DateS, const QString& TimeS,
                             const QString& DateE, const QString& TimeE)
    {
        // Old rows of this kind are deleted first, so a second call replaces the period instead of
        // adding to it.
        QString sql = QStringLiteral("DELETE FROM SETTINGMST WHERE SETTING LIKE '") + Kind + QStringLiteral("%';");
        // Sequence numbers start at 100 for JIS and 200 otherwise, so the two kinds never share
        // one. For Kind JIS and Kikan 1 the first row is 100 with the text JISKIKAN=1.
        int seq = Kind == QStringLiteral("JIS") ? 100 : 200;
        const std::pair<QString, QString> items[] = {{QStringLiteral("KIKAN"), Kikan},
                                                     {QStringLiteral("DATES"), DateS},
                                                     {QStringLiteral("TIMES"), TimeS},
                                                     {QStringLiteral("DATEE"), DateE},
                                                     {QStringLiteral("TIMEE"), TimeE}};
        for (const auto& [key, value] : items)
            sql += QStringLiteral("INSERT INTO SETTINGMST (SEQNO, TYPE, SETTING) VALUES (%1, 0, '%2');")
                       .arg(seq++)
                       .arg(Kind + key + u'=' + value);
        Sql(sql);
    }

    // Turns the local result or purchase period on, from day 1 to day 10 of month 4. Times are
    // HHMM numbers, such as 800 for 08:00.
    void SettingsPeriod(bool Jiseki, int TimeS, int TimeE)
    {
        THVSetUp& s = HVSetUp();
        (Jiseki ? s.JisekInp : s.GaiInp) = true;
        (Jiseki ? s.JisekInpDateS : s.GaiInpDateS) = At(4, 1);
        (Jiseki ? s.JisekInpDateE : s.GaiInpDateE) = At(4, 10);
        (Jiseki ? s.JisekInpTimeS : s.GaiInpTimeS) = TimeS;
        (Jiseki ? s.JisekInpTimeE : s.GaiInpTimeE) = TimeE;
    }

    // Copy of every setting the tests change, filled in SetUp.
    struct
    {
        bool JisekInp, GaiInp;
        plat::TDateTime JisekInpDateS, JisekInpDateE, GaiInpDateS, GaiInpDateE;
        int JisekInpTimeS, JisekInpTimeE, GaiInpTimeS, GaiInpTimeE, KataKanJiseki, KataKanJisekiYmd, KataKanryo,
            KataKanryoYmd, KataKanKoutei, KataKanKouteiYmd;
        plat::TDateTime DayChgTime;
        QString UserName;
    } FSaved{};
};

TEST_F(DateChecksTest, ResultPeriodFromSettingsAndServer)
{
    // Time -1 compares the date only; otherwise the date and the HHMM time are checked against the
    // period. So 759 on the first day and 1701 on the last day fall outside.
    struct
    {
        plat::TDateTime Date;
        int Time;
        bool Allowed;
    } cases[] = {
        {At(4, 1), 759, false}, {At(4, 1), 800, true}, {At(4, 10), 1700, true}, {At(4, 10), 1701, false},
        {At(4, 5), -1, true},   {At(4, 11), -1, false}, {At(3, 31), -1, false}, {At(4, 1), -1, true},
    };
    SettingsPeriod(true, 800, 1700);
    // The end time is written with a group separator and still reads as 1700, as the period text
    // ending in 17:00 shows. Local and server periods agree, so both forms of the check below must
    // give the same answer.
    ServerPeriod(QStringLiteral("JIS"), QStringLiteral("1"), QStringLiteral("2024/04/01"), QStringLiteral("0800"),
                 QStringLiteral("2024/04/10"), QStringLiteral("1,700"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Time);
        // The third argument true reads the period from the server first.
        EXPECT_EQ(DM->JisekiDateCheck(c.Date, c.Time, false), c.Allowed);
        EXPECT_EQ(DM->JisekiDateCheck(c.Date, c.Time, true), c.Allowed);
    }
    // The period text joins start and end with the WAVEDASH caption between them.
    EXPECT_EQ(DM->JisekInpKikanStr, QStringLiteral("2024/04/01 08:00") + gloOrvelLib_GetCaption(QStringLiteral("WAVEDASH")) +
                                        QStringLiteral("2024/04/10 17:00"));
    // The date-time form compares moments.
    EXPECT_FALSE(DM->JisekiDateCheck(At(4, 1, 7, 59)));
    // The end moment itself lies inside the period.
    EXPECT_TRUE(DM->JisekiDateCheck(At(4, 10, 17, 0)));
    EXPECT_FALSE(DM->JisekiDateCheck(At(4, 10, 17, 1)));

    // Off on the server: stored in the settings, any date passes.
    ServerPeriod(QStringLiteral("JIS"), QStringLiteral("0"), QString(), QString(), QString(), QString());
    // KIKAN 0 turns the period off: the check passes and JisekInp is stored false, so the check
    // without a server read then passes as well.
    EXPECT_TRUE(DM->JisekiDateCheck(At(5, 1), -1, true));
    EXPECT_FALSE(HVSetUp().JisekInp);
    EXPECT_TRUE(DM->JisekiDateCheck(At(5, 1)));
}

TEST_F(DateChecksTest, PeriodTimeOverFiftyNineMinutes)
{
    // 0790: the result check compares it as the number 790, the purchase
    // check as 08:30.
    SettingsPeriod(true, 790, 1700);
    SettingsPeriod(false, 790, 1700);
    struct
    {
        int Time;
        bool Result, Purchase;
    } cases[] = {{789, false, false}, {790, true, false}, {800, true, false}, {829, true, false}, {830, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Time);
        EXPECT_EQ(DM->JisekiDateCheck(At(4, 1), c.Time, false), c.Result);
        EXPECT_EQ(DM->SiireDateCheck(At(4, 1), c.Time, false), c.Purchase);
    }
    EXPECT_TRUE(DM->JisekiDateCheck2(At(4, 1), 0)); // dates only
    EXPECT_FALSE(DM->JisekiDateCheck2(At(4, 11), 2359));
    // JisekiDateCheck2 follows GaiInp: with it off, the day after the period passes even though
    // JisekInp is still on.
    HVSetUp().GaiInp = false;
    EXPECT_TRUE(DM->JisekiDateCheck2(At(4, 11), 0));
}

TEST_F(DateChecksTest, PurchasePeriodFromServer)
{
    ServerPeriod(QStringLiteral("GAI"), QStringLiteral("1"), QStringLiteral("2024/04/01"), QStringLiteral("0790"),
                 QStringLiteral("2024/04/10"), QStringLiteral("1700"));
    EXPECT_TRUE(DM->SiireDateCheck(At(4, 10, 16, 0), true));
    // Reading the server period switches GaiInp on in the settings.
    EXPECT_TRUE(HVSetUp().GaiInp);
    EXPECT_FALSE(DM->SiireDateCheck(At(4, 10, 17, 1), true));
    // Without the server read, the same moment passes.
    EXPECT_TRUE(DM->SiireDateCheck(At(4, 10, 17, 1), false));
    // The server's start time 0790 becomes 08:30 here as well.
    EXPECT_FALSE(DM->SiireDateCheck(At(4, 1, 8, 29), true));
    EXPECT_TRUE(DM->SiireDateCheck(At(4, 1, 8, 30), true));
    EXPECT_EQ(DM->JisekInpKikanStr2,
              QStringLiteral("2024/04/01") + gloOrvelLib_GetCaption(QStringLiteral("WAVEDASH")) + QStringLiteral("2024/04/10"));
}

TEST_F(DateChecksTest, SharedDateFormatStaysAfterABadDate)
{
    const plat::TFormatSettings before = plat::FormatSettings();
    // The server gives dates as yyyy/mm/dd, which the check must parse under a different shared
    // format and then leave that format as it was.
    plat::FormatSettings().ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    ServerPeriod(QStringLiteral("JIS"), QStringLiteral("1"), QStringLiteral("2024/04/01"), QStringLiteral("0800"),
                 QStringLiteral("2024/04/10"), QStringLiteral("1700"));
    EXPECT_TRUE(DM->JisekiDateCheck(At(4, 5), -1, true));
    EXPECT_EQ(plat::FormatSettings().ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    ServerPeriod(QStringLiteral("JIS"), QStringLiteral("1"), QStringLiteral("2024/13/45"), QStringLiteral("0800"),
                 QStringLiteral("2024/04/10"), QStringLiteral("1700"));
    // A month of 13 fails the conversion, and the shared format must come back unchanged on this
    // path too.
    EXPECT_THROW(DM->JisekiDateCheck(At(4, 5), -1, true), EConvertError);
    EXPECT_EQ(plat::FormatSettings().ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    // Restored here so that later tests see the original format.
    plat::FormatSettings() = before;
}

TEST_F(DateChecksTest, CompletionRulesAtTheDayChange)
{
    THVSetUp& s = HVSetUp();
    const QString inspected = gloOrvelLib_GetCaption(QStringLiteral("MES_KENSYUKAN"));
    const QString completed = gloOrvelLib_GetCaption(QStringLiteral("MES_KATAKAN"));

    // JisekiKanryoCheck: rule 1 from the day after the date at the day change.
    struct
    {
        int Rule, Ymd;
        const char* Order;
        plat::TDateTime Date;
        bool Allowed;
        QString Mes;
    } first[] = {
        {1, 2, "KQ-INSP", At(4, 11, 7, 59), true, QString()},
        {1, 2, "KQ-INSP", At(4, 11, 8, 0), false, inspected},
        {1, 1, "KQ-INSP", At(4, 20), true, QString()},
        {1, 3, "KQ-BOTH", At(4, 7, 8, 0), false, inspected},
        {1, 1, "KQ-BOTH", At(4, 7, 8, 0), false, completed},
        {2, 1, "KQ-DONE", At(4, 1), false, completed},
        {2, 3, "KQ-OPEN", At(4, 1), true, QString()},
        {0, 3, "KQ-BOTH", At(4, 30), true, QString()},
        {1, 3, "NO-SUCH", At(4, 30), true, QString()},
    };
    // For rule 1 with Ymd 2, the order with only an inspection date passes at 07:59 on the next
    // day and is refused from 08:00, the day change. Ymd 1 looks at the completion date, which
    // that order lacks. On the order with both dates, Ymd 3 reports the inspection message and Ymd
    // 1 the completion message. Rule 2 refuses an order that has the date even before that date;
    // rule 0 and an unknown order pass.
    for (const auto& c : first) {
        SCOPED_TRACE(std::string(c.Order) + " rule " + std::to_string(c.Rule) + " ymd " + std::to_string(c.Ymd));
        s.KataKanJiseki = c.Rule;
        s.KataKanJisekiYmd = c.Ymd;
        EXPECT_EQ(DM->JisekiKanryoCheck(c.Date, QString::fromLatin1(c.Order), true), c.Allowed);
        EXPECT_EQ(DM->pubErrorMessage, c.Mes);
    }
    // Only the four refused cases show a message box, since the last argument is true.
    EXPECT_EQ(Dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox).size(), 4u);

    // JisekiKanryoCheck3: rule 1 as soon as ckDate lies after the date.
    struct
    {
        int Rule, Ymd;
        const char* Order;
        plat::TDateTime Date;
        int Case;
    } third[] = {
        {1, 2, "KQ-INSP", At(4, 10), -1},       {1, 2, "KQ-INSP", At(4, 10, 0, 1), 1},
        {1, 3, "KQ-BOTH", At(4, 7), 1},         {1, 1, "KQ-BOTH", At(4, 7), 2},
        {2, 3, "KQ-BOTH", At(1, 1), 3},         {2, 1, "KQ-DONE", At(1, 1), 4},
        {0, 3, "KQ-BOTH", At(4, 30), -1},       {1, 3, "NO-SUCH", At(4, 30), -1},
    };
    Dialogs->Clear();
    // Rule 1 refuses as soon as the moment is past the date, so midnight of the inspection date
    // passes and one minute later gives case 1. Cases 1 and 2 are rule 1's inspection and
    // completion refusals, cases 3 and 4 those of rule 2, and -1 is a pass.
    for (const auto& c : third) {
        SCOPED_TRACE(std::string(c.Order) + " rule " + std::to_string(c.Rule) + " ymd " + std::to_string(c.Ymd));
        s.KataKanryo = c.Rule;
        s.KataKanryoYmd = c.Ymd;
        // Preset to 99 so the test shows the case is written on every path, a pass included.
        int kanryoCase = 99;
        EXPECT_EQ(DM->JisekiKanryoCheck3(c.Date, QString::fromLatin1(c.Order), kanryoCase, false), c.Case == -1);
        EXPECT_EQ(kanryoCase, c.Case);
        EXPECT_EQ(DM->pubErrorMessage.isEmpty(), c.Case == -1);
        // JisekiKanryoCheck2 gives the same answer without reporting the case.
        EXPECT_EQ(DM->JisekiKanryoCheck2(c.Date, QString::fromLatin1(c.Order), false), c.Case == -1);

        // The step rule reads its own settings, with the same course.
        s.KataKanKoutei = c.Rule;
        s.KataKanKouteiYmd = c.Ymd;
        // Preset so that an empty message after a pass shows the call cleared it.
        QString msg = QStringLiteral("stale");
        kanryoCase = 99;
        EXPECT_EQ(DM->JisekiKanryoCheck4(c.Date, QString::fromLatin1(c.Order), kanryoCase, msg, false), c.Case == -1);
        EXPECT_EQ(kanryoCase, c.Rule > 0 ? c.Case : -1);
        EXPECT_EQ(msg.isEmpty(), c.Case == -1);
    }
    // With the last argument false, no dialog is shown.
    EXPECT_TRUE(Dialogs->Calls().empty());

    // Given dates: a completion date of 0 is not set.
    s.KataKanKoutei = 1;
    s.KataKanKouteiYmd = 1;
    int kanryoCase = 0;
    QString msg;
    // The second argument is the completion date, and 0 counts as unset, so rule 1 with Ymd 1
    // passes even though an inspection date is given.
    EXPECT_TRUE(DM->JisekiKanryoCheck4(At(4, 30), 0, At(4, 1), kanryoCase, msg, true));
    EXPECT_EQ(kanryoCase, -1);
    // A completion date before the checked moment is case 2, with the completion message and one
    // message box.
    EXPECT_FALSE(DM->JisekiKanryoCheck4(At(4, 30), At(4, 29), 0, kanryoCase, msg, true));
    EXPECT_EQ(kanryoCase, 2);
    EXPECT_EQ(msg, completed);
    EXPECT_EQ(Dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox).size(), 1u);
}

TEST_F(DateChecksTest, DailyReportBeforeTheDayChange)
{
    // UserCode[57] switches the daily report check on.
    HVSetUp().UserCode[57] = true;
    QString error;
    // 05:00 belongs to the working day before, which has a report.
    EXPECT_FALSE(DM->JisekiSyukinDataCheck(true, QStringLiteral("000002"), At(4, 10, 5, 0), error));
    EXPECT_EQ(error, QStringLiteral("日報入力済みなので、実績を登録できません。"));
    EXPECT_EQ(DM->qCheck()->ParamByName(QStringLiteral("YMD"))->AsDateTime(), At(4, 9));
    // 08:00 already belongs to the checked day, which has no report.
    EXPECT_TRUE(DM->JisekiSyukinDataCheck(true, QStringLiteral("000002"), At(4, 10, 8, 0), error));
    EXPECT_TRUE(error.isEmpty());
    // Changing needs an approved report to be refused.
    EXPECT_TRUE(DM->JisekiSyukinDataCheck(false, QStringLiteral("000002"), At(4, 10, 5, 0), error));
    Sql(QStringLiteral("UPDATE SYUKINDATA SET SYONINFLG = 2 WHERE TANTOCD = '000002'"));
    EXPECT_FALSE(DM->JisekiSyukinDataCheck(false, QStringLiteral("000002"), At(4, 9, 23, 0), error));
    EXPECT_EQ(error, QStringLiteral("日報承認されているので、実績を変更できません。"));
    HVSetUp().UserCode[57] = false;
    EXPECT_TRUE(DM->JisekiSyukinDataCheck(false, QStringLiteral("000002"), At(4, 9, 23, 0), error));
}

TEST_F(DateChecksTest, PurchaseClosing)
{
    // end starts at 5 so each call shows it is overwritten.
    plat::TDateTime end = 5;
    HVSetUp().UserName = QStringLiteral("helvin_pro_data");
    // The closing table is chosen by UserName; inside the S001 period the check is true and end
    // receives the period's last day.
    EXPECT_TRUE(DM->SimekirizumiCheck(DM->qCheck(), At(4, 10), QStringLiteral("S001"), end));
    EXPECT_EQ(end, At(4, 20));
    EXPECT_FALSE(DM->SimekirizumiCheck(DM->qCheck(), At(4, 21), QStringLiteral("S001"), end));
    // Past the period the check is false, end is reset to 0 and the query is left closed.
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(DM->qCheck()->Active());
    // No closing table for this user.
    HVSetUp().UserName = QStringLiteral("someone_else");
    end = 5;
    EXPECT_FALSE(DM->SimekirizumiCheck(DM->qCheck(), At(4, 10), QStringLiteral("S001"), end));
    EXPECT_EQ(end, 0);
    // Nothing asked without a query, a date or a supplier.
    end = 5;
    // A null query, a date of 0 or an empty supplier each return false with end set to 0.
    EXPECT_FALSE(DM->SimekirizumiCheck(nullptr, At(4, 10), QStringLiteral("S001"), end));
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(DM->SimekirizumiCheck(DM->qCheck(), 0, QStringLiteral("S001"), end));
    EXPECT_FALSE(DM->SimekirizumiCheck(DM->qCheck(), At(4, 10), QString(), end));
}

} // namespace
