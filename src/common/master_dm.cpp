/*
 * Loads the planning masters on demand and keeps one data set per master kind, with rows cached
 * under "table name/key" in six dictionaries that several tables share. Construction sets the
 * global pointer, wires 29 table entries (statement, kind, dictionary, value-change handler), sets
 * the request headers, registers GetRecord as the lookup for row tables and enters cached mode.
 * Locate, Open and GetRecord call LoadDataSet when a table is closed. Most kinds load by SQL
 * through the one queServer, and a few load as JSON from the REST service. As rows fill, the
 * change handlers put each row into its dictionary through CacheRow. Each table has its own
 * recursive lock, FCacheLock guards the dictionaries and FLoadLock serialises loads. In cached
 * mode a table holds its whole master; in the other mode every Locate closes the table and reloads
 * only the asked key.
 */
#include "common/master_dm.h"

#include <QStringList>

#include <vector>

#include "common/helvin_dm.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "component/hv_request.h"
#include "component/hv_session.h"
#include "platform/exception.h"
#include "platform/http_client.h"

// The constructor sets this pointer, and the destructor clears it only while it still points at
// the module being destroyed.
TMasterDM* MasterDM = nullptr;

namespace {

// A SELECT as the module's tables keep it: one column to a line, the source,
// an optional fixed condition, the key filter as a line comment (switched on
// only in key-only mode), the order.
QStringList Statement(const QStringList& Columns, const QStringList& From, const QString& Condition,
                      const QString& Filter, const QString& OrderBy)
{
    // Every column line but the last ends in a comma, so Columns {A, B} give the lines "  A," and
    // "  B".
    QStringList lines{QStringLiteral("SELECT")};
    for (int i = 0; i < Columns.size(); ++i)
        lines << QStringLiteral("  ") + Columns[i] + (i + 1 < Columns.size() ? QStringLiteral(",") : QString());
    // The first From entry carries the FROM keyword; later entries such as joins follow as they
    // are. An empty list yields a bare "FROM ".
    lines << QStringLiteral("FROM ") + From.value(0);
    for (int i = 1; i < From.size(); ++i)
        lines << From[i];
    // An empty condition or filter adds no line at all, so tables without a key filter always load
    // whole.
    if (!Condition.isEmpty())
        lines << Condition;
    if (!Filter.isEmpty())
        lines << Filter;
    lines << QStringLiteral("ORDER BY ") + OrderBy;
    return lines;
}

QString KeyFilter(const QString& KeyColumn)
{
    // The filter stays a line comment unless LoadBySQL uncomments the first "--WHERE" outside
    // cached mode; cached loads therefore read the whole table.
    return QStringLiteral("--WHERE ") + KeyColumn + QStringLiteral(" = :KEYCD");
}

QStringList Cols(const char* Text)
{
    // Empty parts are skipped and each part is trimmed, so "A, B," gives {"A", "B"}. An aliased
    // entry such as "NULL FAC_CD" stays one column.
    QStringList list = QString::fromLatin1(Text).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& s : list)
        s = s.trimmed();
    return list;
}

// The usual master: the columns of one table, filtered and ordered by its key.
QStringList KeyedStatement(const char* Columns, const char* Table, const char* KeyColumn)
{
    // The key column serves both as the filter and as the ORDER BY, which keeps the rows sorted
    // for SearchKey.
    const QString key = QString::fromLatin1(KeyColumn);
    return Statement(Cols(Columns), {QString::fromLatin1(Table)}, QString(), KeyFilter(key), key);
}

// The process masters of level G, with the purchasing blocks between their
// markers: the server reads them as comments unless the load turns the
// markers into line comments.
QStringList KouteiGStatement()
{
    QStringList lines = Statement(
        Cols("KG.GKOTEICD, KG.GKOTEINM, KG.STNOURYOKU, KG.HYOJIJYUN, KG.COLNO, KG.MTANKA, KG.KANSETUKBN,"
             " KG.HYOUJIKBN, KG.BIKOU, KG.GHIMOKUCD, GH.GHIMOKUNM, GH.HIMOKUKBN, KG.GTANKA, KG.KOUTEIRNM,"
             " KG.JYUCYKBN, KG.OPTIONFLG1, KG.OPTIONFLG2, KG.OPTIONFLG3"),
        {QStringLiteral("KOUTEIGMST KG"), QStringLiteral("LEFT JOIN GHIMOKUMST GH ON KG.GHIMOKUCD = GH.GHIMOKUCD")},
        QString(), KeyFilter(QStringLiteral("KG.GKOTEICD")), QStringLiteral("KG.GKOTEICD"));
    const int from = static_cast<int>(lines.indexOf(QStringLiteral("FROM KOUTEIGMST KG")));
    lines.insert(from, QStringLiteral("QUIRNA-*/"));
    lines.insert(from, QStringLiteral("  ,KM.KKAMOKUNM"));
    lines.insert(from, QStringLiteral("  ,KG.KKAMOKUCD"));
    lines.insert(from, QStringLiteral("/*-QUIRNA"));
    // The block goes right after the join line and before the key filter, again inserted in
    // reverse so it reads opening marker, join, closing marker.
    const int join = static_cast<int>(
        lines.indexOf(QStringLiteral("LEFT JOIN GHIMOKUMST GH ON KG.GHIMOKUCD = GH.GHIMOKUCD"))) + 1;
    lines.insert(join, QStringLiteral("QUIRNA-*/"));
    lines.insert(join, QStringLiteral("LEFT JOIN KBKKAMOKUMST KM ON KG.KKAMOKUCD = KM.KKAMOKUCD"));
    lines.insert(join, QStringLiteral("/*-QUIRNA"));
    return lines;
}

