/*
 * Keeps the outsourcing candidate rows (GAICYUKOUHODATA) of one production number in memory and
 * writes them back. TGaicyuKouhoManager owns the items, fills them from a SELECT or a JSON array,
 * and deletes rows by production number or for items without links; each item it creates points
 * back to it and shares its single query, which every statement closes and clears first. An item
 * keeps a list of IGaicyuKouhoTarget links, tells them when it is destroyed and lists their
 * numbers as JSON. PrepareSave builds an INSERT or UPDATE, and Save and Save_ResQuery settle the
 * item's flags.
 */
#include "common/gaicyu_kouho.h"

#include <QStringList>

#include <algorithm>

#include "common/helvin_dm.h"
#include "component/hatuban.h"
#include "component/hv_query.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"

// ---- THVGaicyuKouhoData ------------------------------------------------------------

THVGaicyuKouhoData::THVGaicyuKouhoData()
{
    // Fields are set through the watched setters and Changed is cleared afterwards, so a freshly
    // made item does not start out as edited.
    SetGKSEQNO(0);
    SetGAICYUDASITYPE(0);
    SetTANKA(0);
    SetSURYO(0);
    SetKINGAKU(0);
    SetNISUU(0);
    SetGTEHAIKBN(0);
    SetMIRAIKBN(0);
    Changed = false;
}

THVGaicyuKouhoData::~THVGaicyuKouhoData()
{
    // A target may remove itself while it is told; walk a copy.
    const QList<IGaicyuKouhoTarget*> targets = FTargetList;
    // Clearing before the calls lets a target that calls RemoveTarget from GaicyuKouhoFreed find
    // nothing left, while the copy still reaches every target once.
    FTargetList.clear();
    for (IGaicyuKouhoTarget* target : targets)
        target->GaicyuKouhoFreed(this);
}

void THVGaicyuKouhoData::SetGAICYUDASITYPE(int Value)
{
    // Watch is given the current value and the new one before the base setter stores it; in the
    // string setters the move comes only after Watch, since Watch must still read Value.
    Watch(GAICYUDASITYPE(), Value);
    TRttiGAICYUKOUHODATA::SetGAICYUDASITYPE(Value);
}

void THVGaicyuKouhoData::SetTITLE(QString Value)
{
    Watch(TITLE(), Value);
    TRttiGAICYUKOUHODATA::SetTITLE(std::move(Value));
}

void THVGaicyuKouhoData::SetSIGRCD(QString Value)
{
    Watch(SIGRCD(), Value);
    TRttiGAICYUKOUHODATA::SetSIGRCD(std::move(Value));
}

void THVGaicyuKouhoData::SetSICD(QString Value)
{
    Watch(SICD(), Value);
    TRttiGAICYUKOUHODATA::SetSICD(std::move(Value));
}

void THVGaicyuKouhoData::SetKEIKOTEICD(QString Value)
{
    Watch(KEIKOTEICD(), Value);
    TRttiGAICYUKOUHODATA::SetKEIKOTEICD(std::move(Value));
}

void THVGaicyuKouhoData::SetRATECD(QString Value)
{
    Watch(RATECD(), Value);
    TRttiGAICYUKOUHODATA::SetRATECD(std::move(Value));
}

void THVGaicyuKouhoData::SetTANKA(double Value)
{
    Watch(TANKA(), Value);
    TRttiGAICYUKOUHODATA::SetTANKA(Value);
}

void THVGaicyuKouhoData::SetSURYO(double Value)
{
    Watch(SURYO(), Value);
    TRttiGAICYUKOUHODATA::SetSURYO(Value);
}

void THVGaicyuKouhoData::SetKINGAKU(double Value)
{
    Watch(KINGAKU(), Value);
    TRttiGAICYUKOUHODATA::SetKINGAKU(Value);
}

void THVGaicyuKouhoData::SetNISUU(int Value)
{
    Watch(NISUU(), Value);
    TRttiGAICYUKOUHODATA::SetNISUU(Value);
}

