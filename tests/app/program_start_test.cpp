#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "app/frm_qtx4410.h"
#include "program_run_env.h"
#include "app/program_start.h"
#include "common/calendar_tbl.h"
#include "common/frm_splash.h"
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
#include "support/timing.h"
#include "util/orvel_identity.h"

namespace {

// The hooks of a start that must not show the main window: Shown is set,
// and the window closed, if it does.
TProgramStartHooks HooksOfAStartThatEndsBeforeItsWindow(bool& Shown)
{
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&Shown] {
        Shown = true;
        FrmQtx4410->close();
    };
    return hooks;
}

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

// A program folder set up without its text files (copied to a second PC
// without the SetUp folder's Resource files) says so in words of its own,
// naming the folder and the files it lacks, and ends before any login
// rather than showing every caption as its key.
TEST(ProgramStart, AProgramFolderWithoutItsTextFilesSaysSoAndEndsBeforeTheLogin)
{
    TStandInServer server(E2EStandInOptions());
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TAppFolder folder(server.BaseURL);
    const QString setup = folder.SetupFolder();
    for (const QString& name : {QStringLiteral("Resource.txt"), QStringLiteral("Resource2.txt")})
        ASSERT_TRUE(QFile::remove(setup + u'/' + name));
    TProgramRunEnv env(folder.Path());
    bool shown = false;
    TProgramStartHooks hooks = HooksOfAStartThatEndsBeforeItsWindow(shown);
    EXPECT_EQ(ProgramMain(hooks), ExitTextFilesMissing);
    EXPECT_FALSE(shown);
    const auto boxes = env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::SystemMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Text,
              QStringLiteral("The program cannot start: its text files are not in the folder \"%1\": Resource.txt, "
                             "Resource2.txt. Copy them there from the SetUp folder of a PC where the program runs, then "
                             "start it again.")
                  .arg(QFileInfo(setup).absoluteFilePath()));
    EXPECT_TRUE(env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).empty());
    EXPECT_EQ(server.CountRequests("POST "), 0);
    EXPECT_EQ(server.CountRequests("GET "), 0);
}

// The stand-in's login guard refuses a login for a moment (429 with a
// Retry-After of a few seconds: the address's wrong logins must wait a
// growing delay); the program says on its splash that it waits, asks again
// when told, and shows the server's word on the login then, not the
// refusal of the moment.
TEST(ProgramStart, ALoginRefusedForAMomentIsAskedAgainAgainstTheStandIn)
{
    TStandInOptions options = E2EStandInOptions();
    options.ExtraArgs = {QStringLiteral("--login-address-free"), QStringLiteral("0")};
    TStandInServer server(options);
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TAppFolder folder(server.BaseURL);
    TProgramRunEnv env(folder.Path());

    // Four wrong logins from the program's address, each when the guard
    // lets it: the next one there waits 4 s after the last. (An earlier
    // test's end of the session cancelled the requests of the process.)
    plat::ResetHttpCancelForTest();
    plat::THttpClient http;
    http.SetCaFile(TestCaFile());
    http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    int refused = 0;
    for (int failed = 0, sent = 0; failed < 4 && sent < 20; ++sent) {
        const plat::THttpResponse answer =
            http.Post(server.BaseURL + QStringLiteral("/api/setting/initialize"),
                      QStringLiteral(R"({"terminal":"T","exename":"x","tantocd":"W%1","password":"x"})").arg(failed).toUtf8());
        if (answer.StatusCode == 401)
            ++failed;
        else if (answer.StatusCode != 429)
            FAIL() << answer.StatusCode;
        else {
            ++refused;
            QThread::msleep(static_cast<unsigned long>(
                std::max(100, QString::fromLatin1(answer.Header("Retry-After")).toInt() * 1000)));
        }
    }

    QStringList notes;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (FrmSplash && !FrmSplash->Note().isEmpty() && !notes.contains(FrmSplash->Note()))
            notes << FrmSplash->Note();
    });
    watch.start();
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("999999")};
    EXPECT_EQ(ProgramMain(hooks), ExitLoginRefused);
    watch.stop();

    // The server's log: the program's login refused at least once, then
    // checked once (the log may trail the answers a moment).
    const QString failedLogins = QStringLiteral("POST /api/setting/initialize 401");
    EXPECT_TRUE(WaitUntil([&] { return server.CountRequests(failedLogins) >= 5; }, 5000));
    EXPECT_EQ(server.CountRequests(failedLogins), 5);
    EXPECT_GE(server.CountRequests(QStringLiteral("POST /api/setting/initialize 429")), refused + 1);
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The server is busy; trying again in [1-5] s\\.$"))
                    .match(notes.first())
                    .hasMatch())
        << notes.join(" | ").toStdString();
    const auto boxes = env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Box.Text.contains("unknown operator")) << boxes[0].Box.Text.toStdString();
}

