#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <memory>

#include "app/frm_qtx4410.h"
#include "program_run_env.h"
#include "app/program_start.h"
#include "common/calendar_tbl.h"
#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "component/hv_cal_list.h"
#include "e2e/e2e_support.h"
#include "common/gaicyu_kouho.h"
#include "common/item_set_mst.h"
#include "controls/frm_calender.h"
#include "controls/frm_column_list.h"
#include "controls/hv_label.h"
#include "controls/prt_setup.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/schedule/pert_setup.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"

namespace {

// What the test sees of the running program while its main window is up.
struct TStartedState
{
    bool Seen = false;
    int LogID = 0;
    QString MenuLevel;
    QString TantoNM;
    plat::TDateTime CalEndDate = 0;
    int CalStart = 0;
    QString VersionDate;
    int CompanyMonths = 0;
    int Jan1 = 99, Jan4 = 99, Jan7 = 99, May3 = 99, Aug6 = 99;
    int PersonStart1 = -1, PersonEnd1 = -1, PersonStart4 = -1, PersonEnd4 = -1;
    QString PersonName;
    QString InputFont, ViewFont;
    int InputSize = 0;
    bool ModulesInOrder = false;
    // The plan data module after its creation.
    bool PlanOrdersEmpty = false;
    bool PlanCreated = false;
    bool PlanClientCertAsCentral = false;
    bool MainWindowVisible = false;
    int WindowColumns = 0;
    int WindowSelected = 0;
    int TimerTag = -1;
    bool TimerEnabled = false;
    bool ImportCommandsOff = false;
    int TimerInterval = 0;
    int ProgramKindValue = 0;
    // The kit's start-up objects, and the shared calendar pop-up's colours
    // for a company month of the demo and for a month the list lacks.
    bool KitObjectsMade = false;
    QString CompanyAugust;
    QString RulesSeptember;
};

// The colours of the given cells of the shared pop-up showing that month.
QString CellColours(int year, int month, std::initializer_list<std::pair<int, int>> cells)
{
    TFrmCalender* form = GetCalendarForm();
    form->CalType = 1;
    form->UseHoliday = true;
    form->SetDate(plat::EncodeDate(year, month, 1));
    QStringList parts;
    for (const auto& [col, row] : cells) {
        const TColor font = form->CellColors(col, row).Font;
        parts << form->FormatYMD(QStringLiteral("d"), form->StrToYMD(form->CellText(col, row))) + u'=' +
                     (font == clRed ? QStringLiteral("red") : font == clBlue ? QStringLiteral("blue")
                                                                               : QStringLiteral("plain"));
    }
    return parts.join(u' ');
}

TStartedState Capture()
{
    TStartedState s;
    s.Seen = true;
    s.ProgramKindValue = ProgramKind;
    if (!HelvinDM)
        return s;
    s.LogID = HelvinDM->LogID();
    s.MenuLevel = HelvinDM->FMenuLevel;
    s.TantoNM = HelvinDM->LoginInfo().TantoNM;
    s.CalEndDate = HelvinDM->CalEndDate;
    s.CalStart = HVSetUp().CalStart;
    s.VersionDate = HVSetUp().version.date;
    s.CompanyMonths = HVCalList().Count();
    s.KitObjectsMade = ColumnListPopup && ColumnFilterCaptions && ColumnFilterCaptions->size() == 2 &&
                       PrinterInitInfos && PrinterInitInfosBackup;
    if (HVCalList().Count() > 0) {
        // August of the first demo year (2024): 13 to 15 are company holidays;
        // its Saturdays (3, 10, 17, 31) are plain working days.
        s.CompanyAugust =
            CellColours(2024, 8, {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 1}, {5, 2}, {5, 3}, {5, 5}});
        // September 2026 is not in the list: the public-holiday rules and the
        // weekday colours apply (21 September is a holiday, the 5th a Saturday).
        s.RulesSeptember = CellColours(2026, 9, {{0, 4}, {1, 4}, {5, 1}, {6, 1}});
    }
    s.Jan1 = HelvinDM->GetZenshaKadoPtn(plat::EncodeDate(2024, 1, 1));
    s.Jan4 = HelvinDM->GetZenshaKadoPtn(plat::EncodeDate(2024, 1, 4));
    s.Jan7 = HelvinDM->GetZenshaKadoPtn(plat::EncodeDate(2024, 1, 7));
    s.May3 = HelvinDM->GetZenshaKadoPtn(plat::EncodeDate(2024, 5, 3));
    // Beyond the server's two years the Sunday pattern of the window stays.
    s.Aug6 = HelvinDM->GetZenshaKadoPtn(plat::EncodeDate(2028, 8, 6));
    const TTimeRec& standard = HelvinDM->CalendarTbl()->TTimeRecTbl[0];
    s.PersonName = standard.PTNM;
    s.PersonStart1 = standard.Periods[1].StartMinute;
    s.PersonEnd1 = standard.Periods[1].EndMinute;
    s.PersonStart4 = standard.Periods[4].StartMinute;
    s.PersonEnd4 = standard.Periods[4].EndMinute;
    s.InputFont = HelvinDM->InputFont.Name;
    s.InputSize = HelvinDM->InputFont.Size;
    s.ViewFont = HelvinDM->ViewFont.Name;
    s.ModulesInOrder = MasterDM && damLQPDM && FrmQtx4410;
    s.MainWindowVisible = FrmQtx4410 && FrmQtx4410->isVisible();
    if (damLQPDM) {
        s.PlanOrdersEmpty = true;
        for (TKeikaku* order : {damLQPDM->Keikaku(), damLQPDM->SaveKeikaku()})
            s.PlanOrdersEmpty = s.PlanOrdersEmpty && order && order->BuhinCount() == 0 &&
                                order->GaicyuKouhoManager()->Query() == &damLQPDM->queGaicyuKouho;
        s.PlanCreated = damLQPDM->PertSetUpRec() && AdminLevelList && damLQPDM->ReadDataBase == HelvinDM->Database();
        s.PlanClientCertAsCentral = damLQPDM->IdHTTP.ClientCertFile() == HelvinDM->IdHTTP()->ClientCertFile();
    }
    if (FrmQtx4410) {
        // The program's window as it starts, for a reviewer (build/gallery/import).
        s.WindowColumns = FrmQtx4410->ImpManager()->AllColInfoCount();
        s.WindowSelected = FrmQtx4410->ImpManager()->SelColInfoCount();
        // Without an opened file there is nothing to import.
        s.ImportCommandsOff = !FrmQtx4410->meiImport->isEnabled() && !FrmQtx4410->tobImport->isEnabled();
        QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
        FrmQtx4410->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/qtx4410_started.png"));
    }
    s.TimerTag = HelvinDM->JobTimerTag();
    s.TimerEnabled = HelvinDM->JobTimerEnabled();
    s.TimerInterval = HelvinDM->JobTimerInterval();
    return s;
}

