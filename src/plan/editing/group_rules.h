#pragma once

#include <QString>

#include "component/hv_query.h"

// The two queries of the group-kind rules' same-person check: the process
// master's person groups (qCheck) and the members of every person group
// (qWork). TKeikaku::CheckGroupEnabled uses a pair of its own, on the plan
// data module's connection, and closes both on every exit.
class TGroupRuleQueries
{
public:
    TGroupRuleQueries();
    TGroupRuleQueries(const TGroupRuleQueries&) = delete;
    TGroupRuleQueries& operator=(const TGroupRuleQueries&) = delete;

    THVQuery qCheck;
    THVQuery qWork;

    // The statements (the SQL corpus holds both).
    static QString CheckText();
    static QString WorkText();
};
