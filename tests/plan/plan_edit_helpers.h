#pragma once

// Small views of a plan that the editing tests compare: step ids in order,
// the links by step id, and the mutual-list check.

#include <QStringList>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"

// The step ids of Part in list order: "101,103,102".
inline QString StepIds(const TBuhin* Part)
{
    QStringList ids;
    for (const auto& k : Part->KouteiList)
        ids << QString::number(k->KMSeqNo());
    return ids.join(u',');
}

// Every link of the plan as "from>to" by step id, sorted.
inline QString LinkIds(const TKeikaku& Plan)
{
    QStringList links;
    for (const auto& b : Plan.BuhinList)
        for (const auto& k : b->KouteiList)
            for (const TKoutei* s : k->KetugouAList)
                links << QStringLiteral("%1>%2").arg(k->KMSeqNo()).arg(s->KMSeqNo());
    links.sort();
    return links.join(u' ');
}

// Each link is in both lists as often, only steps of the plan are named, and
// SeqNo is the position of parts and steps.
inline void ExpectPlanConsistent(const TKeikaku& Plan)
{
    QSet<const TKoutei*> steps;
    for (const auto& b : Plan.BuhinList)
        for (const auto& k : b->KouteiList)
            steps.insert(k.get());
    for (int i = 1; i <= Plan.BuhinCount(); ++i) {
        const TBuhin* b = Plan.GetBuhin(i);
        EXPECT_EQ(b->SeqNo, i);
        for (int j = 1; j <= b->KouteiCount(); ++j) {
            const TKoutei* k = b->GetKoutei(j);
            EXPECT_EQ(k->SeqNo, j);
            for (TKoutei* s : k->KetugouAList) {
                EXPECT_TRUE(steps.contains(s)) << "a successor outside the plan";
                EXPECT_EQ(s->KetugouBList.count(const_cast<TKoutei*>(k)), k->KetugouAList.count(s))
                    << "half a link " << k->KMSeqNo() << ">" << s->KMSeqNo();
            }
            for (TKoutei* p : k->KetugouBList) {
                EXPECT_TRUE(steps.contains(p)) << "a predecessor outside the plan";
                EXPECT_EQ(p->KetugouAList.count(const_cast<TKoutei*>(k)), k->KetugouBList.count(p))
                    << "half a link " << p->KMSeqNo() << ">" << k->KMSeqNo();
            }
        }
    }
}

// The part numbers of the plan in list order: "4,1,2".
inline QString PartNos(const TKeikaku& Plan)
{
    QStringList nos;
    for (const auto& b : Plan.BuhinList)
        nos << QString::number(b->FBuNo);
    return nos.join(u',');
}
