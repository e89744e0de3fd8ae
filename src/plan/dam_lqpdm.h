#pragma once

#include <QStringList>

#include <functional>
#include <memory>

#include "component/hatuban.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "plan/lqp_module_base.h"
#include "platform/http_client.h"
#include "platform/json.h"

class TKeikaku;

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

    // ---- Order deletion ------------------------------------------------------------------------
    // Fired by TKeikaku::DeleteSeizo before anything else, with the plan and
    // the order as read.
    using TD2SaveDataOptionEvent =
        std::function<void(THVRequestType requestType, TKeikaku* AKeikaku, TKeikaku* ReadKeikaku)>;
    TD2SaveDataOptionEvent OnSaveDataOption;

    // ---- Save request (lqp_post_request.cpp) -------------------------------------------------
    // Called with the finished body just before it becomes text; it may
    // change the body but must not keep it.
    using TCreatePostContentsEvent =
        std::function<void(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku, plat::Json& postJson)>;

    // Saves UpdKeikaku: builds the body (see CreatePostContents) and posts it
    // to RestURL + "/api/processeditor" through IdHTTP, without a "tagid"
    // header. Failed requests come back in the record, never as an
    // exception: a save counts only with StatusCode 200 and RaiseException
    // false; a request that got no answer leaves StatusCode 0. An exception
    // while the body is built reaches the caller and nothing is sent.
    THVResponseRec PostRequest(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku);
    // The compact body text. Srckeikaku is the order as it was before
    // editing (nullptr or an empty order for none): it decides the key
    // number, "change_seizono" and the deletions. Runs the completion
    // roll-up on UpdKeikaku and releases the set records of the snapshot's
    // deleted steps.
    QString CreatePostContents(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku);
    // One part object per part of AKeikaku, positions 1 to the part count.
    plat::Json CreateBuhinJsonArray(TKeikaku* AKeikaku) const;
    TCreatePostContentsEvent OnCreatePostContents;

    // The process-master SELECT for the given modes, one select item per line.
    static QStringList KOUTEIKMSTText(bool SectoralMode, bool UserCode85);

private:
    // Step 8 of the creation: the order-number change of Keikaku follows
    // into the shipment table.
    void InstallChangeSeizoNo();
    // Clears the field, then frees the order it held.
    static void FreeOrder(std::unique_ptr<TKeikaku>& Field);

    std::unique_ptr<TKeikaku> FKeikaku;
    std::unique_ptr<TKeikaku> FSaveKeikaku;
};

// The one instance, set by the constructor and cleared by the destructor.
extern TdamLQPDM* damLQPDM;
