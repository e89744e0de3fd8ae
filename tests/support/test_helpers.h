#pragma once

#include <QString>

#include <functional>

// Small helpers that tests of several layers share.

// A loopback URL on which nothing listens (the port of a server that has
// just been stopped).
QString UnreachableBaseUrl();

// Lets the main thread run queued work (hand-overs and Qt events) until
// `done` holds or the time is up.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000);
