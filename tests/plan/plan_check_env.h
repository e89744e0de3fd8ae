#pragma once

// The state the tests of the plan module's checks put in order: the plan
// test module (settings of the plan model) and, over it, the module test
// state with the shipped resource texts, so that expected messages are built
// from the same store as the checks' own.

#include "lqp_test_env.h"
#include "plan_test_env.h"
#include "util/orvel_messages.h"

class TPlanCheckEnv
{
public:
    TdamLQPDM& Module() { return FPlan.Module(); }
    static void SetUserCode(int n, bool Value) { TLqpTestEnv::SetUserCode(n, Value); }

    static QString Msg(const char* Key, const QString& Text)
    {
        return gloOrvelLib_GetMessage(QString::fromLatin1(Key), Text);
    }
    static QString Cap(const char* Key) { return gloOrvelLib_GetCaption(QString::fromLatin1(Key)); }

private:
    TPlanTestEnv FPlan;
    TLqpTestEnv FLqp;
};
