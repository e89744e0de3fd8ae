#pragma once

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "component/hatuban.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "plan/model/datatype2.h"
#include "plan/module/lqp_module_base.h"
#include "platform/exception.h"
#include "platform/http_client.h"
#include "platform/json.h"

namespace plat {
class TSpoolFile;
}

class TBuhin;
class TCalendarTbl;
class TCvMemIniFile;
class THVDataSet;
class TKeikaku;
class TKoutei;
class TSSEThread;
struct TLqpSaveState;
class TMituDM;

// The plan data module: holds the order being filled (Keikaku) and the
// comparison order of a save (SaveKeikaku) and carries the datasets, HTTP
// clients and number component that the plan objects reach by name. One
// instance, damLQPDM, made by the start-up callback after the master-data
// module and before the import window:
//
//   TdamLQPDM module;            // every component exists; damLQPDM = &module
//   module.DataModuleCreate();   // the orders, the texts, the settings-derived values
//   ...
//   module.DataModuleDestroy();  // also run by the destructor when not yet done
//
// A creation that failed part-way leaves the module half made; the shutdown
// frees exactly what exists.
class TdamLQPDM : public TLqpModuleBase
{
public:
    // Sets damLQPDM to this module. The process-master query gets its text
    // for the current modes already here, so that a module used before its
    // creation handler (a test, a benchmark) can look up process codes;
    // creation builds it again.
    explicit TdamLQPDM(const TCentral& Central = TCentral::FromHelvinDM());
    ~TdamLQPDM() override;

    // ---- Creation and shutdown
    // The creation handler with the program's parameters (the command line
    // without the program's own path) and ProgramKind.
    void DataModuleCreate();
    // The same with the given parameters and program kind.
    void DataModuleCreate(const QStringList& Params, int AProgramKind);
    // The shutdown handler: the base's first steps, Keikaku then SaveKeikaku
    // (each field cleared before its order goes), then the base's last steps.
    // Frees only what exists; a second call does nothing more.
    void DataModuleDestroy();

    // ---- The two orders (nullptr before creation and after shutdown)
    TKeikaku* Keikaku() const { return FKeikaku.get(); }
    // The comparison order of the save; it stays empty in this program.
    TKeikaku* SaveKeikaku() const { return FSaveKeikaku.get(); }

    // ---- What the plan model reaches --------------------------------------------------
    // The module's own components under their names, as objects. These names
    // hide the accessors of the same names; every other query is reached
    // through its accessor (damLQPDM->KeikakuA()).

    // True when work sub-operations are in use (UserCode13 or UserCode03).
    bool UseSagyoKotei() const;
    // The query of the outsourcing candidates' SQL path.
    THVQuery& queGaicyuKouho;
    // One process-master row with its names, parameter KEIKOTEICD.
    THVQuery& queKOUTEIKMST;
    // A work query the plan code fills with its own statement.
    THVQuery& qCheck;
    // The order-header row lock (TKeikaku::KEIKAKUALock).
    THVQuery& LockKEIKAKUA;
    // The client of the order read, the lock and the save. It sends the
    // headers it carries: the import sets them when it opens a file.
    plat::THttpClient& IdHTTP;
    // The number component of step ids ("KEIKAKUMST") and group numbers
    // ("GRSEQNO"). Its block requests go through the session's sequence
    // client (the central data module's httpSeq), looked up again on every
    // call because the module may be made before the session.
    THATUBAN* HATUBAN();

    // ---- The order read -----------------------------------------------------------------------
    // The order's work sub-operations with their names, parameter SEIZONO.
    THVQuery& queSelKeikakuS;
    // The bucket columns of an order's steps (the read sets the text).
    THVQuery& queBucket;
    // Handed to every jig sub-record the plan code creates.
    THVQuery& queJiguUpdate;
    // The current values of the header dataset's fields that the order read
    // takes: QD_SAGYONM, QD_DISPCOLOR and HACYUTANI_TANIMST. The header
    // dataset is never opened by this program, so they stay empty and 0.
    QString KeikakuAQD_SAGYONM;
    int KeikakuAQD_DISPCOLOR = 0;
    QString KeikakuAHACYUTANI_TANIMST;

    // ---- Save request (lqp_post_request.cpp) -------------------------------------------------
    // Called with the finished body just before it becomes text; it may
    // change the body but must not keep it.
    using TCreatePostContentsEvent =
        std::function<void(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku, plat::Json& postJson)>;

