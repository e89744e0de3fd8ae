#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/gaicyu_kouho.h"
#include "common/kotei_lib.h"
#include "component/hv_request.h"
#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/koutei.h"
#include "plan/model/seizo_dmst_manager.h"
#include "plan/model/twin_ptr.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/json.h"

class QObject;
class TCalendarContext;
struct TKeikakuReadState;

// The two calculation modes of the date passes.
enum THVUserSSCalcMode
{
    dusHelvin, // earliest and latest dates, roll-ups and critical path
    dusBrome,  // earliest dates only, into SaisouYmds_ex / SaisouYmde_ex
};
class TGroupRuleQueries;

// Rounding of the man-hours and quantities scaled from a quantity.
enum TCalcKbn
{
    ckRoundDown,
    ckRoundUp,
    ckRoundOff,
};
enum TKousuKind
{
    kkMaeDan,
    kkYujin,
    kkMujin,
    kkAtoDan,
};
using TKousuKinds = TKoteiSet<TKousuKind, kkAtoDan + 1>;
enum TKousuRecalcItem
{
    krGaiKousu,
    krHacyuKin,
};
using TKousuRecalcItems = TKoteiSet<TKousuRecalcItem, krHacyuKin + 1>;

// A man-hour or quantity scaled from a quantity does not fit its column.
class EKousuOverflow : public Exception
{
public:
    using Exception::Exception;
};

// The pattern insertion could not give every row a valid step: a number
// request was refused or fixed minutes do not fit. Nothing was inserted.
class EPatternInsertError : public Exception
{
public:
    using Exception::Exception;
};

// Draws a block of Count numbers of Key ("KEIKAKUMST" for step ids,
// "GRSEQNO" for group numbers) from the plan data module's number service and
// answers the first. A refused request raises EPatternInsertError with the
// key's message; callers draw before they change anything.
int DrawPlanNumber(const QString& Key, int Count);

// New group numbers for a run of copied steps: a value that differs from the
// one before draws a new "GRSEQNO", an equal one keeps it, and 0 stays 0 and
// ends the run.
class TGroupRunNumbers
{
public:
    int Next(int Old);

private:
    int FPrev = 0;
    int FNew = 0;
};

// A second background read of a plan while its first one runs.
class EReadDataRunning : public Exception
{
public:
    using Exception::Exception;
};
// Ends every background plan read under way (the plan data module's shutdown).
void CancelPlanReads();

// The statement of the bucket-column read, one line per item.
QStringList KeikakuBucketText();

// One production order in memory: the header, the parts (each owning its
// steps), the root of the part tree, the dictionary of steps by id, the edit
// mode with the server lock, the selection and the events windows follow.
//
// Threads: a plan is used by one thread at a time (the import's worker
// during an import, the main thread in an editor) and has no locks. Every
// event fires on the thread that calls the operation, so a handler that
// touches a window must hand the work to the main thread itself.
//
// Positions are 1-based (GetBuhin, GetKoutei, GetDispBuhin); GetSelectBuhins
// counts from 0. A position outside a list raises EListError.
//
// A plan can only be created while the plan data module exists.
class TKeikaku : public IGaicyuKouhoTarget
{
public:
    using TNotifyEvent = std::function<void(TKeikaku* Sender)>;
    // Sender is the part whose field changed.
    using TChangeFieldEvent =
        std::function<void(TBuhin* Sender, const QString& FieldName, const QVariant& OldValue,
                           const QVariant& NewValue)>;
    // Sender is the application object; one of Buhin and Koutei is set.
    using TD2ActionEvent = std::function<void(QObject* Sender, TBuhin* Buhin, TKoutei* Koutei, TD2Action Action)>;
    using TD2ChangeSeizoNoEvent =
        std::function<void(TKeikaku* Sender, const QString& IniSeizoNo, const QString& ChgSeizoNo)>;
    using TChangedEvent = std::function<void(TKeikaku* Sender, bool OldValue, bool& NewValue)>;
    using TChangeEditModeEvent = std::function<void(TKeikaku* Sender, TEditMode OldValue, TEditMode& NewValue)>;
    using TD2ReadingJsonEvent =
        std::function<void(TKeikaku* Sender, const QString& TableID, const plat::Json& JsonValue)>;

    // Raises when the plan data module does not exist.
    TKeikaku();
    // Frees every part and the root; does not release the server lock.
    ~TKeikaku();
    TKeikaku(const TKeikaku&) = delete;
    TKeikaku& operator=(const TKeikaku&) = delete;

    // ---- Life -----------------------------------------------------------------------------
    // Resets the order to empty (see keikaku.cpp for what stays).
    void Clear();
    void Invalidate();

