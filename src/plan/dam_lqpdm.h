#pragma once

#include "component/hatuban.h"
#include "component/hv_query.h"
#include "platform/http_client.h"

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
    // The number component of step ids ("KEIKAKUMST") and group numbers
    // ("GRSEQNO"). Its block requests go through the session's sequence
    // client (the central data module's httpSeq), looked up on every call
    // because the module may be created before the session.
    THATUBAN* HATUBAN();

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

private:
    THATUBAN FHATUBAN;
};

// The one instance, set by the constructor and cleared by the destructor.
extern TdamLQPDM* damLQPDM;