    // Saves UpdKeikaku: writes the body (see CreatePostContents) into a
    // temporary file (SpoolPostBody) and posts it from there to RestURL +
    // "/api/processeditor" through IdHTTP, without a "tagid" header; the
    // file is removed when the request is over. Failed requests come back
    // in the record, never as an exception: a save counts only with
    // StatusCode 200 and RaiseException false; a request that got no answer
    // leaves StatusCode 0. An exception while the body is written (the
    // temporary file cannot be written) reaches the caller and nothing is
    // sent.
    THVResponseRec PostRequest(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku);
    // The compact body text. Srckeikaku is the order as it was before
    // editing (nullptr or an empty order for none): it decides the key
    // number, "change_seizono" and the deletions. Runs the completion
    // roll-up on UpdKeikaku and releases the set records of the snapshot's
    // deleted steps.
    QString CreatePostContents(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku);
    // The same text as UTF-8 bytes, as it is sent.
    QByteArray CreatePostBytes(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku);
    // The same text written into Out as it is made (with the hook set, the
    // hook's object once it has had it).
    void WritePostBody(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku, plat::TJsonWriter& Out);
    // The same text written into a temporary file of the user's, for the
    // owner only, that goes with the returned object. Raises Exception when
    // the file cannot be made or written (a full disk).
    std::unique_ptr<plat::TSpoolFile> SpoolPostBody(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku);
    TCreatePostContentsEvent OnCreatePostContents;

    // ---- Options and accessors (dam_lqpdm_options.cpp) -------------------------------------
    // ProgramKind and the settings are read at each call.

    // The number the order was read under, else its current number.
    QString GetSEIZONO(TKeikaku* AKeikaku) const;
    QString GetSetUpDBName() const { return QString(); }
    // The window title's resource key of the running program.
    QString TitleResourceKey() const;
    // Program kind 29: the restriction creation set; kind 30: UserCode71 or
    // UserCode82; any other kind: none.
    bool GetEditRestriction() const;
    bool EditRestriction() const { return GetEditRestriction(); }
    // An amount in this currency uses the special decimal length.
    bool IsUsed_SpDecimalLenght(const QString& RateCD) const;
    bool UseGridLimitRange_CaseUC67() const;
    bool UseRenzokuGR_CaseUC67() const;
    bool UseKeikakuBufferFlg() const;

    // Allocation-kind grid texts ("0:" and the caption of normal allocation,
    // ...). GetGrid and SetGridN answer from damLQPDM whichever module they
    // are called on; the bucket kind only in bucket mode.
    TWaritukeKbn WaritukeKbnGetArray(const QString& Value) const;
    QString WaritukeKbnGetGrid(const QString& Value) const;
    QString WaritukeKbnSetGridN(int WKbn) const;
    QString WaritukeKbnSetGridW(TWaritukeKbn WKbn) const;

    // With UserCode07 on, tells an open Gantt chart window to show the step
    // (message 1554, waits until the window has handled it).
    void SetGantt(int KMSEQNO) const;
    static constexpr unsigned GanttShowStepMessage = 0x400 + 530;

    // Reads the PERT and Gantt set-up into PertSetUpRec(), starting from its
    // defaults.
    void ReadIniFilePertSetUp(const TCvMemIniFile& IniFile, const QString& Section, const QString& Lang);

    // ---- Host hooks and the remaining module members ---------------------------------------
    // The deletion's save-side hook: request type, the order, the order as read.
    using TD2SaveDataOptionEvent =
        std::function<void(THVRequestType requestType, TKeikaku* AKeikaku, TKeikaku* ReadKeikaku)>;
    using THVDataSetPrepareEvent = std::function<void(bool ForceMode)>;
    using THVDataSetUnPrepareEvent = std::function<void()>;
    // A master row set positioned on KeyCD (at its end for an unknown code).
    using THVDataSetLocateEvent = std::function<THVDataSet*(THVMasterType MasterType, const QString& KeyCD)>;

    const TD2SaveDataOptionEvent& OnSaveDataOption() const { return FOnSaveDataOption; }
    void SetOnSaveDataOption(TD2SaveDataOptionEvent Value) { FOnSaveDataOption = std::move(Value); }
    const THVDataSetPrepareEvent& OnDataSetPrepare() const { return FOnDataSetPrepare; }
    void SetOnDataSetPrepare(THVDataSetPrepareEvent Value) { FOnDataSetPrepare = std::move(Value); }
    const THVDataSetUnPrepareEvent& OnDataSetUnPrepare() const { return FOnDataSetUnPrepare; }
    void SetOnDataSetUnPrepare(THVDataSetUnPrepareEvent Value) { FOnDataSetUnPrepare = std::move(Value); }
    const THVDataSetLocateEvent& OnDataSetLocate() const { return FOnDataSetLocate; }
    void SetOnDataSetLocate(THVDataSetLocateEvent Value) { FOnDataSetLocate = std::move(Value); }