    // ---- Parts ------------------------------------------------------------------------------
    int BuhinCount() const { return static_cast<int>(BuhinList.size()); }
    TBuhin* GetBuhin(int Index) const;
    TKoutei* GetKoutei(int BNo, int KNo) const;
    int DispBuhinCount() const { return static_cast<int>(DispBuhinList.size()); }
    TBuhin* GetDispBuhin(int Index) const;
    // The first part whose Bangou is BUBAN, in List or, when List is nullptr,
    // in the plan; nullptr for an empty BUBAN or when none.
    TBuhin* GetBuhin_Buban(const QString& BUBAN, const QList<TBuhin*>* List = nullptr) const;
    // Appends a new part (displayed, OnAction acAdd). It has no number yet:
    // the caller calls NewNo when the part is new to the order.
    TBuhin* BuhinAdd();
    // Inserts a new part at position Index (not displayed, no event).
    TBuhin* BuhinInsB(int Index);
    // Inserts a new part after position Index (not displayed, no event).
    TBuhin* BuhinInsA(int Index);
    TBuhin* GetSelectBuhins(int Index) const;
    // The position of Buhin in BuhinList (1-based), 0 when absent; taken
    // from its SeqNo when that is its position.
    int IndexOfBuhin(const TBuhin* Buhin) const;

    // ---- Modes and change -----------------------------------------------------------------
    TEditMode EditMode() const { return FEditMode; }
    // Fires OnBeforeChangeEditMode (which may change the value), keeps
    // emJiseki and emView, stores the final value and, when it leaves
    // emEdit or when a lock LockData took is still held and the final value
    // is not emEdit, releases the server lock (UnlockData); then fires
    // OnAfterChangeEditMode.
    void SetEditMode(TEditMode Value);
    void SetFEditMode(TEditMode AEditMode) { FEditMode = AEditMode; }
    bool Changed() const { return FChanged; }
    void SetChanged(bool Value);

    // ---- Links ------------------------------------------------------------------------------
    // The link from step (FromBNo, FromKNo) to (ToBNo, ToKNo) in both lists,
    // without checks (readers).
    void OnReadKetugouAdd(int FromBNo, int FromKNo, int ToBNo, int ToKNo);
    // Adds a link (no duplicate or loop test). A link that would leave a
    // group from a middle step starts at the group's last step, one that
    // would enter it in the middle ends at its first step (UserCode03: no
    // link at all, except into a consecutive group of a part with
    // BWWariFlg 1); two complete steps of one group are linked as given.
    void KetugouAdd(int FromBNo, int FromKNo, int ToBNo, int ToKNo);
    // Removes the link (every occurrence) and runs the column pass. A link
    // between two steps of one part that share a group dissolves all the
    // groups of both.
    void KetugouDel(int FromBNo, int FromKNo, int ToBNo, int ToKNo);
    bool KetugouCheck(int FromBNo, int FromKNo, int ToBNo, int ToKNo) const;
    bool GroupCheck(int FromBNo, int FromKNo, int ToBNo, int ToKNo) const;
    bool BuhinGroupCheck(int Index) const { return false; }
    // The electrode chain: 0 on a repeated part.
    int GetOYADENBNO(int Index, QString& BUNM) const;
    QString GetSeisakuBumonCD(const QString& AOPTION1, const QString& AMEMO00, const QString& AFuryoCD) const;
    static plat::TDateTime GetDayEndTime(const TKoutei* Koutei, plat::TDateTime Date);
    // The row lock of the order header in a database transaction (the
    // suite's transaction mode); an empty SeiNo releases it.
    bool KEIKAKUALock(const QString& SeiNo);
    // ---- Server lock and order read (keikaku_read.cpp) ------------------------------------
    // Asks the server to lock the order with server id ASeizoID for this
    // session (POST through the plan data module's IdHTTP with the headers
    // it carries). 200 means locked; an error status comes back with the
    // server's body as sent; a transport failure gives 500 and its message.
    // A 200 marks the lock as held by this plan.
    THVResponseRec LockData(int ASeizoID);
    // Sends the release of every lock of the session and clears the held
    // mark. Every release goes through here. The answer is for callers that
    // log a failed release; a transport failure answers 500 with its text.
    THVResponseRec UnlockData();
    // True between a LockData answering 200 and the next release.
    bool LockHeld() const { return FLockHeld; }
    // Reads the candidates, the header and the parts of the order with
    // server id ASeizoID (a GET; one whose connection was lost goes out once
    // more over a new connection, see KeikakuFetchAPI). Any failure, an error
    // status included, gives 500 with the text, RootJson empty and the plan
    // untouched. The parts and steps are read into the plan while the
    // answer is parsed and are not kept in RootJson (its "parts" and
    // "processes" stay empty arrays), unless KeepWholeAnswer or
    // OnReadingJson is set: then RootJson holds the whole answer and the
    // steps are read by ReadProcesses. A part or step that the answer gives
    // before what it needs (the header, every part) stays in RootJson and is
    // read from there. The answer is parsed while it arrives, never held
    // whole as text, and RootJson holds only the members the readers use
    // (OrderAnswerKeep, order_answer_keep.h): a member no reader uses is
    // read and let go, whatever its size. What the read raises while it parses leaves RootJson
    // empty; a missing key raised after the parse leaves it the caller's. An
    // answer that does not arrive whole (cut off, over the size limit,
    // ended) after the parse began to fill the plan leaves the plan as
    // Clear() leaves it, its SeizoNo kept.
    THVResponseRec RequestAPI(int ASeizoID, std::unique_ptr<plat::Json>& RootJson);
    // RequestAPI returns the order's answer whole, parts and steps in it.
    bool KeepWholeAnswer = false;
    // False: a read whose connection was lost is not sent again at once (a
    // caller that bounds the reads of a cut answer sends it again itself).
    bool RetryLostRead = true;
    void ReadProductJson(const plat::Json& AJson);
    void ReadBuhinJson(TBuhin* ABuhin, const plat::Json& AJson);
    // The steps, unplanned actuals, sub-records and links of the document
    // RequestAPI returned, then the SQL reads, columns and selection.
    void ReadProcesses(const QString& ASeizoNo, const plat::Json& RootJson);
    void ReadProcessJson(TKoutei* AKoutei, const plat::Json& AJson);
    // One element of the answer's "processes", added to its part.
    void ReadStepJson(const plat::Json& Element, int& Cursor);
    void ReadJwJson(TKoutei* AKoutei, const plat::Json& AJson);
    void ReadJisekiJson(TKoutei* AKoutei, const plat::Json& AJson);
    void ReadHacyuJson(TKoutei* AKoutei, const plat::Json& AJson);
    void ReadSubJson(TKoutei* AKoutei, const plat::Json& AJson);
    // The SQL reads (keikaku_sql_read.cpp): sub-operations only when the
    // plan data module uses them, bucket columns only in bucket mode.
    void ReadSagyoKotei(const QString& ASeizoNo);
    void ReadBucketData(const QString& ASeizoNo);

