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

namespace {

// The members a row of the import sets, as the order answer names them.
const char* const kRowTexts[] = {"buban", "bucd", "bunm", "zuban", "zaisitu", "option1", "option2"};

QString TextOf(const TBuhin& B, const char* Key)
{
    const QString k = QString::fromLatin1(Key);
    if (k == QLatin1String("buban"))
        return B.Bangou;
    if (k == QLatin1String("bucd"))
        return B.BuhinCode;
    if (k == QLatin1String("bunm"))
        return B.BuhinName;
    if (k == QLatin1String("zuban"))
        return B.Zuban1;
    if (k == QLatin1String("zaisitu"))
        return B.Zaisitu;
    if (k == QLatin1String("option1"))
        return B.OPTION1;
    return B.OPTION2;
}

std::int64_t IntegerOf(const plat::Json& Object, const char* Key, const char* What)
{
    const plat::Json* v = plat::JsonMember(Object, Key);
    std::int64_t n = 0;
    if (!v || !plat::JsonTryInteger(*v, n))
        throw EJsonError(QStringLiteral("The member \"%1\" of %2 is not a number.").arg(QString::fromLatin1(Key),
                                                                                       QString::fromLatin1(What)));
    return n;
}

} // namespace

plat::Json KeikakuSaveExpect(const TKeikaku& Plan, int ASeizoID, const std::set<int>& PartNos)
{
    plat::Json parts = plat::Json::array();
    for (int i = 1; i <= Plan.BuhinCount(); ++i) {
        const TBuhin* b = Plan.GetBuhin(i);
        if (!PartNos.count(b->No()))
            continue;
        plat::Json part = plat::Json::object();
        part["buno"] = b->No();
        for (const char* key : kRowTexts)
            part[key] = plat::ToUtf8(TextOf(*b, key));
        part["suryo"] = b->Suryo;
        plat::Json steps = plat::Json::array();
        for (int j = 1; j <= b->KouteiCount(); ++j)
            steps.push_back(b->GetKoutei(j)->KMSeqNo());
        part["steps"] = std::move(steps);
        parts.push_back(std::move(part));
    }
    plat::Json expect = plat::Json::object();
    expect["seizono"] = plat::ToUtf8(Plan.SeizoNo);
    expect["id"] = ASeizoID;
    expect["parts"] = std::move(parts);
    return expect;
}

bool KeikakuExpectFoundIn(const plat::Json& Expect, const plat::Json& Answer, QString& Why)
{
    std::map<int, const plat::Json*> parts;
    for (const plat::Json& p : ArrayOf(Answer, "parts"))
        parts[IdOf(p, "buno")] = &p;
    std::map<int, std::set<int>> stepsOfPart;
    for (const plat::Json& k : ArrayOf(Answer, "processes"))
        stepsOfPart[IdOf(k, "buno")].insert(IdOf(k, "kmseqno"));

    const plat::Json* expected = plat::JsonMember(Expect, "parts");
    if (!expected || !expected->is_array())
        throw EJsonError(QStringLiteral("The member \"parts\" of the save's expectation is not an array."));
    for (const plat::Json& e : *expected) {
        if (!e.is_object())
            throw EJsonError(QStringLiteral("A part of the save's expectation is not an object."));
        const int no = static_cast<int>(IntegerOf(e, "buno", "a part of the save's expectation"));
        const auto found = parts.find(no);
        if (found == parts.end()) {
            Why = QStringLiteral("the part %1 is not stored").arg(no);
            return false;
        }
        const plat::Json& stored = *found->second;
        for (const char* key : kRowTexts) {
            const plat::Json* want = plat::JsonMember(e, key);
            if (!want || !want->is_string())
                throw EJsonError(QStringLiteral("The member \"%1\" of a part of the save's expectation is not a text.")
                                     .arg(QString::fromLatin1(key)));
            if (plat::JsonMemberText(stored, key) != QString::fromStdString(want->get<std::string>())) {
                Why = QStringLiteral("the part %1 holds another \"%2\"").arg(no).arg(QString::fromLatin1(key));
                return false;
            }
        }
        double want = 0, suryo = 0;
        const plat::Json* wantSuryo = plat::JsonMember(e, "suryo");
        if (!wantSuryo || !plat::JsonTryFloat(*wantSuryo, want))
            throw EJsonError(QStringLiteral("The member \"suryo\" of a part of the save's expectation is not a number."));
        const plat::Json* storedSuryo = plat::JsonMember(stored, "suryo");
        if (storedSuryo && !storedSuryo->is_null() && !plat::JsonTryFloat(*storedSuryo, suryo)) {
            Why = QStringLiteral("the part %1 holds no number in \"suryo\"").arg(no);
            return false;
        }
        if (std::fabs(suryo - want) > 1e-6) {
            Why = QStringLiteral("the part %1 holds another \"suryo\"").arg(no);
            return false;
        }
        const plat::Json* steps = plat::JsonMember(e, "steps");
        if (!steps || !steps->is_array())
            throw EJsonError(QStringLiteral("The member \"steps\" of a part of the save's expectation is not an array."));
        std::set<int> wantSteps;
        for (const plat::Json& id : *steps) {
            std::int64_t n = 0;
            if (!plat::JsonTryInteger(id, n))
                throw EJsonError(QStringLiteral("A step of the save's expectation is not a number."));
            wantSteps.insert(static_cast<int>(n));
        }
        const std::set<int>& have = stepsOfPart[no];
        if (have != wantSteps) {
            Why = QStringLiteral("the part %1 holds %2 steps, not the %3 the save sent")
                      .arg(no)
                      .arg(have.size())
                      .arg(wantSteps.size());
            return false;
        }
    }
    return true;
}

TSaveFound KeikakuDecideSave(const plat::Json& Expect, QString& Why, bool* Away)
{
    if (Away)
        *Away = false;
    try {
        const plat::Json* number = plat::JsonMember(Expect, "seizono");
        if (!Expect.is_object() || !number || !number->is_string())
            throw EJsonError(QStringLiteral("The save's expectation names no order."));
        const int id = static_cast<int>(IntegerOf(Expect, "id", "the save's expectation"));
        if (id < 1)
            throw EJsonError(QStringLiteral("The save's expectation names no order id."));
        std::unique_ptr<plat::Json> answer;
        const THVResponseRec read = KeikakuFetchAPI(id, answer, true);
        if (read.StatusCode != 200 || !answer) {
            if (Away)
                *Away = KeikakuLastAnswer().Away || KeikakuLastAnswer().RetryAfterS >= 0;
            Why = QStringLiteral("the order could not be read back: ") + read.ResultText.left(200);
            return TSaveFound::Unknown;
        }
        if (!KeikakuAnswerIsFor(*answer, QString::fromStdString(number->get<std::string>()), Why))
            return TSaveFound::Unknown;
        return KeikakuExpectFoundIn(Expect, *answer, Why) ? TSaveFound::Saved : TSaveFound::Absent;
    } catch (const Exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + E.Message();
    } catch (const std::exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + QString::fromUtf8(E.what());
    }
    return TSaveFound::Unknown;
}