TEST(ProgramStart, LogsInAgainstTheStandInAndLogsOutOnSigterm)
{
    TStandInServer server(E2EStandInOptions());
    ASSERT_FALSE(server.BaseURL.isEmpty()) << "the stand-in server did not start";
    TAppFolder folder(server.BaseURL);
    TProgramRunEnv env(folder.Path());

    TStartedState state;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        state = Capture();
        // The end of the desktop session, as a service manager would send it.
        std::raise(SIGTERM);
    };
    const int exitCode = ProgramMain(hooks);

    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(state.Seen) << "the main window never showed";
    EXPECT_EQ(state.ProgramKindValue, 219);
    EXPECT_GT(state.LogID, 0);
    EXPECT_EQ(state.MenuLevel, "A");
    EXPECT_FALSE(state.TantoNM.isEmpty());
    EXPECT_EQ(state.CalEndDate, plat::EncodeDate(2027, 5, 6));
    EXPECT_EQ(state.CalStart, 2024);
    EXPECT_FALSE(state.VersionDate.isEmpty());
    EXPECT_EQ(state.CompanyMonths, 24);
    EXPECT_TRUE(state.KitObjectsMade);
    EXPECT_EQ(state.CompanyAugust, "13=red 14=red 15=red 16=plain 3=plain 10=plain 17=plain 31=plain");
    EXPECT_EQ(state.RulesSeptember, "21=red 22=red 5=blue 6=red");
    // The shutdown freed the kit's objects and the shared pop-up.
    EXPECT_EQ(ColumnListPopup, nullptr);
    EXPECT_EQ(PrinterInitInfos, nullptr);
    EXPECT_EQ(CalendarFormIfAny(), nullptr);
    // 1 January 2024 is a Monday: a holiday only because the server says so.
    EXPECT_EQ(state.Jan1, -1);
    EXPECT_EQ(state.Jan4, 0);
    EXPECT_EQ(state.Jan7, -1);
    EXPECT_EQ(state.May3, -1);
    EXPECT_EQ(state.Aug6, -1);
    // Person pattern 0 counted from the day change at 08:00.
    EXPECT_EQ(state.PersonName, QStringLiteral("標準"));
    EXPECT_EQ(state.PersonStart1, 0);
    EXPECT_EQ(state.PersonEnd1, 240);
    EXPECT_EQ(state.PersonStart4, 840);
    EXPECT_EQ(state.PersonEnd4, 1080);
    EXPECT_EQ(state.InputFont, "Tahoma");
    EXPECT_EQ(state.InputSize, 9);
    EXPECT_EQ(state.ViewFont, "Tahoma");
    EXPECT_TRUE(state.ModulesInOrder);
    EXPECT_TRUE(state.PlanOrdersEmpty);
    EXPECT_TRUE(state.PlanCreated);
    EXPECT_TRUE(state.PlanClientCertAsCentral);
    EXPECT_TRUE(state.MainWindowVisible);
    // The parts import's thirteen columns, eleven of them selected by default.
    EXPECT_EQ(state.WindowColumns, 13);
    EXPECT_EQ(state.WindowSelected, 11);
    EXPECT_TRUE(state.ImportCommandsOff);
    EXPECT_EQ(state.TimerTag, 2);
    EXPECT_TRUE(state.TimerEnabled);
    EXPECT_EQ(state.TimerInterval, 300000);

    // Everything is gone again, the settings object and the store included.
    EXPECT_EQ(HelvinDM, nullptr);
    EXPECT_EQ(MasterDM, nullptr);
    EXPECT_EQ(damLQPDM, nullptr);
    EXPECT_EQ(FrmQtx4410, nullptr);
    EXPECT_FALSE(HVSetUpAssigned());
    EXPECT_FALSE(HVResourceAssigned());
    // The plan data module's unit state went with it.
    EXPECT_EQ(AdminLevelList, nullptr);
    EXPECT_TRUE(TorikbnItems.isEmpty());
    EXPECT_TRUE(LqpParamHandles.empty());

    const QString logout = "DELETE /api/setting/initialize/" + QString::number(state.LogID) + " 200";
    EXPECT_TRUE(WaitUntil([&] { return server.Requests().contains(logout); }, 5000)) << server.Requests().join('\n').toStdString();
    const QStringList requests = server.Requests();
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0], "GET /api/servicestatus 200");
    EXPECT_EQ(requests[1], "POST /api/setting/initialize 200");
    EXPECT_TRUE(env.Dialogs().Calls().empty());

    const QByteArray ini = folder.ReadFile(QStringLiteral("Setup/ServerSetUp.Ini"));
    EXPECT_TRUE(ini.startsWith("\xEF\xBB\xBF[Setting]\r\nYMD=yyyy/mm/dd\r\n")) << ini.left(60).toStdString();
}