// Replaces the first occurrence of What in Text; false when there is none.
bool ReplaceFirst(QString& Text, const QString& What, const QString& With)
{
    // The search is case-sensitive, and only the first hit is replaced, so a later "--WHERE" stays
    // commented.
    const qsizetype at = Text.indexOf(What);
    if (at < 0)
        return false;
    Text.replace(at, What.size(), With);
    return true;
}

} // namespace

// ---- Creation ---------------------------------------------------------------------------

TMasterDM::TMasterDM() : FIdHTTP(std::make_unique<plat::THttpClient>())
{
    // The pointer is set before anything can load. The query gets this module's HTTP client and,
    // when the central module exists, its database connection.
    MasterDM = this;
    SetUpTables();
    queServer.SetHttp(FIdHTTP.get());
    if (HelvinDM)
        queServer.Connection = HelvinDM->Database();
    // This runs last because Prepare closes every data set, and SetUpTables must have wired them
    // first.
    DataModuleCreate();
}

TMasterDM::~TMasterDM()
{
    // The caches go before the lookup is dropped, since their entries point into this module's
    // data sets.
    DataModuleDestroy();
    if (MasterDM == this) {
        // The lookup points into this module; no row table may call it any more.
        SetRefMasterEvent({});
        MasterDM = nullptr;
    }
}

