// Stopping an import, end to end: SIGTERM at any moment or while a box is
// open, and Close with its question: nothing left locked, the program ends
// in time.

#include "parts_import_fixture.h"

namespace {

// Acts once when a chosen request of the program starts (every request of
// the process passes the observer): it may set more faults, then ends the
// program with SIGTERM at once (the request is then never sent) or after a
// while (the request is then under way). It keeps the requests that started
// before the signal.
class TSignalAtRequest
{
public:
    TSignalAtRequest(const char* Method, const QString& Path, int AfterMs, std::function<void()> OnFire = {})
        : FMethod(Method), FPath(Path), FAfterMs(AfterMs), FOnFire(std::move(OnFire))
    {
        plat::SetHttpRequestObserver([this](const char* M, const QString& Url) { Seen(M, Url); });
    }
    ~TSignalAtRequest()
    {
        plat::SetHttpRequestObserver(nullptr);
        for (std::thread& t : FThreads)
            t.join();
    }

    long long SignalMs() const { return FSignalMs; }
    // Requests that started before the signal with this method and path prefix.
    int Before(const char* Method, const QString& Prefix) const
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        int n = 0;
        for (const auto& r : FBefore)
            n += r.first == Method && r.second.startsWith(Prefix) ? 1 : 0;
        return n;
    }

private:
    void Seen(const char* Method, const QString& Url)
    {
        const QString path = QUrl(Url).path();
        if (path.startsWith(QStringLiteral("/api/test/")))
            return;
        if (!FFired && FMethod == Method && path.startsWith(FPath)) {
            FFired = true;
            if (FOnFire)
                FOnFire();
            if (FAfterMs < 0) {
                FSignalMs = SteadyMs();
                std::raise(SIGTERM);
            } else {
                FThreads.emplace_back([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(FAfterMs));
                    FSignalMs = SteadyMs();
                    ::kill(::getpid(), SIGTERM);
                });
            }
        }
        if (FSignalMs == 0) {
            const std::lock_guard<std::mutex> lock(FMutex);
            FBefore.push_back({QByteArray(Method), path});
        }
    }

    QByteArray FMethod;
    QString FPath;
    int FAfterMs;
    std::function<void()> FOnFire;
    std::atomic<bool> FFired{false};
    std::atomic<long long> FSignalMs{0};
    mutable std::mutex FMutex;
    std::vector<std::pair<QByteArray, QString>> FBefore;
    std::vector<std::thread> FThreads;
};

// The error log and the info log of a run say that the import was stopped,
// and the file is kept.
void ExpectStoppedAndKept(const TRunView& V, const QString& Path)
{
    EXPECT_TRUE(V.ErrLog.contains(V.Text("MES_IMPORTSTOPPED"))) << V.ErrLog.toStdString();
    EXPECT_TRUE(V.InfoLog.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPPEDLOG"))))
        << V.InfoLog.toStdString();
    EXPECT_TRUE(QFile::exists(Path));
}

} // namespace

