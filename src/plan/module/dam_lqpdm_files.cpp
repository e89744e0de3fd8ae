// The plan data module's files and external connection: the order's
// workbook handed to the desktop, the open dialog of an attached file and
// the customer-specific database.

#include "plan/module/dam_lqpdm.h"

#include <algorithm>

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "component/hv_connect.h"
#include "platform/desktop_open.h"
#include "platform/dialogs_paths.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// The filter entries of a module dialog's "Caption|mask|Caption|mask" text;
// a text without "|" is one entry as it stands.
std::vector<QString> FilterEntries(const QString& Filter)
{
    const QStringList parts = Filter.split(u'|');
    if (parts.size() < 2)
        return Filter.isEmpty() ? std::vector<QString>{} : std::vector<QString>{Filter};
    std::vector<QString> entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString mask = QString(parts[i + 1]).replace(u';', u' ');
        const QString& caption = parts[i];
        entries.push_back(caption.endsWith(u'(' + mask + u')') ? caption : caption + u'(' + mask + u')');
    }
    return entries;
}

// Runs a module dialog; the chosen file becomes its FileName.
bool RunOpenDialog(TLqpOpenDialog& Dialog)
{
    plat::FileOpenRequest request;
    request.StartFolder = Dialog.InitialDir;
    request.FileName = Dialog.FileName;
    request.DefaultExt = Dialog.DefaultExt;
    request.Filters = FilterEntries(Dialog.Filter);
    QString path;
    if (!plat::ShowOpenFileName(request, path))
        return false;
    Dialog.FileName = path;
    return true;
}

// A name that is a URL or a network path rather than a local file: a scheme
// of two letters or more ("C:" is a drive), or a leading "//" or "\\".
bool IsUrlOrNetworkName(const QString& Name)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
    return scheme.match(Name).hasMatch() || Name.startsWith(QStringLiteral("//")) ||
           Name.startsWith(QStringLiteral("\\\\"));
}

void ShowBox(const QString& Text, TMsgDlgType Type)
{
    gloOrvelLib_MessageDlg(Text, Type, {mbOK}, 0);
}

} // namespace

bool TdamLQPDM::IsWorkbookFileName(const QString& FileName)
{
    static const QStringList extensions = {QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("xlsm"),
                                           QStringLiteral("xlsb"), QStringLiteral("xlt"),  QStringLiteral("xltx"),
                                           QStringLiteral("xltm")};
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

bool TdamLQPDM::ExcelOpen(const QString& BookFileName)
{
    // 1. Nothing can see whether an earlier workbook is still open: every
    // call hands its file over again.
    XlAppFlg = false;
    const auto refuse = [this](const QString& Name) {
        ShowBox(gloOrvelLib_GetMessage(QStringLiteral("MES_WORKBOOK_REFUSED"), Name), mtWarning);
        XlAppFlg = false;
        return false;
    };
    if (IsUrlOrNetworkName(BookFileName))
        return refuse(BookFileName);
    // 2.
    TLqpOpenDialog& dialog = opdMainmenu();
    dialog.DefaultExt = QStringLiteral("xls");
    dialog.Filter = QStringLiteral("*.xls");
    dialog.FileName.clear();
    // 3.
    QString file = BookFileName;
    if (!QFileInfo::exists(file)) {
        if (!RunOpenDialog(dialog))
            return false;
        file = dialog.FileName;
        if (IsUrlOrNetworkName(file))
            return refuse(file);
    }
    // 5.
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists()) {
        ShowBox(file + QStringLiteral(" が見つかりません"), mtInformation);
        XlAppFlg = false;
        return false;
    }
    // 4. An existing regular file whose name, and the name of the file a link
    // leads to, carries a workbook extension.
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || !QFileInfo(target).isFile() || !IsWorkbookFileName(file) || !IsWorkbookFileName(target))
        return refuse(file);
    if (!plat::OpenWithDesktop(QUrl::fromLocalFile(target))) {
        XlAppFlg = false;
        throw Exception(gloOrvelLib_GetMessage(QStringLiteral("MES_WORKBOOK_OPENFAILED"), file));
    }
    XlAppFlg = true;
    XlAppFile = file;
    return true;
}

bool TdamLQPDM::ExecFile(const QString& Path)
{
    // 1.
    const QString path = gloOrvelLib_TrimZen(Path);
    if (path.isEmpty())
        return false;
    // 2. A name is the part after the last "/" or "\".
    QString folder = path;
    QString name;
    if (path.contains(u'.')) {
        const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
        folder = cut < 0 ? QString() : path.left(cut == 0 ? 1 : cut);
        name = path.mid(cut + 1);
    }
    // 3.
    TLqpOpenDialog& dialog = OpenDlg();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        dialog.InitialDir = folder;
        dialog.FileName = name;
    } else {
        dialog.DefaultExt.clear();
    }
    // 4.
    return RunOpenDialog(dialog);
}

bool TdamLQPDM::QuarneDBOpen(const QString& Server, const QString& UserName, const QString& Password,
                             QString& ErrMsg)
{
    // 1. Nothing is ever connected, so there is nothing to disconnect.
    ErrMsg.clear();
    try {
        // 2.
        if (Server.contains(u':'))
            gloOrvelLib_ConnectDirect(Quarnebase(), Server, UserName, Password, HVSetUp().OracleCharSet);
        else
            gloOrvelLib_Connect(Quarnebase(), Server, UserName, Password, HVSetUp().OracleCharSet);
    } catch (const Exception& e) {
        // 3.
        ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), gloOrvelLib_GetCaption(QStringLiteral("DBUSER"))) +
                 e.Message();
        return false;
    }
    return true;
}