    // ---- Background order read and order deletion (keikaku_async_read.cpp, keikaku_delete.cpp)
    // Status and text of a finished read: 200 read, 423 unknown number or a
    // refused lock, 500 a failed request or an error while reading (the
    // text is its message), any other status the lock's, 0 cancelled.
    using TReadDataCallback = std::function<void(int Status, const QString& Text)>;
    // Clears the plan and reads order ASeizoNo (server id ASeizoID; looked up
    // by number when 0) on pool tasks, locking it first when ExecLock is set
    // and TagID is 0; returns at once. Call it on the main thread. The plan
    // data module's OnProgress reports prgInitialize, then prgRead and
    // prgFinalize, or prgAbort for any status other than 200 and 500; a 500
    // shows the text as an error page. AfterReadData then comes exactly once,
    // on the main thread, right after OnAfterReadData; ReadID is set only on
    // success. A lock the read took is released before the callback when the
    // read fails. One read per plan at a time: a second call raises
    // EReadDataRunning. The plan must not be touched until the callback.
    void ReadData(int TagID, const QString& ASeizoNo, int ASeizoID, bool ExecLock, TReadDataCallback AfterReadData);
    // The body of ReadData, without its events and order-number rules.
    void ReadData_Ver2(int TagID, const QString& ASeizoNo, int ASeizoID, bool ExecLock,
                       TReadDataCallback AfterReadData);
    bool ReadDataRunning() const { return static_cast<bool>(FReadState); }
    // Ends a read under way: its request is cancelled, its tasks skip what
    // they would hand to the main thread, and the main thread's events keep
    // running while it waits for them; the callback then comes with status 0.
    // Nothing when no read runs. Main thread.
    void CancelReadData();
    // Deleting an order is a set of writing statements, which this program
    // never sends: after the question about purchased parts nothing is
    // deleted, the "MES_ERRORDELETE" box says so and the result is false;
    // the plan and its lock stay as they are.
    bool DeleteSeizo(const QString& DirName, TKeikaku* ReadKeikaku);

    // ---- Completion roll-up and chart columns (keikaku_cols.cpp) -------------------------
    // Remaining minutes and completion flags of steps, parts and order.
    void CalcBeforeSave();
    // The day on which BlockNisu working days from Cyakushu are reached (at
    // most 100 days walked).
    plat::TDateTime CalcBlockNoki(plat::TDateTime Cyakushu, int BlockNisu) const;
    // The chart column of every step.
    void KouteiColCalc2();
    // A caller making many changes in a row (an import adding its rows to a
    // large order) holds the chart columns: while held, a change only notes
    // that they are to be placed again, and PlaceHeldKouteiCols places them
    // once (Clear lets go of a hold without placing).
    void HoldKouteiCols() { FKouteiColsHeld = true; }
    void PlaceHeldKouteiCols();
    // The older order-wide column computation; it stops when a sweep places
    // no further step (a cycle of links), those steps keep column 0.
    void KouteiColCalc();

