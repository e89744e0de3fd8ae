#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "component/hv_request.h"
#include "platform/json.h"

class TBuhin;
class TKeikaku;

// The order's read answer without the plan: the GET and parse of
// TKeikaku::RequestAPI alone. An error status or a transport failure gives
// 500 with the text and RootJson empty; a text that is not a JSON object (or
// nests too deep) raises EJsonError. With RetryLostConnection a read whose
// connection was lost (EHttpTransportError::hteConnect: refused, closed
// before the answer, cut off in transfer) is sent once more over a new
// connection before it fails; a time-out, a cancel or an answer over the
// client's size limit (the same answer would come again) is not.
// The answer is parsed while it arrives (plat::TJsonPushParser), never held
// whole as text; the client's answer limit holds for it, and what the parse
// refuses ends the transfer and is raised. With PartsAndSteps, the elements
// of the answer's "parts" and "processes" go to it as the parse completes
// them (as plat::JsonParseStreaming describes); what it raises is raised.
// BeforeRetry runs before a read is sent again: what the sink took of the
// lost answer is to be forgotten then.
THVResponseRec KeikakuFetchAPI(int ASeizoID, std::unique_ptr<plat::Json>& RootJson, bool RetryLostConnection = false,
                               const plat::TJsonElementSink* PartsAndSteps = nullptr,
                               const std::function<void()>& BeforeRetry = {});

// Whether an order answer is the answer for the order SeizoNo: its one
// "product" element names exactly that order number. False with the reason
// in Why otherwise (an answer for another order, as a proxy or a server that
// mixes answers up would give, is never read into a plan).
bool KeikakuAnswerIsFor(const plat::Json& Answer, const QString& SeizoNo, QString& Why);

// False when the last TKeikaku::LockData got no answer at all (its 500 is
// then a transport failure's): the server may still grant that lock later.
// The plan code runs on one thread at a time.
bool KeikakuLockAnswered();

// Who holds an order whose lock the server refused (423), as the refusal's
// body says it: its errorDetails' "lockHolder" {"logId": the holding
// session's log id, "lastCall": that session's last call, "dropAt": when
// the server drops that session with its locks unless it calls again},
// the times "YYYY-MM-DD HH:NN:SS" in the server's time. Each is optional (a
// server that does not say leaves LogId 0 and the times invalid); one of
// another kind or form is an error: false, with Why naming it.
struct TLockHolderAnswer
{
    qint64 LogId = 0;
    QDateTime LastCall;
    QDateTime DropAt;
};
bool KeikakuLockHolder(const QString& RefusalBody, TLockHolderAnswer& Holder, QString& Why);

// What the last lock or order read of the calling thread met besides its
// status: a server that is away (no answer: the connection refused or
// closed before it; not a time-out, which has waited long already) or busy
// (a 503 or 429 with Retry-After, in seconds; -1 without one). A lock asked
// again by the same session is the same lock.
struct TKeikakuAnswerNote
{
    bool Away = false;
    int RetryAfterS = -1;
    // Reads of this request whose connection broke in the middle of the
    // answer (each cost the server the whole answer).
    int CutReads = 0;
    // The last read ended as the server fell silent past the stall time-out,
    // or as its answer passed the size limit.
    bool Silent = false;
    bool TooLarge = false;
};
TKeikakuAnswerNote KeikakuLastAnswer();

// Whether an order answer holds the plan as a save sent it: every part (by
// number) with the members a row of the import sets, every step id the plan
// holds (the client draws new steps' ids before the save) and each part's
// step count. False with the reason in Why otherwise.
bool KeikakuSaveFoundIn(const TKeikaku& Plan, const plat::Json& Answer, QString& Why);

// After a save whose answer was lost: reads the order with server id
// ASeizoID back and compares (KeikakuSaveFoundIn). False with the reason in
// Why when the read fails or shows the save absent.
bool KeikakuReadBackSaved(const TKeikaku& Plan, int ASeizoID, QString& Why);

// A part's values as a save's expectation holds them: the members a row of
// the import sets, its quantity and the ids of its steps.
plat::Json KeikakuPartValues(const TBuhin& B);

// What decides a save of Plan later, without the plan: the order's number
// (Plan.SeizoNo) and server id ASeizoID, and for each part of PartNos (the
// parts the save's rows set) its number, its values (KeikakuPartValues: the
// ids of its steps were drawn before the save), whether the save adds it
// (AddedParts), its values before the save for a part it updates (Before,
// from the order read) and the lines of the file that set it (Lines).
plat::Json KeikakuSaveExpect(const TKeikaku& Plan, int ASeizoID, const std::set<int>& PartNos,
                             const std::set<int>& AddedParts = {}, const std::map<int, plat::Json>& Before = {},
                             const std::map<int, std::vector<int>>& Lines = {});

