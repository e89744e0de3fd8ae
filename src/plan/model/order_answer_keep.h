#pragma once

#include "platform/json_push.h"

// What the order read keeps of GET /api/processeditor/v2/<id>: every member
// its readers look up, the objects inside the root's arrays by their
// arrays' names; "dnitteidata" and "sagyosengen", which only a handler of
// the read looks at, whole.
const plat::TJsonKeep& OrderAnswerKeep();
