/*
 * Tests plat's dialog layer in two ways. The first goes through the RecordingDialogs seam,
 * installed by ScopedRecordingDialogs, which answers from a script and records each call. The
 * second drives the real QtDialogs under Qt's offscreen platform. Because each Qt dialog call
 * blocks in its own event loop, the tests schedule timers beforehand that find the active modal
 * widget, read it and press a button or close it. BoxDriver and the look lambda poll every 10 ms,
 * up to 200 times, until the box is open. The last test runs itself again in a child process whose
 * offscreen screen is configured to 1280 x 1024.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QUrl>

#include "platform/dialogs.h"
#include "platform/threads.h"
#include "support/test_helpers.h"

using plat::MessageBoxRequest;
using plat::RecordingDialogs;
using plat::TMsgDlgType;
namespace mr = plat::mr;

namespace {

// Builds a three-button confirmation with the buttons in Yes, No, Cancel order. defaultButton is
// an index into Buttons, and -1 leaves the box without a default.
MessageBoxRequest YesNoCancel(int defaultButton)
{
    MessageBoxRequest request;
    request.Type = TMsgDlgType::mtConfirmation;
    request.Title = QStringLiteral("確認");
    request.Text = QStringLiteral("保存しますか？");
    request.Buttons = {{mr::Yes, QStringLiteral("はい")}, {mr::No, QStringLiteral("いいえ")},
                       {mr::Cancel, QStringLiteral("キャンセル")}};
    request.DefaultButton = defaultButton;
    return request;
}

TEST(RecordingDialogs, AnswersFromTheScriptThenWithTheDefaultButton)
{
    plat::ScopedRecordingDialogs dialogs;
    // Scripted answers are used first in, first out: Cancel answers the first box and No the
    // second.
    dialogs->PushAnswer(mr::Cancel);
    dialogs->PushAnswer(mr::No);
    EXPECT_EQ(plat::ShowMessageBox(YesNoCancel(0)), mr::Cancel);
    EXPECT_EQ(plat::ShowMessageBox(YesNoCancel(0)), mr::No);
    EXPECT_EQ(plat::ShowMessageBox(YesNoCancel(1)), mr::No);  // script empty: the default button
    EXPECT_EQ(plat::ShowMessageBox(YesNoCancel(-1)), mr::None); // no default button

    // CallsOf filters the record by kind. The two boxes answered by their default, or by nothing,
    // are recorded too.
    const auto boxes = dialogs->CallsOf(RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 4u);
    const auto& first = boxes[0].Box;
    EXPECT_EQ(first.Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(first.Title, QStringLiteral("確認"));
    EXPECT_EQ(first.Text, QStringLiteral("保存しますか？"));
    ASSERT_EQ(first.Buttons.size(), 3u);
    EXPECT_EQ(first.Buttons[0].ModalResult, mr::Yes);
    EXPECT_EQ(first.Buttons[1].ModalResult, mr::No);
    EXPECT_EQ(first.Buttons[2].ModalResult, mr::Cancel);
    EXPECT_EQ(first.Buttons[1].Caption, QStringLiteral("いいえ"));
    EXPECT_EQ(boxes[2].Box.DefaultButton, 1);
    EXPECT_EQ(boxes[0].Result, mr::Cancel);
    EXPECT_EQ(boxes[3].Result, mr::None);
}

TEST(RecordingDialogs, RecordsEveryKindOfCallWithoutBlocking)
{
    plat::ScopedRecordingDialogs dialogs;
    // A system message box is recorded with the result Ok.
    plat::ShowSystemMessageBox(TMsgDlgType::mtError, QStringLiteral("エラー"), QStringLiteral("起動に失敗しました"));
    // The page is given as {Html, FilePath}. The recorder reports success until SetErrorPageResult
    // changes the result for later calls.
    EXPECT_TRUE(plat::ShowErrorPage({QStringLiteral("<html>500</html>"), {}}));
    dialogs->SetErrorPageResult(false);
    EXPECT_FALSE(plat::ShowErrorPage({{}, QStringLiteral("/tmp/x.html")}));
    // Under the recorder this returns at once and is not counted: the five calls are the system
    // box, two pages, the text window and the beep.
    plat::WaitForErrorPagesClosed();
    plat::ShowTextWindow(QStringLiteral("ShowText Window"), QStringLiteral("{\"a\":1}"));
    plat::Beep();

    const auto calls = dialogs->Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].What, RecordingDialogs::Kind::SystemMessageBox);
    EXPECT_EQ(calls[0].Box.Type, TMsgDlgType::mtError);
    EXPECT_EQ(calls[0].Box.Title, QStringLiteral("エラー"));
    EXPECT_EQ(calls[0].Result, mr::Ok);
    EXPECT_EQ(calls[1].What, RecordingDialogs::Kind::ErrorPage);
    EXPECT_EQ(calls[1].Page.Html, QStringLiteral("<html>500</html>"));
    EXPECT_EQ(calls[2].Page.FilePath, QStringLiteral("/tmp/x.html"));
    EXPECT_EQ(calls[3].What, RecordingDialogs::Kind::TextWindow);
    EXPECT_EQ(calls[3].Caption, QStringLiteral("ShowText Window"));
    EXPECT_EQ(calls[3].Text, QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(calls[4].What, RecordingDialogs::Kind::Beep);
}

TEST(RecordingDialogs, AMessageBoxAskedOnAWorkerIsShownOnTheMainThread)
{
    plat::ScopedRecordingDialogs dialogs;
    dialogs->PushAnswer(mr::Yes);
    // -1 stays if the worker never receives an answer.
    std::atomic<int> answer{-1};
    // The box is asked for on a worker thread. The test thread pumps its event loop for up to five
    // seconds so the request can be served there, as OnMainThread confirms below.
    QFuture<void> task = plat::RunTask([&] { answer = plat::ShowMessageBox(YesNoCancel(2)); });
    QElapsedTimer timer;
    timer.start();
    while (!task.isFinished() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(answer, mr::Yes);
    const auto calls = dialogs->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].OnMainThread);
}

TEST(RecordingDialogs, TheScopePutsThePreviousSeamBack)
{
    // A raw pointer is kept to read the recorder after SetDialogs takes ownership. The seam
    // returned here is put back at the end so that later tests see it.
    auto* outer = new RecordingDialogs;
    auto previous = plat::SetDialogs(std::unique_ptr<plat::IDialogs>(outer));
    {
        // The inner scope replaces the outer recorder only until it ends. The Beep after it goes
        // to the outer one, which then holds exactly one call.
        plat::ScopedRecordingDialogs inner;
        plat::Beep();
        EXPECT_EQ(inner->Calls().size(), 1u);
    }
    plat::Beep();
    EXPECT_EQ(outer->Calls().size(), 1u);
    plat::SetDialogs(std::move(previous));
}

// --- The Qt implementation, driven through the offscreen platform -------------

// Presses a button of the message box that is open next, by its caption;
// records the captions left to right and which one had the focus.
struct BoxDriver
{
    QStringList CaptionsLeftToRight;
    QString DefaultCaption;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;

    void PressWhenOpen(const QString& caption)
    {
        // A zero timeout runs once the blocking MessageBox call has entered its event loop.
        QTimer::singleShot(0, [this, caption] { Press(caption, 0); });
    }

    void Press(const QString& caption, int attempt)
    {
        // The box may not be open yet. The driver retries every 10 ms for up to 200 attempts, then
        // gives up silently, so the test fails on its result instead of hanging.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (attempt < 200)
                QTimer::singleShot(10, [this, caption, attempt] { Press(caption, attempt + 1); });
            return;
        }
        // Activating the layout places the buttons before their positions are read.
        box->layout()->activate();
        QList<QAbstractButton*> buttons = box->buttons();
        // buttons() need not be in screen order, so they are sorted by x in window coordinates.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
        });
        for (auto* button : buttons)
            CaptionsLeftToRight << button->text();
        if (box->defaultButton())
            DefaultCaption = box->defaultButton()->text();
        Title = box->windowTitle();
        Text = box->text();
        Icon = box->icon();
        // An empty caption closes the box without pressing any button.
        if (caption.isEmpty()) {
            box->reject();
            return;
        }
        for (auto* button : buttons) {
            if (button->text() == caption)
                button->click();
        }
    }
};

TEST(QtDialogs, MessageBoxShowsButtonsInOrderAndReturnsTheModalResultOfThePressedOne)
{
    plat::QtDialogs dialogs;
    BoxDriver driver;
    driver.PressWhenOpen(QStringLiteral("いいえ"));
    auto request = YesNoCancel(1);
    // The text holds markup and a CRLF. The box must show the markup literally and turn CRLF into
    // one LF.
    request.Text = QStringLiteral("<b>not bold</b>\r\nsecond line");
    EXPECT_EQ(dialogs.MessageBox(request), mr::No);
    EXPECT_EQ(driver.CaptionsLeftToRight,
              (QStringList{QStringLiteral("はい"), QStringLiteral("いいえ"), QStringLiteral("キャンセル")}));
    EXPECT_EQ(driver.DefaultCaption, QStringLiteral("いいえ"));
    EXPECT_EQ(driver.Title, QStringLiteral("確認"));
    // Zero-width spaces, which the box may insert as break points, are removed before comparing.
    EXPECT_EQ(driver.Text.remove(QChar(0x200B)), QStringLiteral("<b>not bold</b>\nsecond line"));
    // The confirmation type appears with the Question icon.
    EXPECT_EQ(driver.Icon, QMessageBox::Question);
}

TEST(QtDialogs, AMessageBoxClosedWithoutAButtonGivesNone)
{
    plat::QtDialogs dialogs;
    BoxDriver driver;
    driver.PressWhenOpen(QString());
    EXPECT_EQ(dialogs.MessageBox(YesNoCancel(0)), mr::None);
}

TEST(QtDialogs, ErrorPageViewerLoadsNoRemoteResourceAndWaitingEndsWhenItCloses)
{
    // The temporary page has a BOM, a CRLF, a remote image, a local image and a script, so the
    // checks below can see which of them the viewer uses.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile picture(folder.filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("not really a png");
    picture.close();
    QFile page(folder.filePath(QStringLiteral("qtx4400.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("\xEF\xBB\xBF<html><head><title>Server error</title></head><body>"
               "<img src=\"http://example.invalid/x.png\"><img src=\"logo.png\">"
               "<script>alert(1)</script>500</body></html>\r\n");
    page.close();

    plat::QtDialogs dialogs;
    // Showing a page does not block, and the page stays counted as open. A missing file returns
    // false and is not counted.
    ASSERT_TRUE(dialogs.ShowErrorPage({{}, page.fileName()}));
    EXPECT_FALSE(dialogs.ShowErrorPage({{}, folder.filePath(QStringLiteral("missing.html"))}));
    EXPECT_EQ(dialogs.OpenErrorPages(), 1);

    QTextBrowser* viewer = nullptr;
    // Finds the visible QTextBrowser among the top-level windows; it is the error page viewer.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* browser = qobject_cast<QTextBrowser*>(widget); browser && browser->isVisible())
            viewer = browser;
    }
    ASSERT_NE(viewer, nullptr);
    // The window title is taken from the page's title element.
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Server error"));
    EXPECT_FALSE(viewer->openExternalLinks());
    EXPECT_FALSE(viewer->openLinks());
    // Remote and data URLs must not load: loadResource returns an invalid variant for each.
    EXPECT_FALSE(viewer->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://example.invalid/x.png"))).isValid());
    EXPECT_FALSE(viewer->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("https://example.invalid/x.png"))).isValid());
    EXPECT_FALSE(viewer->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("data:image/png;base64,AAAA"))).isValid());
    // A name relative to the page's folder does load.
    EXPECT_TRUE(viewer->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.png"))).isValid());
    EXPECT_TRUE(viewer->toPlainText().contains(QStringLiteral("500")));

    // Closes the viewer after 50 ms, while WaitForErrorPagesClosed below is blocking.
    QTimer::singleShot(50, viewer, &QWidget::close);
    QTimer safety;
    safety.setSingleShot(true);
    bool timedOut = false;
    // If the viewer is still open after five seconds, this timer closes each text browser. The
    // wait then ends and timedOut marks the failure instead of leaving the test stuck.
    QObject::connect(&safety, &QTimer::timeout, [&] {
        timedOut = true;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QTextBrowser*>(widget))
                widget->close();
        }
    });
    safety.start(5000);
    dialogs.WaitForErrorPagesClosed();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(dialogs.OpenErrorPages(), 0);
}

TEST(QtDialogs, TextWindowShowsThePlainTextModally)
{
    plat::QtDialogs dialogs;
    QString shown;
    QString title;
    QSize size;
    // Reads the modal window's text, title and size, then closes it so that ShowTextWindow
    // returns.
    QTimer::singleShot(0, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            return;
        if (auto* edit = window->findChild<QPlainTextEdit*>())
            shown = edit->toPlainText();
        title = window->windowTitle();
        size = window->size();
        window->close();
    });
    dialogs.ShowTextWindow(QStringLiteral("ShowText Window"), QStringLiteral("{\"errorDetails\":1}"));
    EXPECT_EQ(title, QStringLiteral("ShowText Window"));
    EXPECT_EQ(shown, QStringLiteral("{\"errorDetails\":1}"));
    EXPECT_EQ(size, QSize(640, 480));
}

} // namespace

// A box naming long paths (the start's box of an import that did not end)
// breaks them within a screen of 1280 x 1024: the box's frame lies inside the
// screen and its button shows. The offscreen platform's own screen is 800
// pixels wide, where the box would fit without its break points: the test
// runs again in a child process whose offscreen screen is configured to
// 1280 x 1024 (QT_QPA_PLATFORM=offscreen:configfile=...). Rendered for review.
TEST(QtDialogs, ABoxOfLongPathsFitsTheScreenWithItsButton)
{
    const QSize wanted(1280, 1024);
    const QScreen* primary = QGuiApplication::primaryScreen();
    // When the screen is not 1280 x 1024, this process acts as the parent: it writes the screen
    // configuration and runs this one test again in a child process.
    if (!primary || primary->geometry().size() != wanted) {
        // In the child the variable is set, so a wrong screen there fails here instead of spawning
        // children without end.
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("QTX_WIDE_SCREEN_CHILD"))
            << "the configured screen was not taken: "
            << (primary ? primary->geometry().width() : 0) << " x " << (primary ? primary->geometry().height() : 0);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.filePath(QStringLiteral("screens.json"));
        {
            QFile f(config);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                        .arg(wanted.width())
                        .arg(wanted.height())
                        .toUtf8());
        }
        const QString output = dir.filePath(QStringLiteral("child.txt"));
        QFile out(output);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The environment is changed only around the spawn: the child inherits the new values, and
        // the parent's are restored right after.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
        qputenv("QTX_WIDE_SCREEN_CHILD", "1");
        // The gtest_filter limits the child to this test, and its output goes to the file that is
        // read back below.
        const pid_t child =
            SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                             "--gtest_filter=QtDialogs.ABoxOfLongPathsFitsTheScreenWithItsButton"},
                            out.handle());
        qputenv("QT_QPA_PLATFORM", platform);
        qunsetenv("QTX_WIDE_SCREEN_CHILD");
        out.close();
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        QFile told(output);
        const QByteArray said = told.open(QIODevice::ReadOnly) ? told.readAll() : QByteArray();
        // Both a clean exit and gtest's pass line are required. The child's output is printed in
        // either failure message.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.toStdString();
        EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
        return;
    }
    // The file's name is nearly as long as a name may be with its "-rest-"
    // part (255 bytes), with no place a line may break at (no blank, no
    // hyphen, no separator) but the box's break points: wider than the
    // screen. (The box itself keeps within the screen: a name it cannot
    // break runs past the edge of its text, and is cut there.)
    const QString folder = QStringLiteral("/srv/production/shared/imports/department_of_assembly_line_number_four/"
                                          "parts_lists_of_the_current_quarter_2027/waiting_for_import_by_the_night_shift");
    const QString name = QStringLiteral(
        "parts_list_for_the_long_running_order_number_SZ0001_revised_by_the_planning_department_after_the_review_of_"
        "the_second_quarter_of_the_fiscal_year_2027_with_every_change_of_the_assembly_line_number_four_included");
    // The folder and name are each used twice, so %1 and %2 each appear twice.
    const QString text =
        QStringLiteral("An import of %1/%2.csv did not end "
                       "(the program was ended without finishing it). The rows not stored are in "
                       "%1/ERRLOG/%2-rest-20270104-090000.csv: "
                       "import that file to store them. Order SZ0002 may stay locked until the server drops the "
                       "session of the program that ended.")
            .arg(folder, name);
    plat::QtDialogs dialogs;
    QRect box, button, screen, label;
    qreal textWidth = 0;
    QString shown;
    std::function<void(int)> look;
    // A std::function lets the lambda schedule itself again by reference while it waits for the
    // box.
    look = [&](int Attempt) {
        auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!b) {
            if (Attempt < 200)
                QTimer::singleShot(10, [&look, Attempt] { look(Attempt + 1); });
            return;
        }
        b->layout()->activate();
        box = b->frameGeometry();
        // The available geometry is the screen area the box must fit in, compared below with
        // wanted.
        screen = b->screen()->availableGeometry();
        // The request has a single button, so the first one is OK.
        QAbstractButton* ok = b->buttons().value(0);
        // The button's rectangle in box coordinates, so that it can be checked against the box
        // and, moved by the box's corner, against the screen.
        button = QRect(ok->mapTo(b, QPoint()), ok->size());
        shown = b->text();
        // The widest line of the text as the box's label wraps it.
        if (const auto* l = b->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label = QRect(l->mapTo(b, QPoint()), l->size());
            // Lays the label's text out again with the label's font, wrap mode and content width.
            // idealWidth then gives the width of its widest line.
            QTextDocument doc;
            doc.setDefaultFont(l->font());
            doc.setDocumentMargin(0);
            QTextOption wrap;
            wrap.setWrapMode(QTextOption::WordWrap);
            doc.setDefaultTextOption(wrap);
            doc.setPlainText(l->text());
            doc.setTextWidth(l->contentsRect().width());
            textWidth = doc.idealWidth();
        }
        QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/platform"));
        b->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/platform/message_box_long_paths.png"));
        // Clicking OK ends the modal loop, so MessageBox returns mr::Ok.
        ok->click();
    };
    QTimer::singleShot(0, [&look] { look(0); });
    MessageBoxRequest request;
    request.Type = TMsgDlgType::mtWarning;
    request.Text = text;
    request.Buttons = {{mr::Ok, QStringLiteral("OK")}};
    EXPECT_EQ(dialogs.MessageBox(request), mr::Ok);
    ASSERT_TRUE(box.isValid());
    EXPECT_EQ(screen.size(), wanted);
    EXPECT_TRUE(screen.contains(box)) << "frame " << box.x() << "," << box.y() << " " << box.width() << " x "
                                      << box.height() << " on a screen of " << screen.width() << " x "
                                      << screen.height();
    EXPECT_TRUE(QRect(QPoint(), box.size()).contains(button)) << button.x() << "," << button.y();
    // The button, moved into screen coordinates by the box's top-left corner, must lie on the
    // screen as well.
    EXPECT_TRUE(screen.contains(button.translated(box.topLeft()))) << button.x() << "," << button.y();
    // All of the text shows: no line is wider than the label, which lies
    // inside the box.
    ASSERT_TRUE(label.isValid());
    EXPECT_TRUE(QRect(QPoint(), box.size()).contains(label));
    // A line wider than the label would run past its edge and be cut off.
    EXPECT_LE(textWidth, label.width()) << "a line of " << textWidth << " pixels in a label of " << label.width();
    // Shown as written: the breaks are of no width.
    EXPECT_EQ(shown.remove(QChar(0x200B)), text);
}