    // The supplier row of the amount conversions.
    TSiireMstRec SiireInfo;

    // The last progress position of a save: X the part number, Y the step
    // number. One 64-bit value, so a reader never pairs a new part with the
    // step of the event before.
    struct TProgressPoint
    {
        int X = 0;
        int Y = 0;
    };
    TProgressPoint ProgressPos() const;
    void SetProgressPos(int X, int Y);

    // ---- Background save with progress (dam_lqpdm_save.cpp) --------------------------------
    using TAfterSaveData = std::function<void(const THVResponseRec& Response)>;

    // Saves UpdKeikaku like PostRequest without blocking: the request runs on
    // a thread of its own while the server's progress stream for the order
    // moves ProgressPos. OnProgress (when set) gets prgInitialize here, then
    // about once a second prgRead with the position, then one prgFinalize;
    // then AfterSaveData gets the answer, exactly once on every path (an
    // exception while the body is built or sent arrives as status 0 with
    // RaiseException and its message). Both run on the main thread. A status
    // other than 200 and 423 is shown as an error page first. Keikaku's
    // ReadID takes the answer's "id" on 200 with a positive integer id.
    // A SaveData while one runs raises and sends nothing.
    void SaveData(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku, const QString& SyoriMode,
                  TAfterSaveData AfterSaveData);
    // The progress reader's work event: one event of the stream.
    void SaveProgressReceived(TSSEThread* Sender);
    // True from SaveData until its AfterSaveData has run.
    bool Saving() const;
    // The stream path of an order number: "/" becomes "-", blanks go, the
    // rest is percent-encoded (dots too when the number is dots only).
    static QString ProgressPath(const QString& SeizoNo);
    // How long the save waits for the reader to end after the answer (ms).
    int ReaderEndWaitMs = 5000;
    // The longest a save waits for its answer, however alive its progress
    // stream is (ms); after it the save ends as one whose answer was lost
    // (status 0), so that reading the order back decides. The module's
    // creation takes it from the central data module's settings.
    int SaveCeilingMs = 30 * 60 * 1000;

    // ---- Sub-operations from a source order (dam_lqpdm_sagyo.cpp) ---------------------------
    // With UserCode03 on, rebuilds AKoutei's sub-operations from the step of
    // the same process in order SrcSEIZONO whose minutes fit, spreading the
    // step's own minutes in the source's proportions. Nothing of the step
    // changes before both queries have answered (a failed one raises).
    // False only when there was work to do but no source number.
    bool CreateEditKeikakuS(TKoutei* AKoutei, const QString& SrcSEIZONO);
    // Its two statements: the source steps of a process with the sums of
    // their sub-operations' minutes (SEIZONO, KEIKOTEICD), and the named
    // sub-operations of one source step (KMSEQNO).
    static QString SourceStepsText();
    static QString SourceSubOperationsText();

    // The process-master SELECT for the given modes, one select item per line.
    static QStringList KOUTEIKMSTText(bool SectoralMode, bool UserCode85);

    // ---- What the input and delete checks ask (dam_lqpdm_check_support.cpp) ----------------
    // The number the order's stored rows carry: ReadSeizoNo (the number it
    // was read under) when not empty, else SeizoNo; empty for no order.
    QString GetSEIZONOforSelData(const TKeikaku* AKeikaku) const;
    // A rolling or consecutive step takes its fixed man-hours from its jig
    // sub-record (zero without one; the middle set-up always 0); any other
    // step, or none, is left alone.
    void SetJiguKousu(TKoutei* Koutei) const;
    // The same for every step of the part, first to last.
    void SetJiguKousu(TBuhin* Buhin) const;
    // Whether the part column BOPTIONNUM1 is in use (UserCode08).
    bool Use_BuCol_BOPTIONNUM1() const;

