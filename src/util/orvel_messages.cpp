#include "util/orvel_messages.h"

#include <array>
#include <mutex>
#include <set>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QStyledItemDelegate>

#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

// ---- Message box buttons ------------------------------------------------------

struct TButtonDef
{
    TMsgDlgBtn Button;
    int ModalResult;
    const char* CaptionKey; // nullptr: the platform's own caption
};

// The order in which the buttons stand in every message box.
constexpr std::array<TButtonDef, 12> kButtons{{
    {mbYes, plat::mr::Yes, "DLG_YES"},
    {mbNo, plat::mr::No, "DLG_NO"},
    {mbOK, plat::mr::Ok, "E_OK"},
    {mbCancel, plat::mr::Cancel, "K_CANCEL"},
    {mbAbort, plat::mr::Abort, "DLG_ABORT"},
    {mbRetry, plat::mr::Retry, "DLG_RETRY"},
    {mbIgnore, plat::mr::Ignore, "DLG_IGNORE"},
    {mbAll, plat::mr::All, "DLG_ALL"},
    {mbNoToAll, plat::mr::NoToAll, "DLG_NOTOALL"},
    {mbYesToAll, plat::mr::YesToAll, "DLG_YESTOALL"},
    // The help button closes nothing by a modal result of its own: the
    // program has no help file, so it gives 0 like closing the box.
    {mbHelp, plat::mr::None, "HVMENU_HELP"},
    {mbClose, plat::mr::Close, nullptr},
}};

QString TitleOf(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case TMsgDlgType::mtWarning: return gloOrvelLib_GetCaption(QStringLiteral("DLG_WARNING"));
    case TMsgDlgType::mtError: return gloOrvelLib_GetCaption(QStringLiteral("DLG_ERROR"));
    case TMsgDlgType::mtInformation: return gloOrvelLib_GetCaption(QStringLiteral("DLG_INFORMATION"));
    case TMsgDlgType::mtConfirmation: return gloOrvelLib_GetCaption(QStringLiteral("DLG_CONFIRMATION"));
    case TMsgDlgType::mtCustom: break;
    }
    return QString(); // the application's title
}

// ---- Pump clock ---------------------------------------------------------------

std::mutex PumpLock;
plat::TDateTime LastReset = 0;
plat::TDateTime LastPump = 0;

void ResetPumpTimerLocked()
{
    LastReset = plat::Now();
    LastPump = 0;
}

// ---- Registration -------------------------------------------------------------

std::mutex UseDMLock;
TOrvelLib_UseDM_Params& UseDMParams()
{
    static TOrvelLib_UseDM_Params params;
    return params;
}

// ---- Combo list style ---------------------------------------------------------

// Items of one fixed height, as the owner-drawn list of the original shows them.
class TFixedHeightItemDelegate : public QStyledItemDelegate
{
public:
    TFixedHeightItemDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), FHeight(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(FHeight);
        return size;
    }

private:
    int FHeight;
};

const char* const kListStyleProperty = "qtxFixedListStyle";

} // namespace

// ---- Texts --------------------------------------------------------------------

QString gloOrvelLib_GetCaption(const QString& Key)
{
    return HVResource().ResToCaption(Key);
}

QString gloOrvelLib_GetMessage(const QString& Key, const QString& Text)
{
    return gloOrvelLib_GetCaption(Key).replace(QStringLiteral("<MES>"), Text);
}

QString gloOrvelLib_GetMessageArgs(const QString& Key, const QStringList& Args)
{
    QString text = gloOrvelLib_GetCaption(Key);
    for (qsizetype i = 0; i < Args.size(); ++i) {
        const QString tag = QStringLiteral("<%1>").arg(i);
        const QString& arg = Args.at(i);
        // The search goes on after the inserted text, so an argument that
        // holds its own placeholder is inserted once and not again.
        qsizetype from = 0;
        qsizetype at;
        while ((at = text.indexOf(tag, from)) >= 0) {
            text.replace(at, tag.size(), arg);
            from = at + arg.size();
        }
    }
    return text;
}

QString gloOrvelLib_CountKey(const QString& Key, qint64 Count)
{
    if (Count != 1)
        return Key;
    const QString one = Key + u'1';
    // A missing key reads as "*" and the key.
    return HVResource().getResource(one) == u'*' + plat::UpperCase(one) ? Key : one;
}

QString gloOrvelLib_AmpText(const QString& S, bool DoubleAmp)
{
    QString result = S;
    result.replace(QStringLiteral("&&"), QStringLiteral("&"));
    if (DoubleAmp)
        result.replace(QStringLiteral("&"), QStringLiteral("&&"));
    return result;
}