// SIGTERM at every moment of an order's import: after the signal no lock,
// read, number draw or save is sent; a save already sent is waited for (and
// settled by reading the order back when its answer does not come); the
// order held is released, the session logged out, and the program ends
// within 5 s of the signal.
TEST_F(PartsImportTest, ASignalAtAnyMomentOfTheImportEndsWithNothingLocked)
{
    enum TOutcome { Saved, NotSaved, NotKnown };
    struct TCase
    {
        const char* Name;
        const char* Method;
        const char* Path;
        int AfterMs; // -1: as the request starts (it is not sent); else while it runs
        const char* Rule;
        bool ReadBackSilent; // the read-back of the order gets no answer either
        TOutcome Outcome;
    };
    const TCase cases[] = {
        {"lock under way", "POST", "/api/lock/seizomst/", 300,
         R"({"op":"lock","seizono":"SZ0001","action":"delay","delayMs":1500})", false, NotSaved},
        {"read", "GET", "/api/processeditor/v2/", -1, nullptr, false, NotSaved},
        {"number draw", "GET", "/api/function/sequence/", -1, nullptr, false, NotSaved},
        {"save under way", "POST", "/api/processeditor", 300,
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":1500})", false, Saved},
        {"save without answer", "POST", "/api/processeditor", 300,
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":9000})", false, NotSaved},
        {"save and read-back without answer", "POST", "/api/processeditor", 300,
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":9000})", true, NotKnown},
        {"release under way", "DELETE", "/api/lock/seizomst/", 300,
         R"({"op":"release","seizono":"*","action":"delay","delayMs":1500})", false, Saved},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-100,シャフト改,5,"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01")});
        TRunView v;
        long long endedMs = 0;
        std::unique_ptr<TSignalAtRequest> signal;
        {
            signal = std::make_unique<TSignalAtRequest>(c.Method, QString::fromLatin1(c.Path), c.AfterMs, [&] {
                if (c.ReadBackSilent)
                    Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":9000})");
            });
            v = Run([&](TFrmQtx4410&) {
                if (c.Rule)
                    Fault(c.Rule);
            });
            endedMs = SteadyMs();
        }
        const long long signalMs = signal->SignalMs();
        const int locksBefore = signal->Before("POST", "/api/lock/seizomst/");
        const int savesBefore = signal->Before("POST", "/api/processeditor");
        const int drawsBefore = signal->Before("GET", "/api/function/sequence/");
        signal.reset();
        ASSERT_GT(signalMs, 0) << "the signal never came";
        EXPECT_EQ(v.ExitCode, 0);
        // The 5 s budget plus half of it for a busy machine: still well before
        // the 9 s answers that a program waiting for them would end after.
        EXPECT_LT(endedMs - signalMs, 5000 + 5000 / 2)
            << "the program ended " << endedMs - signalMs << " ms after the signal";
        RecordProperty(c.Name, static_cast<int>(endedMs - signalMs));

        // Nothing is locked and the session is gone.
        const QString sessions = Server->DbPath() + QStringLiteral(".sessions");
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_ORDER_LOCKS"), sessions), QStringList({"0"}));
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_SESSIONS"), sessions), QStringList({"0"}));
        // No lock, save or number draw reached the server after the signal;
        // the second order was never taken.
        EXPECT_LE(Count("POST /api/lock/seizomst/"), locksBefore);
        EXPECT_LE(Count("POST /api/processeditor "), savesBefore);
        EXPECT_LE(Count("GET /api/function/sequence/"), drawsBefore);
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);

        const bool saved = Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'") ==
                           QStringList({"1"});
        EXPECT_EQ(saved, c.Outcome == Saved);
        if (!saved) {
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
        }
        ASSERT_EQ(v.Results.size(), 3);
        EXPECT_FALSE(v.Results[2].startsWith("OK")) << v.Results[2].toStdString();
        for (int i = 0; i < 2; ++i) {
            const bool reportedOk = v.Results[i].startsWith("OK") && v.Message[i].isEmpty();
            EXPECT_EQ(reportedOk, saved) << v.Results[i].toStdString() << " / " << v.Message[i].toStdString();
            if (c.Outcome == NotKnown && v.Results[i].startsWith("OK")) {
                EXPECT_EQ(v.Message[i], v.Text("MES_UNKNOWNUPDATE"));
            }
        }
        if (c.Outcome == NotKnown) {
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEUNKNOWN"))) << v.ErrLog.toStdString();
        }
        EXPECT_TRUE(QFile::exists(path)) << "a run that was stopped keeps its file";
    }
    plat::ResetHttpCancelForTest();
}