    // ---- Field input checks (dam_lqpdm_field_checks.cpp) -----------------------------------
    // Each answers whether Text passes and, on failure, puts the message of
    // the resource texts in ErrorMsg, followed by " [Caption]" when a caption
    // is given (CheckRequired names ACaption inside its message instead).
    // A pass leaves ErrorMsg as it was in CheckRequired, CheckLength and
    // CheckNumberInputOnly and empties it in the others. None of them raises.
    // Lengths count UTF-16 units.
    bool CheckRequired(const QString& Text, const QString& ACaption, QString& ErrorMsg) const;
    bool CheckLength(const QString& Text, int MaxLength, const QString& Caption, QString& ErrorMsg) const;
    bool CheckLengthFixed(const QString& Text, int MaxLength, const QString& Caption, QString& ErrorMsg) const;
    // The integer digits of the amount (its sign counted) at most
    // MaxIntLength, the fraction's digits after its leading zeros at most
    // MaxDecimalLength; a fraction that is not all digits, or an integer
    // part beyond 64 bits, fails. MaxIntLength <= 0 passes anything.
    bool CheckLength_Cost(const QString& Text, int MaxIntLength, int MaxDecimalLength, const QString& Caption,
                          QString& ErrorMsg) const;
    // A signed 32-bit integer text as the platform's TryStrToInt reads it.
    bool CheckNumberInputOnly(const QString& Text, const QString& Caption, QString& ErrorMsg) const;
    // Every character of Text (a surrogate pair is one) is an item of the
    // comma text InputCommaText, letter case ignored.
    bool CheckInputOnly(const QString& Text, const QString& Caption, const QString& InputCommaText,
                        QString& ErrorMsg) const;
    // CheckInputOnly over the digits and the letters A to Z.
    bool CheckEnglishNumberInputOnly(const QString& Text, const QString& Caption, QString& ErrorMsg) const;
    // A key filter for edits: NUL, copy, backspace, enter, paste and escape
    // pass; any other unit not in the list InputCommaText (letter case
    // ignored) becomes NUL, which swallows it.
    static void KeyPressOnly(void* Sender, const QString& InputCommaText, QChar& Key);
    // Completes a short typed date (a day, month and day, digits with or
    // without a year) in the site's order YMD, with the year and month of
    // today where the text leaves them out, and writes it in YMD to
    // Res_Date. A blank Value returns True and leaves Res_Date alone. A text
    // that is no date raises Exception (CR LF and the MES_ERRFORMOFDATE
    // text); any exception leaving the check clears ErrorShownFlag first.
    bool CheckDate(const QString& Value, QString& Res_Date) const;

    // ---- Part and step input rules (dam_lqpdm_input_rules.cpp) ---------------------------
    // The site's per-field rules (ItemSetMstManager) over the part's or the
    // step's fields in a fixed order of item identifiers; the first failing
    // rule ends the check with its message, which only the rule store writes.
    // An item without a rule, or a site without the rule master, passes. A
    // missing part or step passes.
    bool BuhinItemCheck(TBuhin* ABuhin, QString& ErrMsg) const;
    bool KoteiItemCheck(TKoutei* AKoutei, QString& Msg) const;

    // ---- Error lists and master-code checks (dam_lqpdm_error_lists.cpp) ----------------
    // The plan editor's marks of part and step fields whose code is not in
    // its master: keys "<number>:<FIELD>" (letter case counts), an entry
    // exactly while the field's last check failed. Main thread only.
    //
    // Called with the found master row (lower-case keys); the row is valid
    // for the call only.
    using TMasterRowProc = std::function<void(const plat::Json& Row)>;
    // Looks the code Value of the part field FieldName ("BUCD", "ZAISITUCD",
    // "SAGYOCD", "FURYOCD", "BSYUBETUCD", "FURYOBUMONCD") up in its master;
    // any other field, or an empty code, passes without a look-up. Found:
    // proc gets the row. Not found: False with the MES_NOTFOUND text. With
    // BNo > 0 the outcome goes into the part list on every way out. A master
    // that cannot be loaded raises EHVReqException.
    bool ErrorCheckBuhin(int BNo, const QString& FieldName, const QString& Value, QString& ErrMsg,
                         const TMasterRowProc& proc);
    // The same for the step fields "KEIKOTEICD" (required), "SAGYOCD" and
    // "FURYOCD" (required under LQPSAGYO / LQPFURYO), "KIKAICD", "TANTOCD"
    // (in the site's operator-code form), "JIGUCD", "SICD", "SIWARICD" and
    // "HACYUTANICD", recorded in the step list under KMSEQNO > 0. "SICD": a
    // proc that refuses the row throws EMasterRowRefused, whose message
    // becomes the failure. "SIWARICD": proc is not called, and a supplier
    // stopped from trading fails under UserCode74.
    bool ErrorCheckKoutei(int KMSEQNO, const QString& FieldName, const QString& Value, QString& ErrMsg,
                          const TMasterRowProc& proc);
    // False with ErrMsg untouched while the list is empty; otherwise ErrMsg
    // is the entry's message (empty when there is none).
    bool BuhinErrorExists(int BuNo, const QString& FieldName, QString& ErrMsg) const;
    bool KoteiErrorExists(int KMSEQNO, const QString& FieldName, QString& ErrMsg) const;
    // Removes the step's entries of its code fields.
    void EraceKoteiError(int KMSEQNO);

