#pragma once

#include "component/hv_query.h"

// Closes a work query whichever way the question asked through it ends.
class TQueryCloseGuard
{
public:
    explicit TQueryCloseGuard(THVQuery& Query) : FQuery(Query) {}
    ~TQueryCloseGuard()
    {
        try {
            FQuery.Close();
        } catch (...) {
            // Closing sends nothing; the question's own outcome goes on.
        }
    }
    TQueryCloseGuard(const TQueryCloseGuard&) = delete;
    TQueryCloseGuard& operator=(const TQueryCloseGuard&) = delete;

private:
    THVQuery& FQuery;
};
