#pragma once

#include "component/hv_query.h"

// Closes a work query whichever way the statement run on it ends. Closing
// sends nothing, so a failure to close never hides the statement's outcome.
class TQueryCloseGuard
{
public:
    explicit TQueryCloseGuard(THVQuery& Query) : FQuery(Query) {}
    ~TQueryCloseGuard()
    {
        try {
            FQuery.Close();
        } catch (...) {
        }
    }
    TQueryCloseGuard(const TQueryCloseGuard&) = delete;
    TQueryCloseGuard& operator=(const TQueryCloseGuard&) = delete;

private:
    THVQuery& FQuery;
};