void THVGaicyuKouhoData::AddTarget(IGaicyuKouhoTarget* Target)
{
    // Null and already listed targets are ignored, so each target appears at most once and is told
    // at most once on destruction.
    if (Target && !FTargetList.contains(Target))
        FTargetList.append(Target);
}

void THVGaicyuKouhoData::RemoveTarget(IGaicyuKouhoTarget* Target)
{
    FTargetList.removeAll(Target);
}

void THVGaicyuKouhoData::RemoveTargets(const QSet<IGaicyuKouhoTarget*>& Targets)
{
    // Drops every listed target that is in Targets; the others keep their order.
    FTargetList.removeIf([&Targets](IGaicyuKouhoTarget* t) { return Targets.contains(t); });
}

IGaicyuKouhoTarget* THVGaicyuKouhoData::GetTargets(int Index) const
{
    // Out-of-range indexes raise EArgumentException rather than reading past the list.
    if (Index < 0 || Index >= FTargetList.size())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FTargetList.at(Index);
}

plat::Json THVGaicyuKouhoData::LinksJson() const
{
    plat::Json links = plat::Json::array();
    const int type = GAICYUDASITYPE();
    // Type 1 links by each target's GaicyuKouhoBuNo, types 2 and 3 by GaicyuKouhoKMSeqNo, in list
    // order; any other type gives an empty array even with targets.
    if (type != 1 && type != 2 && type != 3)
        return links;
    for (const IGaicyuKouhoTarget* target : FTargetList)
        links.push_back(type == 1 ? target->GaicyuKouhoBuNo() : target->GaicyuKouhoKMSeqNo());
    return links;
}

namespace {

THVQuery& QueryOf(TGaicyuKouhoManager* Manager)
{
    // Both a missing manager and a manager without a query raise EArgumentException, so every
    // database method below fails before touching SQL.
    if (!Manager || !Manager->Query())
        throw EArgumentException(QStringLiteral("The outsourcing candidates have no query"));
    return *Manager->Query();
}

// " SELECT", "   FIRST", then "  ,NAME" for every further column.
void AddColumnLines(THVSQLStrings& SQL, const QString& First, const QStringList& Rest)
{
    // Example: First "A" with Rest {"B","C"} adds the lines "   A", "  ,B", "  ,C".
    SQL.Add(QStringLiteral("   ") + First);
    for (const QString& name : Rest)
        SQL.Add(QStringLiteral("  ,") + name);
}

// "  ,NAME" padded so that "=" stands in column 18, as in the UPDATE's first line.
QString SetLine(const QString& Name, const QString& Value)
{
    // Example: ("SICD", ":SICD") gives "  ,SICD" plus 11 spaces then "=:SICD"; a name longer than
    // 15 characters is not cut, so its "=" moves right.
    return QStringLiteral("  ,") + Name.leftJustified(15, u' ') + u'=' + Value;
}

} // namespace

// Removes only this item's row by GKSEQNO; the item stays in the manager's list and its flags are
// untouched.
void THVGaicyuKouhoData::Delete()
{
    THVQuery& q = QueryOf(FGaicyuKouhoManager);
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral(" DELETE FROM"));
    q.SQL().Add(QStringLiteral("   GAICYUKOUHODATA"));
    q.SQL().Add(QStringLiteral(" WHERE GKSEQNO =:GKSEQNO"));
    q.ParamByName(QStringLiteral("GKSEQNO"))->SetAsInteger(GKSEQNO());
    q.ExecSQL();
}