// A program started while the server restarts finds nothing listening at
// its address: its login is asked again each second within the start's
// time (HELVIN_START_LIMIT_SEC) and goes through once the server is back,
// instead of the program ending before its window; the budget of waits
// that a busy server's refusals get does not bound it.
TEST(ProgramStart, ALoginThatFindsNothingListeningIsAskedAgainWithinTheStartLimit)
{
    TStandInServer server(E2EStandInOptions());
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TAppFolder folder(server.BaseURL);
    TProgramRunEnv env(folder.Path());
    plat::ResetHttpCancelForTest();
    server.Kill();
    // The busy server's budget shortened to a second: the server's return
    // after it, within the start's time, must still find the login asking.
    struct TRestore
    {
        int Ms = THelvinDM::LoginRetryBudgetMs;
        ~TRestore() { THelvinDM::LoginRetryBudgetMs = Ms; }
    } restore;
    THelvinDM::LoginRetryBudgetMs = 1000;

    // The server comes back 2.5 s into the start, well within its 50 s.
    bool restarted = false;
    QTimer::singleShot(2500, [&] { restarted = server.Restart(); });
    bool shown = false;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        shown = true;
        std::raise(SIGTERM);
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(shown) << "the program ended before its window";
    EXPECT_TRUE(WaitUntil([&] { return server.CountRequests(QStringLiteral("POST /api/setting/initialize 200")) == 1; },
                          5000))
        << server.Requests().join(u'\n').toStdString();
    EXPECT_TRUE(env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::ErrorPage).empty());
    EXPECT_TRUE(env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).empty());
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

// ---- A message box and a signal during the start ----------------------------------------

long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The start's message boxes shown for real (modal QMessageBox, offscreen)
// over the splash. While the first one is open, after a while, either the
// program gets SIGTERM or the box is answered as a user would. The box is
// saved to the gallery.
class TRealStartBoxes : public plat::RecordingDialogs
{
public:
    explicit TRealStartBoxes(bool Signal) : FSignal(Signal) {}
    ~TRealStartBoxes() override
    {
        if (FThread.joinable())
            FThread.join();
    }
    int MessageBox(const plat::MessageBoxRequest& Request) override
    {
        RecordingDialogs::MessageBox(Request);
        Arm();
        return plat::QtDialogs().MessageBox(Request);
    }
    void SystemMessageBox(plat::TMsgDlgType Type, const QString& Title, const QString& Text) override
    {
        RecordingDialogs::SystemMessageBox(Type, Title, Text);
        Arm();
        plat::QtDialogs().SystemMessageBox(Type, Title, Text);
    }
    long long SignalMs() const { return FSignalMs; }
    bool SplashGoneWhileOpen() const { return FSplashGone; }

private:
    void Arm()
    {
        if (FArmed)
            return;
        FArmed = true;
        QTimer::singleShot(kOpenMs - 100, qApp, [this] {
            FSplashGone = FrmSplash == nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
                    box->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/start_message_box.png"));
                    if (!FSignal)
                        QTimer::singleShot(100, box, [box] { box->accept(); });
                }
            }
        });
        if (FSignal) {
            FThread = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(kOpenMs));
                FSignalMs = SteadyMs();
                ::kill(::getpid(), SIGTERM);
            });
        }
    }

    // Long enough for the splash to have gone, once the box turned active.
    static constexpr int kOpenMs = 400;
    bool FSignal;
    bool FArmed = false;
    bool FSplashGone = false;
    std::atomic<long long> FSignalMs{0};
    std::thread FThread;
};

