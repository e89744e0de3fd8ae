#pragma once

#include <atomic>

// The error display's recording switch: while on, an exception the display
// shows is also recorded. A failed save of stored rows turns it off before
// it passes its exception on.
extern std::atomic<bool> ExceptRecordFlg;