    // ---- Delete checks (dam_lqpdm_delete_checks.cpp) -----------------------------------------
    // They read the server's tables through qCheck, which is closed again on
    // every way out; a refused query raises EHVReqException. qCheck goes
    // over the module's client, which the import's worker uses too: never
    // run them during an import. The order's rows are those of
    // GetSEIZONOforSelData.
    //
    // The login's menu level is one of AdminLevelList.
    bool IamAdministrator() const;
    // UserCode74 off, or the step not yet started (JoutaiKubun below 2).
    bool IsDeleteKoutei(const TKoutei* AKoutei) const;
    // Whether part BNo may be deleted: a part with results, purchases (or,
    // under UserCode12, purchase orders) only by an administrator or with
    // Kotei_Delete_Permission; under the edit limits kmlWarituke and
    // kmlCyakusyu a non-administrator only while its allocation state is
    // below the limit.
    bool BuhinDeleteCheck(TKeikaku* AKeikaku, int BNo);
    // The parts of BNos that have results, then those with purchases (a part
    // with both comes twice), then, for a non-administrator under an edit
    // limit, those whose allocation state reached it; in the order the
    // server answers. An empty list answers empty without a request.
    QList<int> BuhinDeleteCheck(TKeikaku* AKeikaku, const QList<int>& BNos);
    // Whether step KNo of part BNo of Keikaku may be deleted: the part rules
    // and, under UserCode74, only a step not yet started.
    bool KouteiDeleteCheck(int BNo, int KNo);
    // True when a step of the order's selection carries order data and the
    // site forbids editing such steps (EditDeleteNG_ExistsHacyuData).
    bool CheckSelKoutei_ExistsHacyuData(TKeikaku* AKeikaku) const;

    // ---- Configuration and uniqueness checks (dam_lqpdm_config_checks.cpp) -----------------
    // Before a save: every step's jig man-hours recomputed (SetJiguKousu),
    // then each step within its man-hour limit, the order's total planned
    // minutes (summed in 64 bits) below 100,000,000, part numbers unique in
    // the order and step numbers unique in their part. False with one
    // message at the first fault; ErrMsg untouched on success.
    bool ConfigurationCheck(TKeikaku* AKeikaku, QString& ErrMsg) const;
    // Called with the positions of two parts whose Bangou is the same, or a
    // part's position and -1 when its Bangou is blank.
    using TBubanConflictProc = std::function<void(int Index1, int Index2)>;
    // Under PartNumberUniqe: every part has a Bangou (the first blank one
    // ends the check) and no two are equal; under UserCode03 alone: no two
    // equal non-empty ones. Each pair once, lower position first; True when
    // nothing was reported.
    bool UniqueCheckForBuban(TKeikaku* AKeikaku, const TBubanConflictProc& proc) const;

    // ---- Whole part and step checks (dam_lqpdm_item_checks.cpp) ----------------------------
    // Every field of the part, stopping at the first fault: False with the
    // field in fault in FieldName and the message in ErrMsg (neither is reset
    // on success). Fills names and colours from the master rows, trims
    // Bangou under UserCode70 (stored even when it then fails) and records
    // master-code faults in the part error list. The quotation test
    // (UserCode29) asks MituDM, or the module's own quotation module when
    // the program has none.
    bool ErrorCheckBuhin(TBuhin* ABuhin, QString& FieldName, QString& ErrMsg);
    // Called with the step, the field and the found master row (valid for
    // the call only).
    using TKouteiMasterRowProc = std::function<void(TKoutei* AKoutei, const QString& FieldName, const plat::Json& Row)>;
    // Every check of the step, each failing row with its own message: ErrMsg
    // joins them in order with CR LF (never empty when False), AFieldName is
    // the first failing row that reports its field. Fills names and colours
    // from the master rows and keeps the step error list.
    bool ErrorCheckKoutei(TKoutei* AKoutei, QString& AFieldName, QString& ErrMsg, const TKouteiMasterRowProc& proc);

    // ---- Results read (dam_lqpdm_results.cpp) ------------------------------------------------
    // Takes the shop-floor results of one step into the plan: RootJson holds
    // the arrays "keikakujw" (allocation and progress), "jiseki" (summed
    // actuals) and "hacyu" (purchase orders). The whole object is checked
    // first: a missing array or member, or one of the wrong kind, raises
    // EJsonError naming it and nothing is written. Each element goes to the
    // step of Keikaku whose KMSEQNO is AKoutei's, looked up again for every
    // element; it is skipped when that step is not AKoutei (not in the
    // order). The part's actual sums are added to, never reset; a start of 0
    // never counts as the part's earliest. KinSum is taken under the login
    // copy of UserCode29. qCheck is left closed, empty, on ReadDataBase.
    void ReadJisseki(TKoutei* AKoutei, const plat::Json& RootJson);