void TMasterDM::SetUpTables()
{
    // One declaration per table: the data set, the master kind, the shared dictionary for its rows
    // (or null), the change handler and the SELECT lines.
    struct TDecl
    {
        THVDataSet* DataSet;
        THVMasterType Kind;
        TRowCache* Cache;
        void (TMasterDM::*Handler)(THVField*, THVTableRow*, const THVCellValue&);
        QStringList SQL;
    };
    // An empty text, standing for a missing condition or filter in Statement.
    const QString none;
    // The order here sets each entry's index in FTables. Entries with no SQL for a real kind
    // (KouteiK, Tanto, Kikai, Siire, SaveTag) load from the server. Zeiritu and KKamoku carry
    // hvmstNone, so TableOf never returns them.
    const std::vector<TDecl> decls = {
        {&dasKouteiK, hvmstKouteiK, &FProcessDict, &TMasterDM::dasKouteiKValueChanged, {}},
        {&dasTanto, hvmstTantoMst, &FResourceDict, &TMasterDM::dasTantoValueChanged, {}},
        {&dasBumon, hvmstBumonMst, &FResourceDict, &TMasterDM::dasBumonValueChanged,
         KeyedStatement("BUMONCD, BUMONNM, OPTIONFLG1, OPTIONFLG2, OPTIONFLG3, BIKOU, SIYOKBN, NULL FAC_CD,"
                        " NULL FAC_NM",
                        "BUMONMST", "BUMONCD")},
        {&dasFuryo, hvmstFuryoMst, &FProductDict, &TMasterDM::dasFuryoValueChanged,
         KeyedStatement("FURYOCD, FURYONM, SUBNCD1, SUBNCD2, SUBCCD1, SUBCCD2, KBN1, KBN2, OPTIONFLG1, OPTIONFLG2,"
                        " OPTIONFLG3, SIYOKBN, DISPCOLOR",
                        "FURYOMST", "FURYOCD")},
        {&dasBuhin, hvmstBuhinMst, &FMoldPartDict, &TMasterDM::dasBuhinValueChanged,
         Statement(Cols("BM.BUCD, BM.BUNM, BM.BUGRCD, BM.ZAISITUCD, BM.ZAISITU, BM.BUSIZE, BM.BUBIKOU, BM.DENFLG,"
                        " BM.JIGUFLG, BM.OPTIONFLG1, BM.OPTIONFLG2, BM.OPTIONFLG3, BM.GAISICD, BM.GAISIGRCD,"
                        " BM.GAINISUU, BM.GAIKOTEICD, BM.BSYUBETUCD, BS.BSYUBETUNM, BS.BWWARIFLG, BS.BUKBN,"
                        " BS.SYANIKBN, BM.BUZAICD"),
                   {QStringLiteral("BUHINMST BM"),
                    QStringLiteral("LEFT JOIN KBBSYUBETUMST BS ON BM.BSYUBETUCD = BS.BSYUBETUCD")},
                   none, KeyFilter(QStringLiteral("BUCD")), QStringLiteral("BUCD"))},
        {&dasBSyubetu, hvmstBuhinSyubetu, &FMoldPartDict, &TMasterDM::dasBSyubetuValueChanged,
         KeyedStatement("BSYUBETUCD, BSYUBETUNM, BUKBN, SYANIKBN, BUPTNCD, BIKOU, OPTIONFLG1, OPTIONFLG2,"
                        " OPTIONFLG3, KEIKBN, BWWARIFLG",
                        "KBBSYUBETUMST", "BSYUBETUCD")},
        {&dasKikai, hvmstKikaiMst, &FResourceDict, &TMasterDM::dasKikaiValueChanged, {}},
        {&dasSiire, hvmstSiireMst, &FPurchaseDict, &TMasterDM::dasSiireValueChanged, {}},
        {&dasMaker, hvmstMakerMst, &FPurchaseDict, &TMasterDM::dasMakerValueChanged,
         KeyedStatement("MAKERCD, MAKERNM_S, MAKERKANA_S, MAKERNM1, MAKERNM2, MAKERZIPCD, MAKERADDR1, MAKERADDR2,"
                        " MAKERTEL, MAKERFAX, MAKERTANTOCD, MAKERSAKITANTONM, MAKERBIKOU, OPTIONFLG1, OPTIONFLG2,"
                        " OPTIONFLG3",
                        "MAKERMST", "MAKERCD")},
        {&dasSagyo, hvmstSagyoMst, &FProductDict, &TMasterDM::dasSagyoValueChanged,
         KeyedStatement("SAGYOCD, SAGYONM, SUBNCD1, SUBNCD2, SUBCCD1, SUBCCD2, KBN1, KBN2, DISPCOLOR",
                        "SAGYOMST", "SAGYOCD")},
        {&dasKouteiG, hvmstKouteiG, &FProcessDict, &TMasterDM::dasKouteiGValueChanged, KouteiGStatement()},
        {&dasGHimoku, hvmstGHimokuMst, &FProductDict, &TMasterDM::dasGHimokuValueChanged,
         KeyedStatement("GHIMOKUCD, GHIMOKUNM, HIMOKUKBN, IPPANHAIFURITU, SEIZOHAIFURITU, OPTIONFLG1, OPTIONFLG2,"
                        " OPTIONFLG3, CHARTCOLOR, BIKOU, GENKAJISEKIPRINTFLG",
                        "GHIMOKUMST", "GHIMOKUCD")},
        {&dasTani, hvmstTaniMst, &FOtherDict, &TMasterDM::dasTaniValueChanged,
         KeyedStatement("TANICD, TANINM",
                        "TANNIMST", "TANICD")},
        {&dasZeiritu, hvmstNone, nullptr, nullptr, {}},
        {&dasZaisitu, hvmstZaisitu, &FOtherDict, &TMasterDM::dasZaisituValueChanged,
         KeyedStatement("ZAISITUCD, ZAISITU, HIJYUU, BIKOU",
                        "ZAISITUMST", "ZAISITUCD")},
        {&dasJigu, hvmstJiguMst, &FOtherDict, &TMasterDM::dasJiguValueChanged,
         KeyedStatement("JIGUCD, JIGUNM, SETSURYO, TEISIKBN, JIGUGRCD, OKIBACD, SIZE1, SIZE2, SIZE3, SIZE4, SIZE5,"
                        " SIZE6, SIZE7, BIKOU, OPTIONFLG1, OPTIONFLG2, OPTIONFLG3, GROUPNO, REVISION, USE_PART,"
                        " MFG_DATE, MAKER, STORAGE_LOCATION",
                        "JIGUMST", "JIGUCD")},
        {&dasTokui, hvmstTokuiMst, &FProductDict, &TMasterDM::dasTokuiValueChanged,
         KeyedStatement("TOKUICD, TOKUINM_S, TOKUIKANA_S, TOKUINM1, TOKUINM2, TOKUZIPCD, TOKUIADDR1, TOKUIADDR2,"
                        " TOKUITEL, TOKUIFAX, TOKUITANTOCD, TOKUITANTONM, TOKUIBIKOU, NOUHINSAKIFLG, SEIKYUSAKIFLG,"
                        " TORIHIKIKBN, KAZEIKBN, ZISHAFLG, SEIKYUKOUZACD, SEIKYULAYOUT, TOKUIADDR3, RATECD,"
                        " TOKUIRCD, SIMEBI, SHOUHIZEICD, NULL SHOUHIZEINM, ZEICALCTANI, ZEIKETA, ZEIKEISANSHORI,"
                        " RATECALCKBN1, RATECALCKBN2, RATECALCKBN3, NOUHINSHOTYPE, SEIKYUTYPE, JOUKEN1, JOUKEN2,"
                        " SEIKYUBUMONCD, KEISYO, JOUKENSIKIICHI, JOUKEN3, JOUKEN4, OYATOKUICD",
                        "TOKUIMST", "TOKUICD")},
        {&dasSeizoKbn, hvmstSeizoKbn, &FProductDict, &TMasterDM::dasSeizoKbnValueChanged,
         KeyedStatement("SEIZOKBN, SEIZOKBNNM, BUNRUIKBN",
                        "SEIZOKBNMST", "SEIZOKBN")},
        {&dasRate, hvmstRateMst, &FOtherDict, &TMasterDM::dasRateValueChanged,
         Statement(Cols("RATECD, RATENM, CONVRATE"), {QStringLiteral("RATEMST")}, QStringLiteral("WHERE YMDE IS NULL"),
                   KeyFilter(QStringLiteral("RATECD")), QStringLiteral("RATECD"))},
        {&dasKKamoku, hvmstNone, nullptr, nullptr, {}},
        {&dasHinsyu, hvmstHinsyuMst, &FProductDict, &TMasterDM::dasHinsyuValueChanged,
         Statement(Cols("MCODE, MNAME, MRNAME"), {QStringLiteral("MEISYOMST")}, QStringLiteral("WHERE MID = 'HINMOK'"),
                   QStringLiteral("--AND MCODE = :KEYCD"), QStringLiteral("MCODE"))},
        {&dasTantoGR, hvmstTantoGR, &FResourceDict, &TMasterDM::dasTantoGRValueChanged,
         Statement(Cols("G.TANTOGRCD, G.TANTOGRNM"), {QStringLiteral("TANTOGRMST G")}, none,
                   KeyFilter(QStringLiteral("TANTOGRCD")), QStringLiteral("G.TANTOGRCD"))},
        {&dasKouteiC, hvmstKouteiC, &FProcessDict, &TMasterDM::dasKouteiCValueChanged,
         KeyedStatement("CYUNITEICD, CYUNITEINM, DAINITEICD, STNOURYOKU, HYOUJIKBN, BIKOU, OPTIONFLG1, OPTIONFLG2,"
                        " OPTIONFLG3, MAEKOTEICD1, MAEKOTEICD2, MAEKOTEICD3, ATOKOTEICD1, ATOKOTEICD2, ATOKOTEICD3,"
                        " DISPCOL",
                        "KOUTEICMST", "CYUNITEICD")},
        {&dasKikaiGR, hvmstKikaiGR, &FResourceDict, &TMasterDM::dasKikaiGRValueChanged,
         Statement(Cols("G.KIKAIGRCD, G.KIKAIGRNM"), {QStringLiteral("KIKAIGRMST G")}, none,
                   KeyFilter(QStringLiteral("KIKAIGRCD")), QStringLiteral("G.KIKAIGRCD"))},
        {&dasKouteiD, hvmstKouteiD, &FProcessDict, &TMasterDM::dasKouteiDValueChanged,
         KeyedStatement("DAINITEICD, DAINITEINM, STNOURYOKU, BIKOU, OPTIONFLG1, OPTIONFLG2, OPTIONFLG3, DISPCOL",
                        "KOUTEIDMST", "DAINITEICD")},
        {&dasKataClassA, hvmstKataClassA, &FMoldPartDict, &TMasterDM::dasKataClassAValueChanged,
         Statement(Cols("KATABUNRUIACD, KATABUNRUIANM"), {QStringLiteral("KATABUNRUIAMST")}, none, none,
                   QStringLiteral("KATABUNRUIACD"))},
        {&dasKataClassB, hvmstKataClassB, &FMoldPartDict, &TMasterDM::dasKataClassBValueChanged,
         Statement(Cols("B.KATABUNRUIBCD, B.KATABUNRUIBNM, A.KATABUNRUIACD, A.KATABUNRUIANM"),
                   {QStringLiteral("KATABUNRUIBMST B"),
                    QStringLiteral("LEFT JOIN KATABUNRUIAMST A ON B.KATABUNRUIACD = A.KATABUNRUIACD")},
                   none, none, QStringLiteral("B.KATABUNRUIBCD"))},
        {&dasKataClassC, hvmstKataClassC, &FMoldPartDict, &TMasterDM::dasKataClassCValueChanged,
         Statement(Cols("C.KATABUNRUICD, C.KATABUNRUINM, B.KATABUNRUIBCD, B.KATABUNRUIBNM"),
                   {QStringLiteral("KATABUNRUICMST C"),
                    QStringLiteral("LEFT JOIN KATABUNRUIBMST B ON C.KATABUNRUIBCD = B.KATABUNRUIBCD")},
                   none, none, QStringLiteral("C.KATABUNRUICD"))},
        {&dasSaveTag, hvmstSaveTag, nullptr, nullptr, {}},
    };
    // The loop below writes FTables[i] for each declaration, so the 29 declarations must match
    // this array size.
    static_assert(std::tuple_size_v<decltype(FTables)> == 29);

    for (size_t i = 0; i < decls.size(); ++i) {
        const TDecl& d = decls[i];
        TMasterTable& t = FTables[i];
        t.DataSet = d.DataSet;
        t.Kind = d.Kind;
        t.Cache = d.Cache;
        // Only cached kinds get a table name and key column. These form the dictionary key prefix
        // and the column CacheRow watches; uncached tables keep both empty.
        if (d.Cache) {
            t.TableName = gloKoteiLib_GetMasterTableName(d.Kind, false);
            t.KeyColumn = gloKoteiLib_GetMasterTableName(d.Kind, true);
        }
        // Loading is not asynchronous, so the rows are present when Locate searches right after
        // LoadDataSet returns.
        d.DataSet->AutoField = true;
        d.DataSet->AsyncLoad = false;
        d.DataSet->SQL = d.SQL;
        if (d.Handler) {
            // The member pointer is copied into the lambda, which also captures this. The data
            // sets must not report changes once the module is gone.
            const auto handler = d.Handler;
            d.DataSet->OnValueChanged = [this, handler](THVField* AField, THVTableRow* RowData,
                                                        const THVCellValue& BeforeChange) {
                (this->*handler)(AField, RowData, BeforeChange);
            };
        }
    }
}