// A log folder the program cannot write shows its message over the splash at
// the start: the box stays open until it is answered (the splash, gone
// meanwhile, does not take it along), and a signal while it is open ends the
// program within its 5 s; either way the session is logged out.
TEST(ProgramStart, AStartsMessageBoxStaysUntilAnsweredOrASignalEndsTheProgram)
{
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGTERM while the box is open" : "the box answered");
        plat::ResetHttpCancelForTest();
        TStandInServer server(E2EStandInOptions());
        ASSERT_FALSE(server.BaseURL.isEmpty());
        TAppFolder folder(server.BaseURL);
        TProgramRunEnv env(folder.Path());
        // The day's log file cannot be opened: a folder stands at its place
        // (a read-only or full folder does the same, but not for root). The
        // day is the server's (fixed) one.
        const QString base = gloOrvelLib_GetExeFileName().section(u'.', 0, 0);
        const QString logPath = folder.Path() + QStringLiteral("/LOG/") + base + QStringLiteral("_20240506.log");
        ASSERT_TRUE(QDir().mkpath(logPath));
        auto* seam = new TRealStartBoxes(signal);
        std::unique_ptr<plat::IDialogs> previous = plat::SetDialogs(std::unique_ptr<plat::IDialogs>(seam));

        bool shown = false;
        TProgramStartHooks hooks = HooksOfAStartThatEndsBeforeItsWindow(shown);
        const int exitCode = ProgramMain(hooks);
        const long long endMs = SteadyMs();

        const auto calls = seam->Calls();
        const long long signalMs = seam->SignalMs();
        const bool splashGone = seam->SplashGoneWhileOpen();
        plat::SetDialogs(std::move(previous));
        EXPECT_FALSE(shown);
        EXPECT_EQ(exitCode, ExitUnhandledError);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].Box.Text.contains(QStringLiteral("Cannot open the file \"%1\"").arg(logPath)))
            << calls[0].Box.Text.toStdString();
        EXPECT_TRUE(splashGone) << "the splash went while the box was open";
        EXPECT_EQ(FrmQtx4410, nullptr);
        EXPECT_EQ(FrmSplash, nullptr);
        if (signal) {
            ASSERT_GT(signalMs, 0);
            EXPECT_LE(endMs - signalMs, 5000 + BusySlackMs(5000));
        }
        EXPECT_EQ(server.CountRequests(QStringLiteral("POST /api/setting/initialize 200")), 1);
        EXPECT_TRUE(WaitUntil([&] { return server.CountRequests(QStringLiteral("DELETE /api/setting/initialize/")) == 1; },
                              5000))
            << server.Requests().join(u'\n').toStdString();
    }
}

// SIGTERM at the first pass of the start's events and as each request of the
// start begins: the program ends within 5 s, and a session the server opened
// is logged out.
TEST(ProgramStart, ASignalAtAnyStepOfTheStartEndsItAndLogsOut)
{
    // The requests of a whole start, counted once.
    int requestsOfAStart = 0;
    {
        plat::ResetHttpCancelForTest();
        TStandInServer server(E2EStandInOptions());
        ASSERT_FALSE(server.BaseURL.isEmpty());
        TAppFolder folder(server.BaseURL);
        TProgramRunEnv env(folder.Path());
        std::atomic<int> seen{0};
        plat::SetHttpRequestObserver([&](const char*, const QString&) { ++seen; });
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        int atShown = -1;
        hooks.OnMainWindowShown = [&] {
            atShown = seen;
            std::raise(SIGTERM);
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        plat::SetHttpRequestObserver(nullptr);
        requestsOfAStart = atShown;
    }
    ASSERT_GE(requestsOfAStart, 2) << "at least the service status and the login";
    // 0: at the first pass of the events, before any request.
    for (int at = 0; at <= requestsOfAStart; ++at) {
        SCOPED_TRACE("SIGTERM at request " + std::to_string(at));
        plat::ResetHttpCancelForTest();
        TStandInServer server(E2EStandInOptions());
        ASSERT_FALSE(server.BaseURL.isEmpty());
        TAppFolder folder(server.BaseURL);
        TProgramRunEnv env(folder.Path());
        std::atomic<int> seen{0};
        std::atomic<long long> signalMs{0};
        plat::SetHttpRequestObserver([&](const char*, const QString&) {
            if (++seen == at) {
                signalMs = SteadyMs();
                std::raise(SIGTERM);
            }
        });
        if (at == 0) {
            QTimer::singleShot(0, qApp, [&] {
                signalMs = SteadyMs();
                std::raise(SIGTERM);
            });
        }
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        ProgramMain(hooks);
        const long long endMs = SteadyMs();
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_GT(signalMs.load(), 0);
        EXPECT_LE(endMs - signalMs, 5000 + BusySlackMs(5000));
        EXPECT_EQ(FrmQtx4410, nullptr);
        EXPECT_EQ(HelvinDM, nullptr);
        const int opened = server.CountRequests(QStringLiteral("POST /api/setting/initialize 200"));
        EXPECT_TRUE(WaitUntil([&] { return server.CountRequests(QStringLiteral("DELETE /api/setting/initialize/")) == opened; },
                              5000))
            << server.Requests().join(u'\n').toStdString();
    }
}

} // namespace
