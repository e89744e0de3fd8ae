#pragma once

#include <string>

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
long long SaveOrder(sqlite3* db, const Json& body, const Session& session, SessionStore& sessions,
                    const std::string& now);

// The order number a save body names ("seizomst"."seizono"), empty when it
// names none; used to match test faults before the body is checked.
std::string SaveBodyOrderNumber(const Json& body);

}  // namespace appserver
