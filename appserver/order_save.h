#pragma once

#include <functional>

#include <string>

#include <atomic>

#include "json_stream.h"
#include "server_util.h"

struct sqlite3;

namespace appserver {

class SessionStore;
struct Session;

// POST /api/processeditor: stores a whole order sent by the client's save
// request in one BEGIN IMMEDIATE transaction. Everything is checked before the
// first write; a refusal (RequestError 400, 404, 409, 423) or any failure
// rolls back and leaves the database as it was. The caller's session must
// hold the order's edit lock; the lock is pinned from the check to the commit
// so that no release or expiry comes between. Returns the order's SEIZOMST.ID.
// `now` ("YYYY-MM-DD HH:NN:SS") and the session's operator fill the audit columns.
// `onStep`, when set, hears of each step (its part and step number) as it is
// written, for the save's progress stream.
// The body is read where it lies (in memory or in the file the connection
// stage wrote it to), one part or step at a time, after CheckJsonBody passed
// it: what the save holds is its ids and places, a few dozen bytes a part,
// step or link, never a document of the body. `stop`, when set, ends the
// save (503, nothing written) within a few hundred elements.
long long SaveOrder(sqlite3* db, const BodySource& body, const BodyIndex& index, const Session& session,
                    SessionStore& sessions, const std::string& now,
                    const std::function<void(long long buno, long long koteino)>& onStep = {},
                    const std::atomic<bool>* stop = nullptr);

// The order number a save body names ("seizomst"."seizono"), empty when it
// names none; used to match test faults before the body is checked.
std::string SaveBodyOrderNumber(const BodySource& body, const BodyIndex& index);

}  // namespace appserver