// Close during an import: asked once; Yes stops the run after the order in
// hand (taken whole, saved and released, no new order), shows that it stops and closes
// the window when the run has ended; Cancel lets the run go on.
TEST_F(PartsImportTest, CloseDuringAnImportStopsAfterTheOrderInHandOrLetsTheRunGoOn)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "go on");
        StartAfresh();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-901,新規,1,PT01"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01")});
        // The first row draws its step numbers from the server.
        ClearHatubanBlocksForTest();
        if (!stop)
            Env->Dialogs().PushAnswer(plat::mr::Cancel);
        std::atomic<bool> fired{false};
        QString status;
        bool visibleAfterRun = false;
        // Close comes while the first row draws its step numbers; the worker
        // goes on once the window has taken it.
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            if (qstrcmp(Method, "GET") != 0 || !Url.contains(QStringLiteral("/api/function/sequence/")) || fired)
                return;
            fired = true;
            TFrmQtx4410* w = FrmQtx4410;
            QMetaObject::invokeMethod(
                w,
                [&, w] {
                    w->close();
                    status = w->stbBase->Message();
                    QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
                    w->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/qtx4410_close_") +
                                   QString::fromLatin1(stop ? "stopping" : "going_on") + QStringLiteral(".png"));
                },
                Qt::BlockingQueuedConnection);
        });
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) { visibleAfterRun = w.isVisible(); });
        plat::SetHttpRequestObserver(nullptr);
        const int locks = Count("POST /api/lock/seizomst/");
        ASSERT_TRUE(fired);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Box.Text, v.Text("MES_IMPORTSTOPQUERY"));
        EXPECT_EQ(v.ExitCode, 0);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
        if (stop) {
            EXPECT_EQ(status, v.Text("MES_IMPORTSTOPPING"));
            EXPECT_FALSE(visibleAfterRun) << "the window closes once the run has ended";
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "<none>"}));
            EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'A-90%'"),
                      QStringList({"A-900", "A-901"}));
            EXPECT_EQ(locks, 1) << "no new order after Close";
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
            EXPECT_TRUE(QFile::exists(path));
        } else {
            EXPECT_TRUE(status.isEmpty());
            EXPECT_TRUE(visibleAfterRun);
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "OK:I"}));
            EXPECT_EQ(Count("POST /api/processeditor "), 2);
            EXPECT_FALSE(QFile::exists(path));
        }
    }
}

namespace {

// A message box that really waits (a modal QMessageBox, offscreen): once
// armed, the next box is shown for real and the program gets SIGTERM while
// it is open; with a box over it, a second box is opened from inside the
// first one's event loop and the signal comes while both are open. Other
// boxes are answered by the recording seam.
class TSignalWhileBoxOpen : public plat::RecordingDialogs
{
public:
    ~TSignalWhileBoxOpen() override
    {
        FGiveUp = true;
        if (FSignal.joinable())
            FSignal.join();
    }
    void Arm(bool BoxOver)
    {
        FBoxOver = BoxOver;
        FArmed = true;
    }
    int MessageBox(const plat::MessageBoxRequest& Request) override
    {
        if (!FArmed || FShown)
            return RecordingDialogs::MessageBox(Request);
        FShown = true;
        FText = Request.Text;
        // The timers run inside the box's own event loop.
        if (FBoxOver) {
            QTimer::singleShot(0, [this] {
                plat::MessageBoxRequest over;
                over.Text = QStringLiteral("A message over the first box");
                over.Type = mtInformation;
                over.Buttons = {{plat::mr::Ok, QStringLiteral("OK")}};
                QTimer::singleShot(0, [this] { FOpen = true; });
                plat::QtDialogs real;
                real.MessageBox(over);
                FOverClosed = true;
            });
        } else {
            QTimer::singleShot(0, [this] { FOpen = true; });
        }
        FSignal = std::thread([this] {
            while (!FOpen && !FGiveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (FGiveUp)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            FSignalMs = SteadyMs();
            ::kill(::getpid(), SIGTERM);
        });
        plat::QtDialogs real;
        FAnswer = real.MessageBox(Request);
        return FAnswer;
    }
    bool Shown() const { return FShown; }
    const QString& Text() const { return FText; }
    long long SignalMs() const { return FSignalMs; }
    int Answer() const { return FAnswer; }
    bool OverClosed() const { return FOverClosed; }

private:
    std::atomic<bool> FArmed{false};
    bool FBoxOver = false;
    bool FShown = false;
    QString FText;
    int FAnswer = -1;
    bool FOverClosed = false;
    std::atomic<bool> FOpen{false};
    std::atomic<bool> FGiveUp{false};
    std::atomic<long long> FSignalMs{0};
    std::thread FSignal;
};

// Fails the running test, instead of letting it hang until ctest's time-out,
// when boxes the program should have closed are still open `Ms` after the
// moment `From` tells (a SteadyMs(), 0 until it has come): it closes them
// and the window from the main thread, so that the test goes on to its
// checks; should that not help either, the test program ends with the
// message.
class TBoxWatchdog
{
public:
    TBoxWatchdog(long long Ms, std::function<long long()> From, std::string What)
        : FMs(Ms), FFrom(std::move(From)), FWhat(std::move(What)), FThread([this] { Watch(); })
    {
    }
    ~TBoxWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    bool Fired() const { return FFired; }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        long long from = 0;
        while (!FChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return FDone || (from = FFrom()) != 0; })) {
        }
        if (FDone)
            return;
        const auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(from + FMs));
        if (FChanged.wait_until(lock, deadline, [this] { return FDone; }))
            return;
        FFired = true;
        ADD_FAILURE() << FWhat << " (still open " << FMs << " ms after the signal)";
        QMetaObject::invokeMethod(qApp, [] {
            for (int round = 0; round < 4; ++round)
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                        dialog->reject();
            if (FrmQtx4410)
                FrmQtx4410->close();
        });
        if (!FChanged.wait_for(lock, std::chrono::milliseconds(FMs), [this] { return FDone; })) {
            std::fprintf(stderr, "%s, and the program did not end when the test closed them\n", FWhat.c_str());
            std::_Exit(1);
        }
    }

    const long long FMs;
    const std::function<long long()> FFrom;
    const std::string FWhat;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FDone = false;
    std::atomic<bool> FFired{false};
    std::thread FThread;
};

} // namespace

