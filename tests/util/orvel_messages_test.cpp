/*
 * Tests the message helpers: text lookup and placeholder filling, message boxes, error pages, the
 * text window, the message pump, the exception flag, and menu and combo-box restyling. Each
 * fixture test writes its own resource file into a temporary executable folder and drops the
 * cached store, so every lookup reads those texts. A recording dialog layer stands in for the real
 * windows. It logs each request with whether it ran on the main thread, and answers with scripted
 * results or, without one, with the focused button. Worker-thread cases spin the main event loop
 * so that work the helpers post there can run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "util/orvel_messages.h"
#include "orvel_test_env.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/threads.h"

namespace {

using Kind = plat::RecordingDialogs::Kind;

// Resource lines in KEY=value form. Captions end in "-T" so a looked-up text can be told apart
// from its key. The MES_ values cover the single <MES> placeholder, numbered <0>/<1> placeholders,
// <BR> line breaks and a count key with its "1" variant.
const QByteArray kTexts =
    "DLG_WARNING=Warning-T\n"
    "DLG_ERROR=Error-T\n"
    "DLG_INFORMATION=Information-T\n"
    "DLG_CONFIRMATION=Confirmation-T\n"
    "E_OK=OK-T\n"
    "K_CANCEL=Cancel-T\n"
    "DLG_ABORT=Abort-T\n"
    "DLG_RETRY=Retry-T\n"
    "DLG_IGNORE=Ignore-T\n"
    "DLG_YES=Yes-T\n"
    "DLG_NO=No-T\n"
    "DLG_ALL=All-T\n"
    "DLG_NOTOALL=NoToAll-T\n"
    "DLG_YESTOALL=YesToAll-T\n"
    "HVMENU_HELP=Help-T\n"
    "MES_NULLERROR=<MES>を入力してください。\n"
    "MES_TWICE=<MES> and <MES>, not <mes>\n"
    "MES_PLAIN=Nothing to fill\n"
    "MES_ARGS=<1> of <0> (<1>)\n"
    "MES_ONE=[<0>]\n"
    "MES_SELF=<0>-<0>\n"
    "MES_LINES=First<BR>Second <MES>\n"
    "MES_ROWS=<MES> rows were read\n"
    "MES_ROWS1=<MES> row was read\n"
    "FILE_MENU=File\n"
    "OPEN_FILE=Open...\n"
    "SHARED=Shared\n"
    "TOOL_ONLY=Tool\n";

// A temporary executable folder with the test texts in its resource file, a
// fresh resource store and the recording dialogs.
class OrvelMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops any store cached by an earlier test before the file is written, so the first
        // lookup reads this test's texts.
        FreeHVResource();
        WriteTexts(kTexts);
    }
    // Freed again so the next test, fixture or not, never sees this test's texts.
    void TearDown() override { FreeHVResource(); }

    void WriteTexts(const QByteArray& text)
    {
        QDir().mkpath(App.Sub(QStringLiteral("Setup")));
        QFile file(App.Sub(QStringLiteral("Setup/Resource.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        // Written before freeing, so a test that rewrites the texts halfway (as
        // MissingTextsShowTheirKeys does with an empty file) makes the next lookup reload them.
        FreeHVResource();
    }

    TempAppDir App;
    FixedIdentity Identity;
    // Dialog requests are recorded here and can be scripted; `Dialogs->` reaches the recorder.
    plat::ScopedRecordingDialogs Dialogs;
};

// Lets the main thread handle events until `done` holds (at most 10 s).
template <typename Pred>
bool PumpUntil(Pred done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        // Waits at most 10 ms for events, so the loop checks `done` and the deadline often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Checks `done` once more, so a condition met just at the deadline still counts as success.
    return done();
}

// ---- Texts --------------------------------------------------------------------

TEST_F(OrvelMessagesTest, CaptionsAndMessages)
{
    // Keys match whatever their case: "e_ok" finds E_OK.
    EXPECT_EQ(gloOrvelLib_GetCaption(QStringLiteral("e_ok")), QStringLiteral("OK-T"));
    // A leading '#' marks literal text: the '#' is dropped and <BR> becomes CRLF.
    EXPECT_EQ(gloOrvelLib_GetCaption(QStringLiteral("#Own Text<BR>2")), QStringLiteral("Own Text\r\n2"));
    // An unknown key comes back upper-cased behind a '*', so a missing text shows on screen.
    EXPECT_EQ(gloOrvelLib_GetCaption(QStringLiteral("Missing_Key")), QStringLiteral("*MISSING_KEY"));

    const struct
    {
        const char* key;
        QString text;
        QString expected;
    } cases[] = {
        {"MES_NULLERROR", QStringLiteral("部品CD"), QStringLiteral("部品CDを入力してください。")},
        {"MES_TWICE", QStringLiteral("x"), QStringLiteral("x and x, not <mes>")},
        {"MES_PLAIN", QStringLiteral("x"), QStringLiteral("Nothing to fill")},
        {"MES_LINES", QStringLiteral("now"), QStringLiteral("First\r\nSecond now")},
        // An argument that holds the placeholder itself is not filled again.
        {"MES_TWICE", QStringLiteral("<MES>"), QStringLiteral("<MES> and <MES>, not <mes>")},
        {"MES_MISSING", QStringLiteral("x"), QStringLiteral("*MES_MISSING")},
    };
    // Only the exact upper-case <MES> is replaced, and every occurrence of it; lower-case <mes>
    // stays.
    for (const auto& c : cases)
        EXPECT_EQ(gloOrvelLib_GetMessage(QString::fromLatin1(c.key), c.text), c.expected) << c.key;
}

TEST_F(OrvelMessagesTest, NumberedArguments)
{
    const struct
    {
        const char* key;
        QStringList args;
        QString expected;
    } cases[] = {
        {"MES_ARGS", {"part", "order"}, QStringLiteral("order of part (order)")},
        {"MES_ARGS", {"part"}, QStringLiteral("<1> of part (<1>)")},
        {"MES_ARGS", {}, QStringLiteral("<1> of <0> (<1>)")},
        {"MES_ARGS", {"a", "b", "unused"}, QStringLiteral("b of a (b)")},
        // Its own placeholder inside an argument is inserted once and left.
        {"MES_ONE", {"<0>"}, QStringLiteral("[<0>]")},
        {"MES_SELF", {"x<0>"}, QStringLiteral("x<0>-x<0>")},
        // A higher placeholder inside an inserted argument is filled in its turn.
        {"MES_ONE", {"<1>", "B"}, QStringLiteral("[B]")},
        {"MES_ONE", {""}, QStringLiteral("[]")},
    };
    // Placeholders are filled in index order. With {"<1>", "B"}, <0> first becomes "<1>", which
    // <1> then turns into "B". A missing argument leaves its placeholder, and extra arguments are
    // ignored.
    for (const auto& c : cases)
        EXPECT_EQ(gloOrvelLib_GetMessageArgs(QString::fromLatin1(c.key), c.args), c.expected)
            << c.key << " " << c.args.join(u',').toStdString();
}

// A text that counts takes its wording for one where it has one.
TEST_F(OrvelMessagesTest, ACountOfOneTakesTheWordingForOne)
{
    const struct
    {
        const char* Key;
        qint64 Count;
        QString Expected;
    } cases[] = {
        {"MES_ROWS", 1, QStringLiteral("1 row was read")},
        {"MES_ROWS", 2, QStringLiteral("2 rows were read")},
        {"MES_ROWS", 0, QStringLiteral("0 rows were read")},
        {"MES_ROWS", 11, QStringLiteral("11 rows were read")},
        // Without a wording for one, the text as it is.
        {"MES_PLAIN", 1, QStringLiteral("Nothing to fill")},
    };
    // CountKey picks MES_ROWS1 only for a count of 1. Counts 0, 2 and 11 keep MES_ROWS, and
    // MES_PLAIN has no "1" variant, so it stays as it is.
    for (const auto& c : cases)
        EXPECT_EQ(gloOrvelLib_GetMessage(gloOrvelLib_CountKey(QString::fromLatin1(c.Key), c.Count),
                                         QString::number(c.Count)),
                  c.Expected)
            << c.Key << " " << c.Count;
}

TEST(OrvelAmpText, Ampersands)
{
    const struct
    {
        const char* s;
        bool doubleAmp;
        const char* expected;
    } cases[] = {
        {"A&&B", false, "A&B"}, {"A&B", false, "A&B"},   {"A&B", true, "A&&B"},
        {"A&&B", true, "A&&B"}, {"&&&", false, "&&"},    {"plain", true, "plain"},
        {"&&&&", true, "&&&&"}, {"", true, ""},
    };
    // Without doubling, "&&" collapses to "&" and a lone '&' stays, so "&&&" gives "&&". With
    // doubling, a lone '&' becomes "&&" while existing pairs are kept, so "&&&&" is unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(gloOrvelLib_AmpText(QString::fromLatin1(c.s), c.doubleAmp), QString::fromLatin1(c.expected))
            << c.s << " " << c.doubleAmp;
}

// ---- Message box --------------------------------------------------------------

TEST_F(OrvelMessagesTest, ErrorBoxWithOkOnly)
{
    // With no scripted answer, the single OK button is focused and answers.
    const int result = gloOrvelLib_MessageDlg(QStringLiteral("Something failed"), mtError, {mbOK}, 0);
    EXPECT_EQ(result, plat::mr::Ok);
    const auto calls = Dialogs->CallsOf(Kind::MessageBox);
    ASSERT_EQ(calls.size(), 1u);
    const plat::MessageBoxRequest& box = calls[0].Box;
    EXPECT_EQ(box.Type, plat::TMsgDlgType::mtError);
    EXPECT_EQ(box.Title, QStringLiteral("Error-T"));
    EXPECT_EQ(box.Text, QStringLiteral("Something failed"));
    ASSERT_EQ(box.Buttons.size(), 1u);
    EXPECT_EQ(box.Buttons[0].Caption, QStringLiteral("OK-T"));
    EXPECT_EQ(box.Buttons[0].ModalResult, plat::mr::Ok);
    EXPECT_EQ(box.DefaultButton, 0);
    // A call made on the main thread is shown there directly.
    EXPECT_TRUE(calls[0].OnMainThread);
}

TEST_F(OrvelMessagesTest, ButtonsStandInTheFixedOrderWithTheirCaptionsAndResults)
{
    // The buttons are included out of order on purpose, to show that the box's order comes from
    // the helper and not from the set.
    TMsgDlgButtons all;
    for (TMsgDlgBtn b : {mbClose, mbHelp, mbYesToAll, mbNoToAll, mbAll, mbIgnore, mbRetry, mbAbort, mbCancel, mbOK,
                         mbNo, mbYes})
        all.Include(b);
    gloOrvelLib_MessageDlg(QStringLiteral("?"), mtConfirmation, all, 0);
    const auto calls = Dialogs->CallsOf(Kind::MessageBox);
    ASSERT_EQ(calls.size(), 1u);

    const struct
    {
        const char* caption;
        int result;
    } expected[] = {
        {"Yes-T", 6},      {"No-T", 7},         {"OK-T", 1},      {"Cancel-T", 2},
        {"Abort-T", 3},    {"Retry-T", 4},      {"Ignore-T", 5},  {"All-T", 12},
        {"NoToAll-T", 13}, {"YesToAll-T", 14},  {"Help-T", 0},    {"&Close", 8},
    };
    // The expected order is Yes, No, OK, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll,
    // Help, Close. Close's caption "&Close" is fixed rather than looked up, and Help returns 0.
    const auto& buttons = calls[0].Box.Buttons;
    ASSERT_EQ(buttons.size(), std::size(expected));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].Caption, QString::fromLatin1(expected[i].caption)) << i;
        EXPECT_EQ(buttons[i].ModalResult, expected[i].result) << i;
    }
}

TEST_F(OrvelMessagesTest, ConfirmationFocusesTheDefaultButtonAndReturnsTheAnswer)
{
    // The set's order does not matter: Yes stands first, No second.
    const int asIs = gloOrvelLib_MessageDlg(QStringLiteral("Save?"), mtConfirmation, {mbNo, mbYes}, 1);
    // The default index 1 counts in that fixed order, so it focuses No even though No was listed
    // first in the set.
    EXPECT_EQ(asIs, plat::mr::No); // the focused button answers when nothing is scripted
    Dialogs->PushAnswer(plat::mr::Yes);
    EXPECT_EQ(gloOrvelLib_MessageDlg(QStringLiteral("Save?"), mtConfirmation, {mbNo, mbYes}, 1), plat::mr::Yes);
    Dialogs->PushAnswer(plat::mr::None);
    // A scripted None passes through as the result, just as a chosen button would.
    EXPECT_EQ(gloOrvelLib_MessageDlg(QStringLiteral("Save?"), mtConfirmation, {mbYes, mbNo}, 0), plat::mr::None);

    const auto calls = Dialogs->CallsOf(Kind::MessageBox);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Box.Title, QStringLiteral("Confirmation-T"));
    ASSERT_EQ(calls[0].Box.Buttons.size(), 2u);
    EXPECT_EQ(calls[0].Box.Buttons[0].ModalResult, plat::mr::Yes);
    EXPECT_EQ(calls[0].Box.Buttons[1].ModalResult, plat::mr::No);
    EXPECT_EQ(calls[0].Box.DefaultButton, 1);
    // No button is tied to Escape.
    EXPECT_EQ(calls[0].Box.EscapeButton, -1);
}

TEST_F(OrvelMessagesTest, TitlesByType)
{
    const struct
    {
        TMsgDlgType type;
        QString title;
    } cases[] = {
        {mtWarning, QStringLiteral("Warning-T")},
        {mtError, QStringLiteral("Error-T")},
        {mtInformation, QStringLiteral("Information-T")},
        {mtConfirmation, QStringLiteral("Confirmation-T")},
        {mtCustom, QString()}, // the application's title
    };
    // One box per type, so the recorded calls line up with `cases` by index.
    for (const auto& c : cases)
        gloOrvelLib_MessageDlg(QStringLiteral("x"), c.type, {mbOK}, 0);
    const auto calls = Dialogs->CallsOf(Kind::MessageBox);
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].Box.Type, cases[i].type);
        // mtCustom expects an empty title.
        EXPECT_EQ(calls[i].Box.Title, cases[i].title) << i;
    }
}

TEST_F(OrvelMessagesTest, MissingTextsShowTheirKeys)
{
    // An empty resource file turns every caption into its '*' key form.
    WriteTexts("");
    gloOrvelLib_MessageDlg(QStringLiteral("x"), mtWarning, {mbOK, mbCancel, mbHelp}, 5);
    const auto calls = Dialogs->CallsOf(Kind::MessageBox);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Box.Title, QStringLiteral("*DLG_WARNING"));
    ASSERT_EQ(calls[0].Box.Buttons.size(), 3u);
    EXPECT_EQ(calls[0].Box.Buttons[0].Caption, QStringLiteral("*E_OK"));
    EXPECT_EQ(calls[0].Box.Buttons[1].Caption, QStringLiteral("*K_CANCEL"));
    EXPECT_EQ(calls[0].Box.Buttons[2].Caption, QStringLiteral("*HVMENU_HELP"));
    // A default position beyond the buttons focuses none.
    EXPECT_EQ(calls[0].Box.DefaultButton, -1);
    // With no focused button and no scripted answer, the box returns None.
    EXPECT_EQ(calls[0].Result, plat::mr::None);
}

TEST_F(OrvelMessagesTest, BoxAskedFromAWorkerIsShownOnTheMainThread)
{
    HVResource(); // the store is loaded on the main thread, as at start-up
    Dialogs->PushAnswer(plat::mr::Retry);
    int result = -1;
    QFuture<void> worker = plat::RunTask([&] {
        // The worker gets back the answer given on the main thread, so the main loop must keep
        // handling events until the worker ends.
        result = gloOrvelLib_MessageDlg(QStringLiteral("from the worker"), mtWarning, {mbRetry, mbCancel}, 0);
    });
    ASSERT_TRUE(PumpUntil([&] { return worker.isFinished(); }));
    EXPECT_EQ(result, plat::mr::Retry);
    const auto calls = Dialogs->CallsOf(Kind::MessageBox);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].OnMainThread);
    EXPECT_EQ(calls[0].Box.Text, QStringLiteral("from the worker"));
}

// ---- Error page and text window -----------------------------------------------

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

TEST_F(OrvelMessagesTest, ErrorPageIsWrittenAndShownInTheViewer)
{
    const struct
    {
        QString exeName;
        QString pageName;
    } cases[] = {
        {QStringLiteral("qtx4400"), QStringLiteral("qtx4400.html")},
        {QStringLiteral("qtx4400.exe"), QStringLiteral("qtx4400.html")},
        {QStringLiteral("QTX4400.EXE"), QStringLiteral("QTX4400.EXE.html")},
        {QStringLiteral("a.exe.exe"), QStringLiteral("a.html")},
    };
    for (const auto& c : cases) {
        Dialogs->Clear();
        // Page names come from the executable name: one trailing lower-case ".exe" is removed at a
        // time ("a.exe.exe" gives "a"), while ".EXE" is kept and ".html" added after it.
        Identity.Get().FExeFileName = c.exeName;
        const QString html = QStringLiteral("<html><body>サーバーエラー<script>alert(1)</script></body></html>");
        gloOrvelLib_ShowErrorHtml(html);

        const QString path = App.Sub(QStringLiteral("ERRHTML/") + c.pageName);
        // The file holds a fixed three-byte prefix, the page text as UTF-8 without change (the
        // script tag included), and a CRLF.
        EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF") + html.toUtf8() + "\r\n") << c.exeName.toStdString();
        const auto pages = Dialogs->CallsOf(Kind::ErrorPage);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(QFileInfo(pages[0].Page.FilePath).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
        EXPECT_TRUE(pages[0].OnMainThread);
        // A viewer that succeeds means no fallback system message.
        EXPECT_TRUE(Dialogs->CallsOf(Kind::SystemMessageBox).empty());
    }

    // The next error overwrites the page.
    Identity.Get().FExeFileName = QStringLiteral("qtx4400");
    gloOrvelLib_ShowErrorHtml(QStringLiteral("second"));
    // The file is truncated, not appended to.
    EXPECT_EQ(ReadAll(App.Sub(QStringLiteral("ERRHTML/qtx4400.html"))), QByteArray("\xEF\xBB\xBFsecond\r\n"));
}

TEST_F(OrvelMessagesTest, ErrorPageThatCannotBeShownGivesTheSystemMessage)
{
    // Makes the recorded viewer report failure, which switches the helper to a fixed system error
    // box.
    Dialogs->SetErrorPageResult(false);
    gloOrvelLib_ShowErrorHtml(QStringLiteral("<p>x</p>"));
    const auto boxes = Dialogs->CallsOf(Kind::SystemMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Type, plat::TMsgDlgType::mtError);
    EXPECT_EQ(boxes[0].Box.Title, QStringLiteral("エラー"));
    EXPECT_EQ(boxes[0].Box.Text, QStringLiteral("起動に失敗しました"));
}

TEST_F(OrvelMessagesTest, ErrorPageFromAWorkerNeverWaitsForTheMainThread)
{
    QFuture<void> worker = plat::RunTask([] { gloOrvelLib_ShowErrorHtml(QStringLiteral("<p>worker</p>")); });
    // The main thread handles no events here: a worker that waited for it
    // would never finish.
    QElapsedTimer timer;
    timer.start();
    while (!worker.isFinished() && timer.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The worker finished while the main thread handled no events, so writing the page does not
    // wait for the main thread.
    ASSERT_TRUE(worker.isFinished());
    // With no executable name set, the page takes the fixed identity's default name, which the
    // other failure test also relies on.
    EXPECT_TRUE(QFileInfo(App.Sub(QStringLiteral("ERRHTML/qtx4400.html"))).isFile());

    // Showing the page is posted to the main thread and happens only once events are pumped.
    ASSERT_TRUE(PumpUntil([&] { return !Dialogs->CallsOf(Kind::ErrorPage).empty(); }));
    const auto pages = Dialogs->CallsOf(Kind::ErrorPage);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].OnMainThread);
}

TEST_F(OrvelMessagesTest, ErrorPageThatCannotBeWrittenRaises)
{
    // A plain file named ERRHTML keeps the folder from being created.
    QFile blocker(App.Sub(QStringLiteral("ERRHTML")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder failure throws before any viewer call.
    EXPECT_THROW(gloOrvelLib_ShowErrorHtml(QStringLiteral("x")), EFolderError);
    EXPECT_TRUE(Dialogs->CallsOf(Kind::ErrorPage).empty());

    QFile::remove(App.Sub(QStringLiteral("ERRHTML")));
    // A folder sitting at the page's own path makes the file write fail, which raises a different
    // exception type.
    QDir().mkpath(App.Sub(QStringLiteral("ERRHTML/qtx4400.html"))); // a folder where the page goes
    EXPECT_THROW(gloOrvelLib_ShowErrorHtml(QStringLiteral("x")), EOrvelLibFileError);
    EXPECT_TRUE(Dialogs->CallsOf(Kind::ErrorPage).empty());
}

TEST_F(OrvelMessagesTest, TextWindow)
{
    gloOrvelLib_ShowTextWindow(QStringLiteral("line 1\r\nline 2"));
    const auto windows = Dialogs->CallsOf(Kind::TextWindow);
    ASSERT_EQ(windows.size(), 1u);
    // The window caption is fixed, and the text arrives unchanged, CRLF included.
    EXPECT_EQ(windows[0].Caption, QStringLiteral("ShowText Window"));
    EXPECT_EQ(windows[0].Text, QStringLiteral("line 1\r\nline 2"));
}

// ---- Pump ---------------------------------------------------------------------

TEST(OrvelPump, RunsMessagesAtMostOncePerInterval)
{
    const plat::TDateTime start = plat::EncodeDateTime(2024, 4, 1, 9, 0, 0, 0);
    plat::FixedClock clock(start);
    const auto at = [&](int msec) { clock.Set(plat::IncMilliSecond(start, msec)); };

    int ran = 0;
    const auto post = [&] { plat::Queue([&] { ++ran; }); };

    post();
    // A reset call with an interval up to a second pumps at once and runs the queued task.
    EXPECT_TRUE(gloOrvelLib_PumpMessages(true, 125));
    EXPECT_EQ(ran, 1);

    post();
    at(0);
    // The clock stands where the last pump happened, so 0 ms have passed. Interval 0 appears to
    // fall back to the 125 ms used before, as 124 ms is refused and 125 ms pumps.
    EXPECT_FALSE(gloOrvelLib_PumpMessages(false, 0));
    at(124);
    EXPECT_FALSE(gloOrvelLib_PumpMessages(false, 0));
    EXPECT_EQ(ran, 1);
    at(125);
    EXPECT_TRUE(gloOrvelLib_PumpMessages(false, 0));
    EXPECT_EQ(ran, 2);

    // Only the time of day of the gap counts: a day and 50 ms is 50 ms.
    clock.Set(plat::IncMilliSecond(start, 125 + 86400000 + 50));
    // Only the time of day counts, so the 50 ms gap is below 125 and nothing pumps.
    EXPECT_FALSE(gloOrvelLib_PumpMessages(false, 125));

    // A reset pumps at once for intervals up to a second, not beyond.
    EXPECT_TRUE(gloOrvelLib_PumpMessages(true, 1000));
    EXPECT_FALSE(gloOrvelLib_PumpMessages(true, 1001));
    ResetPumpTimer();
    // After ResetPumpTimer, a call without reset pumps even at a 1000 ms interval.
    EXPECT_TRUE(gloOrvelLib_PumpMessages(false, 1000));
}

// ---- Exception flag -----------------------------------------------------------

TEST(OrvelExcepted, FlagObjectAndProcessFlag)
{
    // A flag object starts false and keeps what was set on it.
    TCvExceptedFlg flg;
    EXPECT_FALSE(flg.GetExcepted());
    flg.SetExcepted(true);
    EXPECT_TRUE(flg.GetExcepted());

    // The process flag is read by every ini write-back: put it back for the
    // tests that follow.
    struct Restore
    {
        // Runs on every exit from the test, so later tests start with the process flag cleared.
        ~Restore() { gloOrvelLib_SetExcepted(false); }
    } restore;
    EXPECT_FALSE(gloOrvelLib_GetExcepted());
    gloOrvelLib_SetExcepted(true);
    EXPECT_TRUE(gloOrvelLib_GetExcepted());
}

// ---- Menus and lists ----------------------------------------------------------

TEST_F(OrvelMessagesTest, MenuItemsGetTheCaptionsOfTheirKeys)
{
    QWidget form;
    auto* bar = new QMenuBar(&form);
    // The '&' mnemonic is stripped before lookup, and the translated title carries none.
    QMenu* fileMenu = bar->addMenu(QStringLiteral("&FILE_MENU"));
    QAction* open = fileMenu->addAction(QStringLiteral("&OPEN_FILE"));
    QAction* missing = fileMenu->addAction(QStringLiteral("NO_SUCH_KEY"));
    QAction* separator = fileMenu->addSeparator();
    auto* shared = new QAction(QStringLiteral("SHARED"), &form);
    fileMenu->addAction(shared);
    QMenu* other = bar->addMenu(QStringLiteral("#Other"));
    // The same action sits in two menus. It must be translated once, or its new text "Shared"
    // would be looked up again.
    other->addAction(shared);
    auto* toolOnly = new QAction(QStringLiteral("TOOL_ONLY"), &form);
    auto* tool = new QWidget(&form);
    // An action that belongs only to a plain widget is not a menu item and keeps its key text.
    tool->addAction(toolOnly);

    gloOrvelLib_SetMenuCaptions(&form);
    EXPECT_EQ(fileMenu->title(), QStringLiteral("File"));
    EXPECT_EQ(open->text(), QStringLiteral("Open..."));
    EXPECT_EQ(missing->text(), QStringLiteral("*NO_SUCH_KEY"));
    EXPECT_EQ(shared->text(), QStringLiteral("Shared")); // translated once, not twice
    EXPECT_EQ(other->title(), QStringLiteral("Other"));
    EXPECT_TRUE(separator->text().isEmpty());
    EXPECT_EQ(toolOnly->text(), QStringLiteral("TOOL_ONLY"));
    // A null form is passed too; the test only needs the call to return.
    gloOrvelLib_SetMenuCaptions(nullptr);
}

TEST(OrvelComboListStyle, OnlyPickOnlyListsChange)
{
    QWidget form;
    auto* list = new QComboBox(&form);
    list->resize(120, 26);
    auto* editable = new QComboBox(&form);
    editable->setEditable(true);
    QAbstractItemDelegate* editableDelegate = editable->itemDelegate();
    list->addItem(QStringLiteral("one"));

    gloOrvelLib_SetComboListStyle(list);
    gloOrvelLib_SetComboListStyle(editable);
    // Both a widget that is not a combo box and a null control are passed; the test needs only
    // that they return.
    gloOrvelLib_SetComboListStyle(&form); // not a combo box: nothing
    gloOrvelLib_SetComboListStyleCtl(nullptr);

    // A pick-only list gets its base color set to the button color, and its rows a delegate with
    // 20-pixel rows.
    EXPECT_EQ(list->palette().color(QPalette::Base), list->palette().color(QPalette::Button));
    QStyleOptionViewItem option;
    EXPECT_EQ(list->itemDelegate()->sizeHint(option, list->model()->index(0, 0)).height(), 20);
    // An editable combo box keeps its original delegate.
    EXPECT_EQ(editable->itemDelegate(), editableDelegate);

    // A list already changed is left as it is.
    QAbstractItemDelegate* once = list->itemDelegate();
    list->resize(120, 40);
    // Styling a second time after a resize does not replace the delegate.
    gloOrvelLib_SetComboListStyle(list);
    EXPECT_EQ(list->itemDelegate(), once);
}

} // namespace
