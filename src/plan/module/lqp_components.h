#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "plan/module/lqp_catalogue.h"

class THATUBAN;
class THVNoConnection;
class THVQuery;
class THVReqField;

namespace plat {
class THttpClient;
}

// An open dialog of the module: what its user sets before showing it.
struct TLqpOpenDialog
{
    QString Filter;
    QString InitialDir;
    QString DefaultExt;
    QString FileName;
};

// A data source of the module (dsJISEKI names no dataset).
struct TLqpDataSource
{
    THVQuery* DataSet = nullptr;
};

// The components the plan data module carries: the 71 queries of the
// catalogue with their declared texts and fields, the two HTTP clients, the
// number component, two external connections, two open dialogs and a data
// source. Each is reached by its name: through its accessor, or through
// FindQuery / FindField / HasComponent with the name as text (letter case
// does not matter, as with the component names of a form).
//
// The HTTP clients are ordinary clients of the program: they verify the
// server's certificate against the system store and the process-wide CA file
// and share the process cookie store (operator-mode sessions need it).
class TLqpComponents
{
public:
    // What the components name of the central data module.
    struct TCentral
    {
        THVNoConnection* Database = nullptr;
        THVNoConnection* HATUBANDB = nullptr;
        plat::THttpClient* httpSeq = nullptr;
        // The client certificate and key of the central module's general
        // client (empty when it sends none); the module's two clients send
        // the same.
        QString ClientCertFile;
        QString ClientKeyFile;
        // The central module's, or nothing when there is none.
        static TCentral FromHelvinDM();
    };

    explicit TLqpComponents(const TCentral& Central = TCentral::FromHelvinDM());
    virtual ~TLqpComponents();
    TLqpComponents(const TLqpComponents&) = delete;
    TLqpComponents& operator=(const TLqpComponents&) = delete;

    // ---- By name
    THVQuery* FindQuery(const QString& Name) const;
    // Raises Exception when there is no such query.
    THVQuery* Query(const QString& Name) const;
    // A declared or dynamic field of any of the queries, by component name.
    THVReqField* FindField(const QString& ComponentName) const;
    // Whether a component (query, field or other component) has that name.
    bool HasComponent(const QString& Name) const;
    int QueryCount() const { return static_cast<int>(FQueries.size()); }
    THVQuery* Queries(int Index) const { return FQueries.at(static_cast<size_t>(Index)).get(); }
    QString QueryName(int Index) const { return FNames.at(Index); }

    // ---- The other components
    plat::THttpClient* IdHTTP() const { return FIdHTTP.get(); }
    plat::THttpClient* httpSSE() const { return FhttpSSE.get(); }
    THATUBAN* HATUBAN() const { return FHATUBAN.get(); }
    THVNoConnection* Quarnebase() const { return FQuarnebase.get(); }
    THVNoConnection* DatabaseGaibu() const { return FDatabaseGaibu.get(); }
    TLqpOpenDialog& OpenDlg() { return FOpenDlg; }
    TLqpOpenDialog& opdMainmenu() { return FopdMainmenu; }
    TLqpDataSource& dsJISEKI() { return FdsJISEKI; }
    const TCentral& Central() const { return FCentral; }

    // ---- The queries by name
#define LQP_QUERY(N) \
    THVQuery* N() const { return Query(QStringLiteral(#N)); }
    LQP_QUERY(DelKeikakuMst) LQP_QUERY(DelSeizo) LQP_QUERY(DelBuhinko) LQP_QUERY(DelKeikakujw)
    LQP_QUERY(DelLinkMst) LQP_QUERY(queDelLinkmst) LQP_QUERY(DelBuhinKo2) LQP_QUERY(DelKeikaku2)
    LQP_QUERY(DelSeizoOpt) LQP_QUERY(DelBuhinkoOpt) LQP_QUERY(DelBuhinkoOpt2) LQP_QUERY(DelKeikakuOpt)
    LQP_QUERY(queDelKd_Seizo) LQP_QUERY(queDelKd_Buhin) LQP_QUERY(queDelKd_Kotei) LQP_QUERY(queDelKeiS)
    LQP_QUERY(queDelKGKSeqNo) LQP_QUERY(queDelBGKSeqNo)
    LQP_QUERY(InsSeizoNo) LQP_QUERY(InsBuhinKo2) LQP_QUERY(InsKeikaku2) LQP_QUERY(InsLinkMst)
    LQP_QUERY(InsKeikakuJWmst) LQP_QUERY(queInsSeizoOpt) LQP_QUERY(queInsBuhinkoopt) LQP_QUERY(InsKeikakuOpt)
    LQP_QUERY(queInsKeiS) LQP_QUERY(queCopyKd)
    LQP_QUERY(UpdBuhinko2) LQP_QUERY(UpdBuhinkoOpt) LQP_QUERY(UpdBuhinkoOpt2) LQP_QUERY(UpdBuhinkoOpt3)
    LQP_QUERY(UpdKeikakuOpt) LQP_QUERY(UpdKeikakuOpt2) LQP_QUERY(queUpdSeizoopt) LQP_QUERY(UpdSeizoOpt2)
    LQP_QUERY(UpdSeizoOptVell) LQP_QUERY(queCompAllKeikaku) LQP_QUERY(InsOyaban) LQP_QUERY(UpdOyaBuhinKoMst)
    LQP_QUERY(UpdKeikakuJWMst) LQP_QUERY(SelJWJkbn) LQP_QUERY(queUpdKeiS) LQP_QUERY(UpdBuhinKoMst)
    LQP_QUERY(queKOUTEIKMST) LQP_QUERY(queSelKeikakuS) LQP_QUERY(qWork) LQP_QUERY(TANTOTBL) LQP_QUERY(KIKAITBL)
    LQP_QUERY(JIGUTBL) LQP_QUERY(queSeizoColor) LQP_QUERY(queKBBSYUBETUMST) LQP_QUERY(qLockCheck)
    LQP_QUERY(KEIKAKUJW) LQP_QUERY(readKeikakuJw2) LQP_QUERY(JISEKIDATA) LQP_QUERY(queJiguSelect)
    LQP_QUERY(qCheck) LQP_QUERY(LockKEIKAKUA) LQP_QUERY(GaibuKeikakuMst) LQP_QUERY(GaibuKeikakuJW)
    LQP_QUERY(queInsBuhinkomst) LQP_QUERY(queJiguUpdate) LQP_QUERY(KeikakuA) LQP_QUERY(UpdSeizo)
    LQP_QUERY(queInsSeizoMst) LQP_QUERY(queInsKeikakumst) LQP_QUERY(UpdKeikakuMst) LQP_QUERY(queGaicyuKouho)
    LQP_QUERY(queBucket) LQP_QUERY(queQuarne)
#undef LQP_QUERY

private:
    TCentral FCentral;
    std::unique_ptr<plat::THttpClient> FIdHTTP;
    std::unique_ptr<plat::THttpClient> FhttpSSE;
    std::unique_ptr<THATUBAN> FHATUBAN;
    std::unique_ptr<THVNoConnection> FQuarnebase;
    std::unique_ptr<THVNoConnection> FDatabaseGaibu;
    TLqpOpenDialog FOpenDlg;
    TLqpOpenDialog FopdMainmenu;
    TLqpDataSource FdsJISEKI;
    std::vector<std::unique_ptr<THVQuery>> FQueries;
    QStringList FNames;
    QHash<QString, int> FIndex; // upper-cased name -> position
};
