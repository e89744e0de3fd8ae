/*
 * Wires the plan data module's queries to the master-data module's connection and fills the
 * process-master and sub-operation SQL texts. It then publishes the module as damLQPDM and builds
 * the comparison order, which needs that global. The destructor undoes this in reverse. Two
 * settings checks and the two SQL builders complete the file.
 */
#include "plan/dam_lqpdm.h"

#include "common/helvin_dm.h"
#include "plan/keikaku.h"
#include "util/hv_setup.h"

TdamLQPDM* damLQPDM = nullptr;

TdamLQPDM::TdamLQPDM()
{
    // The plan model's members: their connection and the process-master text.
    THVNoConnection* database = HelvinDM ? HelvinDM->Database() : nullptr;
    // All seven queries share one connection; without HelvinDM each gets nullptr and stays
    // unconnected.
    for (THVQuery* q : {&queGaicyuKouho, &queKOUTEIKMST, &qCheck, &LockKEIKAKUA, &queSelKeikakuS, &queBucket,
                        &queJiguUpdate})
        q->Connection = database;
    ReadDataBase = database;
    queSelKeikakuS.SQL().SetLines(SelKeikakuSText());
    // Sectoral mode comes from HelvinDM when it exists, else from UserCode84. It decides whether
    // the department columns and join enter the process-master text.
    const bool sectoral = HelvinDM ? HelvinDM->IsSectoralMode() : HVSetUp().GetUserCode(84);
    queKOUTEIKMST.SQL().SetLines(KOUTEIKMSTText(sectoral, HVSetUp().GetUserCode(85)));

    // The global must point here before TKeikaku is made, since the plan reaches the module
    // through it.
    damLQPDM = this;
    // A plan needs the module, so the comparison order comes last.
    try {
        FSaveKeikaku = std::make_unique<TKeikaku>();
    } catch (...) {
        // A failed order construction unwinds this object, so the global is cleared before
        // rethrowing rather than left pointing at it.
        damLQPDM = nullptr;
        throw;
    }
}

TdamLQPDM::~TdamLQPDM()
{
    // The order goes first, while damLQPDM still points here, so its teardown can still reach the
    // module.
    FSaveKeikaku.reset();
    // Only cleared when it still names this module, so a later instance that replaced it stays
    // published.
    if (damLQPDM == this)
        damLQPDM = nullptr;
}

bool TdamLQPDM::UseSagyoKotei() const
{
    const THVSetUp& setup = HVSetUp();
    // Either user code alone is enough to turn sub-operations on.
    return setup.GetUserCode(13) || setup.GetUserCode(3);
}

bool TdamLQPDM::IsRequiredBuhinko(const QString& FieldName) const
{
    // The match ignores case, so "syoninzumi" counts too; every other field name answers false.
    if (FieldName.compare(QStringLiteral("SYONINZUMI"), Qt::CaseInsensitive) == 0)
        return HVSetUp().GetUserCode(46);
    return false;
}