    // ---- Plan totals, batch completion, part quantities (dam_lqpdm_totals.cpp) ----------------
    // Recomputes every part total and the order totals of AKeikaku from all
    // its steps; a step without an actual start first gets its remaining
    // figures from the plan. Totals are 64-bit.
    void KousuuAllCalc(TKeikaku* AKeikaku);
    // Completes every open step of Keikaku (state 4, a missing actual start
    // or end becomes today's date from the clock, no remaining figures) and
    // sets IsForcedComplete. The part and order totals are reset and counted
    // over every step, complete before or now, with the set-up in between
    // in DandoriK: a second call gives the same totals.
    void BatchComplete();
    // Recomputes Suryo of every part of AKeikaku (only of ABuhin when given)
    // as its JYUSURYO plus the quantities ordered for its part code in the
    // child orders (OYASEIZONO) of the order numbered GetSEIZONO. A part
    // with an empty code keeps its quantity; under the login copy of
    // UserCode37 a part without child quantities whose Bikou is the order's
    // SeizoNo is left alone. Returns how many parts changed; 0 for no order
    // or no parts (no request then). A refused statement raises
    // EHVReqException with no part changed; the central qCheck is closed on
    // every way out.
    int CalcBuhinSuryo(TKeikaku* AKeikaku, TBuhin* ABuhin);
    // Its statement, one line per clause, with or without the part's line
    // (parameters SEIZONO and BUCD).
    static QStringList CalcBuhinSuryoLines(bool OnePart);

    // ---- Supplier rates and foreign amounts (dam_lqpdm_rates.cpp) -----------------------------
    // Empties RATECD and RATENM and the three kinds of SiireInfo (CONVRATE
    // keeps its value); with Rate_use on, a supplier the master holds gives
    // its rate code, rate and kinds. RATENM stays empty.
    void GetRateInf(const QString& SICD, QString& RATECD, QString& RATENM);
    // A foreign amount as text: empty for 0; two decimals with thousands
    // separators for a rate code of the special decimal length; else by
    // SiireInfo's kinds (one or two decimals, or whole with separators).
    QString FormatFcKingaku(double Value, const QString& RateCD) const;
    // The foreign order amount of a quantity at a foreign unit price.
    QString GetGaikaKin(double Hacyusuu, double GaiTanka, const QString& RateCD) const;
    // The home amount of a foreign amount at SiireInfo's rate, as text.
    QString GetCalcGaikaKinToZikokuKin(double GaiKin) const;
    // The foreign amount (or unit price with TankaFlg) whose conversion
    // reaches ZikokuKin: a multiple of the step of its decimals, found from
    // ZikokuKin / CONVRATE by stepping down while the conversion is above
    // and up while it is below, in logarithmic work. 0 for a rate of 0 or
    // below, or when no amount within the fixed-point range reaches it.
    // A rate code other than StdRateCD takes two decimals under UserCode70,
    // whether or not Rate_use is on.
    double RateCalcBack(double CONVRATE, int CALCKBN1, int CALCKBN2, int CALCKBN3, double ZikokuKin,
                        const QString& RATECD, bool TankaFlg) const;

    // ---- Edit history of the order (dam_lqpdm_history.cpp) -----------------------------------
    // Stores a snapshot of AKeikaku when UseKeikakuBufferFlg is on (program
    // kind 29 and UserCode78), showing the hourglass meanwhile (main thread),
    // and fires OnAddKeikakuBuffer with no sender; the snapshot's index, or
    // -1 when none was stored.
    int AddKeikakuBuffer(TKeikaku* AKeikaku);
    // These three work on the history whatever the switch.
    void ClearKeikakuBuffer();
    void KeepTempKeikakuBuffer(TKeikaku* AKeikaku);
    int TempKeikakuBufferToAddData();
    // Copies the snapshot before the one last restored (the newest, after
    // storing the order, when none is restored) into AKeikaku. At the oldest
    // snapshot, or with an empty history, False with nothing changed.
    // UseUndo tells whether a further undo can go back.
    bool UndoKeikakuBuffer(TKeikaku* AKeikaku, bool& UseUndo);
    // Copies the snapshot after the one last restored into AKeikaku. With
    // nothing undone, or at the newest, False with nothing changed. UseRedo
    // tells whether a further redo can go forward.
    bool RedoKeikakuBuffer(TKeikaku* AKeikaku, bool& UseRedo);

    // ---- Step deletion (dam_lqpdm_step_ops.cpp)
    // Deletes the steps SelKoStSeqNo to SelKoEdSeqNo (either order; an end
    // of 0 stands for SelKoSeqNo) of the part at position SelBuSeqNo of
    // Keikaku, after a snapshot for undo (AddKeikakuBuffer). Each position
    // of the range is visited once: a step KouteiDeleteCheck allows is
    // deleted and the next step moves up into its position, which is then
    // tried again; a refused step is kept and the walk moves past it. The
    // walk ends early when the part has no step at the position. DelTopNo
    // is the position of the last deletion (1 when none). True when nothing
    // was refused; False, with nothing deleted, for a part that is not
    // there. A refused check query raises EHVReqException; what was deleted
    // before stays deleted.
    bool DeleteKoutei(int SelBuSeqNo, int SelKoSeqNo, int SelKoStSeqNo, int SelKoEdSeqNo, int& DelTopNo);