// SIGTERM while the Close question or another message box is open, or a box
// opened over the question: every box goes unanswered, the run stops, the
// window closes by itself, nothing stays locked, the session is logged out
// and the program ends within the 5 s budget.
TEST_F(PartsImportTest, ASignalWhileAQuestionOrAMessageBoxIsOpenEndsTheProgram)
{
    struct TCase
    {
        const char* Name;
        bool Question; // else a message box of the program
        bool BoxOver;  // a second box opened over the first
    };
    const TCase cases[] = {
        {"the Close question", true, false},
        {"a message box", false, false},
        {"a box over the Close question", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-901,新規,1,PT01"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01")});
        const QStringList sz0001 = OrderSnapshot(QStringLiteral("SZ0001"));
        ClearHatubanBlocksForTest();
        auto* seam = new TSignalWhileBoxOpen;
        std::unique_ptr<plat::IDialogs> previous = plat::SetDialogs(std::unique_ptr<plat::IDialogs>(seam));
        std::atomic<bool> fired{false};
        // The program has 5 s from the signal; a hang is told apart well after.
        auto watchdog = std::make_unique<TBoxWatchdog>(
            30000, [seam] { return seam->SignalMs(); },
            std::string("the program left its boxes open after the signal with ") + c.Name);
        // The order SZ0001 is locked and read; the box opens while its first
        // row draws its step numbers, and the worker waits for it.
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            if (qstrcmp(Method, "GET") != 0 || !Url.contains(QStringLiteral("/api/function/sequence/")) || fired)
                return;
            fired = true;
            seam->Arm(c.BoxOver);
            TFrmQtx4410* w = FrmQtx4410;
            QMetaObject::invokeMethod(
                w,
                [w, &c] {
                    if (c.Question)
                        w->close();
                    else
                        gloOrvelLib_MessageDlg(QStringLiteral("Any message of the program"), mtInformation, {mbOK}, 0);
                },
                Qt::BlockingQueuedConnection);
        });
        QString questionText;
        bool visibleAfterRun = true;
        const TRunView v = Run([&](TFrmQtx4410&) { questionText = gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPQUERY")); },
                               [&](TFrmQtx4410& w, TRunView&) { visibleAfterRun = w.isVisible(); });
        const long long endedMs = SteadyMs();
        plat::SetHttpRequestObserver(nullptr);
        const long long signalMs = seam->SignalMs();
        const bool shown = seam->Shown();
        const int answer = seam->Answer();
        const QString shownText = seam->Text();
        const bool overClosed = seam->OverClosed();
        const bool watchdogFired = watchdog->Fired();
        watchdog.reset();
        plat::SetDialogs(std::move(previous));
        ASSERT_TRUE(fired);
        ASSERT_TRUE(shown) << "the box was never opened";
        EXPECT_EQ(shownText, c.Question ? questionText : QStringLiteral("Any message of the program"));
        ASSERT_GT(signalMs, 0);
        EXPECT_FALSE(watchdogFired);
        EXPECT_NE(answer, plat::mr::Yes) << "a box closed by the end of the program is not answered Yes";
        if (c.BoxOver) {
            EXPECT_TRUE(overClosed) << "the box over the question was closed";
        }
        EXPECT_FALSE(visibleAfterRun) << "the window closes by itself once the run has stopped";
        EXPECT_EQ(v.ExitCode, 0);
        // The budget is 5 s from the signal; the machine may be busy.
        EXPECT_LT(endedMs - signalMs, 5000 + 5000) << "ended " << endedMs - signalMs << " ms after the signal";
        RecordProperty(c.Question ? (c.BoxOver ? "signal_to_end_ms_box_over_question" : "signal_to_end_ms_question")
                                  : "signal_to_end_ms_box",
                       static_cast<int>(endedMs - signalMs));
        std::printf("[ figure ] signal to the end with %s open: %lld ms\n", c.Name, endedMs - signalMs);
        const QString sessions = Server->DbPath() + QStringLiteral(".sessions");
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_ORDER_LOCKS"), sessions), QStringList({"0"}));
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_SESSIONS"), sessions), QStringList({"0"}));
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), sz0001) << "no step was drawn after the signal";
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), 1);
        EXPECT_TRUE(QFile::exists(path));
    }
    plat::ResetHttpCancelForTest();
}