QStringList TdamLQPDM::KOUTEIKMSTText(bool SectoralMode, bool UserCode85)
{
    QStringList lines = {
        QStringLiteral("SELECT"),
        QStringLiteral("KK.KEIKOTEICD"),
        QStringLiteral(",KK.KOTEINM"),
        QStringLiteral(",KK.KOTEINM_S"),
        QStringLiteral(",KK.DAINITEICD"),
        QStringLiteral(",KD.DAINITEINM"),
        QStringLiteral(",KK.CYUNITEICD"),
        QStringLiteral(",KC.CYUNITEINM"),
        QStringLiteral(",KK.GKOTEICD"),
        QStringLiteral(",KG.GKOTEINM"),
        QStringLiteral(",KK.TANTOWARIGR"),
        QStringLiteral(",TT.TANTOWARIGRNM"),
        QStringLiteral(",KK.KIKAIWARIGR"),
        QStringLiteral(",KT.KIKAIWARIGRNM"),
        QStringLiteral(",KK.KKBN"),
        QStringLiteral(",KK.YUUJINKBN"),
        QStringLiteral(",KK.MTANKA"),
        QStringLiteral(",KK.MYUJINTANKA"),
        QStringLiteral(",KK.MMUJINTANKA"),
        QStringLiteral(",KK.STWARIFLG"),
        QStringLiteral(",KK.STNOURYOKU"),
        QStringLiteral(",KK.JIKANKAKUD"),
        QStringLiteral(",KK.JIKANKAKUH"),
        QStringLiteral(",KK.DANH"),
        QStringLiteral(",KK.SICD"),
        QStringLiteral(",GM.SINM_S SINM_S"),
        QStringLiteral(",KK.SIWARICD"),
        QStringLiteral(",GM2.SINM_S SIWARINM_S"),
        QStringLiteral(",KK.TORIKBN"),
        QStringLiteral(",KK.BIKOU"),
        QStringLiteral(",KK.TANTOGAEKBN"),
        QStringLiteral(",KK.DISPCOL"),
        QStringLiteral(",KK.MAEDANCD MAEDANCD"),
        QStringLiteral(",KK.ATODANCD ATODANCD"),
        QStringLiteral(",KK.UNYOKBN"),
    };
    // The optional select items come before FROM so they stay in the column list. With neither
    // mode the text has 44 lines; with both it has 50.
    if (SectoralMode) {
        lines << QStringLiteral(",KK.BUMONCD") << QStringLiteral(",BM.BUMONNM");
    }
    if (UserCode85) {
        lines << QStringLiteral(",KK.BIZCD") << QStringLiteral(",BZ.BIZNM");
    }
    lines << QStringLiteral("FROM KOUTEIKMST KK")
          << QStringLiteral("LEFT JOIN KOUTEICMST KC ON KK.CYUNITEICD = KC.CYUNITEICD")
          << QStringLiteral("LEFT JOIN KOUTEIDMST KD ON KK.DAINITEICD = KD.DAINITEICD")
          << QStringLiteral("LEFT JOIN KOUTEIGMST KG ON KK.GKOTEICD = KG.GKOTEICD")
          << QStringLiteral("LEFT JOIN (SELECT * FROM KIKAITBL WHERE KTSEQNO = 0 OR KTSEQNO IS NULL) KT ON "
                            "KK.KIKAIWARIGR = KT.KIKAIWARIGR")
          << QStringLiteral("LEFT JOIN (SELECT * FROM TANTOTBL WHERE TGSEQNO = 0 OR TGSEQNO IS NULL) TT ON "
                            "KK.TANTOWARIGR = TT.TANTOWARIGR")
          << QStringLiteral("LEFT JOIN SIIREMST GM ON KK.SICD = GM.SICD")
          << QStringLiteral("LEFT JOIN SIIREMST GM2 ON KK.SIWARICD = GM2.SICD");
    // Each optional join is added only with its columns, so the aliases BM and BZ exist exactly
    // when selected.
    if (SectoralMode)
        lines << QStringLiteral("LEFT JOIN BUMONMST BM ON KK.BUMONCD = BM.BUMONCD");
    // The business join matches on both department and business code.
    if (UserCode85)
        lines << QStringLiteral("LEFT JOIN BIZFUNCMST BZ ON KK.BUMONCD = BZ.BUMONCD AND KK.BIZCD = BZ.BIZCD");
    // The text is complete only once the caller binds KEIKOTEICD, which selects one master row.
    lines << QStringLiteral("WHERE KK.KEIKOTEICD = :KEIKOTEICD");
    return lines;
}

QStringList TdamLQPDM::SelKeikakuSText()
{
    // Each line keeps a blank at its end: the words stay apart when the
    // transport drops the line breaks.
    const char* const lines[] = {
        "SELECT", "KKS.SAGYOKOTEI SKOTEICD", ",MIM.MNAME SNAME", ",KKS.KEIKOMAEDANH", ",KKS.KEIKOYUJINH",
        ",KKS.KEIKOMUJINH", ",KKS.KEIKOATODANH", ",KKS.SAGYO_BIKOU1", ",KKS.SAGYO_BIKOU2", ",KKS.NCDATA1",
        ",KKS.NCDATA2", ",KKS.JMAEDANH", ",KKS.JYUJINH", ",KKS.JMUJINH", ",KKS.JATODANH", ",KKS.JKBN", ",KKS.SNO",
        ",KKS.JYMDS", ",KKS.JYMDE", ",KKS.KMSEQNO", ",KKS.BUNO", ",KKS.KOTEINO", ",KKS.SSEQNO", ",KKS.BUSEQNO",
        ",KKS.KOTEISEQNO", "FROM", "KEIKAKUSMST KKS , MEISYOMST MIM", "WHERE", "KKS.SEIZONO = :SEIZONO", "AND",
        "MIM.MID = 'SKOTEI'", "AND", "KKS.SAGYOKOTEI = MIM.MCODE (+)", "ORDER BY", "KKS.BUNO,", "KKS.KOTEINO,",
        "KKS.SSEQNO",
    };
    QStringList result;
    // Each line gains a trailing blank, so "SELECT" becomes "SELECT ".
    for (const char* line : lines)
        result << QString::fromUtf8(line) + u' ';
    return result;
}