    // ---- Step colours (dam_lqpdm_step_ops.cpp)
    // The colour (a BGR TColor) of the step's box on the chart: its state's
    // colour from the module's colours, later rules overriding earlier ones;
    // kbfDispMaster shows the step's own colour (white when it has none),
    // kbfDispOkure the settings' late colour for a step ending after its
    // latest end.
    enum TKouteiBoxFlag : unsigned { kbfDispMaster = 1, kbfDispOkure = 2 };
    using TKouteiBoxFlags = unsigned;
    TLqpColor GetKouteiBoxColor(TKoutei* AKoutei, TKouteiBoxFlags Flags) const;

    // ---- Workbook, attached files, customer database (dam_lqpdm_files.cpp) -----------------
    // Opens the order's workbook in the desktop's default application; the
    // program drives no spreadsheet program itself. Each call hands the file
    // over again: nothing can see whether the user's window is still open.
    // A BookFileName that is no existing file runs opdMainmenu ("*.xls",
    // default extension "xls"); cancelled: False. A chosen name that does
    // not exist gets an information box ("<name> が見つかりません"), False.
    // Only an existing regular local file with a workbook extension
    // (IsWorkbookFileName) is handed over, as a local-file URL; anything
    // else (a URL, a script, a folder, a name without extension) gets a
    // warning box and False, and nothing is started. XlAppFlg and XlAppFile
    // tell what was handed over last. A hand-over the desktop refuses
    // clears XlAppFlg and raises Exception.
    bool ExcelOpen(const QString& BookFileName);
    // The name ends in one of the workbook extensions .xls, .xlsx, .xlsm,
    // .xlsb, .xlt, .xltx, .xltm (letter case ignored).
    static bool IsWorkbookFileName(const QString& FileName);
    // Runs OpenDlg for an attached file and tells whether the user
    // confirmed it; the chosen file is then OpenDlg().FileName. Path is
    // trimmed of blanks, half- and full-width, and control characters
    // (empty: False, no dialog); a
    // path with a period proposes its name in its folder, any other path is
    // the folder. A folder that does not exist clears the default extension
    // and leaves the dialog's folder as it was. Nothing is opened.
    bool ExecFile(const QString& Path);
    // Connects the customer-specific database Quarnebase, which this program
    // has no settings for: False, and ErrMsg the MES_NOTFOUND text of the
    // DBUSER caption followed by the "not configured" text. ErrMsg never
    // holds the password.
    bool QuarneDBOpen(const QString& Server, const QString& UserName, const QString& Password, QString& ErrMsg);

    // ---- Working-day and shift-time calculations (dam_lqpdm_calendar.cpp)
    // The calendar store they read; HelvinDM's store when not set. Settings
    // (DayChgTime, DayChgTimeE, WaritukeTani) come from HVSetUp().
    TCalendarTbl* CalendarStore = nullptr;
    // The day on which KadoulNisuu working days of the supplier are reached,
    // counting StartDate itself (a day is worked unless its code is '#');
    // at most 100 days are examined. Keeps StartDate's time of day;
    // StartDate itself for 0 or less.
    plat::TDateTime KadoubiGet(const QString& GaiCD, plat::TDateTime StartDate, int KadoulNisuu);
    // The supplier's shift on the day as HHMM clock times: period 1 of the
    // day's pattern; for '#' and blank days period 1 of pattern 0, or the
    // day-change times when that has none.
    void DecodeGaicyuTime(const QString& SiCD, plat::TDateTime GaicyuDate, int& startTime, int& endTime);
    // The start of an outsourced order placed on HacyuYmd's date (its time
    // of day is dropped) and its delivery Days supplier working days later
    // (one more for a shift across midnight), at the shift's end. False with
    // the calendar-range message, nothing changed, for a date outside.
    bool CalcDeliveryDate(const QString& SiCD, plat::TDateTime HacyuYmd, int Days, plat::TDateTime& HacyuS,
                          plat::TDateTime& Delivery, QString& ErrMsg);
    // Start and end of Kousu minutes of work from StartDate on the person's
    // calendar (the process's for months the person has none of) at the
    // overtime level of Koutei's order. A search that finds no day to work
    // on raises ECalendarNoWorkDay naming the person or process and the
    // start; the dates are then untouched.
    void GetStart(TKoutei* Koutei, plat::TDateTime& StartDate, plat::TDateTime& EndDate, const QString& Kouteicd,
                  int Kousu, const QString& TantoCD);
    // The lowest overtime level (and, with AutoKyusyutsu, holiday work) under
    // which the module's order schedules without a reversed step; runs on
    // Keikaku(), AKeikaku is not used. A failing calculation ends the search
    // with its message in ErrMsg.
    void AutoCalcSaisouSaichi(TKeikaku* AKeikaku, bool AutoKyusyutsu, int ZangyoMax, int& ZangyoLV,
                              bool& KyusyutsuKbn, QString& ErrMsg);