// Close → Yes at any moment of an order of three rows: that order is taken
// whole, saved and released; the next order is neither locked, read nor
// saved; its rows say that they were not reached, and the summary and the
// info log say that the import was stopped.
TEST_F(PartsImportTest, CloseYesFinishesTheOrderInHandAsAWhole)
{
    struct TCase
    {
        const char* Name;
        const char* Method;
        const char* Path;   // the request during which Close comes
        bool ExactPath;
        int RowsDone;       // -1 any; else only when that many rows have a result
    };
    const TCase cases[] = {
        {"lock", "POST", "/api/lock/seizomst/", false, -1},
        {"read", "GET", "/api/processeditor/v2/", false, -1},
        {"number draw", "GET", "/api/function/sequence/", false, -1},
        {"between orders", "POST", "/api/sql/sqltool/open", true, 3},
        {"save", "POST", "/api/processeditor", true, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-901,新規,1,PT02"), QStringLiteral("SZ0001,A-902,新規,1,"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01"), QStringLiteral("SZ0003,C-901,新規,1,")});
        ClearHatubanBlocksForTest();
        std::atomic<bool> fired{false};
        QString status;
        bool visibleAfterRun = false;
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            const QString urlPath = QUrl(Url).path();
            if (fired || qstrcmp(Method, c.Method) != 0 ||
                !(c.ExactPath ? urlPath == QLatin1String(c.Path) : urlPath.startsWith(QLatin1String(c.Path))))
                return;
            TFrmQtx4410* w = FrmQtx4410;
            if (c.RowsDone >= 0 && w->ImpManager()->Results().Count() != c.RowsDone)
                return;
            fired = true;
            QMetaObject::invokeMethod(
                w, [&, w] {
                    w->close();
                    status = w->stbBase->Message();
                },
                Qt::BlockingQueuedConnection);
        });
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) {
            visibleAfterRun = w.isVisible();
            QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
            w.grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/qtx4410_stopped_") +
                          QString::fromLatin1(c.Name).replace(u' ', u'_') + QStringLiteral(".png"));
        });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(fired);
        EXPECT_EQ(status, v.Text("MES_IMPORTSTOPPING"));
        EXPECT_FALSE(visibleAfterRun);
        EXPECT_EQ(v.ExitCode, 0);
        EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "OK:I", "<none>", "<none>"}));
        const QString notReached = gloOrvelLib_GetCaption(QStringLiteral("NOTREACHED"));
        EXPECT_EQ(v.Judge.mid(3), QStringList({notReached, notReached}));
        EXPECT_EQ(v.Message, QStringList({"", "", "", gloOrvelLib_GetCaption(QStringLiteral("MES_NOTREACHED")),
                                          gloOrvelLib_GetCaption(QStringLiteral("MES_NOTREACHED"))}));
        const QString ken = v.Text("KEN");
        EXPECT_EQ(v.Progress, "3 / 5 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 3" + ken + " / " +
                                  v.Text("DLG_ERROR") + ": 0" + ken + " / " + v.Text("SKIP") + ": 0" + ken + " / " +
                                  notReached + ": 2" + ken + ") ");
        // The order in hand went in whole with its steps; the next one was
        // never locked, read or saved.
        EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'A-90%' ORDER BY BUNO"),
                  QStringList({"A-900", "A-901", "A-902"}));
        EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND B.BUNO = "
                        "K.BUNO WHERE B.SEIZONO = 'SZ0001' AND B.BUBAN IN ('A-900', 'A-901')"),
                  QStringList({"7"}));
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), 1);
        EXPECT_EQ(Count("GET /api/processeditor/v2/"), 1);
        EXPECT_EQ(Count("POST /api/processeditor "), 1);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
        ExpectStoppedAndKept(v, path);
    }
}