THVQuery* THVGaicyuKouhoData::PrepareSave(const QString& SeizoNO)
{
    THVQuery& q = QueryOf(FGaicyuKouhoManager);
    // A new item takes the next number from HATUBAN under the key GAICYUKOUHODATA; no numbering
    // object or a result of -1 raises Exception before any SQL is built.
    if (NewFlg) {
        THATUBAN* hatuban = FGaicyuKouhoManager->HATUBAN();
        const int number = hatuban ? hatuban->GetNext(QStringLiteral("GAICYUKOUHODATA"), 1) : -1;
        if (number == -1)
            throw Exception(QStringLiteral("No number could be obtained for the outsourcing candidate"));
        // The number is stored on the item before binding, so the item keeps it even though
        // nothing has been sent yet.
        SetGKSEQNO(number);
        static const QStringList columns = {
            QStringLiteral("GAICYUDASITYPE"), QStringLiteral("SEIZONO"),    QStringLiteral("TITLE"),
            QStringLiteral("SIGRCD"),         QStringLiteral("SICD"),       QStringLiteral("KEIKOTEICD"),
            QStringLiteral("RATECD"),         QStringLiteral("TANKA"),      QStringLiteral("SURYO"),
            QStringLiteral("KINGAKU"),        QStringLiteral("NISUU"),      QStringLiteral("INPTANTOCD"),
            QStringLiteral("INPYMD"),         QStringLiteral("INPPCNAME"),  QStringLiteral("INPMACADDRESS"),
            QStringLiteral("INPUSERNAME"),    QStringLiteral("INPEXENAME"), QStringLiteral("INPVERSION"),
            QStringLiteral("INPREMARKS")};
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(QStringLiteral(" INSERT INTO GAICYUKOUHODATA"));
        q.SQL().Add(QStringLiteral(" ("));
        AddColumnLines(q.SQL(), QStringLiteral("GKSEQNO"), columns);
        q.SQL().Add(QStringLiteral(" )"));
        q.SQL().Add(QStringLiteral(" VALUES"));
        q.SQL().Add(QStringLiteral(" ("));
        q.SQL().Add(QStringLiteral("   :GKSEQNO"));
        for (const QString& name : columns)
            q.SQL().Add(name == QLatin1String("INPYMD") ? QStringLiteral("  ,SYSDATE") : QStringLiteral("  ,:") + name);
        q.SQL().Add(QStringLiteral(" )"));
        q.ParamByName(QStringLiteral("GKSEQNO"))->SetAsInteger(GKSEQNO());
        q.ParamByName(QStringLiteral("GAICYUDASITYPE"))->SetAsInteger(GAICYUDASITYPE());
        q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNO);
        q.ParamByName(QStringLiteral("TITLE"))->SetAsString(TITLE());
        q.ParamByName(QStringLiteral("SIGRCD"))->SetAsString(SIGRCD());
        q.ParamByName(QStringLiteral("SICD"))->SetAsString(SICD());
        q.ParamByName(QStringLiteral("KEIKOTEICD"))->SetAsString(KEIKOTEICD());
        q.ParamByName(QStringLiteral("RATECD"))->SetAsString(RATECD());
        q.ParamByName(QStringLiteral("TANKA"))->SetAsFloat(TANKA());
        q.ParamByName(QStringLiteral("SURYO"))->SetAsFloat(SURYO());
        q.ParamByName(QStringLiteral("KINGAKU"))->SetAsFloat(KINGAKU());
        q.ParamByName(QStringLiteral("NISUU"))->SetAsInteger(NISUU());
        // INPTANTOCD and the other INP audit columns are not bound in this method; the query is
        // handed to gloOrvelLib_SetAuditParams for them.
        gloOrvelLib_SetAuditParams(&q);
        return &q;
    }
    // An existing item that is released, or one with no changes, needs no statement and yields
    // nullptr.
    if (KaijyoFlg)
        return nullptr;
    if (!Changed)
        return nullptr;

    q.Close();
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral(" UPDATE GAICYUKOUHODATA SET"));
    // TITLE opens the SET list without a comma; every later line comes from SetLine with a leading
    // comma.
    q.SQL().Add(QStringLiteral("   TITLE          =:TITLE"));
    static const QStringList setColumns = {
        QStringLiteral("SIGRCD"),   QStringLiteral("SICD"),       QStringLiteral("KEIKOTEICD"),
        QStringLiteral("RATECD"),   QStringLiteral("TANKA"),      QStringLiteral("SURYO"),
        QStringLiteral("KINGAKU"),  QStringLiteral("NISUU"),      QStringLiteral("GTEHAIKBN"),
        QStringLiteral("MIRAIKBN"), QStringLiteral("JSICD"),      QStringLiteral("HACYUYMD"),
        QStringLiteral("NOUKIYMD"), QStringLiteral("NYUKAYMD"),   QStringLiteral("JKINGAKU"),
        QStringLiteral("OPTIONFLG1"), QStringLiteral("OPTIONFLG2"), QStringLiteral("OPTIONFLG3"),
        QStringLiteral("UPDTANTOCD")};
    for (const QString& name : setColumns)
        q.SQL().Add(SetLine(name, u':' + name));
    // UPDYMD takes SYSDATE and, like INPYMD above, has no parameter.
    q.SQL().Add(SetLine(QStringLiteral("UPDYMD"), QStringLiteral("SYSDATE")));
    for (const char* name : {"UPDPCNAME", "UPDMACADDRESS", "UPDUSERNAME", "UPDEXENAME", "UPDVERSION", "UPDREMARKS"})
        q.SQL().Add(SetLine(QLatin1String(name), u':' + QLatin1String(name)));
    q.SQL().Add(QStringLiteral(" WHERE"));
    q.SQL().Add(QStringLiteral("   GKSEQNO        =:GKSEQNO"));
    q.ParamByName(QStringLiteral("GKSEQNO"))->SetAsInteger(GKSEQNO());
    q.ParamByName(QStringLiteral("TITLE"))->SetAsString(TITLE());
    q.ParamByName(QStringLiteral("SIGRCD"))->SetAsString(SIGRCD());
    q.ParamByName(QStringLiteral("SICD"))->SetAsString(SICD());
    q.ParamByName(QStringLiteral("KEIKOTEICD"))->SetAsString(KEIKOTEICD());
    q.ParamByName(QStringLiteral("RATECD"))->SetAsString(RATECD());
    q.ParamByName(QStringLiteral("TANKA"))->SetAsFloat(TANKA());
    q.ParamByName(QStringLiteral("SURYO"))->SetAsFloat(SURYO());
    q.ParamByName(QStringLiteral("KINGAKU"))->SetAsFloat(KINGAKU());
    q.ParamByName(QStringLiteral("NISUU"))->SetAsInteger(NISUU());
    q.ParamByName(QStringLiteral("GTEHAIKBN"))->SetAsInteger(GTEHAIKBN());
    q.ParamByName(QStringLiteral("MIRAIKBN"))->SetAsInteger(MIRAIKBN());
    q.ParamByName(QStringLiteral("JSICD"))->SetAsString(JSICD());
    q.ParamByName(QStringLiteral("JKINGAKU"))->SetAsFloat(JKINGAKU());
    q.ParamByName(QStringLiteral("OPTIONFLG1"))->SetAsInteger(OPTIONFLG1());
    q.ParamByName(QStringLiteral("OPTIONFLG2"))->SetAsInteger(OPTIONFLG2());
    q.ParamByName(QStringLiteral("OPTIONFLG3"))->SetAsInteger(OPTIONFLG3());
    const std::pair<const char*, plat::TDateTime> dates[] = {
        {"HACYUYMD", HACYUYMD()}, {"NOUKIYMD", NOUKIYMD()}, {"NYUKAYMD", NYUKAYMD()}};
    for (const auto& [name, value] : dates) {
        THVParam* p = q.ParamByName(QLatin1String(name));
        // A date of 0 is unset: the parameter is given the date-time type and cleared so it goes
        // out as a typed null instead of day zero.
        if (value == 0) {
            p->SetDataType(ftDateTime);
            p->Clear();
        } else {
            p->SetAsDateTime(value);
        }
    }
    gloOrvelLib_SetAuditParams(&q);
    return &q;
}