    // ---- Date passes (keikaku_schedule.cpp) ------------------------------------------------
    // Recalculates the earliest and latest dates of every step, rolls them
    // up to the parts and the order and marks the critical path (dusHelvin),
    // or only the earliest dates of the second mode (dusBrome). False, with
    // the message, when the person time patterns are missing, when a step
    // cannot be placed on the calendars, when steps wait on each other in a
    // cycle, or when a lookup raises; the order's Cyakusyu and every step's
    // NissuK are as they were whichever way it returns. ReloadCalendar
    // reloads the store's calendars and checks the person patterns first.
    // Runs on the plan's CalendarContext, or on a context made for the run
    // over the central data module's store when it has none.
    bool SaisouSaichi(plat::TDateTime ASysdate, THVUserSSCalcMode HVUser, QString& ResErrorMsg,
                      bool ReloadCalendar);
    // The critical-path walks from step (BNo, KNo): marking along successors
    // (F) or predecessors (B), or clearing the hints of the steps reached
    // (the Del forms). Each step is walked once per call.
    void FCliticalPath(int BNo, int KNo);
    void BCliticalPath(int BNo, int KNo);
    void FCliticalPathDel(int BNo, int KNo);
    void BCliticalPathDel(int BNo, int KNo);
    // Sets (clears) the hint of the selected step and recalculates.
    void AddCliticalPath();
    void DelCliticalPath();
    // The first step (parts and steps in order) whose earliest end lies after
    // its latest end; false when none, or without start date or deadline.
    bool CheckReverseSaisouSaichi(int& BuSeqNo, int& KoSeqNo) const;
    // The calendars, settings and master columns the date passes run on; not
    // owned.
    TCalendarContext* CalendarContext = nullptr;
    // ---- Process groups (keikaku_groups.cpp) -----------------------------------------
    // The group kinds the selection may form: with ABuhin nullptr the first
    // selected part and SelKoStSeqNo..SelKoEdSeqNo, else ABuhin's selected
    // steps. Master rows come from MasterDM (a step whose process has no row
    // allows nothing); the same-person check reads the person groups through
    // queries of its own, closed on every exit.
    void CheckGroupEnabled(TKouteiGroups& EnabledGroups, TBuhin* ABuhin);
    // The same with the two queries given (tests look at them afterwards).
    void CheckGroupEnabled(TKouteiGroups& EnabledGroups, TBuhin* ABuhin, TGroupRuleQueries& Queries);
    // Numbers SelKoStSeqNo..SelKoEdSeqNo of the first selected part with the
    // group when it has two selected steps; the rules are the caller's.
    void GroupAdd(int ASEQNO, TKouteiGroup KouteiGroup);
    // Dissolves the innermost group of the first selected step.
    void GroupDel();

    // ---- Process patterns (keikaku_pattern.cpp) ---------------------------------------
    // Inserts one step per pattern row after step Position of the part
    // numbered SelBuSeqNo (0 becomes 1). Step ids are drawn for every row
    // before anything is inserted; a refused number or fixed minutes beyond
    // 32 bits raise EPatternInsertError and leave the plan untouched.
    // IdBlock is the number of ids to ask the number service for when its
    // block runs out (at least the pattern's rows): a caller that knows more
    // patterns follow asks for their ids with the first, in one request; the
    // ids are the same as one block per pattern when nobody else draws.
    void KoteiPtnAdd(int Position, const TKPtnMstRecArray& KPTNMSTS, int IdBlock = 0);
    // The groups the rows mark (UserCode71), over the first selected part;
    // FirstNo is the step number of the first row. The step selection is
    // restored on every exit.
    void KoteiPtnGroupAdd(int FirstNo, const TKPtnMstRecArray& KPTNMSTS);
    // ---- Save writers (keikaku_save_json.cpp) ----------------------------------------------
    // The order header for the save's "seizomst": only the columns written,
    // in the header record's column order; "seizono" is ASeizoNo. Copies
    // KOUTEIINPYMD into SVKOUTEIINPYMD.
    plat::Json SeizoMstToJson(const QString& ASeizoNo);
    // The option row for "seizoopt": "seizono", "keizanh", "kanryoflg", "color".
    plat::Json SeizoOptToJson(const QString& ASeizoNo) const;
    // The header's "keih": all steps' planned minutes, summed in 64 bits,
    // modulo 100,000,000.
    qint64 SaveKEIH() const;

    // ---- Process dictionary -------------------------------------------------------------
    // Adds Koutei under its KMSeqNo; a second step with the same id raises
    // EDuplicateKMSeqNo. Filled by the readers only: editing does not
    // maintain it.
    void ProcessDictionaryAdd(TKoutei* Koutei);
    TKoutei* ProcessDictionaryFind(int KMSeqNo) const { return FProcessDictionary.value(KMSeqNo, nullptr); }
    // A freed step leaves the dictionary, so it never holds a dangling step.
    void ProcessDictionaryForget(const TKoutei* Koutei);
    int ProcessDictionaryCount() const { return static_cast<int>(FProcessDictionary.size()); }

