// The master-code checks against the stand-in: every check finds, misses,
// refuses an empty key and treats a key with a quote as a plain value; the
// member rules of the customer, supplier, allocation-group and bucket checks;
// the identifier guard of CodeToName and OverlapCheck.

#include <QFile>
#include <QSet>

#include <functional>

#include "common/kotei_lib.h"
#include "dm_standin_env.h"
#include "util/orvel_messages.h"

namespace {

// The statements of the stand-in's SELECT corpus, blanks and line breaks
// collapsed.
QSet<QString> CorpusTexts()
{
    QSet<QString> texts;
    // The corpus path is built at compile time from QTX_SOURCE_DIR. If the file cannot be opened,
    // the set comes back empty, and the ASSERT_FALSE in the first test turns that into a failure
    // instead of every lookup quietly missing.
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/appserver/data/select_corpus.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QStringList lines;
    // flush closes one statement. It joins the collected lines with blanks and simplifies them,
    // the same normalisation the test applies to the query's lines, so layout never matters:
    // "SELECT A" and "  FROM T" become "SELECT A FROM T". An empty group adds nothing, so a
    // leading marker or two markers in a row leave no empty entry.
    const auto flush = [&] {
        if (!lines.isEmpty())
            texts.insert(lines.join(u' ').simplified());
        lines.clear();
    };
    // The text is split on '\n' only, so a CRLF file leaves '\r' at each line end; simplified()
    // turns it into a blank with the rest.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // A line starting "-- @@ " ends the statement before it. Any other line starting "-- " is
        // dropped, and every remaining line, blank ones included, belongs to the current
        // statement.
        if (line.startsWith(QStringLiteral("-- @@ ")))
            flush();
        else if (!line.startsWith(QStringLiteral("-- ")))
            lines << line;
    }
    // The last statement has no marker after it, so it is flushed here.
    flush();
    return texts;
}