    // ---- Process deployment (dam_lqpdm_deploy.cpp) -----------------------------------------
    // Both need the host events (OnDataSetPrepare, OnDataSetUnPrepare and
    // OnDataSetLocate for the deployment, OnDataSetLocate for the query) and
    // raise before any change while one is unassigned. The separator of a
    // deployed part's number and name is the first character of the process
    // master's DELIMITER, "_" when the row, the column or the value is
    // missing or empty.
    //
    // Turns every deployable step of Keikaku's top-level parts into a chain
    // of pattern steps in the part "<part number><separator><DEPLOYBUCD>"
    // (made when missing) that feeds the step. First every such part number
    // (20 units) and name (the BUNM length) is checked: a failure returns
    // the BuNo of the first failing part, marks every failing part's ErrMsg
    // and changes nothing else. 0 after a run; ResErrorMsg then is empty or
    // holds the WARNING_REDEPLOY text. Statements go through HelvinDM's
    // qCheck; a refused one raises EHVReqException, a refused step id
    // EDeployStepIdError, with the order deployed up to there.
    // OnDataSetUnPrepare runs on every way out.
    int DeployProcesses(QString& ResErrorMsg);
    // True when some part of Keikaku has a deployable step whose chain is
    // not in the order.
    bool UndeployedPartsExists() const;
    // The deployment's statements: the deployed part's master row (BUCD),
    // the pattern's last row number and its rows (KOTEIPTNCD).
    static QString DeployPartMasterText();
    static QString DeployLastRowText();
    static QString DeployRowsText();

private:
    // Adds, replaces or (for an empty Msg) removes the entry of the field.
    void SetBuhinError(int BuNo, const QString& FieldName, const QString& Msg);
    void SetKoteiError(int KMSEQNO, const QString& FieldName, const QString& Msg);

    // MituDM when the program has one, else the module's own, made on first use.
    TMituDM& QuotationModule();

    // Step 8 of the creation: the order-number change of Keikaku follows
    // into the shipment table.
    void InstallChangeSeizoNo();
    // Clears the field, then frees the order it held.
    static void FreeOrder(std::unique_ptr<TKeikaku>& Field);

    std::unique_ptr<TKeikaku> FKeikaku;
    std::unique_ptr<TKeikaku> FSaveKeikaku;

    // ---- Hooks, progress and the background save
    // The body from its file, read as it is sent: the session, no "tagid",
    // a fresh connection.
    THVResponseRec SendSaveBody(plat::TSpoolFile& Body);
    // Waits (letting hand-overs run) until the save's threads have ended;
    // Cancel first cuts both transfers and drops the callbacks.
    void WaitForSave(bool Cancel);
    // The end of a save on the main thread: the reader freed, Keikaku's
    // ReadID, prgFinalize, the error page, AfterSaveData.
    void FinishSave(const std::shared_ptr<TLqpSaveState>& st);
    TD2SaveDataOptionEvent FOnSaveDataOption;
    THVDataSetPrepareEvent FOnDataSetPrepare;
    THVDataSetUnPrepareEvent FOnDataSetUnPrepare;
    THVDataSetLocateEvent FOnDataSetLocate;
    std::atomic<std::int64_t> FProgressPos{0};
    std::shared_ptr<TLqpSaveState> FSave;
    std::thread FRequestThread;
    std::thread FProgressThread;
    // Readers still ending after their save, freed off the main thread.
    std::vector<std::thread> FReaderReleases;
    std::unique_ptr<TMituDM> FOwnMituDM;
};

// Thrown by a master-row callback of ErrorCheckKoutei to refuse the row
// (a supplier stopped from trading); the check turns it into its failure.
class EMasterRowRefused : public Exception
{
public:
    using Exception::Exception;
};

// No step id could be drawn for a deployed chain (the number service refused
// or did not answer); the chain was not started.
class EDeployStepIdError : public Exception
{
public:
    using Exception::Exception;
};

// The one instance, set by the constructor and cleared by the destructor.
extern TdamLQPDM* damLQPDM;
