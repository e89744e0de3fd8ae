/*
 * Hands out sequence numbers and builds voucher numbers. The first GetNext serves numbers from
 * process-wide per-key blocks: it draws from the cached block while numbers remain, and otherwise
 * lets one thread at a time ask the REST server for a new block, returning the block's first
 * number and keeping the rest. The second GetNext and NextVoucherNo count in database tables
 * within their own transactions. NextVoucherNo feeds FormatVoucherNo, which fills the date and
 * sequence placeholders of a configured pattern. The database paths need FDatabase and all share
 * the single query object FQuery, so calls on one instance must not overlap.
 */
#include "component/hatuban.h"

#include <QRegularExpression>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "component/hv_session.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/float_format.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/text.h"

namespace {

// One key's current block: the next number to hand out and the last one.
// Kept wider than the numbers so that drawing the last number of the range
// cannot overflow.
struct THVSequence
{
    // The next number to hand out.
    qint64 FCurrent = 0;
    // With FCurrent 0 and FMax -1 the check 0 > -1 holds, so an entry without a block yields
    // nothing.
    qint64 FMax = -1;
};

// The block table of the process. TableLock guards the table; FetchLock lets
// one block request run at a time, because the instances share one HTTP
// client, which carries one request at a time, and because a thread that
// waited for another's request should draw from the block it brought.
struct TBlockTable
{
    std::mutex TableLock;
    std::mutex FetchLock;
    std::map<QString, THVSequence> Entries;
};

TBlockTable& Blocks()
{
    // A function-local static: it is built on first use and shared by every THATUBAN instance in
    // the process.
    static TBlockTable table;
    return table;
}

// The next number of Key's block, when the block still holds one.
std::optional<int> DrawFromBlock(const QString& Key)
{
    TBlockTable& blocks = Blocks();
    std::lock_guard<std::mutex> lock(blocks.TableLock);
    const auto it = blocks.Entries.find(Key);
    // Worked example: after a block from 100 to 109, GetNext returns 100 itself, this function
    // draws 101 to 109, and then 110 > 109 marks the block as used up.
    if (it == blocks.Entries.end() || it->second.FCurrent > it->second.FMax)
        return std::nullopt;
    // Post-increment hands out the current number. The cast back to int is exact because every
    // value lies between From and To.
    return static_cast<int>(it->second.FCurrent++);
}

struct TBlockAnswer
{
    bool Ok = false;
    int From = 0;
    int To = 0;
    // The server's error page, to be shown.
    bool ShowPage = false;
    QString ErrorPage;
};

TBlockAnswer RequestBlock(plat::THttpClient* Http, const QString& Key, int IncNum)
{
    TBlockAnswer answer;
    const IHVSession* session = HVSession();
    // Without a session or a client the answer is neither Ok nor ShowPage, so the caller returns
    // -1 and shows nothing.
    if (!session || !Http)
        return answer;
    try {
        PrepareSessionHeaders(*Http, session->SessionID(), session->TokenType());
        // Only this component uses its client, but a header left by another
        // request must not travel with the block request.
        Http->RemoveHeader(QStringLiteral("tagid"));
        Http->RemoveHeader(QStringLiteral("exelogid"));
        // The key is lower-cased and percent-encoded: key "ABC" with IncNum 10 requests
        // ".../api/function/sequence/abc/10".
        const QString url = session->RestURL() + QStringLiteral("/api/function/sequence/") +
                            plat::EncodeUrlComponent(plat::LowerCase(Key)) + QLatin1Char('/') +
                            QString::number(IncNum);
        const plat::THttpResponse response = Http->Get(url);
        // Only status 200 yields a block; its from and to are inclusive bounds, as DrawFromBlock
        // treats them.
        if (response.StatusCode == 200) {
            const plat::Json body = plat::JsonParse(response.Body);
            answer.From = gloOrvelLib_JsonToInt(plat::JsonRequire(body, "from"));
            answer.To = gloOrvelLib_JsonToInt(plat::JsonRequire(body, "to"));
            answer.Ok = true;
        } else if (response.StatusCode == 500 && response.MediaType != QStringLiteral("application/json")) {
            answer.ShowPage = true;
            answer.ErrorPage = QString::fromUtf8(response.Body);
        }
    } catch (const Exception&) {
        // Only Exception is caught here; any other exception type passes through to the caller.
        answer.Ok = false;
    }
    return answer;
}

// A database link name: a plain identifier, optionally with domain parts.
bool IsLinkName(const QString& Name)
{
    // Worked values: "REMOTE" and "REMOTE.DB1" pass, while "1DB", "A B" and anything with quotes
    // or semicolons fail.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]*(\\.[A-Za-z0-9_$#]+)*$"));
    return shape.match(Name).hasMatch();
}

// Number with at least Digits digits, zero-padded; a minus sign stands
// before the zeros.
QString PaddedNumber(int Value, int Digits)
{
    // The value is widened before llabs, so the lowest int has a magnitude. PaddedNumber(-5, 3)
    // gives "-005", and 1234 with 3 digits stays "1234", uncut.
    const QString digits = QString::number(std::llabs(static_cast<long long>(Value))).rightJustified(Digits, QLatin1Char('0'));
    return Value < 0 ? QStringLiteral("-") + digits : digits;
}

// Replaces the first occurrence of Placeholder, found without regard to
// case, when the pattern holds it as written.
void ReplacePlaceholder(QString& Pattern, const QString& Placeholder, const QString& Value)
{
    // The presence check is case-sensitive but the search is not. A pattern "<yy><YY>" passes the
    // check for "<YY>", yet the "<yy>" at position 0 is replaced; a pattern with only "<yy>" is
    // left alone.
    if (!Pattern.contains(Placeholder))
        return;
    const qsizetype at = Pattern.indexOf(Placeholder, 0, Qt::CaseInsensitive);
    Pattern.replace(at, Placeholder.size(), Value);
}

// The value after the first "=" of the first element that begins with
// Prefix followed by "=".
QString KeyValueOf(const QStringList& HatubanKey, const QString& Prefix)
{
    // With an empty Prefix the head is "=", so only an element starting with "=" matches. Worked
    // value: "TOKUICD=A=B" yields "A=B".
    const QString head = Prefix + QLatin1Char('=');
    for (const QString& item : HatubanKey) {
        if (item.startsWith(head))
            return item.mid(item.indexOf(QLatin1Char('=')) + 1);
    }
    return QString();
}

void SetStatement(THVQuery& Query, const QString& SQL)
{
    // The shared query is closed before its text changes, since every statement here reuses it.
    Query.Close();
    Query.SQL().SetText(SQL);
}

} // namespace