void TMasterDM::DataModuleCreate()
{
    // The session headers stay on the module's client for its later requests.
    if (IHVSession* session = HVSession()) {
        // These headers persist on the module's client; LoadSaveTag sends its request with
        // whatever headers were set here or by an earlier server load.
        plat::THttpClient& http = *FIdHTTP;
        http.SetHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-store"));
        http.SetHeader(QStringLiteral("Content-Encoding"), QStringLiteral("utf-8"));
        http.SetHeader(QStringLiteral("SESSIONID"), session->SessionID());
        // With a Bearer session the same session ID travels as an Authorization header, and the
        // SESSIONID header is dropped.
        if (session->TokenType() == QLatin1String("Bearer")) {
            http.RemoveHeader(QStringLiteral("SESSIONID"));
            http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + session->SessionID());
        }
        http.SetHeader(QStringLiteral("exelogid"), QString::number(session->LogID()));
        // The site's client certificate, when it asks for one, goes with
        // these requests as with the central module's.
        if (plat::THttpClient* general = session->IdHTTP())
            http.SetClientCertificate(general->ClientCertFile(), general->ClientKeyFile());
    }

    // The flag is cleared first, but Prepare(true) sets it regardless of MstCacheMode, so a new
    // module always starts in cached mode.
    FPrepared = false;
    ClearCaches();
    // Row tables resolve references by master table name and key through GetRecord from here on,
    // until the destructor clears the event.
    SetRefMasterEvent([this](const QString& MasterName, const QString& Key) { return GetRecord(MasterName, Key); });
    Prepare(true);
}

