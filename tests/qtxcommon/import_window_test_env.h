#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_manager.h"
#include "platform/dialogs_paths.h"
#include "qtxcommon_test_env.h"

// Types any text (QTest::keyClicks takes ASCII only).
inline void TypeText(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// An import window with a small column table of its own: SEIZONO required,
// three columns of the default selection and five more.
class TTestImportWindow : public TFrmBaseImport
{
    Q_OBJECT

public:
    explicit TTestImportWindow(QWidget* parent = nullptr) : TFrmBaseImport(parent) { FormCreate(); }
    ~TTestImportWindow() override { FormDestroy(); }

protected:
    // For a derived test window whose own overrides the creation must see:
    // it calls FormCreate itself.
    struct TDeferCreate
    {
    };
    TTestImportWindow(TDeferCreate, QWidget* parent = nullptr) : TFrmBaseImport(parent) {}

    void DefineColumns() override
    {
        AddColumn("SEIZONO", "Order", ftString, 20, 0, false, true, true, false);
        AddColumn("BUBAN", "Part no", ftString, 20, 0, false, false, true, false);
        AddColumn("BUNM", "Part name", ftString, 40, 0, false, false, true, false);
        AddColumn("SURYO", "Quantity", ftFloat, 10, 3, false, false, false, false);
        AddColumn("ZAISITU", "Material", ftString, 12, 0, false, false, false, false);
        AddColumn("CYAKUYMD", "Start", ftDateTime, 10, 0, false, false, false, false);
        AddColumn("NOUKIYMD", "Due", ftDateTime, 10, 0, false, false, false, false);
        AddColumn("KOTEIPTNCD", "Pattern", ftString, 6, 0, false, false, false, false);
    }
};

// The import test state plus widget helpers: drops with file URLs, the
// message boxes of the recording seam, and PNG renders into the build tree.
class ImportWidgetTest : public ::testing::Test
{
protected:
    TImportTestEnv Env;
    plat::ScopedRecordingPathDialogs Paths;

    void TearDown() override { QApplication::processEvents(); }

    std::vector<QString> MessageTexts()
    {
        std::vector<QString> texts;
        for (const auto& call : Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            texts.push_back(call.Box.Text);
        return texts;
    }

    static void ShowActive(QWidget* w)
    {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    static void Focus(QWidget* w)
    {
        w->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }

    // Runs the posted steps (the exit checks wait for the focus change to end).
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // Drags local files onto the widget as the file manager does: enter, move
    // and drop. Answers whether the widget took the drop.
    static bool DropFiles(QWidget* target, const QStringList& paths, QPoint at = QPoint(5, 5))
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        // File managers send the URLs as text too: an edit would paste them.
        QStringList text;
        for (const QUrl& u : urls)
            text << u.toString();
        mime.setText(text.join(u'\n'));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return enter.isAccepted() && drop.isAccepted();
    }

    static void Render(QWidget* w, const QString& name)
    {
        const QString dir = QStringLiteral(QTX_BINARY_DIR) + QStringLiteral("/gallery/import");
        QDir().mkpath(dir);
        EXPECT_TRUE(w->grab().toImage().save(dir + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
    }

    // Runs Step once the next modal dialog is up.
    template <class Step>
    static void WhenModal(Step step)
    {
        QTimer::singleShot(0, [step] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            step(modal);
        });
    }
};