void ClearHatubanBlocksForTest()
{
    TBlockTable& blocks = Blocks();
    std::lock_guard<std::mutex> lock(blocks.TableLock);
    // Drops every key's block, so the next GetNext of any key asks the server.
    blocks.Entries.clear();
}

THATUBAN::THATUBAN() : FQuery(std::make_unique<THVQuery>()) {}

THATUBAN::~THATUBAN() = default;

// ---- Number blocks -------------------------------------------------------------------

int THATUBAN::GetNext(const QString& Key, int IncNum)
{
    // Fast path: it takes only TableLock, never FetchLock.
    if (const std::optional<int> number = DrawFromBlock(Key))
        return *number;

    TBlockTable& blocks = Blocks();
    TBlockAnswer answer;
    {
        // FetchLock is held across the HTTP call, while TableLock is taken only briefly, so draws
        // from other keys' blocks go on meanwhile.
        std::lock_guard<std::mutex> fetch(blocks.FetchLock);
        // Another thread may have brought a block while this one waited.
        if (const std::optional<int> number = DrawFromBlock(Key))
            return *number;
        answer = RequestBlock(FHttp, Key, IncNum);
        if (answer.Ok) {
            std::lock_guard<std::mutex> lock(blocks.TableLock);
            THVSequence& entry = blocks.Entries[Key];
            // This caller gets From; From + 1 to To stay in the block. The wider type keeps From +
            // 1 from overflowing when From is the largest int.
            entry.FCurrent = static_cast<qint64>(answer.From) + 1;
            entry.FMax = answer.To;
            return answer.From;
        }
    }
    // Shown outside the locks: a worker hands the page to the main thread,
    // which may itself be waiting for a number.
    if (answer.ShowPage) {
        try {
            gloOrvelLib_ShowErrorHtml(answer.ErrorPage);
        } catch (const Exception&) {
            // The caller learns of the failure from -1 alone.
        }
    }
    // Every failure ends here with -1: no session, a status other than 200, or a caught exception.
    return -1;
}