void TMasterDM::DataModuleDestroy()
{
    // Only the dictionaries are emptied here.
    ClearCaches();
}

// ---- Modes ------------------------------------------------------------------------------------

void TMasterDM::Prepare(bool ForceMode)
{
    // Without ForceMode, cached mode starts only when the setup's MstCacheMode is on; otherwise
    // the current mode and tables stay as they are.
    if (!ForceMode && !HVSetUp().MstCacheMode)
        return;
    FPrepared = true;
    // Everything is closed and the caches are emptied, so the next access loads each whole table
    // afresh.
    CloseAllDataSets();
    ClearCaches();
}

void TMasterDM::UnPrepare()
{
    // Once the flag is down, each Locate closes its table and reloads it for the single key asked.
    FPrepared = false;
    ClearCaches();
    CloseAllDataSets();
}

void TMasterDM::CloseAllDataSets()
{
    for (TMasterTable& table : FTables) {
        // Each table's lock is held while it closes, so a Locate on another thread never sees a
        // table half closed.
        std::lock_guard<std::recursive_mutex> guard(table.Lock);
        CloseTable(table);
    }
}

void TMasterDM::ClearCaches()
{
    // FCacheLock guards all six dictionaries. Several tables share one dictionary (FResourceDict
    // holds Tanto, Bumon, Kikai, TantoGR and KikaiGR), which is why keys carry the table name.
    std::lock_guard<std::mutex> guard(FCacheLock);
    for (TRowCache* cache : {&FResourceDict, &FMoldPartDict, &FProcessDict, &FProductDict, &FPurchaseDict, &FOtherDict})
        cache->clear();
}

void TMasterDM::CloseTable(TMasterTable& Table)
{
    if (Table.Cache) {
        // Because dictionaries are shared, only keys that begin with this table's name and a slash
        // are removed; other tables' rows in the same dictionary stay.
        const QString prefix = Table.TableName + QLatin1Char('/');
        std::lock_guard<std::mutex> guard(FCacheLock);
        for (auto it = Table.Cache->begin(); it != Table.Cache->end();) {
            if (it.key().startsWith(prefix))
                it = Table.Cache->erase(it);
            else
                ++it;
        }
    }
    // The cache entries are removed before the close, since they point at rows of this data set.
    Table.DataSet->Close(true);
}

// ---- Tables by kind ---------------------------------------------------------------------------

TMasterDM::TMasterTable* TMasterDM::TableOf(THVMasterType MasterType)
{
    // hvmstNone never matches, even though two entries carry that kind.
    if (MasterType == hvmstNone)
        return nullptr;
    for (TMasterTable& table : FTables) {
        if (table.Kind == MasterType)
            return &table;
    }
    return nullptr;
}

TMasterDM::TMasterTable& TMasterDM::RequireTable(THVMasterType MasterType)
{
    TMasterTable* table = TableOf(MasterType);
    // Kinds with no entry, and hvmstNone, raise rather than return null; Locate, Open and
    // LockTable all go through this.
    if (!table)
        throw EArgumentException(QStringLiteral("The master kind %1 has no master table.").arg(int(MasterType)));
    return *table;
}