bool THVGaicyuKouhoData::Save(const QString& SeizoNO)
{
    try {
        // Taken before PrepareSave runs, so the decision below rests on the flags as they were on
        // entry.
        const bool released = !NewFlg && KaijyoFlg;
        THVQuery* q = PrepareSave(SeizoNO);
        if (!q) {
            // Only a released existing item has its flags reset when no statement is needed; an
            // unchanged item returns true with its flags as they were.
            if (released)
                NewFlg = Changed = KaijyoFlg = false;
            return true;
        }
        // The query carries no writing statement to the server: the row was
        // not written, so the save fails and the flags stay for another try.
        q->ExecSQL();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

THVQuery* THVGaicyuKouhoData::Save_ResQuery(const QString& SEIZONO)
{
    try {
        const bool released = !NewFlg && KaijyoFlg;
        THVQuery* q = PrepareSave(SEIZONO);
        // Flags are reset when a statement is returned or a released item needed none, so the
        // caller must execute the returned query to save the row; nullptr comes both when nothing
        // is needed and when preparing failed.
        if (q || released)
            NewFlg = Changed = KaijyoFlg = false;
        return q;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// ---- TGaicyuKouhoManager -----------------------------------------------------------

TGaicyuKouhoManager::TGaicyuKouhoManager(THVQuery* AQuery) : FQuery(AQuery) {}

TGaicyuKouhoManager::~TGaicyuKouhoManager() = default;

THVGaicyuKouhoData* TGaicyuKouhoManager::AddGaicyuKouhoData()
{
    // The manager owns the item; its address stays valid until Clear or the manager's destruction,
    // even as the list grows, since the list holds unique pointers.
    auto data = std::make_unique<THVGaicyuKouhoData>();
    data->FGaicyuKouhoManager = this;
    FGaicyuKouhoList.push_back(std::move(data));
    return FGaicyuKouhoList.back().get();
}

void TGaicyuKouhoManager::Clear()
{
    // Destroys every item, and each item's destructor tells its targets.
    FGaicyuKouhoList.clear();
}

THVGaicyuKouhoData* TGaicyuKouhoManager::GetItems(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FGaicyuKouhoList[static_cast<size_t>(Index)].get();
}

THVGaicyuKouhoData* TGaicyuKouhoManager::SearchGaicyuKouhoData(int GKSEQNO) const
{
    // Linear search; the first item with that number wins, nullptr when none.
    for (const auto& data : FGaicyuKouhoList)
        if (data->GKSEQNO() == GKSEQNO)
            return data.get();
    return nullptr;
}

THATUBAN* TGaicyuKouhoManager::HATUBAN() const
{
    // Without the central data module there is no numbering object, and saving a new item then
    // raises.
    return HelvinDM ? HelvinDM->HATUBAN() : nullptr;
}

namespace {

const plat::Json& Member(const plat::Json& Element, const char* Key)
{
    // A non-object element or a missing key raises EGaicyuKouhoReadError; ReadJson has already
    // cleared the list, so items read before the bad element stay in it.
    if (!Element.is_object())
        throw EGaicyuKouhoReadError(QStringLiteral("An outsourcing candidate is not a JSON object"));
    const auto found = Element.find(Key);
    if (found == Element.end())
        throw EGaicyuKouhoReadError(
            QStringLiteral("An outsourcing candidate lacks the member \"%1\"").arg(QLatin1String(Key)));
    return *found;
}

} // namespace

void TGaicyuKouhoManager::ReadJson(const QString& SEIZONO, const plat::Json& jsonArray)
{
    (void)SEIZONO;
    // The list is cleared before the checks: a null input leaves it empty, and input that is not
    // an array raises with the list already empty. SEIZONO is not used and FSeizoNO is not set.
    Clear();
    if (jsonArray.is_null())
        return;
    if (!jsonArray.is_array())
        throw EGaicyuKouhoReadError(QStringLiteral("The outsourcing candidates are not a JSON array"));
    for (const plat::Json& element : jsonArray) {
        THVGaicyuKouhoData* d = AddGaicyuKouhoData();
        d->SetGKSEQNO(gloOrvelLib_JsonToInt(Member(element, "gkseqno")));
        d->SetGAICYUDASITYPE(gloOrvelLib_JsonToInt(Member(element, "gaicyudasitype")));
        d->SetSEIZONO(gloOrvelLib_JsonToStr(Member(element, "seizono")));
        d->SetTITLE(gloOrvelLib_JsonToStr(Member(element, "title")));
        d->SetSIGRCD(gloOrvelLib_JsonToStr(Member(element, "sigrcd")));
        d->SetSICD(gloOrvelLib_JsonToStr(Member(element, "sicd")));
        d->SetKEIKOTEICD(gloOrvelLib_JsonToStr(Member(element, "keikoteicd")));
        d->SetRATECD(gloOrvelLib_JsonToStr(Member(element, "ratecd")));
        d->SetTANKA(gloOrvelLib_JsonToFloat(Member(element, "tanka")));
        d->SetSURYO(gloOrvelLib_JsonToFloat(Member(element, "suryo")));
        d->SetKINGAKU(gloOrvelLib_JsonToFloat(Member(element, "kingaku")));
        d->SetNISUU(gloOrvelLib_JsonToInt(Member(element, "nisuu")));
        d->SetGTEHAIKBN(gloOrvelLib_JsonToInt(Member(element, "gtehaikbn")));
        d->SetMIRAIKBN(gloOrvelLib_JsonToInt(Member(element, "miraikbn")));
        d->SetJSICD(gloOrvelLib_JsonToStr(Member(element, "jsicd")));
        d->SetHACYUYMD(gloOrvelLib_JsonToDateTime(Member(element, "hacyuymd"), false));
        d->SetNOUKIYMD(gloOrvelLib_JsonToDateTime(Member(element, "noukiymd"), false));
        d->SetNYUKAYMD(gloOrvelLib_JsonToDateTime(Member(element, "nyukaymd"), false));
        // Reset after all setters, so a freshly read item counts as unchanged.
        d->Changed = false;
    }
}

void TGaicyuKouhoManager::ReadData(const QString& SEIZONO)
{
    // FSeizoNO is recorded before the query runs, so it holds the number even if the SELECT fails.
    FSeizoNO = SEIZONO;
    THVQuery& q = QueryOf(this);
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral(" SELECT"));
    AddColumnLines(q.SQL(), QStringLiteral("GKSEQNO"),
                   {QStringLiteral("GAICYUDASITYPE"), QStringLiteral("SEIZONO"),      QStringLiteral("TITLE"),
                    QStringLiteral("SIGRCD"),         QStringLiteral("SICD"),         QStringLiteral("KEIKOTEICD"),
                    QStringLiteral("RATECD"),         QStringLiteral("TANKA"),        QStringLiteral("SURYO"),
                    QStringLiteral("KINGAKU"),        QStringLiteral("NISUU"),        QStringLiteral("GTEHAIKBN"),
                    QStringLiteral("MIRAIKBN"),       QStringLiteral("JSICD"),        QStringLiteral("HACYUYMD"),
                    QStringLiteral("NOUKIYMD"),       QStringLiteral("NYUKAYMD"),     QStringLiteral("JKINGAKU"),
                    QStringLiteral("INPTANTOCD"),     QStringLiteral("INPYMD"),       QStringLiteral("UPDTANTOCD"),
                    QStringLiteral("UPDYMD"),         QStringLiteral("OPTIONFLG1"),   QStringLiteral("OPTIONFLG2"),
                    QStringLiteral("OPTIONFLG3"),     QStringLiteral("INPPCNAME"),    QStringLiteral("INPMACADDRESS"),
                    QStringLiteral("INPUSERNAME"),    QStringLiteral("INPEXENAME"),   QStringLiteral("INPVERSION"),
                    QStringLiteral("INPREMARKS"),     QStringLiteral("UPDPCNAME"),    QStringLiteral("UPDMACADDRESS"),
                    QStringLiteral("UPDUSERNAME"),    QStringLiteral("UPDEXENAME"),   QStringLiteral("UPDVERSION"),
                    QStringLiteral("UPDREMARKS")});
    q.SQL().Add(QStringLiteral(" FROM"));
    q.SQL().Add(QStringLiteral("   GAICYUKOUHODATA"));
    q.SQL().Add(QStringLiteral(" WHERE SEIZONO =:SEIZONO"));
    // Ordered by GKSEQNO, so the list holds the items in number order.
    q.SQL().Add(QStringLiteral(" ORDER BY GKSEQNO"));
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SEIZONO);
    q.Open();
    // Cleared only after Open succeeds, so a failing SELECT leaves the previous items in place.
    Clear();
    q.First();
    while (!q.Eof()) {
        THVGaicyuKouhoData* d = AddGaicyuKouhoData();
        auto field = [&q](const char* name) { return q.FieldByName(QLatin1String(name)); };
        d->SetGKSEQNO(field("GKSEQNO")->AsInteger());
        d->SetGAICYUDASITYPE(field("GAICYUDASITYPE")->AsInteger());
        d->SetSEIZONO(field("SEIZONO")->AsString());
        d->SetTITLE(field("TITLE")->AsString());
        d->SetSIGRCD(field("SIGRCD")->AsString());
        d->SetSICD(field("SICD")->AsString());
        d->SetKEIKOTEICD(field("KEIKOTEICD")->AsString());
        d->SetRATECD(field("RATECD")->AsString());
        d->SetTANKA(field("TANKA")->AsFloat());
        d->SetSURYO(field("SURYO")->AsFloat());
        d->SetKINGAKU(field("KINGAKU")->AsFloat());
        d->SetNISUU(field("NISUU")->AsInteger());
        d->SetGTEHAIKBN(field("GTEHAIKBN")->AsInteger());
        d->SetMIRAIKBN(field("MIRAIKBN")->AsInteger());
        d->SetJSICD(field("JSICD")->AsString());
        d->SetHACYUYMD(field("HACYUYMD")->AsDateTime());
        d->SetNOUKIYMD(field("NOUKIYMD")->AsDateTime());
        d->SetNYUKAYMD(field("NYUKAYMD")->AsDateTime());
        d->Changed = false;
        q.Next();
    }
}

void TGaicyuKouhoManager::DeleteData(const QString& SEIZONO)
{
    THVQuery& q = QueryOf(this);
    // Deletes every row of the production number on the server; items in memory are left as they
    // are.
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral(" DELETE FROM"));
    q.SQL().Add(QStringLiteral("   GAICYUKOUHODATA"));
    q.SQL().Add(QStringLiteral(" WHERE SEIZONO =:SEIZONO"));
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SEIZONO);
    q.ExecSQL();
}

int TGaicyuKouhoManager::DeleteInvalidData()
{
    QStringList numbers;
    // Items with no targets count as invalid. Example: numbers 3 and 7 give the lines " WHERE
    // GKSEQNO IN", "(", "3,7", ")".
    for (const auto& data : FGaicyuKouhoList)
        if (data->TargetCount() == 0)
            numbers.append(QString::number(data->GKSEQNO()));
    if (numbers.isEmpty())
        return 0;
    THVQuery& q = QueryOf(this);
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral(" DELETE FROM"));
    q.SQL().Add(QStringLiteral("   GAICYUKOUHODATA"));
    q.SQL().Add(QStringLiteral(" WHERE GKSEQNO IN"));
    q.SQL().Add(QStringLiteral("("));
    q.SQL().Add(numbers.join(u','));
    q.SQL().Add(QStringLiteral(")"));
    q.ExecSQL();
    // Returns how many numbers were listed, not how many rows the server removed; the items remain
    // in memory.
    return static_cast<int>(numbers.size());
}
