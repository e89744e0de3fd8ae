#pragma once

struct THVResponseRec;

// Whether an answer refuses a request for the size of its body, whatever
// server gave it: a 413 (the server's, or a gateway's before it), the
// stand-in's 400 naming the body's values, nesting or an object's members
// over its limits, or a 4xx error page that says the request is too large.
// Such a request was not carried out.
bool HVRefusedForSize(const THVResponseRec& Rec);
