#pragma once

#include <QString>

#include <memory>
#include <set>

#include "component/hv_request.h"
#include "platform/json.h"

class TKeikaku;

// The order's read answer without the plan: the GET and parse of
// TKeikaku::RequestAPI alone. An error status or a transport failure gives
// 500 with the text and RootJson empty; a text that is not a JSON object (or
// nests too deep) raises EJsonError. With RetryLostConnection a read whose
// connection was lost (EHttpTransportError::hteConnect: refused, closed
// before the answer, cut off in transfer) is sent once more over a new
// connection before it fails; a time-out, a cancel or an answer over the
// client's size limit (the same answer would come again) is not.
THVResponseRec KeikakuFetchAPI(int ASeizoID, std::unique_ptr<plat::Json>& RootJson, bool RetryLostConnection = false);

// Whether an order answer is the answer for the order SeizoNo: its one
// "product" element names exactly that order number. False with the reason
// in Why otherwise (an answer for another order, as a proxy or a server that
// mixes answers up would give, is never read into a plan).
bool KeikakuAnswerIsFor(const plat::Json& Answer, const QString& SeizoNo, QString& Why);

// False when the last TKeikaku::LockData got no answer at all (its 500 is
// then a transport failure's): the server may still grant that lock later.
// The plan code runs on one thread at a time.
bool KeikakuLockAnswered();

// What the last lock or order read of the calling thread met besides its
// status: a server that is away (no answer: the connection refused or
// closed before it; not a time-out, which has waited long already) or busy
// (a 503 or 429 with Retry-After, in seconds; -1 without one). A lock asked
// again by the same session is the same lock.
struct TKeikakuAnswerNote
{
    bool Away = false;
    int RetryAfterS = -1;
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

// What decides a save of Plan later, without the plan: the order's number
// (Plan.SeizoNo) and server id ASeizoID, and for each part of PartNos (the
// parts the save's rows set) its number, the members a row of the import
// sets, its quantity and the ids of its steps (drawn before the save).
plat::Json KeikakuSaveExpect(const TKeikaku& Plan, int ASeizoID, const std::set<int>& PartNos);

// Whether an order answer holds what Expect (KeikakuSaveExpect) says: every
// part with those members and exactly those steps. False with the reason in
// Why otherwise; an Expect of the wrong shape raises EJsonError.
bool KeikakuExpectFoundIn(const plat::Json& Expect, const plat::Json& Answer, QString& Why);

// What reading an order back shows of a save.
enum class TSaveFound { Saved, Absent, Unknown };

// Reads back the order Expect names (its id, checked against its number)
// and decides its save: Unknown, with the reason in Why, when the order
// cannot be read or Expect cannot be understood. The read goes through the
// plan data module's client with the session's credentials.
// Away, when given, is set when the read got no answer (the connection
// refused or closed before it) or a busy answer with Retry-After: asking
// again later may tell.
TSaveFound KeikakuDecideSave(const plat::Json& Expect, QString& Why, bool* Away = nullptr);
