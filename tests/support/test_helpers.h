#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Small helpers that tests of several layers share.

// A loopback URL on which nothing listens (the port of a server that has
// just been stopped).
QString UnreachableBaseUrl();

// Lets the main thread run queued work (hand-overs and Qt events) until
// `done` holds or the time is up.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// The rows of a query on an SQLite database (read-only), each row's fields
// joined by "|" (NULL for a null). False, with SQLite's message in *Error,
// when the database cannot be opened or the statement prepared.
bool QuerySqliteRows(const QString& DbPath, const QString& Sql, QStringList& Rows, QString* Error = nullptr);