    // ---- Part tree (keikaku_tree.cpp) -----------------------------------------------------
    TBuhin* Lv0Buhin() const { return FLv0Buhin.get(); }
    void SaveBuseqNos(TBuseqType Type);
    void LoadBuseqNos(TBuseqType Type);
    int CompareBuhinByBuseqType(const TBuhin* A, const TBuhin* B) const;
    void CalcLevelByOyaBuban();
    TBuhin* FindBuhinByBangou(int Position, const QString& Bangou) const;
    void OyakoKetugou();
    bool KetugouLoopCheck(const TKoutei* From, const TKoutei* To) const;
    bool KetugouLoopCheck2(const TKoutei* From, const TKoutei* To) const;
    // Numbers the tree depth-first (root 0, parent before children) and
    // sorts the part list by the new numbers.
    void SetSEQNOwithParentChild();
    TBuseqType BuseqType() const { return FBuseqType; }

    // ---- Lookups (keikaku_lookup.cpp) ------------------------------------------------------
    void SearchSeqNo(int MOTOKMSEQNO, int SAKIKMSEQNO, int& BNo, int& KNo, int& BNoTo, int& KNoTo) const;
    void SearchSeqNo2(int MOTOKMSEQNO, int SAKIKMSEQNO, int& BNo, int& KNo, int& BNoTo, int& KNoTo) const;
    TBuhin* SearchBuhinByBuNo(int BuNo, int& Cursor) const;
    bool SearchKouteiFromNo(int BuNo, int KoteiNo, TKoutei*& AKoutei) const;
    bool SearchKMSEQNO_to_SeqNo_Read_BS_Core(int KMSEQNO, int StartIndex, int EndIndex, int& BUSEQNO,
                                             int& KOTEISEQNO) const;
    bool SearchKMSEQNO_to_SeqNo_Read_BS(int KMSEQNO, int& BUSEQNO, int& KOTEISEQNO) const;
    bool SearchKMSEQNO_Read_BS(int KMSEQNO, TKoutei*& AKoutei) const;
    void SearchSeqNo_2_Read_BS(int MOTOKMSEQNO, int SAKIKMSEQNO, int& BNo, int& KNo, int& BNoTo, int& KNoTo) const;
    static int GetKouteiJKbnNum(const TKoutei* Koutei);
    // Reads the parts' printed marks; True when no part from First to Last
    // (1-based) is marked.
    bool CheckPrintOutFlg(int First, int Last);

    // ---- Properties -------------------------------------------------------------------------
    int SelBuSeqNo() const { return FSelBuSeqNo; }
    void SetSelBuSeqNo(int Value);
    int SelKoSeqNo() const { return FSelKoSeqNo; }
    void SetSelKoSeqNo(int Value);
    int SelBuStSeqNo() const { return FSelBuStSeqNo; }
    void SetSelBuStSeqNo(int Value) { FSelBuStSeqNo = Value; }
    int SelBuEdSeqNo() const { return FSelBuEdSeqNo; }
    void SetSelBuEdSeqNo(int Value) { FSelBuEdSeqNo = Value; }
    int SelKoStSeqNo() const { return FSelKoStSeqNo; }
    void SetSelKoStSeqNo(int Value) { FSelKoStSeqNo = Value; }
    int SelKoEdSeqNo() const { return FSelKoEdSeqNo; }
    void SetSelKoEdSeqNo(int Value) { FSelKoEdSeqNo = Value; }
    TActiveGrid ActiveGrid() const { return FActiveGrid; }
    void SetActiveGrid(TActiveGrid Value);
    bool IsForcedComplete() const;
    void SetIsForcedComplete(bool Value) { FIsForcedComplete = Value; }
    int LastNoB() const { return FLastNoB; }
    int TagID() const { return FSaveTagID; }
    TGaicyuKouhoManager* GaicyuKouhoManager() const { return FGaicyuKouhoManager.get(); }
    TSeizoDMstManager* SeizoDMstManager() const { return FSeizoDMstManager.get(); }
    QString ClipboardFromKoteiCopy() const { return FClipboardFromKoteiCopy; }
    QString BumonCD() const { return FBumonCD; }
    void SetBumonCD(const QString& Value) { FBumonCD = Value; }
    QString BumonNM() const { return FBumonNM; }
    void SetBumonNM(const QString& Value) { FBumonNM = Value; }

    // ---- IGaicyuKouhoTarget (the order as a candidate's target)
    int GaicyuKouhoBuNo() const override { return 0; }
    int GaicyuKouhoKMSeqNo() const override { return 0; }
    void GaicyuKouhoFreed(THVGaicyuKouhoData* AData) override;

