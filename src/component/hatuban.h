#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class THVNoConnection;
class THVQuery;

namespace plat {
class THttpClient;
}

// Issues the sequence numbers that new rows need before they are saved
// (step ids under "KEIKAKUMST", group ids under "GRSEQNO"). The server
// reserves numbers in blocks; the numbers are handed out one by one from a
// block table that every instance and thread shares, and a new block is asked
// for when one is used up. Numbers of a block not drawn before the program
// ends are never issued.
//
// The older numbering through SQL statements on a database connection
// (HATUBAN, DENPYOHATUBAN, LOGDATA) is kept for the suite's other programs;
// no connection is assigned in this program, so those operations answer -1
// or do nothing.
class THATUBAN
{
public:
    THATUBAN();
    ~THATUBAN();
    THATUBAN(const THATUBAN&) = delete;
    THATUBAN& operator=(const THATUBAN&) = delete;

    // The connection of the older numbering; not owned. Whoever destroys the
    // connection clears it here first.
    THVNoConnection* Database() const { return FDatabase; }
    void SetDatabase(THVNoConnection* Value) { FDatabase = Value; }

    // The client of the block requests; not owned.
    plat::THttpClient* Http() const { return FHttp; }
    void SetHttp(plat::THttpClient* Value) { FHttp = Value; }

    // The next number for Key (keys compare exactly). IncNum is the size of
    // the block to ask for when a new one is needed; a key whose block still
    // holds numbers is served without a request. -1 when no number could be
    // obtained (no session, a refused or unreadable answer, no answer); -1 is
    // the only failure signal.
    int GetNext(const QString& Key, int IncNum);

    // Older numbering: the HATUBAN row of Key, through the database link
    // DBLINK when given. -1 without a connection, for a link name that is no
    // plain name, and on any failure.
    int GetNext(const QString& Key, const QString& DBLINK);

    // Older voucher numbers from the settings' number patterns; HatubanKey
    // holds texts NAME=value (TOKUICD, TOKUINM_S, SEIZOKBN).
    QString GetNouhinNo(const QStringList& HatubanKey);
    QString GetJyucyuNo(const QStringList& HatubanKey);
    QString GetMitumoriNo(const QStringList& HatubanKey);
    QString GetNyukinNo(const QStringList& HatubanKey);
    QString GetSeikyuNo(const QStringList& HatubanKey);
    QString GetSiharaiNo(const QStringList& HatubanKey);
    QString GetSiireMNo(const QStringList& HatubanKey);

    // Older log table; only with a connection, failures are not reported.
    void LogWrite(int LogKbn, const QString& LogMessage, const QString& MessageID);

private:
    QString FormatVoucherNo(const QString& Pattern, const QString& DenpyoID, const QStringList& HatubanKey);
    int NextVoucherNo(const QString& DenpyoID, int HatubanType, const QString& KeyValue, const QString& DatePart);

    std::unique_ptr<THVQuery> FQuery;
    THVNoConnection* FDatabase = nullptr;
    plat::THttpClient* FHttp = nullptr;
};

// Forgets every block (tests start from an empty table).
void ClearHatubanBlocksForTest();
