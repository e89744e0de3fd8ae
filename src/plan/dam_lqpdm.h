#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "component/hv_query.h"
#include "component/hv_request.h"
#include "platform/http_client.h"
#include "platform/json.h"

class TKeikaku;

// The plan data module: holds the order being edited, turns it into the save
// body and posts it to the server. Created once by the start-up callback,
// after the master-data module and before the import window.
class TdamLQPDM
{
public:
    TdamLQPDM();
    ~TdamLQPDM();
    TdamLQPDM(const TdamLQPDM&) = delete;
    TdamLQPDM& operator=(const TdamLQPDM&) = delete;

    // ---- What the plan model reaches -----------------------------------------------------
    // Every plan and every step needs the module: a plan hands queGaicyuKouho
    // to its candidates, a step asks UseSagyoKotei, a process-code change
    // reads queKOUTEIKMST.

    // True when work sub-operations are in use (UserCode13 or UserCode03).
    bool UseSagyoKotei() const;
    // Whether a part field is required: "SYONINZUMI" with UserCode46.
    bool IsRequiredBuhinko(const QString& FieldName) const;
    // The query of the outsourcing candidates' SQL path.
    THVQuery queGaicyuKouho;
    // One process-master row with its names, parameter KEIKOTEICD; its text
    // is built at creation (department columns in department mode, business
    // function columns with UserCode85).
    THVQuery queKOUTEIKMST;
    // A work query the plan code fills with its own statement.
    THVQuery qCheck;
    // The order-header row lock (TKeikaku::KEIKAKUALock).
    THVQuery LockKEIKAKUA;

    // ---- The order read and lock -------------------------------------------------------------
    // The client of the order lock (POST) and the order read (GET). It sends
    // the headers it carries: the import sets them when it opens a file.
    plat::THttpClient IdHTTP;
    // The connection of the sub-operation read.
    THVNoConnection* ReadDataBase = nullptr;
    // The order's work sub-operations with their names, parameter SEIZONO.
    THVQuery queSelKeikakuS;
    // The bucket columns of an order's steps (the read sets the text).
    THVQuery queBucket;
    // Handed to every jig sub-record the plan code creates.
    THVQuery queJiguUpdate;
    // The current values of the header dataset's fields that the order read
    // takes: QD_SAGYONM, QD_DISPCOLOR and HACYUTANI_TANIMST.
    QString KeikakuAQD_SAGYONM;
    int KeikakuAQD_DISPCOLOR = 0;
    QString KeikakuAHACYUTANI_TANIMST;

    // The statement of queSelKeikakuS, one line per item.
    static QStringList SelKeikakuSText();

    // The process-master SELECT for the given modes, one select item per line.
    static QStringList KOUTEIKMSTText(bool SectoralMode, bool UserCode85);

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

    // ---- Comparison order (joined with the module's catalogue later) ------------------------
    // The comparison order of the save; it stays empty in this program.
    TKeikaku* SaveKeikaku() const { return FSaveKeikaku.get(); }

private:
    std::unique_ptr<TKeikaku> FSaveKeikaku;
};

// The one instance, set by the constructor and cleared by the destructor.
extern TdamLQPDM* damLQPDM;