THVDataSet* TMasterDM::DataSetOf(THVMasterType MasterType)
{
    TMasterTable* table = TableOf(MasterType);
    return table ? table->DataSet : nullptr;
}

std::unique_lock<std::recursive_mutex> TMasterDM::LockTable(THVMasterType MasterType)
{
    // The caller holds the table lock for as long as the returned lock lives. Because the mutex is
    // recursive, the caller may still call Locate or Open, which lock it again.
    return std::unique_lock<std::recursive_mutex>(RequireTable(MasterType).Lock);
}

// ---- Lookups --------------------------------------------------------------------------------

void TMasterDM::SearchKey(THVDataSet& DataSet, const QString& KeyCD)
{
    // On an empty data set the position stays where First leaves it, at Eof, which Locate reads as
    // a miss.
    DataSet.First();
    if (DataSet.Eof())
        return;
    // With no fields there is nothing to search, so the cursor is set to no row.
    if (DataSet.FieldCount() == 0) {
        DataSet.SetCurIndex(-1);
        return;
    }
    // The first field is searched because every statement puts its key column first and sorts by
    // it.
    THVField* key = DataSet.FindField(DataSet.Fields(0)->FieldName());
    DataSet.LocateBST(key, QVariant(KeyCD), 0);
}

THVDataSet* TMasterDM::Locate(THVMasterType MasterType, const QString& KeyCD, TMstLocateOptions Options)
{
    TMasterTable& table = RequireTable(MasterType);
    std::lock_guard<std::recursive_mutex> guard(table.Lock);
    THVDataSet& t = *table.DataSet;

    // Outside cached mode every call reloads, so the table holds at most the rows of the key asked
    // last.
    if (!FPrepared)
        CloseTable(table);
    bool loadedNow = false;
    if (!t.Active()) {
        LoadDataSet(table, KeyCD);
        loadedNow = true;
    }
    SearchKey(t, KeyCD);

    // In cached mode, a key missing from a table that was already open triggers one full reload,
    // to pick up rows added since. mloNoReload suppresses this. During a lookup round a missing
    // key reloads a table once: three rows asking for the same unknown code cause one reload, not
    // three.
    if (FPrepared && !loadedNow && !KeyCD.isEmpty() && t.Eof() && t.Active() && !Options.Contains(mloNoReload) &&
        (!FLookupRound || !table.RoundMisses.contains(KeyCD))) {
        // The key is recorded before the reload, so even if it is still missing afterwards, the
        // next ask in this round skips the reload.
        if (FLookupRound)
            table.RoundMisses.insert(KeyCD);
        CloseTable(table);
        LoadDataSet(table, KeyCD);
        SearchKey(t, KeyCD);
    }
    return &t;
}

void TMasterDM::BeginLookupRound()
{
    // Each table's misses are cleared under its own lock before the round starts.
    for (TMasterTable& table : FTables) {
        std::lock_guard<std::recursive_mutex> guard(table.Lock);
        table.RoundMisses.clear();
    }
    FLookupRound = true;
}

void TMasterDM::EndLookupRound()
{
    // The recorded misses stay until the next BeginLookupRound clears them; outside a round they
    // are not consulted.
    FLookupRound = false;
}

THVDataSet* TMasterDM::Open(THVMasterType MasterType)
{
    TMasterTable& table = RequireTable(MasterType);
    std::lock_guard<std::recursive_mutex> guard(table.Lock);
    // An open table is only rewound. A closed one loads with an empty key, which is the whole
    // master in cached mode.
    if (table.DataSet->Active())
        table.DataSet->First();
    else
        LoadDataSet(table, QString());
    return table.DataSet;
}

THVTableRow* TMasterDM::GetRecord(const QString& MstTable, const QString& KeyCode)
{
    // Unknown table names and uncached kinds give null without loading anything.
    TMasterTable* table = TableOf(gloKoteiLib_GetMasterType(MstTable));
    if (!table || !table->Cache)
        return nullptr;
    // The table lock is taken before the cache lock; Open below takes the table lock again, which
    // the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> guard(table->Lock);
    if (!table->DataSet->Active())
        Open(table->Kind);
    std::lock_guard<std::mutex> cacheGuard(FCacheLock);
    // A missing key gives null here without a reload. The returned row lives in the data set and
    // is dropped from the cache when the table closes.
    return table->Cache->value(MstTable + QLatin1Char('/') + KeyCode, nullptr);
}

bool TMasterDM::Loaded(const QString& MstTable)
{
    TMasterTable* table = TableOf(gloKoteiLib_GetMasterType(MstTable));
    // Names without a cached table count as loaded.
    if (!table || !table->Cache)
        return true;
    std::lock_guard<std::recursive_mutex> guard(table->Lock);
    return table->DataSet->Active();
}

// ---- Loads ------------------------------------------------------------------------------------

