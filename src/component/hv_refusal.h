#pragma once

class QString;
struct THVResponseRec;

// Whether an answer refuses a request for the size of its body, whatever
// server gave it: a 413 (the server's, or a gateway's before it), the
// stand-in's 400 naming the body's values, nesting or an object's members
// over its limits, or a 4xx error page that says the request is too large.
// Such a request was not carried out.
bool HVRefusedForSize(const THVResponseRec& Rec);

// A save's body the server did not take in, for a reason of its own at the
// moment: its 503 with its JSON refusal of the field "body" whose message
// begins "the server is busy with other large saves" (Busy; its Retry-After
// says when to come again) or "the server cannot spool the body" (NoRoom:
// it could not make or write the file it keeps a large body in, the
// message saying why). Such a save was not carried out; the same save may
// go in later.
enum class THVBodyRefusal
{
    None,
    Busy,
    NoRoom,
};
// Why gets the server's message when the answer is such a refusal.
THVBodyRefusal HVBodyRefusal(const THVResponseRec& Rec, QString* Why = nullptr);