// All tests share one DM and its qCheck query, so each check's statement and parameters are read
// back from DM->qCheck() right after the call.
class MasterChecksTest : public TDmStandInTest
{
protected:
    // Runs once for the suite, after the base class's setup. INSERT OR REPLACE lets the rows be
    // written again on every run without key clashes. Besides one known row per master, it seeds
    // TNONE and TBILL for the customer role rules. It seeds SISTOP, SIOUT and SIDEF (kind columns
    // left to their defaults) for the supplier rules, and two buckets for the list check.
    static void SetUpTestSuite()
    {
        TDmStandInTest::SetUpTestSuite();
        // Without a running Server nothing is seeded.
        if (!Server->Running())
            return;
        // One known row per master that the demo site may lack.
        Sql(QStringLiteral(
            "INSERT OR REPLACE INTO MAKERMST (MAKERCD, MAKERNM_S) VALUES ('MKQ', 'Maker Q');"
            "INSERT OR REPLACE INTO MEISYOMST (MID, MCODE, MNAME) VALUES ('HINMOK', 'HQ', 'Kind Q');"
            "INSERT OR REPLACE INTO MEISYOMST (MID, MCODE, MNAME) VALUES ('COLOR', 'HQ', 'Colour Q');"
            "INSERT OR REPLACE INTO FURYOMST (FURYOCD, FURYONM, DISPCOLOR) VALUES ('FQ', 'Defect Q', 255);"
            "INSERT OR REPLACE INTO KANAGATAMST (KATACD, KATANM1) VALUES ('KQ', 'Die Q');"
            "INSERT OR REPLACE INTO TOKUIMST (TOKUICD, TOKUINM_S, SEIKYUSAKIFLG, NOUHINSAKIFLG, ZISHAFLG)"
            " VALUES ('TQ', 'Customer Q', 1, 1, 1), ('TNONE', 'No roles', 0, 0, 0), ('TBILL', 'Bill only', 1, 0, 0);"
            "INSERT OR REPLACE INTO KPTNMST (KOTEIPTNCD, KPSEQNO, KOTEIPTNNM) VALUES ('PQ', 0, 'Pattern Q');"
            "INSERT OR REPLACE INTO LOCATIONMST (LOCATIONCD, LOCATIONNM) VALUES ('LQ', 'Location Q');"
            "INSERT OR REPLACE INTO SAGYOMST (SAGYOCD, SAGYONM, DISPCOLOR) VALUES ('SQ', 'Work Q', 65280);"
            "INSERT OR REPLACE INTO KIKAIMST (KIKAICD, KIKAINM) VALUES ('MQ', 'Machine Q');"
            "INSERT OR REPLACE INTO BUMONMST (BUMONCD, BUMONNM) VALUES ('DQ', 'Department Q');"
            "INSERT OR REPLACE INTO BUZAIMST (BUZAICD, BUZAINM1) VALUES ('ZQ', 'Material Q');"
            "INSERT OR REPLACE INTO KIKAIGRMST (KIKAIGRCD, KIKAIGRNM) VALUES ('GQ', 'Machine group Q');"
            "INSERT OR REPLACE INTO TANTOGRMST (TANTOGRCD, TANTOGRNM) VALUES ('GQ', 'Operator group Q');"
            "INSERT OR REPLACE INTO KIKAITBL (KIKAIWARIGR, KTSEQNO, KIKAIWARIGRNM) VALUES ('KWQ-K10', 0, 'Alloc Q');"
            "INSERT OR REPLACE INTO TANTOTBL (TANTOWARIGR, TGSEQNO, TANTOWARIGRNM) VALUES ('TWQ', 0, 'Op alloc Q');"
            "INSERT OR REPLACE INTO SEIZOMST (ID, SEIZONO, HINNM1, HINNM2) VALUES (9001, 'SQ-1', 'Order Q', 'Second Q');"
            "INSERT OR REPLACE INTO BUHINMST (BUCD, BUNM) VALUES ('BQ', 'Part Q');"
            "INSERT OR REPLACE INTO BUHINKOMST (SEIZONO, BUNO, BUNM, ZAISITU, BUBAN, SURYO, BUCD, BIKOU)"
            " VALUES ('SQ-1', 1, 'Order part Q', 'S45C', 'A-1', 3, 'BQ', 'note');"
            "INSERT OR REPLACE INTO KOUTEIKMST (KEIKOTEICD, KOTEINM, KOTEINM_S) VALUES ('KQ1', 'Process Q', 'PQ');"
            "INSERT OR REPLACE INTO KEIKAKUMST (KMSEQNO, SEIZONO, BUNO, KOTEINO, KEIKOTEICD)"
            " VALUES (990001, 'SQ-1', 1, 2, 'KQ1');"
            "INSERT OR REPLACE INTO KOUTEIDMST (DAINITEICD, DAINITEINM) VALUES ('DQ', 'Major Q');"
            "INSERT OR REPLACE INTO KOUTEICMST (CYUNITEICD, CYUNITEINM) VALUES ('CQ', 'Middle Q');"
            "INSERT OR REPLACE INTO KOUTEIGMST (GKOTEICD, GKOTEINM) VALUES ('GQ', 'Process group Q');"
            "INSERT OR REPLACE INTO JIGUMST (JIGUCD, JIGUNM) VALUES ('JQ', 'Jig Q');"
            "INSERT OR REPLACE INTO SEIZOKBNMST (SEIZOKBN, SEIZOKBNNM) VALUES (7, 'Kind seven');"
            "INSERT OR REPLACE INTO SIIREMST (SICD, SINM_S, SIKBN, GAIKBN, SYANIKBN, TORIHIKIKBN)"
            " VALUES ('SIQ', 'Supplier Q', 1, 0, 0, 0), ('SISTOP', 'Stopped', 1, 1, 1, 1), ('SIOUT', 'Outsourcer', 0, 1, 0, 0);"
            "INSERT OR REPLACE INTO SIIREMST (SICD, SINM_S) VALUES ('SIDEF', 'Flags not set');"
            "INSERT OR REPLACE INTO JIGUTBL (JIGUWARIGR, JTSEQNO, JIGUWARIGRNM) VALUES ('JWQ', 0, 'Jig alloc Q');"
            "INSERT OR REPLACE INTO BUCKETMST (BUCKETCD, BUCKETNM) VALUES ('BKA', 'Bucket A'), ('BKB', 'Bucket B');"));
    }

