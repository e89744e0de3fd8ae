// The order data read by SQL: work sub-operations and bucket columns.

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"

// Attaches one sub-operation to an already loaded step for each query row, so the steps must be in
// the process dictionary before this runs; it does nothing when sub-operations are off.
void TKeikaku::ReadSagyoKotei(const QString& ASeizoNo)
{
    if (!damLQPDM->UseSagyoKotei())
        return;
    THVQuery& q = damLQPDM->queSelKeikakuS;
    q.Close();
    q.Connection = damLQPDM->ReadDataBase;
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(ASeizoNo);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        // Rows whose KMSEQNO matches no loaded step are skipped, as are rows for which SagyoKAdd
        // returns null.
        TKoutei* k = ProcessDictionaryFind(q.FieldByName(QStringLiteral("KMSEQNO"))->AsInteger());
        if (!k)
            continue;
        TSagyoKotei* s = k->SagyoKAdd();
        if (!s)
            continue;
        s->SeqNo = q.FieldByName(QStringLiteral("SSEQNO"))->AsInteger();
        s->SagyoCd = q.FieldByName(QStringLiteral("SKOTEICD"))->AsString();
        s->SagyoNm = q.FieldByName(QStringLiteral("SNAME"))->AsString();
        s->Maedanh = q.FieldByName(QStringLiteral("KEIKOMAEDANH"))->AsInteger();
        s->Yujinh = q.FieldByName(QStringLiteral("KEIKOYUJINH"))->AsInteger();
        s->Mujinh = q.FieldByName(QStringLiteral("KEIKOMUJINH"))->AsInteger();
        s->Atodanh = q.FieldByName(QStringLiteral("KEIKOATODANH"))->AsInteger();
        s->Ncdata = q.FieldByName(QStringLiteral("NCDATA1"))->AsString();
        s->NcPath = q.FieldByName(QStringLiteral("NCDATA2"))->AsString();
        s->Bikou1 = q.FieldByName(QStringLiteral("SAGYO_BIKOU1"))->AsString();
        s->Bikou2 = q.FieldByName(QStringLiteral("SAGYO_BIKOU2"))->AsString();
        s->JYmds = q.FieldByName(QStringLiteral("JYMDS"))->AsDateTime();
        s->JYmde = q.FieldByName(QStringLiteral("JYMDE"))->AsDateTime();
        s->JMaedanh = q.FieldByName(QStringLiteral("JMAEDANH"))->AsInteger();
        s->JYujinh = q.FieldByName(QStringLiteral("JYUJINH"))->AsInteger();
        s->JMujinh = q.FieldByName(QStringLiteral("JMUJINH"))->AsInteger();
        s->JAtodanh = q.FieldByName(QStringLiteral("JATODANH"))->AsInteger();
        s->SNo = q.FieldByName(QStringLiteral("SNO"))->AsInteger();
        s->JKbn = q.FieldByName(QStringLiteral("JKBN"))->AsInteger();
    }
    // The query stays open, as the editor reads it afterwards.
}

// Each SQL line gets a trailing space, so the joined text keeps its tokens apart (for example
// "FROM" and "KEIKAKUMST KEI"). The (+) outer join keeps steps whose bucket code has no BUCKETMST
// row.
QStringList KeikakuBucketText()
{
    QStringList result;
    for (const char* line :
         {"SELECT", "KEI.KMSEQNO", ",KEI.BUSEQNO", ",KEI.SEIZOBUCKET", ",KEI.SEIZOBUCKETSYOKARITU", ",KEI.ALLOWPART",
          ",KEI.ALLOWDISCON", ",KEI.BUCKETWARITUKEKBN", ",KEI.INPUTH", ",BCT.BUCKETNM", "FROM", "KEIKAKUMST KEI",
          ",BUCKETMST  BCT", "WHERE KEI.SEIZONO =:SEIZONO", "AND KEI.SEIZOBUCKET =BUCKETCD(+)"})
        result << QString::fromUtf8(line) + u' ';
    return result;
}

// Does nothing outside bucket mode. The query text is replaced on every call, and the query keeps
// whatever connection queBucket already has.
void TKeikaku::ReadBucketData(const QString& ASeizoNo)
{
    if (!IsBucketMode())
        return;
    THVQuery& q = damLQPDM->queBucket;
    q.Close();
    // The SQL is set after Close and before the parameter is bound, so SEIZONO is bound against
    // the new text.
    q.SQL().SetLines(KeikakuBucketText());
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(ASeizoNo);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        TKoutei* k = ProcessDictionaryFind(q.FieldByName(QStringLiteral("KMSEQNO"))->AsInteger());
        if (!k)
            continue;
        k->SeizoBucket = q.FieldByName(QStringLiteral("SEIZOBUCKET"))->AsString();
        k->SeizoBucketNM = q.FieldByName(QStringLiteral("BUCKETNM"))->AsString();
        k->SeizoBucketSyokaritu = q.FieldByName(QStringLiteral("SEIZOBUCKETSYOKARITU"))->AsFloat();
        k->AllowPart = q.FieldByName(QStringLiteral("ALLOWPART"))->AsInteger();
        k->AllowDiscon = q.FieldByName(QStringLiteral("ALLOWDISCON"))->AsInteger();
        k->BucketWaritukeKbn = q.FieldByName(QStringLiteral("BUCKETWARITUKEKBN"))->AsInteger();
        k->InputH = q.FieldByName(QStringLiteral("INPUTH"))->AsInteger();
    }
    // Unlike the sub-operation read, this query is closed once the steps are filled.
    q.Close();
}
