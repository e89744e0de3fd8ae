// The check after a save whose answer was lost: the order is read back and
// compared with what the save sent, so that a save the server committed is
// not reported as lost (and imported again) and one it never got is not
// reported as done.

#include <cmath>
#include <map>
#include <set>

#include "plan/model/keikaku_save_check.h"

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "util/orvel_dates.h"

namespace {

const plat::Json& ArrayOf(const plat::Json& Answer, const char* Key)
{
    const plat::Json* v = plat::JsonMember(Answer, Key);
    if (!v || !v->is_array())
        throw EJsonError(QStringLiteral("The member \"%1\" of the order answer is not an array.").arg(Key));
    return *v;
}

int IdOf(const plat::Json& Object, const char* Key)
{
    const plat::Json* v = plat::JsonMember(Object, Key);
    std::int64_t id = 0;
    if (!v || !plat::JsonTryInteger(*v, id))
        throw EJsonError(QStringLiteral("The member \"%1\" of an element of the order answer is not a number.").arg(Key));
    return static_cast<int>(id);
}

} // namespace

bool KeikakuAnswerIsFor(const plat::Json& Answer, const QString& SeizoNo, QString& Why)
{
    const plat::Json* product = Answer.is_object() ? plat::JsonMember(Answer, "product") : nullptr;
    if (!product || !product->is_array() || product->size() != 1) {
        Why = QStringLiteral("The order answer does not hold exactly one order (order %1 was asked for).").arg(SeizoNo);
        return false;
    }
    const plat::Json* number = plat::JsonMember(product->front(), "seizono");
    if (!number || !number->is_string()) {
        Why = QStringLiteral("The order answer names no order number (order %1 was asked for).").arg(SeizoNo);
        return false;
    }
    const QString answered = QString::fromStdString(number->get<std::string>());
    if (answered != SeizoNo) {
        Why = QStringLiteral("The order answer is for order %1, not for order %2.").arg(answered, SeizoNo);
        return false;
    }
    return true;
}

bool KeikakuSaveFoundIn(const TKeikaku& Plan, const plat::Json& Answer, QString& Why)
{
    std::map<int, const plat::Json*> parts;
    for (const plat::Json& p : ArrayOf(Answer, "parts"))
        parts[IdOf(p, "buno")] = &p;
    std::set<int> steps;
    std::map<int, int> stepsOfPart;
    for (const plat::Json& k : ArrayOf(Answer, "processes")) {
        steps.insert(IdOf(k, "kmseqno"));
        ++stepsOfPart[IdOf(k, "buno")];
    }

    for (int i = 1; i <= Plan.BuhinCount(); ++i) {
        const TBuhin* b = Plan.GetBuhin(i);
        const auto found = parts.find(b->No());
        if (found == parts.end()) {
            Why = QStringLiteral("the part %1 (%2) is not stored").arg(b->No()).arg(b->Bangou);
            return false;
        }
        const plat::Json& stored = *found->second;
        // The members a row of the import sets.
        const std::pair<const char*, QString> texts[] = {
            {"buban", b->Bangou},  {"bucd", b->BuhinCode},  {"bunm", b->BuhinName}, {"zuban", b->Zuban1},
            {"zaisitu", b->Zaisitu}, {"option1", b->OPTION1}, {"option2", b->OPTION2},
        };
        for (const auto& [key, value] : texts) {
            if (plat::JsonMemberText(stored, key) != value) {
                Why = QStringLiteral("the part %1 holds another \"%2\"").arg(b->No()).arg(QString::fromLatin1(key));
                return false;
            }
        }
        double suryo = 0;
        const plat::Json* storedSuryo = plat::JsonMember(stored, "suryo");
        if (storedSuryo && !storedSuryo->is_null() && !plat::JsonTryFloat(*storedSuryo, suryo)) {
            Why = QStringLiteral("the part %1 holds no number in \"suryo\"").arg(b->No());
            return false;
        }
        if (std::fabs(suryo - b->Suryo) > 1e-6) {
            Why = QStringLiteral("the part %1 holds another \"suryo\"").arg(b->No());
            return false;
        }
        const int count = stepsOfPart.count(b->No()) ? stepsOfPart[b->No()] : 0;
        if (count != b->KouteiCount()) {
            Why = QStringLiteral("the part %1 holds %2 steps, not %3").arg(b->No()).arg(count).arg(b->KouteiCount());
            return false;
        }
        for (int j = 1; j <= b->KouteiCount(); ++j) {
            const int id = b->GetKoutei(j)->KMSeqNo();
            if (!steps.count(id)) {
                Why = QStringLiteral("the step %1 of the part %2 is not stored").arg(id).arg(b->No());
                return false;
            }
        }
    }
    return true;
}

bool KeikakuReadBackSaved(const TKeikaku& Plan, int ASeizoID, QString& Why)
{
    try {
        std::unique_ptr<plat::Json> answer;
        const THVResponseRec read = KeikakuFetchAPI(ASeizoID, answer);
        if (read.StatusCode != 200 || !answer) {
            Why = QStringLiteral("the order could not be read back: ") + read.ResultText.left(200);
            return false;
        }
        return KeikakuSaveFoundIn(Plan, *answer, Why);
    } catch (const Exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + E.Message();
    } catch (const std::exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + QString::fromUtf8(E.what());
    }
    return false;
}