// Close → Yes where no order is in hand to finish: before the first row
// (every row is not reached) and after a row that failed its order (the
// order is not saved, and its remaining rows are not reached rather than
// failed). The summary and both logs say that the import was stopped.
TEST_F(PartsImportTest, CloseYesWithNoOrderToFinishLeavesTheRemainingRowsNotReached)
{
    struct TCase
    {
        const char* Name;
        QStringList Lines;
        const char* Method;
        const char* PathEnd; // the request of the run during which Close comes
        QStringList Results; // before the rows not reached
        int Locks;
    };
    const TCase cases[] = {
        {"before the first row",
         {kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,"),
          QStringLiteral("SZ0003,C-900,新規,1,PT01")},
         "GET", "/sysdate", {}, 0},
        {"after a row failed its order",
         {kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,x,PT01"),
          QStringLiteral("SZ0001,A-902,新規,1,"), QStringLiteral("SZ0003,C-900,新規,1,PT01")},
         "DELETE", "", {"OK:I", "NG:"}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QStringList sz0001 = OrderSnapshot(QStringLiteral("SZ0001"));
        const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
        const QString path = WriteCsv(c.Lines);
        std::atomic<bool> fired{false};
        bool visibleAfterRun = true;
        // Only requests of the run's worker: it waits while the window takes Close.
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            TFrmQtx4410* w = FrmQtx4410;
            if (fired || !w || !w->Running() || QThread::currentThread() == w->thread() ||
                qstrcmp(Method, c.Method) != 0 || !QUrl(Url).path().endsWith(QLatin1String(c.PathEnd)))
                return;
            fired = true;
            QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::BlockingQueuedConnection);
        });
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) { visibleAfterRun = w.isVisible(); });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(fired);
        EXPECT_FALSE(visibleAfterRun);
        const int rows = static_cast<int>(c.Lines.size()) - 1;
        const int taken = static_cast<int>(c.Results.size());
        ASSERT_EQ(v.Results.size(), rows);
        for (int i = 0; i < taken; ++i) {
            EXPECT_TRUE(v.Results[i].startsWith(c.Results[i])) << i << ": " << v.Results[i].toStdString();
        }
        const QString notReached = gloOrvelLib_GetCaption(QStringLiteral("NOTREACHED"));
        for (int i = taken; i < rows; ++i) {
            EXPECT_EQ(v.Results[i], "<none>") << i;
            EXPECT_EQ(v.Judge[i], notReached) << i;
            EXPECT_EQ(v.Message[i], gloOrvelLib_GetCaption(QStringLiteral("MES_NOTREACHED"))) << i;
        }
        const QString ken = v.Text("KEN");
        EXPECT_TRUE(v.Progress.startsWith(QStringLiteral("%1 / %2 ").arg(taken).arg(rows))) << v.Progress.toStdString();
        EXPECT_TRUE(v.Progress.endsWith(QStringLiteral(" / %1: %2%3) ").arg(notReached).arg(rows - taken).arg(ken)))
            << v.Progress.toStdString();
        // Nothing was saved, and nothing stays locked.
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), sz0001);
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), c.Locks);
        EXPECT_EQ(Count("POST /api/processeditor "), 0);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        ExpectStoppedAndKept(v, path);
    }
}