void TMasterDM::LoadDataSet(TMasterTable& Table, const QString& KeyCD)
{
    // All SQL loads share queServer and all server loads share the one HTTP client, so loads run
    // one at a time across tables.
    std::lock_guard<std::recursive_mutex> guard(FLoadLock);
    // The statement is copied from the data set on every load, so the text edits below never
    // persist in the data set's own SQL.
    queServer.SQL().SetLines(Table.DataSet->SQL);
    switch (Table.Kind) {
    // These kinds come whole from the REST service and ignore KeyCD, so they never go through
    // LoadBySQL.
    case hvmstKikaiMst:
        LoadFromServer(Table, QStringLiteral("kikaimst"), {});
        return;
    case hvmstKouteiK:
        LoadFromServer(Table, QStringLiteral("kouteikmst"), {});
        return;
    case hvmstSiireMst:
        LoadFromServer(Table, QStringLiteral("siiremst"), {});
        return;
    case hvmstTantoMst:
        // SORTNO is added by hand to the person rows, and dasTantoValueChanged fills it as rows
        // arrive.
        LoadFromServer(Table, QStringLiteral("tantomst"), {QStringLiteral("SORTNO")});
        return;
    case hvmstSaveTag:
        LoadSaveTag(Table);
        return;
    case hvmstKouteiG:
        if (HVSetUp().GetUserCode(18)) {
            QString text = queServer.SQL().Text();
            text.replace(QStringLiteral("/*-QUIRNA"), QStringLiteral("--/*-QUIRNA"));
            text.replace(QStringLiteral("QUIRNA-*/"), QStringLiteral("--QUIRNA-*/"));
            queServer.SQL().SetText(text);
        }
        break;
    default:
        break;
    }
    LoadBySQL(Table, KeyCD);
}

void TMasterDM::LoadBySQL(TMasterTable& Table, const QString& KeyCD)
{
    // The filter is switched on only outside cached mode; in cached mode the statement runs as
    // built and reads the whole table.
    if (!FPrepared) {
        QString text = queServer.SQL().Text();
        // The rates' statement has its own WHERE already, so its filter joins it.
        ReplaceFirst(text, QStringLiteral("--WHERE"),
                     Table.Kind == hvmstRateMst ? QStringLiteral("AND") : QStringLiteral("WHERE"));
        if (Table.Kind == hvmstHinsyuMst)
            ReplaceFirst(text, QStringLiteral("--AND"), QStringLiteral("AND"));
        queServer.SQL().SetText(text);
        // The code travels as a parameter, never as part of the statement.
        if (THVParam* param = queServer.Params().FindParam(QStringLiteral("KEYCD")))
            param->SetAsString(KeyCD);
    }

    THVDataSet& t = *Table.DataSet;
    // The data set takes its rows from the query only for the duration of the load and is detached
    // on both paths.
    t.SetSource(&queServer);
    try {
        queServer.Open();
        t.CurAssign();
    } catch (...) {
        queServer.Close();
        t.SetSource(nullptr);
        CloseTable(Table);
        throw;
    }
    queServer.Close();
    t.SetSource(nullptr);
}

void TMasterDM::LoadFromServer(TMasterTable& Table, const QString& Name, const QStringList& ManualFields)
{
    THVDataSet& t = *Table.DataSet;
    // An open table is left as it is; these masters refresh only after a close.
    if (t.Active())
        return;

    try {
        IHVSession* session = HVSession();
        if (!session)
            throw Exception(QStringLiteral("There is no session to load the master %1 with.").arg(Name));
        plat::THttpClient& http = *FIdHTTP;
        // The headers are set again on every load, and the JSON content type is added for these
        // requests.
        http.SetHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-store"));
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        http.SetHeader(QStringLiteral("Content-Encoding"), QStringLiteral("utf-8"));
        http.SetHeader(QStringLiteral("SESSIONID"), session->SessionID());
        http.SetHeader(QStringLiteral("exelogid"), QString::number(session->LogID()));
        const QString text = SendGetOrRaise(http, session->RestURL() + QStringLiteral("/api/master/") + Name);

        // Both members are needed: an answer without them is a failed load,
        // not an empty master.
        const plat::Json answer = plat::JsonParse(text);
        // An answer such as {"items":[],"calendar":[]} is an empty master, while {"items":[]} is
        // rejected.
        if (!answer.is_object() || !answer.contains("items") || !answer["items"].is_array() ||
            !answer.contains("calendar") || !answer["calendar"].is_array())
            throw EJsonError(QStringLiteral("The answer of the master %1 lacks its items or its calendar.").arg(Name));

        try {
            // For the persons, SORTNO is the hand-added field; the rows' key cells fill the cache
            // through the change handlers.
            t.JsonToRecord(answer["items"], true, ManualFields);
            t.CurAssign();
            // The calendar is handed on only after the rows are in. A failure in any of these
            // three steps closes the table.
            HandCalendar(answer["calendar"]);
        } catch (...) {
            CloseTable(Table);
            throw;
        }
    } catch (const Exception& e) {
        // Errors are shown and not rethrown, so the caller goes on with the table still closed,
        // and the next access tries the load again.
        gloOrvelLib_ShowErrorHtml(e.Message());
    } catch (const std::exception& e) {
        gloOrvelLib_ShowErrorHtml(QString::fromUtf8(e.what()));
    }
}