    // ---- Events ------------------------------------------------------------------------------
    TNotifyEvent UpdateEvent;
    TChangeFieldEvent OnChangeField;
    TD2ActionEvent OnAction;
    TNotifyEvent OnAfterReadData, OnBeforeReadData, OnChangeActiveGrid;
    // Stored for the editor; nothing fires it.
    TD2ChangeSeizoNoEvent OnChangeSeizoNo;
    TChangedEvent OnAfterKeikakuChanged;
    TChangeEditModeEvent OnAfterChangeEditMode, OnBeforeChangeEditMode;
    // Fired with Sender nullptr.
    TNotifyEvent OnSelBuSeqNoChange, OnSelKoSeqNoChange;
    TD2ReadingJsonEvent OnReadingJson;
    // Asked for every part row of a part paste (buhin_clip.h) with the row's
    // 343 fields; SkipLine comes in as the previous part row left it, and
    // true skips the part with its step and "@" rows.
    using TD2BuhinPasteCheckEvent = std::function<void(TKeikaku* Sender, const QStringList& FieldData, bool& SkipLine)>;
    TD2BuhinPasteCheckEvent OnBuhinPasteCheck;

    // ---- Fields -------------------------------------------------------------------------------
    int priAtoKoteiH = 0;
    TPrintMode PrintMode = pmNormal;
    bool FSaisouSaichiWarikoKbn = false;
    // Not owned (the manager owns it; a freed candidate clears it).
    THVGaicyuKouhoData* GaicyuKouhoData = nullptr;
    // The parts in order, owned.
    std::vector<std::unique_ptr<TBuhin>> BuhinList;
    // The displayed parts in display order; not owned.
    QList<TBuhin*> DispBuhinList;
    int CHANGEFLG = 0;
    int DenKyokuCount = 0, JiguCount = 0, SynaiBuhinCount = 0, GaicyuCount = 0, Koubaicount = 0, SyanaiStBuhin = 0;
    QString LockSEIZONO;
    int ReadID = 0;
    QString ReadSeizoNo, SeizoNo, OriginNo;
    int SeizoKbn = 0;
    QString SeizoKbnNm;
    int SeizoKaisuu = 0;
    QString JyuNo, KyakuHinban;
    plat::TDateTime KanryoYmd = 0, KensyuYmd = 0;
    double SuuRyo = 0, ReadSuuryo = 0;
    QString BuSize, Zuban;
    int Busuu = 0;
    QString HINSYUCD, HINSYUNM;
    int CyokuKanKbn = 0;
    QString KanagataCD, Hinmei1, Hinmei2, KanagataNm1, KanagataNm2;
    QString TokuiCode, TokuiName, KataTantoCD, KataTantoNM;
    plat::TDateTime Jucyu = 0, Syutuzu = 0, Cyakusyu = 0, KakouNouki = 0, EigyoNouki = 0;
    plat::TDateTime SaisouSt = 0, SaisouEd = 0, SaichiSt = 0, SaichiEd = 0, KeikakuSt = 0, KeikakuEd = 0,
                    JissekiSt = 0, JissekiEd = 0;
    int MitumoriH = 0;
    double MitumoriGaku = 0;
    int JH = 0, MaedanJ = 0, YujinJ = 0, MujinJ = 0, AtodanJ = 0;
    // The man-hour totals of the order, in 64 bits.
    qint64 KousuZ = 0, MissJ = 0, KousuK = 0, DandoriK = 0, MujinK = 0, YuujinK = 0;
    QString Yuusendo;
    QString opt1, opt2, opt3, opt4, opt5;
    int OptNum1 = 0, OptNum2 = 0, OptNum3 = 0;
    plat::TDateTime OptDate1 = 0, OptDate2 = 0, OptDate3 = 0, OptDate4 = 0, OptDate5 = 0, OptDate6 = 0;
    double UserNo1 = 0, UserNo2 = 0, UserNo3 = 0, UserNo4 = 0, UserNo5 = 0, UserNo6 = 0;
    QString UserCo1, UserCo2, UserCo3, UserCo4, UserCo5, UserCo6;
    QString Memo00, Memo01, Memo02, Memo03, Memo04, LongMemo00;
    QString OptionFile1, OptionFile2, OptionFile3;
    int ZangyoLevel = 0;
    QString SYSTEMOPTION, Memo, KatabunruiCD;
    double JyuKin = 0, NounyuKin = 0;
    double Mkansetuhi = 0, Mgenka = 0, Mkanrihi = 0, Msonota = 0, Msougenka = 0, Mrieki = 0, Mkin = 0;
    double Yokansetuhi = 0, Yogenka = 0, Yokanrihi = 0, Yosonota = 0, Yosougenka = 0, Yorieki = 0, Yokingaku = 0;
    QString Mno, Bikou, ImageNo;
    int Nyuryokukbn1 = 0, Nyuryokukbn2 = 0, Nyuryokukbn3 = 0;
    QString S_Yuusen, S_Hinmei1;
    int VESKO_kbn = 0;
    QString EIGYOTANTOCD, EIGYONM, SEKKEITANTOCD, SEKKEINM, SEIZOTANTOCD, SEIZOTANTONM;
    plat::TDateTime KOUTEIINPYMD = 0, SVKOUTEIINPYMD = 0;
    QString SEIKYUTOKUICD;
    plat::TDateTime TRYYMD1 = 0, TRYYMD2 = 0, SYUKKAYMD = 0;
    bool DispSincyoku = false, DispYojitu = false, DispKoteibetu = false, Dispryaku = false,
         DispKetugoKyocho = false, KitenKeizoku = false, JisekInp = false;
    int BuhinNo1 = 0, BuhinNo2 = 0, KouteiNo1 = 0, KouteiNo2 = 0;
    TPlanColor LightColor = 0xFFFFFF, DarkColor = 0x808080, CliticalPathColor = 0x00FFFF;
    QStringList DispUnit;
    TPlanColor SeizoColor = 0;
    int KanryoFlg = 0, KeizanH = 0;
    // The twin plan; not owned.
    TTwinPtr<TKeikaku> data = nullptr;
    int SPAREFLG = 0;
    QString OYASEIZONO;
    int KYUSYUTSUKBN = 0;
    QString KISYUCD, SEIHINCD, KOTEIPCD;
    int JYHSEQNO = 0;
    bool NotMsgShow = false;
    std::vector<TKetugouInf> KetugouData;
    bool UseTransactionSaveFlg = true, DontCareLockInNewSeizoFlg = false, DispMsgFormFlg = true;
    TBuseqTypeSet BuseqTypeSet;
    QString KATA_USERCD5, KATA_USERCD6, KATA_USERCD7;
    bool NoKouteiColCalcFlg = false;
    QImage ImageFile;
    QString ImageFileName;
    QString BuhinSagyoCD, BuhinSagyoNM;
    TPlanColor BuhinSagyoColor = clPlanWhite;
    int Coef = 100;