    // Caption text for a caption key, as the messages print it.
    QString Caption(const char* Key) { return gloOrvelLib_GetCaption(QString::fromLatin1(Key)); }
    // The message a check gives for a key it cannot find: MES_NOTFOUND filled with the caption of
    // Key.
    QString NotFound(const char* Key) { return gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Caption(Key)); }
};

// One check as the table drives it: the key goes in, name, message and flag
// come out.
using TCheck = std::function<void(THelvinDM&, const QString& Key, QString& Name, QString& Mes, bool& Flag)>;

// One row of the table test; Known and KnownName must match a row seeded in SetUpTestSuite.
struct TCheckCase
{
    // Trace label; the value "names" also turns off the parameter comparison at the end of the
    // loop.
    const char* Name;
    // A member pointer where the check's signature already matches TCheck, otherwise a lambda that
    // supplies the further arguments.
    TCheck Run;
    const char* Known;    // a key the master holds
    // The name the check must return for Known; for the step case it is the process code KQ1, not
    // a text.
    const char* KnownName;
    const char* Caption;  // caption key of the messages
    const char* KeyParam; // the parameter the key travels in
};

TEST_F(MasterChecksTest, EveryCheckFindsMissesAndBindsItsKey)
{
    using D = THelvinDM;
    // Member pointers convert into TCheck because std::function calls them with the THelvinDM& as
    // object. The lambdas supply the extra arguments: the names kind HINMOK, an empty role set for
    // customers, and order SQ-1 (with part " 1 " padded by blanks in the step case). They also
    // pass kind 0 for the supplier with kind, and pin KikaiTBL, which has a form taking a process,
    // to its four-argument one.
    const TCheckCase cases[] = {
        {"maker", &D::ErrorCheckMaker, "MKQ", "Maker Q", "MAKERCD", "MAKERCD"},
        {"names", [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckMeisyo("HINMOK", k, n, m, f); },
         "HQ", "Kind Q", "HINSYUCD", "MCODE"},
        {"defect", &D::ErrorCheckFuryo, "FQ", "Defect Q", "FURYOCD", "FURYOCD"},
        {"die", &D::ErrorCheckKanagata, "KQ", "Die Q", "KATACD", "KATACD"},
        {"customer", [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckTokui(k, {}, n, m, f); },
         "TQ", "Customer Q", "TOKUICD", "TOKUICD"},
        {"pattern", &D::ErrorCheckKPTN, "PQ", "Pattern Q", "KOTEIPTNCD", "KOTEIPTNCD"},
        {"location", &D::ErrorCheckLocation, "LQ", "Location Q", "LOCATIONCD", "LOCATIONCD"},
        {"work kind", &D::ErrorCheckSagyo, "SQ", "Work Q", "SAGYOCD", "SAGYOCD"},
        {"machine", &D::ErrorCheckKikai, "MQ", "Machine Q", "KIKAICD", "KIKAICD"},
        {"department", &D::ErrorCheckBumon, "DQ", "Department Q", "BUMONCD", "BUMONCD"},
        {"material", [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckBuzai(k, n, m, f); },
         "ZQ", "Material Q", "BUZAICD", "BUZAICD"},
        {"machine group", &D::ErrorCheckKikaiGR, "GQ", "Machine group Q", "KIKAIGRCD", "KIKAIGRCD"},
        {"operator group", &D::ErrorCheckTantoGR, "GQ", "Operator group Q", "TANTOGRCD", "TANTOGRCD"},
        {"machine allocation",
         [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckKikaiTBL(k, n, m, f); }, "KWQ-K10",
         "Alloc Q", "KIKAITBLCD", "KIKAIWARIGR"},
        {"operator allocation",
         [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckTantoTBL(k, n, m, f); }, "TWQ",
         "Op alloc Q", "TANTOTBLCD", "TANTOWARIGR"},
        {"order", &D::ErrorCheckSeizoNo, "SQ-1", "Order Q", "SEIZONO", "SEIZONO"},
        {"part code", &D::ErrorCheckBuhinCD, "BQ", "Part Q", "BUHINCD", "BUCD"},
        {"order part",
         [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckBuhinKoMst("SQ-1", k, n, m, f); },
         "1", "Order part Q", "BUNO", "BUNO"},
        {"step",
         [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckKeikakuMst("SQ-1", " 1 ", k, n, m, f); },
         "2", "KQ1", "KOTEINO", "KOTEINO"},
        {"major schedule", &D::ErrorCheckKOTEID, "DQ", "Major Q", "DAINITEICD", "DAINITEICD"},
        {"middle schedule", &D::ErrorCheckKOTEIC, "CQ", "Middle Q", "CYUNITEICD", "CYUNITEICD"},
        {"process", &D::ErrorCheckKOTEIK, "KQ1", "Process Q", "KOTEICD", "KEIKOTEICD"},
        {"process group", &D::ErrorCheckKOTEIG, "GQ", "Process group Q", "GKOTEICD", "GKOTEICD"},
        {"jig", &D::ErrorCheckJIGU, "JQ", "Jig Q", "JIGUCD", "JIGUCD"},
        {"order kind", &D::ErrorCheckSeizoKbn, "7", "Kind seven", "SEIZOKBN", "SEIZOKBN"},
        {"supplier", &D::ErrorCheckSiire, "SIQ", "Supplier Q", "SICD", "SICD"},
        {"supplier with kind",
         [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckSiire2(k, 0, n, m, f); }, "SIQ",
         "Supplier Q", "SICD", "SICD"},
        {"jig allocation", [](D& d, const QString& k, QString& n, QString& m, bool& f) { d.ErrorCheckJiguTbl(k, n, m, f); },
         "JWQ", "Jig alloc Q", "JIGUWARIGR", "JIGUWARIGR"},
    };
    // A key carrying single quotes; it must come back not found like any unknown key and must not
    // end up in the statement text.
    const QString quoted = QStringLiteral("X' OR '1'='1");
    const QSet<QString> corpus = CorpusTexts();
    // Without this, an empty corpus would fail the corpus check for every case without saying why.
    ASSERT_FALSE(corpus.isEmpty());
    for (const TCheckCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // name starts as "before" and flag as true, so a found key must both write the name and
        // clear the flag.
        QString name = QStringLiteral("before"), mes;
        bool flag = true;
        c.Run(*DM, QString::fromLatin1(c.Known), name, mes, flag);
        // The statement is one the stand-in's corpus holds.
        EXPECT_TRUE(corpus.contains(DM->qCheck()->SQL().Lines().join(u' ').simplified()))
            << DM->qCheck()->SQL().Text().toStdString();
        EXPECT_FALSE(flag);
        EXPECT_EQ(name, QString::fromUtf8(c.KnownName));

        // Three misses per check: an unknown key, an empty key and the quoted key. The empty one
        // gets MES_NULLERROR and the other two MES_NOTFOUND, all with the case's caption, and name
        // must be emptied each time.
        for (const QString& key : {QStringLiteral("NOPE"), QString(), quoted}) {
            name = QStringLiteral("before");
            mes.clear();
            // flag starts false and mes empty, so a miss must set both.
            flag = false;
            c.Run(*DM, key, name, mes, flag);
            EXPECT_TRUE(flag) << key.toStdString();
            EXPECT_TRUE(name.isEmpty()) << key.toStdString();
            EXPECT_EQ(mes, gloOrvelLib_GetMessage(key.isEmpty() ? QStringLiteral("MES_NULLERROR")
                                                                : QStringLiteral("MES_NOTFOUND"),
                                                  Caption(c.Caption)))
                << key.toStdString();
        }
        // The quoted key travelled as the value of its parameter only.
        const THVQuery& q = *DM->qCheck();
        // The last run was the quoted key, so the query still holds its statement and parameters;
        // a single quote in the text would mean a value was written into it.
        EXPECT_FALSE(q.SQL().Text().contains(u'\'')) << q.SQL().Text().toStdString();
        // Every check except the names one must carry the quoted key unchanged in its KeyParam.
        if (QString(c.Name) != QStringLiteral("names")) {
            EXPECT_EQ(q.ParamByName(QString::fromLatin1(c.KeyParam))->AsString(), quoted);
        }
    }
}