void TMasterDM::LoadSaveTag(TMasterTable& Table)
{
    // Without a session, or when the answer is not an array, the table silently stays closed.
    THVDataSet& t = *Table.DataSet;
    if (t.Active())
        return;
    try {
        IHVSession* session = HVSession();
        if (!session)
            return;
        const QString text =
            SendGetOrRaise(*FIdHTTP, session->RestURL() + QStringLiteral("/api/master/savetagmst"));
        const plat::Json answer = plat::JsonParse(text);
        if (!answer.is_array())
            return;
        t.JsonToRecord(answer, true);
        t.CurAssign();
    } catch (const std::exception&) {
        // Saved tags are optional: a failed load leaves the table closed, silently.
        CloseTable(Table);
    }
}

void TMasterDM::HandCalendar(const plat::Json& CalArray)
{
    // A calendar reader set on this module wins over the central module; with neither, the
    // calendar is dropped.
    if (FCalendarReader)
        FCalendarReader(CalArray);
    else if (HelvinDM)
        HelvinDM->CalendarRead(CalArray);
}

// ---- Cache fill ---------------------------------------------------------------------------

void TMasterDM::CacheRow(TMasterTable& Table, THVField* AField, THVTableRow* RowData)
{
    // Only a change to the key column caches a row. Setting a key cell to A01 in table T stores
    // the row under "T/A01".
    if (!Table.Cache || !AField || !RowData || AField->FieldName() != Table.KeyColumn)
        return;
    const QString key = Table.TableName + QLatin1Char('/') + HVCellAsString(RowData->CellOf(AField));
    std::lock_guard<std::mutex> guard(FCacheLock);
    Table.Cache->insert(key, RowData);
}

// Each generated handler finds its table by comparing data set addresses, then caches through
// CacheRow; the search is linear over all entries.
#define QTX_MASTER_HANDLER(Name, Member)                                                                     \
    void TMasterDM::Name(THVField* AField, THVTableRow* RowData, const THVCellValue&)                        \
    {                                                                                                        \
        for (TMasterTable& table : FTables) {                                                                \
            if (table.DataSet == &Member) {                                                                  \
                CacheRow(table, AField, RowData);                                                            \
                return;                                                                                      \
            }                                                                                                \
        }                                                                                                    \
    }

QTX_MASTER_HANDLER(dasBSyubetuValueChanged, dasBSyubetu)
QTX_MASTER_HANDLER(dasBuhinValueChanged, dasBuhin)
QTX_MASTER_HANDLER(dasBumonValueChanged, dasBumon)
QTX_MASTER_HANDLER(dasFuryoValueChanged, dasFuryo)
QTX_MASTER_HANDLER(dasGHimokuValueChanged, dasGHimoku)
QTX_MASTER_HANDLER(dasHinsyuValueChanged, dasHinsyu)
QTX_MASTER_HANDLER(dasJiguValueChanged, dasJigu)
QTX_MASTER_HANDLER(dasKataClassAValueChanged, dasKataClassA)
QTX_MASTER_HANDLER(dasKataClassBValueChanged, dasKataClassB)
QTX_MASTER_HANDLER(dasKataClassCValueChanged, dasKataClassC)
QTX_MASTER_HANDLER(dasKikaiGRValueChanged, dasKikaiGR)
QTX_MASTER_HANDLER(dasKikaiValueChanged, dasKikai)
QTX_MASTER_HANDLER(dasKouteiCValueChanged, dasKouteiC)
QTX_MASTER_HANDLER(dasKouteiDValueChanged, dasKouteiD)
QTX_MASTER_HANDLER(dasKouteiGValueChanged, dasKouteiG)
QTX_MASTER_HANDLER(dasKouteiKValueChanged, dasKouteiK)
QTX_MASTER_HANDLER(dasMakerValueChanged, dasMaker)
QTX_MASTER_HANDLER(dasRateValueChanged, dasRate)
QTX_MASTER_HANDLER(dasSagyoValueChanged, dasSagyo)
QTX_MASTER_HANDLER(dasSeizoKbnValueChanged, dasSeizoKbn)
QTX_MASTER_HANDLER(dasSiireValueChanged, dasSiire)
QTX_MASTER_HANDLER(dasTaniValueChanged, dasTani)
QTX_MASTER_HANDLER(dasTantoGRValueChanged, dasTantoGR)
QTX_MASTER_HANDLER(dasTokuiValueChanged, dasTokui)
QTX_MASTER_HANDLER(dasZaisituValueChanged, dasZaisitu)

#undef QTX_MASTER_HANDLER

void TMasterDM::dasTantoValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue&)
{
    // The persons' entry is always declared, so the lookup is not checked for null.
    TMasterTable& table = *TableOf(hvmstTantoMst);
    // Rows are numbered only when their key cell is set, so each person gets one number.
    if (!AField || !RowData || AField->FieldName() != table.KeyColumn)
        return;
    CacheRow(table, AField, RowData);
    // The persons are numbered in the order of the server's answer; the row
    // being filled is already counted.
    if (THVTableCell* sortNo = RowData->GetColumns(QStringLiteral("SORTNO")))
        sortNo->SetAsInteger(dasTanto.Count());
}