    // ---- Copy, moves, roll-ups, quantities and selection editing ------------------------
    // The twin pointers naming this plan (the data of other plans, the read
    // copy of snapshots); cleared when the plan is freed.
    TTwinReferrers FTwinReferrers;

    // keikaku_copy.cpp. The plan becomes a faithful copy of AKeikaku: header,
    // parts with their tree, steps, jig sub-records and sub-operations, no
    // links; AKeikaku's data and the Data of its parts, steps and
    // sub-operations are pointed at the copy. Sends no SQL.
    void CopyData(TKeikaku* AKeikaku);

    // keikaku_new_seizo.cpp (with its routines in keikaku_new_seizo.h).
    // cmSeizo: this plan, read under SrcSeizoNo, becomes the unsaved order
    // NewSeizoNo: the old order's lock is released (unless
    // DontCareLockInNewSeizoFlg), parts and steps are renumbered, every step
    // gets a new id and new group numbers, and execution data (actuals,
    // allocation, states, purchase and candidate records, twins) is cleared;
    // the planned man-hours follow KosuHenkan. cmBuhin, cmKotei: the parts
    // (with steps and links for cmKotei) of SrcBuhinKeikaku are appended as
    // new parts under the same rules; the parts already here are untouched.
    // The unit switches (KoteiClipSwitches) keep dates, resources and
    // priorities. Every id is drawn before the renumbering: a refused number
    // raises EPatternInsertError with nothing renumbered (cmSeizo has then
    // released the lock, reset the header and, with UserCode14, deleted the
    // all-defective parts and steps; the parts copy has changed nothing of
    // this plan). A failing query raises with the plan partly converted.
    // True otherwise.
    bool NewSeizo(const QString& SrcSeizoNo, const QString& NewSeizoNo, int KosuHenkan, TCopyStyle CopyStyle,
                  const TClearFieldSet& ClearFieldSet, TKeikaku* SrcBuhinKeikaku);

    // keikaku_moves.cpp. Positions are 1-based; SeqNo stays the position.
    // Moves the part at FromNo to ToNo; nothing else changes.
    void BuhinMove(int FromNo, int ToNo);
    // Marks the read-copy twins of the part, its steps and sub-operations
    // deleted, hands the part's children to its parent (BuhinLevelKanri),
    // frees the part and renumbers.
    void BuhinDel(int Index);
    // Moves step TopkNo of part FromBno to ToNo and chains the stretch
    // min..max of the three positions again; every link it removes is
    // removed from both ends.
    void KoteiMoveA(int FromBno, int TopkNo, int LowKno, int ToNo);
    // Exchanges steps KoteiSeqNo and KoteiSeqNo + 1 of part BuSeqNo, the
    // links staying with the positions.
    void KoteiSwap(int BuSeqNo, int KoteiSeqNo, bool OtherBuhin_KouteiFollowFlg);
    bool IsKoteiSwap(int BuSeqNo, int KoteiSeqNo, int StKoteiSeqNo, int EdKoteiSeqNo, bool BA,
                     bool OtherBuhin_KouteiFollowFlg) const;
    void SelectKoteiRight(bool OtherBuhin_KouteiFollowFlg);
    void SelectKoteiLeft(bool OtherBuhin_KouteiFollowFlg);