TEST_F(MasterChecksTest, FurtherResultsAndWhatIsLeftOpen)
{
    QString name, mes;
    bool flag = false;
    // A found defect puts its DISPCOLOR, 255, into ResultNM2 as text and leaves qCheck open.
    DM->ErrorCheckFuryo(QStringLiteral("FQ"), name, mes, flag);
    EXPECT_EQ(DM->ResultNM2, QStringLiteral("255"));
    EXPECT_TRUE(DM->qCheck()->Active());
    // A work kind that is not found sets ResultNM2 to this constant text rather than emptying it.
    DM->ErrorCheckSagyo(QStringLiteral("NOPE"), name, mes, flag);
    EXPECT_EQ(DM->ResultNM2, QStringLiteral("16777215"));

    // The order check returns HINNM2 in ResultNM2 and, unlike the defect check, closes qCheck
    // afterwards.
    DM->ErrorCheckSeizoNo(QStringLiteral("SQ-1"), name, mes, flag);
    EXPECT_EQ(DM->ResultNM2, QStringLiteral("Second Q"));
    EXPECT_FALSE(DM->qCheck()->Active());
    // A missed order empties ResultNM2, so nothing from the previous call survives.
    DM->ErrorCheckSeizoNo(QStringLiteral("NOPE"), name, mes, flag);
    EXPECT_TRUE(DM->ResultNM2.isEmpty());

    // The part number " 1 " with blanks still finds BUNO 1. ResultNM2, 3, 5 and 6 receive ZAISITU,
    // BUBAN, BUCD and BIKOU of the seeded row.
    DM->ErrorCheckBuhinKoMst(QStringLiteral("SQ-1"), QStringLiteral(" 1 "), name, mes, flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(QStringList({DM->ResultNM2, DM->ResultNM3, DM->ResultNM5, DM->ResultNM6}),
              QStringList({"S45C", "A-1", "BQ", "note"}));
    // For step 2 of order SQ-1, part 1, name gets the row's KEIKOTEICD and ResultNM2 the KOTEINM
    // of that process from KOUTEIKMST. ResultNM3 gets the row's KMSEQNO as text.
    DM->ErrorCheckKeikakuMst(QStringLiteral("SQ-1"), QStringLiteral("1"), QStringLiteral("2"), name, mes, flag);
    EXPECT_EQ(QStringList({name, DM->ResultNM2, DM->ResultNM3}), QStringList({"KQ1", "Process Q", "990001"}));
    // A stale ResultNM4 shows that a missed step clears ResultNM4 as well, not only the results a
    // hit fills.
    DM->ResultNM4 = QStringLiteral("stale");
    DM->ErrorCheckKeikakuMst(QStringLiteral("SQ-1"), QStringLiteral("1"), QStringLiteral("9"), name, mes, flag);
    EXPECT_TRUE(DM->ResultNM2.isEmpty() && DM->ResultNM3.isEmpty() && DM->ResultNM4.isEmpty());

    // Another names kind takes its caption from the kind.
    DM->ErrorCheckMeisyo(QStringLiteral("COLOR"), QStringLiteral("HQ"), name, mes, flag);
    EXPECT_EQ(name, QStringLiteral("Colour Q"));
    DM->ErrorCheckMeisyo(QStringLiteral("COLOR"), QStringLiteral("NOPE"), name, mes, flag);
    // For kind COLOR the caption key is COLOR_HINSYUCD, while the HINMOK row of the table uses
    // plain HINSYUCD.
    EXPECT_EQ(mes, NotFound("COLOR_HINSYUCD"));
}

TEST_F(MasterChecksTest, CustomerRolesLastMissingRoleWins)
{
    // Only the caption text is used here, not a formatted message.
    const QString seikyu = Caption("MES_ERRTOKUICDNOTSEIKYU");
    const QString nouhin = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NOTREGIST"), {Caption("TOKUICD"), Caption("NOUHINSAKI")});
    const QString jisya = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NOTREGIST"), {Caption("TOKUICD"), Caption("JISYA")});
    // TQ has all three role flags, TBILL only the billing one, TNONE none. For TNONE the expected
    // message is that of the last role in the required set: ZishaFlg when all three are asked,
    // NouhinSaki when two, SeikyuSaki when one. TBILL fails only when NouhinSaki is asked, and an
    // empty set asks nothing, so even TNONE passes.
    struct
    {
        const char* Key;
        TTokuiTypeSet Roles;
        bool Flag;
        QString Mes;
    } cases[] = {
        {"TNONE", {tokuiSeikyuSaki, tokuiNouhinSaki, tokuiZishaFlg}, true, jisya},
        {"TNONE", {tokuiSeikyuSaki, tokuiNouhinSaki}, true, nouhin},
        {"TNONE", {tokuiSeikyuSaki}, true, seikyu},
        {"TBILL", {tokuiSeikyuSaki, tokuiNouhinSaki}, true, nouhin},
        {"TBILL", {tokuiSeikyuSaki}, false, QString()},
        {"TNONE", {}, false, QString()},
        {"TQ", {tokuiSeikyuSaki, tokuiNouhinSaki, tokuiZishaFlg}, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        QString name, mes;
        // flag starts opposite to the expectation, so the check must write it either way.
        bool flag = !c.Flag;
        DM->ErrorCheckTokui(QString::fromLatin1(c.Key), c.Roles, name, mes, flag);
        EXPECT_EQ(flag, c.Flag);
        EXPECT_EQ(mes, c.Mes);
        EXPECT_FALSE(name.isEmpty()); // the name stays in every case
    }
}

TEST_F(MasterChecksTest, SupplierKindsAndStop)
{
    // The same MES_ERRSEL_KOTEICD message with three captions, one per supplier kind rule.
    const QString kindSiire = gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSEL_KOTEICD"), Caption("SIIRESAKI"));
    const QString kindGai = gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSEL_KOTEICD"), Caption("GAICYUSAKI"));
    const QString kindSyanai = gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSEL_KOTEICD"),
                                                      Caption("GAICYUSAKI") + u'/' + Caption("SYANAIBETUKOUJYOU"));
    // The stop message is assembled here from the SICD caption rather than taken from the message
    // table.
    const QString stopped = QStringLiteral("指定した") + Caption("SICD") + QStringLiteral("は取引停止中です。");
    // Kind 1 asks for SIKBN: SIQ passes, while SIOUT and SIDEF (defaults read as 0) are refused.
    // Kind 2 asks for GAIKBN: SIOUT passes and SIQ is refused. Kind 3 refuses SIQ with the message
    // naming both GAICYUSAKI and SYANAIBETUKOUJYOU. Kinds 0 and 5 ask for no kind, so SIDEF passes
    // with 5.
    struct
    {
        const char* Key;
        int ToriKbn;
        // With this setting on, SISTOP (TORIHIKIKBN 1) is refused with the stop message whatever
        // the kind; with it off, SISTOP passes for kind 0.
        bool UserCode74;
        bool Flag;
        QString Mes;
        QString Name; // "untouched" when the check leaves it
    } cases[] = {
        {"SIQ", 1, true, false, QString(), "Supplier Q"},
        {"SIQ", 2, false, true, kindGai, "untouched"},
        {"SIQ", 3, false, true, kindSyanai, "untouched"},
        {"SIOUT", 1, true, true, kindSiire, "untouched"},
        {"SIOUT", 2, true, false, QString(), "Outsourcer"},
        {"SISTOP", 0, true, true, stopped, "untouched"},
        {"SISTOP", 0, false, false, QString(), "Stopped"},
        {"SISTOP", 1, true, true, stopped, "untouched"},
        {"SIDEF", 1, false, true, kindSiire, "untouched"}, // flags not set read as 0
        {"SIDEF", 5, true, false, QString(), "Flags not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + " " + std::to_string(c.ToriKbn));
        // HVSetUp is shared, so each case writes the setting itself instead of relying on the case
        // before.
        HVSetUp().UserCode[74] = c.UserCode74;
        // A refused supplier leaves name as given, unlike a key that is not found, which empties
        // it.
        QString name = QStringLiteral("untouched"), mes;
        bool flag = !c.Flag;
        DM->ErrorCheckSiire2(QString::fromLatin1(c.Key), c.ToriKbn, name, mes, flag);
        EXPECT_EQ(flag, c.Flag);
        EXPECT_EQ(mes, c.Mes);
        EXPECT_EQ(name, c.Name);
    }
}

TEST_F(MasterChecksTest, MachineAllocationGroupWithProcess)
{
    // Group KWQ-K10 with process K10 passes. With K20 it is refused with the not-found message of
    // KIKAITBLCD, yet name still carries the group's name because the row was found. An empty
    // process skips the process comparison, and an unknown group is refused with name emptied.
    struct
    {
        const char* Key;
        const char* Kotei;
        bool Flag;
    } cases[] = {
        {"KWQ-K10", "K10", false},
        {"KWQ-K10", "K20", true},
        {"KWQ-K10", "", false}, // an empty process is no error
        {"NOPE", "K10", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + " " + c.Kotei);
        QString name, mes;
        bool flag = !c.Flag;
        // This form returns the query it used, which must be the shared qCheck.
        THVQuery* q = DM->ErrorCheckKikaiTBL(QString::fromLatin1(c.Key), QString::fromLatin1(c.Kotei), name, mes, flag);
        EXPECT_EQ(q, DM->qCheck());
        EXPECT_EQ(flag, c.Flag);
        EXPECT_EQ(mes, c.Flag ? NotFound("KIKAITBLCD") : QString());
        EXPECT_EQ(name, QString(c.Key) == QStringLiteral("NOPE") ? QString() : QStringLiteral("Alloc Q"));
    }
}

TEST_F(MasterChecksTest, BucketLists)
{
    // The message for unknown buckets: the not-found message, a CRLF, then the unknown codes
    // joined by commas.
    const QString head = NotFound("BUCKETCD") + QStringLiteral("\r\n");
    // "BKA,BKX" gives "Bucket A," with an empty slot for BKX and lists BKX; lower-case "bka bkb"
    // is found, with a blank separating like a comma. An empty element keeps an empty slot without
    // error, and quotes hold "BK A" together with its blank dropped, giving BKA. In "BKX, BKY,BKA"
    // the blank after a comma is dropped and both unknowns are listed; a trailing comma leaves an
    // empty last slot.
    struct
    {
        const char* Key;
        const char* Result;
        bool Flag;
        const char* Unknown;
    } cases[] = {
        {"BKA,BKX", "Bucket A,", true, "BKX"},
        {"", "", false, ""},
        {"bka bkb", "Bucket A,Bucket B", false, ""},
        {"BKA,,BKB", "Bucket A,,Bucket B", false, ""},
        {"\"BK A\",BKB", "Bucket A,Bucket B", false, ""}, // quotes group; blanks go
        {"BKX, BKY,BKA", ",,Bucket A", true, "BKX,BKY"},
        {"BKA,", "Bucket A,", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        // name starts as "before", so the empty-key case shows that name is emptied.
        QString name = QStringLiteral("before"), mes;
        bool flag = !c.Flag;
        DM->ErrorCheckSomeBucketMst(QString::fromLatin1(c.Key), name, mes, flag);
        EXPECT_EQ(flag, c.Flag);
        EXPECT_EQ(name, QString::fromLatin1(c.Result));
        EXPECT_EQ(mes, c.Flag ? head + QString::fromLatin1(c.Unknown) : QString());
    }
}

TEST_F(MasterChecksTest, HelpersAndRefusedIdentifiers)
{
    EXPECT_TRUE(DM->TableExists(QStringLiteral("BUCKETWARIDATA")));
    EXPECT_FALSE(DM->TableExists(QStringLiteral("NO_SUCH_TABLE")));
    // TableExists leaves qCheck closed.
    EXPECT_FALSE(DM->qCheck()->Active());

    // The operator master's name as the library gives it, rather than written out by hand.
    const QString tanto = gloKoteiLib_GetMasterTableName(hvmstTantoMst, false);
    // The demo data must hold operator 000002 for this to find a name.
    EXPECT_FALSE(DM->CodeToName(tanto, QStringLiteral("TANTOCD"), QStringLiteral("000002"), QStringLiteral("TANTONM")).isEmpty());
    EXPECT_TRUE(DM->CodeToName(tanto, QStringLiteral("TANTOCD"), QStringLiteral("NOPE"), QStringLiteral("TANTONM")).isEmpty());
    EXPECT_TRUE(DM->OverlapCheck(QStringLiteral("SEIZOMST"), QStringLiteral("SEIZONO"), QStringLiteral("SQ-1")));
    // The quoted value is compared as a value, so it matches no order and the answer is false.
    EXPECT_FALSE(DM->OverlapCheck(QStringLiteral("SEIZOMST"), QStringLiteral("SEIZONO"), QStringLiteral("x' OR '1'='1")));
    EXPECT_FALSE(DM->queGetSysDate()->Active());

    // Refused before anything is sent: the query keeps the text it had.
    DM->queGetSysDate()->SQL().SetText(QStringLiteral("SELECT 1 FROM DUAL"));
    // Each row holds one bad identifier: a statement separator, a dictionary table name, an empty
    // table, an expression as field, a trailing clause with a comment as name field, a leading
    // digit, or a name field of 31 characters.
    struct
    {
        const char* Table;
        const char* Field;
        const char* NameField;
    } refused[] = {
        {"SEIZOMST; DROP TABLE X", "SEIZONO", "HINNM1"},
        {"USER_TABLES", "TABLE_NAME", "TABLE_NAME"},
        {"", "SEIZONO", "HINNM1"},
        {"SEIZOMST", "SEIZONO = SEIZONO OR 1", "HINNM1"},
        {"SEIZOMST", "SEIZONO", "HINNM1 FROM DUAL --"},
        {"SEIZOMST", "1SEIZONO", "HINNM1"},
        {"SEIZOMST", "SEIZONO", "A234567890123456789012345678901"}, // 31 characters
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.Table) + " " + r.Field + " " + r.NameField);
        EXPECT_THROW(DM->CodeToName(r.Table, r.Field, QStringLiteral("1"), r.NameField), EHVDatabaseError);
        // OverlapCheck takes no name field, so it is tried only with rows whose bad identifier is
        // the table or field.
        if (QString(r.NameField) == QStringLiteral("HINNM1")) {
            EXPECT_THROW(DM->OverlapCheck(r.Table, r.Field, QStringLiteral("1")), EHVDatabaseError);
        }
        // SQL().Text() returns each line followed by CRLF, hence the trailing CRLF of the one line
        // set above.
        EXPECT_EQ(DM->queGetSysDate()->SQL().Text(), QStringLiteral("SELECT 1 FROM DUAL\r\n"));
    }
}

} // namespace