void gloOrvelLib_SetMenuCaptions(QObject* Form)
{
    if (!Form)
        return;
    // Menu items are the actions that stand in a menu or a menu bar (a
    // submenu's own action included); tool-bar-only actions are not.
    std::set<QAction*> done;
    const QList<QAction*> actions = Form->findChildren<QAction*>();
    for (QAction* action : actions) {
        if (action->isSeparator() || done.count(action))
            continue;
        bool inMenu = false;
        for (QObject* owner : action->associatedObjects()) {
            if (qobject_cast<QMenu*>(owner) || qobject_cast<QMenuBar*>(owner)) {
                inMenu = true;
                break;
            }
        }
        if (!inMenu)
            continue;
        done.insert(action);
        QString key = action->text();
        if (key.startsWith(u'&'))
            key.remove(0, 1);
        action->setText(gloOrvelLib_GetCaption(key));
    }
}

void gloOrvelLib_SetComboListStyle(QObject* Component)
{
    if (auto* combo = qobject_cast<QComboBox*>(Component))
        gloOrvelLib_SetComboListStyleCtl(combo);
}

void gloOrvelLib_SetComboListStyleCtl(QComboBox* Control)
{
    // Only a pick-only list changes, and only once (the changed one no longer
    // counts as a plain list).
    if (!Control || Control->isEditable() || Control->property(kListStyleProperty).toBool())
        return;
    Control->setProperty(kListStyleProperty, true);
    QPalette palette = Control->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    Control->setPalette(palette);
    Control->setItemDelegate(new TFixedHeightItemDelegate(std::max(Control->height() - 6, 1), Control));
}

// ---- Dialogs ------------------------------------------------------------------

int gloOrvelLib_MessageDlg(const QString& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int DefaultButton)
{
    plat::ProcessMessages();

    plat::MessageBoxRequest request;
    request.Type = DlgType;
    request.Title = TitleOf(DlgType);
    request.Text = Text;
    for (const TButtonDef& def : kButtons) {
        if (!Buttons.Contains(def.Button))
            continue;
        plat::MessageButton button;
        button.ModalResult = def.ModalResult;
        button.Caption = def.CaptionKey ? gloOrvelLib_GetCaption(QString::fromLatin1(def.CaptionKey))
                                        : QStringLiteral("&Close");
        request.Buttons.push_back(button);
    }
    const int count = static_cast<int>(request.Buttons.size());
    request.DefaultButton = DefaultButton >= 0 && DefaultButton < count ? DefaultButton : -1;
    request.EscapeButton = -1;
    return plat::ShowMessageBox(request);
}

void gloOrvelLib_ShowErrorHtml(const QString& Html)
{
    const QString folder = gloOrvelLib_GetUserFolder(QStringLiteral("ERRHTML"));
    QString name = gloOrvelLib_GetExeFileName();
    name.remove(QStringLiteral(".exe"), Qt::CaseSensitive);
    const QString fileName = plat::ResolveEntry(folder, name + QStringLiteral(".html"));

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EOrvelLibFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += Html.toUtf8();
    bytes += "\r\n";
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EOrvelLibFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
    file.close();

    // The page comes from the server: it is shown in the program's own viewer,
    // never in a browser that would run its scripts. The viewer never holds
    // the caller: a worker only hands the showing over and goes on.
    auto show = [fileName] {
        plat::ErrorPageRequest request;
        request.FilePath = fileName;
        if (!plat::ShowErrorPage(request))
            plat::ShowSystemMessageBox(TMsgDlgType::mtError, QStringLiteral("エラー"),
                                       QStringLiteral("起動に失敗しました"));
    };
    if (plat::IsMainThread())
        show();
    else
        plat::Queue(show);
}

void gloOrvelLib_ShowTextWindow(const QString& Text)
{
    plat::ShowTextWindow(QStringLiteral("ShowText Window"), Text);
}

// ---- Pump ---------------------------------------------------------------------

void ResetPumpTimer()
{
    std::lock_guard guard(PumpLock);
    ResetPumpTimerLocked();
}

bool gloOrvelLib_PumpMessages(bool Reset, int Interval)
{
    if (Interval <= 0)
        Interval = 125;
    {
        std::lock_guard guard(PumpLock);
        plat::TDateTime now;
        if (LastReset == 0 || Reset) {
            ResetPumpTimerLocked();
            now = LastReset;
        } else {
            now = plat::Now();
        }
        int elapsed = 1000;
        if (LastPump != 0) {
            // Only the time of day of the gap counts, as the original measures it.
            int h = 0, m = 0, s = 0, ms = 0;
            plat::DecodeTime(now - LastPump, h, m, s, ms);
            elapsed = ((h * 60 + m) * 60 + s) * 1000 + ms;
        }
        if (elapsed < Interval)
            return false;
        LastPump = now;
    }
    plat::ProcessMessages();
    return true;
}

// ---- Registration -------------------------------------------------------------

void gloOrvelLib_UseDM(const TOrvelLib_UseDM_Params& Params)
{
    std::lock_guard guard(UseDMLock);
    UseDMParams() = Params;
}