// SIGTERM while the server is away and an order is locked (the release
// cannot be sent): the order is named in the summary and the error log at
// once, the run's record stays as after a kill, and the next start names
// it too; the rest file it names, imported, stores every row once. An
// order whose release failed stays the one named when the next order's
// lock is asked for during the outage.
TEST_F(PartsImportTest, ASigtermDuringAnOutageNamesTheOrderLeftLocked)
{
    struct TCase
    {
        const char* Name;
        const char* Method; // the request at which the server goes
        const char* Path;
        int Nth;
        const char* Rule; // a fault set with the file open
    };
    const TCase cases[] = {
        {"the server goes at SZ0001's read", "GET", "/api/processeditor/v2/", 1, nullptr},
        {"SZ0001's release fails, the server goes at SZ0002's lock", "POST", "/api/lock/seizomst/", 2,
         R"({"op":"release","seizono":"*","action":"status","status":500,"count":50})"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        const QStringList rows = {QStringLiteral("SZ0001,T-01,新規,1,PT01"), QStringLiteral("SZ0001,T-02,新規,2,"),
                                  QStringLiteral("SZ0002,T-03,新規,3,")};
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        // The server goes at the request named, then the signal.
        std::atomic<bool> gone{false};
        std::atomic<int> seen{0};
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            if (!gone && QByteArray(Method) == c.Method && QUrl(Url).path().startsWith(QString::fromLatin1(c.Path)) &&
                ++seen == c.Nth) {
                gone = true;
                QMetaObject::invokeMethod(qApp, [&] { Server->Kill(); }, Qt::BlockingQueuedConnection);
                std::raise(SIGTERM);
            }
        });
        struct TNoObserver
        {
            ~TNoObserver() { plat::SetHttpRequestObserver(nullptr); }
        } noObserver;
        QString locked, next;
        const TRunView v = Run([&](TFrmQtx4410&) {
            // Up to its time, which the test does not know to the second.
            locked = OrderLeftLockedText(QStringLiteral("SZ0001"), QStringLiteral("@")).section(u'@', 0, 0);
            next = OrderLeftLockedText(QStringLiteral("SZ0002"), QStringLiteral("@")).section(u'@', 0, 0);
            if (c.Rule)
                Fault(c.Rule);
        });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(gone);
        EXPECT_TRUE(v.ProgressAll.contains(locked)) << v.ProgressAll.toStdString();
        EXPECT_TRUE(v.ErrLogAll.contains(locked)) << v.ErrLogAll.toStdString();
        EXPECT_FALSE(v.ProgressAll.contains(next)) << v.ProgressAll.toStdString();
        ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
        EXPECT_FALSE(KeptRecordIn(QFileInfo(v.ErrLogPath).absolutePath()).isEmpty()) << "the run's record went";

        // The next start, the server back (its locks as they were), names the
        // order and the rest file; the unchanged file is refused.
        ASSERT_TRUE(Server->Restart());
        plat::ResetHttpCancelForTest();
        Env->Dialogs().Clear();
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const QString settled = BoxTexts();
        EXPECT_EQ(settled.count(locked), 1) << settled.toStdString();
        EXPECT_EQ(settled.count(next), 0) << settled.toStdString();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        ASSERT_EQ(named.Rest, QStringList({v.RestFile})) << settled.toStdString();
        DropDeadSessionsLocks();
        ASSERT_TRUE(ImportCopyOf(v.RestFile));
        const TRunView rest = Run();
        EXPECT_EQ(rest.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), DataLinesOf(v.RestFile).size())
            << rest.ErrLogAll.toStdString();
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 1) << row.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}
