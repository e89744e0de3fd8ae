// The order deletion. Its deletes are writing statements, which no path of
// this program sends to the server; so the deletion asks its question about
// purchased parts, then reports that nothing was deleted.

#include "plan/model/keikaku.h"

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

// The purchased parts registered for order DirName.
int PurchasedPartCount(const QString& DirName)
{
    THVQuery& q = *HelvinDM->qCheck();
    q.Close();
    q.SQL().SetLines({QStringLiteral(" SELECT COUNT(*) CNT FROM KBBUHINKOMST WHERE SEIZONO = :SEIZONO ")});
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(DirName);
    q.Open();
    const int count = q.Eof() ? 0 : q.FieldByName(QStringLiteral("CNT"))->AsInteger();
    q.Close();
    return count;
}

} // namespace

bool TKeikaku::DeleteSeizo(const QString& DirName, TKeikaku* ReadKeikaku)
{
    QString reason;
    try {
        if (damLQPDM && damLQPDM->OnSaveDataOption())
            damLQPDM->OnSaveDataOption()(hvreqDelete, this, ReadKeikaku);
        // The user is still asked whether the purchased parts go too; the
        // answer changes nothing, since no delete can be sent.
        if (::HVSetUp().UserCode[18] && HelvinDM && PurchasedPartCount(DirName) > 0)
            gloOrvelLib_MessageDlg(QStringLiteral("購買部品が登録されています。あわせて削除しますか？"), mtWarning,
                                   {mbYes, mbNo}, 1);
        reason = gloOrvelLib_GetMessage(QStringLiteral("MES_DELETENOTSENT"), DirName);
    } catch (const Exception& e) {
        reason = e.Message();
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    gloOrvelLib_MessageDlg(gloOrvelLib_GetCaption(QStringLiteral("MES_ERRORDELETE")) + QStringLiteral("\r\n") + reason,
                           mtError, {mbOK}, 0);
    return false;
}