    // keikaku_rollup.cpp. Adds the steps' actual hours to the parts and
    // widens the parts' and then the order's date spans (0 is no date);
    // the caller clears the totals first.
    void KeikakuJWCalc();
    // Adds the steps' planned man-hours to the parts and the order; the
    // caller clears the totals first.
    void KeikakuKousuuCalc();

    // keikaku_quantity.cpp.
    // Scales the steps' planned minutes of parts with a lot quantity and no
    // quantity by LOTSURYO x CalcSuryo. An overflow is shown in a message
    // box and ends the run; what changed before stays, the totals are
    // rolled up again either way.
    void CalcKousuFromSuuryo(double CalcSuryo, TCalcKbn CalcKbn, const TKousuKinds& KousuKinds);
    // Sets the selected parts' quantity to HENKOGOSURYO and rescales their
    // steps' minutes (and outsourced orders) from MOTOSURYO.
    void ChangeBuhinSuryo(double MOTOSURYO, double HENKOGOSURYO, const TKousuKinds& AKousuKinds,
                          bool OnlyMikanKotei, const TKousuRecalcItems& AKousuRecalcItems);
    void SelectTopBuhin();
    void AllSelectCancel();
    int SelectedBuhinCount() const;
    // 1 when OYASEIZONO is blank or the order's own number, else 0.
    int OYAFLG() const;

    // buhin_tree_moves.cpp.
    void SelectBuhinKouteiInfoClear(const TClearFieldSet& ClearFieldSet);
    // Puts the selection ranges in order; writes the fields, no events.
    void SelectCheck();
    void KoteiRight();
    void KoteiLeft();
    bool BuhinUp();
    bool BuhinDown();
    void BuhinLvUpDown(bool wLvUpFlg);

    // ---- Fields behind properties (the readers assign them).
    int FLastNoB = 0;
    int FSaveTagID = 0;
    QString FClipboardFromKoteiCopy;

private:
    // The chart columns held and to be placed again (HoldKouteiCols).
    bool FKouteiColsHeld = false;
    bool FKouteiColsStale = false;
    struct TAnswerStream;
    // The candidates and the header; false (the reason in Why) for an
    // answer for another order.
    bool ReadAnswerHead(const plat::Json& Root, QString& Why);
    // An element of the answer's parts or steps as the parse completes it:
    // true when it was read (it is not kept).
    bool StreamAnswerElement(TAnswerStream& Stream, std::string_view Member, const plat::Json& Root,
                             const plat::Json& Element);
    // The fields Clear resets (step 2 of Clear).
    void ClearHeader();
    // Frees every part in one pass: detaches them and their steps from the
    // candidates first, then frees them first part first.
    void FreeAllParts();
    // Steps 1-4 of BuhinAdd; BuhinInsA leaves SaveSeqNo 0.
    std::unique_ptr<TBuhin> NewBuhin(bool SetSaveSeqNo = true);
    void RenumberParts(int FromIndex);
    // The step at (BNo, KNo) or nullptr when a position is outside.
    TKoutei* StepAt(int BNo, int KNo) const;

    int FSelBuSeqNo = 0, FSelBuStSeqNo = 0, FSelBuEdSeqNo = 0;
    int FSelKoSeqNo = 0, FSelKoStSeqNo = 0, FSelKoEdSeqNo = 0;
    bool FChanged = false;
    TActiveGrid FActiveGrid = agBuhin;
    std::unique_ptr<TBuhin> FLv0Buhin;
    TBuseqType FBuseqType = bstNone;
    std::unique_ptr<TGaicyuKouhoManager> FGaicyuKouhoManager;
    std::unique_ptr<TSeizoDMstManager> FSeizoDMstManager;
    bool FIsForcedComplete = false;
    TEditMode FEditMode = emNone;
    QString FBumonCD, FBumonNM;
    QHash<int, TKoutei*> FProcessDictionary;
    // A lock LockData took and no release has freed yet.
    bool FLockHeld = false;
    // The background read under way (keikaku_async_read.cpp); empty when none.
    std::shared_ptr<TKeikakuReadState> FReadState;
    // Set while the plan frees all its parts: the parts skip leaving the
    // lists one by one.
    bool FFreeingAll = false;
    // Set once a step of the plan got a group-level neighbour: only then
    // does a freed step search the plan's steps for lists that name it.
    bool FGroupKetugouUsed = false;

    friend class TBuhin;
    friend class TKoutei;
    friend struct TKeikakuReadState;
};