// What reading an order back shows of a save.
enum class TSaveFound { Saved, Absent, Unknown };

// A save judged by the order as it is now.
struct TSaveJudgement
{
    TSaveFound Found = TSaveFound::Unknown;
    QString Why;
    // Found Absent: the parts the save updates that hold neither what it
    // sent nor what they held before (someone changed them since), and the
    // lines that set them. Such a part is left as it is: its rows are not
    // imported again.
    std::vector<int> ChangedParts;
    std::vector<int> ChangedLines;
    // Found Saved: the lines of parts the save added that were changed since
    // by someone (their values are kept as they are now), with the part's
    // serial (buno).
    std::map<int, int> ChangedSince;
};

// What the memory of rows stored says of the rows equal to a standard part a
// save added (by the digest of what its row stores, its order among it):
// how many of them imports other than the save's own noted after that save
// was sent, stored and not decided yet. Known false when that cannot be
// told (an import not placed before or after that save, the memory not
// read). MaxRank: the ranks among equal rows of a file worth looking at.
struct TEqualRowsSince
{
    bool Known = false;
    int Stored = 0;
    int Undecided = 0;
};
using TEqualRowsSinceFn = std::function<TEqualRowsSince(const QByteArray& DigestHex, int MaxRank)>;

// Judges a save by what only it can have made: stored when the order holds
// a part it adds, or a part it updates with the values it sent (where they
// differ from those before). A part it adds is found by the part serial
// (buno) the save gave it, held by a part with a step id the save drew or,
// whatever its steps, with the part number the save gave it (without part
// number: its name and code), whatever its values now: where they differ
// it was changed since by someone, which Why and ChangedSinceLines say. The
// serial alone is not the save's: the client numbers a new part after the
// order's last number, which a save never stored leaves to the next part
// added. Not stored when a part it adds is missing or another part holds
// its serial, or a part it updates holds its values from before the save;
// a part it updates that holds anything else was changed since by someone
// (ChangedParts), and so was a part of the number it gave a part it adds,
// held at another serial (another file's row of that part, added since:
// had the order held it, the save would have updated it). A part it adds
// without part number and without steps (a standard part) is told at its
// serial only by its name, code and values, which another file's equal
// part added since at that serial holds too: it shows the save stored only
// where no other part it adds speaks against it (missing, or another part
// at its serial). A part holding the same values before and after tells
// nothing; a save nothing tells of is stored (the order holds its values).
// With Since (the facts the memory of rows stored keeps), a save found only
// by standard parts alike at their serials (and numbered parts known
// without a step id) is judged by counts: the parts the order holds of
// each such part's values at the save's serials and later (the client
// numbers new parts after the order's last one, so those were all added
// after the save's read) against the save's own (M) and the equal rows
// other imports stored since it (O; U not decided yet): M + O of them,
// stored; O, not stored; a count either way, or none, or facts not known
// (Since says so, or the expectation names no rows) proves nothing, and
// the save is judged as without the count (stored: left undecided, its
// rows would go into a new check file whose import met the same count
// again, without end). A standard
// part held only by its name and code (its values changed since by
// someone) is not counted, for the equal rows of other files are known by
// their values. Without Since such a save is stored, as in the read-back
// right after the save, its order locked.
// An Expect of the wrong shape raises EJsonError.
TSaveJudgement KeikakuJudgeSave(const plat::Json& Expect, const plat::Json& Answer, const TEqualRowsSinceFn& Since = {});

// Whether KeikakuJudgeSave finds the save stored (Why: the reason).
bool KeikakuExpectFoundIn(const plat::Json& Expect, const plat::Json& Answer, QString& Why);

// Reads back the order Expect names (its id, checked against its number)
// and decides its save: Unknown, with the reason in Why, when the order
// cannot be read or Expect cannot be understood. The read goes through the
// plan data module's client with the session's credentials.
// Away, when given, is set when the read got no answer (the connection
// refused or closed before it) or a busy answer with Retry-After: asking
// again later may tell.
// ChangedLines, when given, gets the judgement's lines of parts changed since.
TSaveFound KeikakuDecideSave(const plat::Json& Expect, QString& Why, bool* Away = nullptr,
                             std::vector<int>* ChangedLines = nullptr);