TEST(ProgramStart, RefusedLoginEndsWithoutWindowAndWithoutLogout)
{
    TStandInServer server(E2EStandInOptions());
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TAppFolder folder(server.BaseURL);
    TProgramRunEnv env(folder.Path());

    bool shown = false;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("999999")};
    hooks.OnMainWindowShown = [&] { shown = true; };
    EXPECT_EQ(ProgramMain(hooks), ExitLoginRefused);
    EXPECT_FALSE(shown);

    // The server's own words are shown; the terminal is told nothing else.
    const auto boxes = env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Box.Text.contains("unknown operator")) << boxes[0].Box.Text.toStdString();
    EXPECT_TRUE(env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::ErrorPage).empty());
    EXPECT_EQ(server.CountRequests("DELETE "), 0);
    EXPECT_EQ(server.CountRequests("GET /api/setting/initialize/"), 0);
}

TEST(ProgramStart, APlanModuleWhoseCreationFailsIsShownAndShutDownCleanly)
{
    // The item-setting master cannot be read: the plan data module's creation
    // stops half-way (its display set-up needs the part-name length).
    class TFailingItemSetMst : public THVItemSetMstManager
    {
    public:
        bool IsAvailable() override { return true; }
        void LoadFromTable() override { throw EHVReqException(QStringLiteral("item settings unreachable"), THVResponseRec()); }
    };
    TStandInServer server(E2EStandInOptions());
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TAppFolder folder(server.BaseURL);
    TProgramRunEnv env(folder.Path());
    FreeItemSetMstManager();
    ItemSetMstManagerFactory = [] { return std::make_unique<TFailingItemSetMst>(); };

    bool shown = false, ordersMade = false, halfMade = false;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        shown = true;
        ordersMade = damLQPDM && damLQPDM->Keikaku() && damLQPDM->SaveKeikaku();
        halfMade = damLQPDM && !damLQPDM->PertSetUpRec();
        std::raise(SIGTERM);
    };
    const int exitCode = ProgramMain(hooks);
    ItemSetMstManagerFactory = nullptr;
    FreeItemSetMstManager();

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ordersMade);
    EXPECT_TRUE(halfMade);
    EXPECT_EQ(damLQPDM, nullptr);
    EXPECT_EQ(AdminLevelList, nullptr);
    // The failure was shown once.
    QStringList shownTexts;
    for (const auto& call : env.Dialogs().Calls()) {
        shownTexts << call.Box.Text + call.Page.Html + call.Text;
        if (!call.Page.FilePath.isEmpty()) {
            QFile page(call.Page.FilePath);
            if (page.open(QIODevice::ReadOnly))
                shownTexts << QString::fromUtf8(page.readAll());
        }
    }
    EXPECT_EQ(env.Dialogs().Calls().size(), 1u);
    EXPECT_TRUE(shownTexts.join(u'\n').contains(QStringLiteral("item settings unreachable"))) << shownTexts.join(u'\n').toStdString();
    const QString logout = QStringLiteral("DELETE /api/setting/initialize/");
    EXPECT_TRUE(WaitUntil([&] { return server.CountRequests(logout) == 1; }, 5000));
}

} // namespace
