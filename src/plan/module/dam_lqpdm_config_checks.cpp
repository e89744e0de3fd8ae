/*
 * Checks an order before it is saved. ConfigurationCheck refreshes each step's fixed minutes, then
 * stops at the first failure it finds, in this order: a step failing its own minutes check, a
 * total at or above the limit, a repeated part number, and a repeated step number within a part.
 * It reports that failure through ErrMsg. UniqueCheckForBuban compares part designations pairwise
 * and reports each clash through the callback. Both checks pass a null order.
 */
#include <QHash>

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// The comparison is >=, so a total of exactly this value already fails.
const qint64 kKousuLimit = 100000000;

QString Msg(const char* Key, const QString& Text)
{
    return gloOrvelLib_GetMessage(QString::fromLatin1(Key), Text);
}

QString Cap(const char* Key)
{
    return gloOrvelLib_GetCaption(QString::fromLatin1(Key));
}

// The number the pairwise loop over all positions (k outer, i inner, k != i)
// meets first: that of the earliest position that has a twin anywhere.
bool FirstDuplicate(const QList<int>& Numbers, int& Duplicate)
{
    QHash<int, int> count;
    for (int n : Numbers)
        ++count[n];
    // The second pass keeps the list order, so {3, 5, 5, 3} yields 3, not 5.
    for (int n : Numbers)
        if (count.value(n) > 1) {
            Duplicate = n;
            return true;
        }
    return false;
}

} // namespace

bool TdamLQPDM::ConfigurationCheck(TKeikaku* AKeikaku, QString& ErrMsg) const
{
    if (!AKeikaku)
        return true;
    const QString crlf = QStringLiteral("\r\n");
    qint64 total = 0;
    for (int b = 1; b <= AKeikaku->BuhinCount(); ++b) {
        TBuhin* part = AKeikaku->GetBuhin(b);
        for (const auto& step : part->KouteiList) {
            // This rewrites the step's fixed-minute fields in place, so the sum below reads
            // current values and the order is changed even when the check fails.
            SetJiguKousu(step.get());
            const TKoutei& k = *step;
            // The sum is widened to qint64 so that many large step values cannot overflow int
            // before the limit test.
            total += qint64{k.KEIMAEDANH} + k.KEIKOMAEDANH + k.KEINAKADANH + k.KEIKONAKADANH + k.KEIYUJINH +
                     k.KEIKOYUJINH + k.KEIMUJINH + k.KEIKOMUJINH + k.KEIATODANH + k.KEIKOATODANH;
            if (!k.KousuCheck()) {
                // The caption is text of the message, never part of a format.
                ErrMsg = Msg("MES_ERROVERKOUSUU", u'(' + QString::number(k.KousuK()) + Cap("MINUTE") +
                                                      QStringLiteral(") ") + Cap("KOTEI") + u'[' +
                                                      QString::number(part->SeqNo) + u'-' +
                                                      QString::number(k.SeqNo) + u']');
                return false;
            }
        }
    }
    // This is reached only when every step has passed its own check.
    if (total >= kKousuLimit) {
        ErrMsg = Msg("MES_ERROVERKOUSUU", u'(' + QString::number(total) + Cap("MINUTE") + u')');
        return false;
    }

    QList<int> partNumbers;
    for (int b = 1; b <= AKeikaku->BuhinCount(); ++b)
        partNumbers << AKeikaku->GetBuhin(b)->No();
    int duplicate = 0;
    if (FirstDuplicate(partNumbers, duplicate)) {
        ErrMsg = Msg("MES_ERRSAVEDUPLI", Cap("BUHIN")) + crlf + Cap("BUNO") + QStringLiteral(": ") +
                 QString::number(duplicate);
        return false;
    }
    for (int b = 1; b <= AKeikaku->BuhinCount(); ++b) {
        const TBuhin* part = AKeikaku->GetBuhin(b);
        QList<int> stepNumbers;
        for (const auto& step : part->KouteiList)
            stepNumbers << step->No();
        if (FirstDuplicate(stepNumbers, duplicate)) {
            ErrMsg = Msg("MES_ERRSAVEDUPLI", Cap("KOTEI")) + crlf + Cap("BUNO") + QStringLiteral(": ") +
                     QString::number(part->No()) + crlf + Cap("KOTEINO") + QStringLiteral(": ") +
                     QString::number(duplicate);
            return false;
        }
    }
    return true;
}

bool TdamLQPDM::UniqueCheckForBuban(TKeikaku* AKeikaku, const TBubanConflictProc& proc) const
{
    const bool unique = HVSetUp().PartNumberUniqe;
    const bool userCode03 = HVSetUp().GetUserCode(3);
    if ((!unique && !userCode03) || !AKeikaku)
        return true;
    bool result = true;
    const int n = AKeikaku->BuhinCount();
    for (int i = 1; i <= n; ++i) {
        const QString& bangou = AKeikaku->GetBuhin(i)->Bangou;
        // In unique mode a designation that is blank after trimming ends the check at once,
        // reporting -1 as the partner.
        if (unique && gloOrvelLib_TrimZen(bangou).isEmpty()) {
            if (proc)
                proc(i, -1);
            return false;
        }
        // Without unique mode, empty designations are skipped and take part in no comparison.
        if (!unique && bangou.isEmpty())
            continue;
        // Checking goes on after a clash, so three equal designations report (1,2), (1,3) and
        // (2,3).
        for (int j = i + 1; j <= n; ++j)
            if (AKeikaku->GetBuhin(j)->Bangou == bangou) {
                if (proc)
                    proc(i, j);
                result = false;
            }
    }
    return result;
}