// ---- Older numbering --------------------------------------------------------------------
//
// Every value travels as a bound parameter; the link name, which has to stand
// in the statement text, is accepted only as a plain name.

int THATUBAN::GetNext(const QString& Key, const QString& DBLINK)
{
    // Without a database the method returns -1 and touches nothing.
    if (!FDatabase)
        return -1;
    QString table = QStringLiteral("HATUBAN");
    // A blank or all-space link means the local table.
    const QString link = plat::Trim(DBLINK);
    if (!link.isEmpty()) {
        if (!IsLinkName(link))
            return -1;
        // The link is appended only after its shape check, because it cannot be a bound parameter.
        table += QLatin1Char('@') + link;
    }
    FQuery->Connection = FDatabase;
    try {
        FDatabase->StartTransaction();
        // The increment comes before the read, so the value read is this transaction's own
        // increment.
        SetStatement(*FQuery, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET SEQNO = SEQNO + 1 WHERE ID = :ID"));
        FQuery->ParamByName(QStringLiteral("ID"))->SetAsString(Key);
        FQuery->ExecSQL();
        SetStatement(*FQuery, QStringLiteral("SELECT SEQNO FROM ") + table + QStringLiteral(" WHERE ID = :ID"));
        FQuery->ParamByName(QStringLiteral("ID"))->SetAsString(Key);
        FQuery->Open();
        // For a key with no row, a row with SEQNO 1 is inserted and 1 is returned; the next call
        // then returns 2.
        int result = 1;
        if (FQuery->RecordCount() > 0) {
            FQuery->First();
            result = FQuery->FieldByName(QStringLiteral("SEQNO"))->AsInteger();
        } else {
            SetStatement(*FQuery, QStringLiteral("INSERT INTO ") + table + QStringLiteral("(ID,SEQNO) VALUES(:ID,1)"));
            FQuery->ParamByName(QStringLiteral("ID"))->SetAsString(Key);
            FQuery->ExecSQL();
        }
        FQuery->Close();
        FDatabase->Commit();
        return result;
    } catch (const Exception&) {
        // Any failure undoes the increment or the insert and yields -1.
        FDatabase->Rollback();
        return -1;
    }
}

QString THATUBAN::GetNouhinNo(const QStringList& HatubanKey)
{
    // Each voucher kind passes its own configured pattern and DenpyoID. The DenpyoID picks the
    // counter rows and the length cut.
    return FormatVoucherNo(HVSetUp().NouhinDenpyoNoFormat, QStringLiteral("NOUHIN"), HatubanKey);
}

QString THATUBAN::GetJyucyuNo(const QStringList& HatubanKey)
{
    return FormatVoucherNo(HVSetUp().JyucyuNoFormat, QStringLiteral("JYUCYUNO"), HatubanKey);
}

QString THATUBAN::GetMitumoriNo(const QStringList& HatubanKey)
{
    return FormatVoucherNo(HVSetUp().MituNoFormat, QStringLiteral("MITUMORI"), HatubanKey);
}

QString THATUBAN::GetNyukinNo(const QStringList& HatubanKey)
{
    return FormatVoucherNo(HVSetUp().NyukinDenpyoNoFormat, QStringLiteral("NYUKIN"), HatubanKey);
}

QString THATUBAN::GetSeikyuNo(const QStringList& HatubanKey)
{
    return FormatVoucherNo(HVSetUp().SeikyuDenpyoNoFormat, QStringLiteral("SEIKYU"), HatubanKey);
}

QString THATUBAN::GetSiharaiNo(const QStringList& HatubanKey)
{
    return FormatVoucherNo(HVSetUp().SiharaiDenpyoNoFormat, QStringLiteral("SIHARAI"), HatubanKey);
}

QString THATUBAN::GetSiireMNo(const QStringList& HatubanKey)
{
    return FormatVoucherNo(HVSetUp().SiireMeisaiDenpyoNoFormat, QStringLiteral("SIIREM"), HatubanKey);
}

QString THATUBAN::FormatVoucherNo(const QString& Pattern, const QString& DenpyoID, const QStringList& HatubanKey)
{
    // The base date is the database time plus the configured offset, or the local clock when there
    // is no database.
    plat::TDateTime baseDate = 0;
    if (FDatabase) {
        FQuery->Connection = FDatabase;
        SetStatement(*FQuery, QStringLiteral(" SELECT SYSDATE FROM DUAL "));
        FQuery->Open();
        FQuery->First();
        baseDate = FQuery->FieldByName(QStringLiteral("SYSDATE"))->AsDateTime() + HVSetUp().OffsetTime();
        FQuery->Close();
    } else {
        baseDate = plat::Now();
    }
    // Keeps only the integer part of the date-time, so every placeholder uses the date without the
    // time of day.
    baseDate = plat::Int(baseDate);

    QString result = Pattern;
    ReplacePlaceholder(result, QStringLiteral("<YYYY>"), plat::FormatDateTime(QStringLiteral("yyyy"), baseDate));
    ReplacePlaceholder(result, QStringLiteral("<YY>"), plat::FormatDateTime(QStringLiteral("yy"), baseDate));
    ReplacePlaceholder(result, QStringLiteral("<MM>"), plat::FormatDateTime(QStringLiteral("mm"), baseDate));
    ReplacePlaceholder(result, QStringLiteral("<DD>"), plat::FormatDateTime(QStringLiteral("dd"), baseDate));

    // The array index is the HatubanType stored with the counter; type 0 has no prefix and reads
    // its key value from an element that starts with "=".
    static const char* const prefixes[] = {"", "TOKUICD", "TOKUINM_S", "SEIZOKBN"};
    struct TSeqKind
    {
        const char* Name;
        const char* DateFormat;
    };
    // Plain SEQNO has no date part, so its count never restarts. The others put the year, year and
    // month, or full date into the key, so their count restarts each year, month or day.
    static const TSeqKind kinds[] = {
        {"SEQNO", ""}, {"YYSEQNO", "yyyy"}, {"YYMMSEQNO", "yyyymm"}, {"YMDSEQNO", "yyyymmdd"}};
    // Placeholders have the shape "<" + prefix + kind + digits + ">", such as "<TOKUICDYYSEQNO5>"
    // for type 1 with 5 digits; only 3 to 9 digits are recognised.
    for (int digits = 3; digits <= 9; ++digits) {
        for (int type = 0; type <= 3; ++type) {
            const QString prefix = QString::fromLatin1(prefixes[type]);
            const QString keyValue = KeyValueOf(HatubanKey, prefix);
            for (const TSeqKind& kind : kinds) {
                const QString placeholder = QStringLiteral("<%1%2%3>").arg(prefix, QString::fromLatin1(kind.Name)).arg(digits);
                // Each placeholder found draws one number and replaces only its first occurrence;
                // a second identical one stays as text.
                if (!result.contains(placeholder))
                    continue;
                const QString datePart =
                    *kind.DateFormat ? plat::FormatDateTime(QString::fromLatin1(kind.DateFormat), baseDate) : QString();
                const int number = NextVoucherNo(DenpyoID, type, keyValue, datePart);
                ReplacePlaceholder(result, placeholder, PaddedNumber(number, digits));
            }
        }
    }
    // Order numbers are cut to 20 characters; every other voucher kind is cut to 30.
    return result.left(DenpyoID == QStringLiteral("JYUCYUNO") ? 20 : 30);
}

int THATUBAN::NextVoucherNo(const QString& DenpyoID, int HatubanType, const QString& KeyValue,
                            const QString& DatePart)
{
    if (!FDatabase)
        return -1;
    // The key is the date part padded to 8 characters, or "00000000", followed by the key value
    // and cut to 48. Plain SEQNO with key value "A01" gives "00000000A01"; a "yyyy" date part is
    // followed by 4 spaces.
    const QString hatubanKey =
        ((DatePart.isEmpty() ? QStringLiteral("00000000") : DatePart).leftJustified(8, QLatin1Char(' ')) + KeyValue)
            .left(48);
    const QString where =
        QStringLiteral(" WHERE DENPYOID = :DENPYOID AND HATUBANTYPE = :HATUBANTYPE AND HATUBANKEY = :HATUBANKEY");
    auto setKeys = [&] {
        FQuery->ParamByName(QStringLiteral("DENPYOID"))->SetAsString(DenpyoID);
        FQuery->ParamByName(QStringLiteral("HATUBANTYPE"))->SetAsInteger(HatubanType);
        FQuery->ParamByName(QStringLiteral("HATUBANKEY"))->SetAsString(hatubanKey);
    };
    FQuery->Connection = FDatabase;
    try {
        // Any transaction already open on the connection is rolled back before this one starts.
        FDatabase->Rollback();
        FDatabase->StartTransaction();
        SetStatement(*FQuery, QStringLiteral("UPDATE DENPYOHATUBAN SET SEQNO = SEQNO + 1, UPDTANTOCD = :UPDTANTOCD, "
                                             "UPDYMD = SYSDATE, UPDPCNAME = :UPDPCNAME, UPDEXENAME = :UPDEXENAME, "
                                             "UPDVERSION = :UPDVERSION") +
                                  where);
        setKeys();
        gloOrvelLib_SetAuditParams(FQuery.get());
        FQuery->ExecSQL();
        // The dataset sends no writing statement, so it never reports an
        // affected row: the insert follows.
        SetStatement(*FQuery,
                     QStringLiteral("INSERT INTO DENPYOHATUBAN (DENPYOID, HATUBANTYPE, HATUBANKEY, SEQNO, INPTANTOCD, "
                                    "INPYMD, INPPCNAME, INPEXENAME, INPVERSION) VALUES (:DENPYOID, :HATUBANTYPE, "
                                    ":HATUBANKEY, 1, :INPTANTOCD, SYSDATE, :INPPCNAME, :INPEXENAME, :INPVERSION)"));
        setKeys();
        gloOrvelLib_SetAuditParams(FQuery.get());
        FQuery->ExecSQL();
        // The commit comes before the read, so the SELECT runs outside the transaction.
        FDatabase->Commit();
        SetStatement(*FQuery, QStringLiteral("SELECT SEQNO FROM DENPYOHATUBAN") + where);
        setKeys();
        FQuery->Open();
        if (FQuery->RecordCount() < 1)
            throw Exception(QStringLiteral("DENPYOHATUBAN has no row for ") + DenpyoID);
        FQuery->First();
        const int result = FQuery->FieldByName(QStringLiteral("SEQNO"))->AsInteger();
        FQuery->Close();
        return result;
    } catch (const Exception& e) {
        FDatabase->Rollback();
        // Every failure rolls back, shows the message in a dialog and returns -1.
        gloOrvelLib_MessageDlg(e.Message(), mtError, {mbOK}, 0);
        return -1;
    }
}

// Writes one log row in its own transaction; without a database it does nothing, and failures are
// rolled back silently.
void THATUBAN::LogWrite(int LogKbn, const QString& LogMessage, const QString& MessageID)
{
    if (!FDatabase)
        return;
    FQuery->Connection = FDatabase;
    try {
        FDatabase->StartTransaction();
        // Without a message ID the MESSAGEID column is left out of the insert.
        if (MessageID.isEmpty())
            SetStatement(*FQuery, QStringLiteral("INSERT INTO LOGDATA (LOGYMD,LOGKBN,MESSAGE,PGNAME,PGVERSION) VALUES "
                                                 "(SYSDATE,:LOGKBN,:MESSAGE,:PGNAME,:PGVERSION)"));
        else
            SetStatement(*FQuery, QStringLiteral("INSERT INTO LOGDATA (LOGYMD,LOGKBN,MESSAGE,PGNAME,PGVERSION,MESSAGEID) "
                                                 "VALUES (SYSDATE,:LOGKBN,:MESSAGE,:PGNAME,:PGVERSION,:ID)"));
        FQuery->ParamByName(QStringLiteral("LOGKBN"))->SetAsInteger(LogKbn);
        FQuery->ParamByName(QStringLiteral("MESSAGE"))->SetAsString(LogMessage);
        // The program name and version of the running executable go into every row.
        FQuery->ParamByName(QStringLiteral("PGNAME"))->SetAsString(gloOrvelLib_GetExeFileName());
        FQuery->ParamByName(QStringLiteral("PGVERSION"))->SetAsString(gloOrvelLib_GetExeVersion());
        if (!MessageID.isEmpty())
            FQuery->ParamByName(QStringLiteral("ID"))->SetAsString(MessageID);
        FQuery->ExecSQL();
        FDatabase->Commit();
    } catch (const Exception&) {
        FDatabase->Rollback();
    }
}
