// The compact storage of the part and step records: the links list against
// a QList doing the same, the texts' store, the groups made on first write.

#include <QList>
#include <QString>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plan/model/link_list.h"
#include "plan/model/side_record.h"
#include "plan/model/slim_text.h"

namespace {

struct TNode
{
    int Id = 0;
};

template <class L> QList<TNode*> Items(const L& List)
{
    QList<TNode*> out;
    for (TNode* n : List)
        out.append(n);
    return out;
}

// Every operation on the links list leaves what a QList leaves, across the
// move from the one link held in place to the heap and back.
TEST(RecordStorage, LinkListDoesWhatAQListDoes)
{
    TNode n[6];
    for (int i = 0; i < 6; ++i)
        n[i].Id = i;
    struct TOp
    {
        char Kind; // a: append, r: removeAll, c: clear, y: copy of itself, m: moved through a temporary
        int Node;
    };
    const std::vector<TOp> ops = {{'a', 0}, {'r', 0}, {'a', 1}, {'a', 2}, {'a', 1}, {'a', 3}, {'a', 4}, {'r', 1},
                                  {'y', 0}, {'a', 5}, {'m', 0}, {'r', 4}, {'r', 3}, {'r', 2}, {'a', 0}, {'r', 5},
                                  {'c', 0}, {'a', 2}, {'m', 0}, {'a', 2}, {'r', 2}, {'a', 1}};
    TLinkList<TNode> list;
    QList<TNode*> model;
    for (size_t i = 0; i < ops.size(); ++i) {
        const TOp& op = ops[i];
        switch (op.Kind) {
        case 'a':
            list.append(&n[op.Node]);
            model.append(&n[op.Node]);
            break;
        case 'r':
            EXPECT_EQ(list.removeAll(&n[op.Node]), model.removeAll(&n[op.Node])) << "step " << i;
            break;
        case 'c':
            list.clear();
            model.clear();
            break;
        case 'y': {
            const TLinkList<TNode> copy = list;
            list = copy;
            break;
        }
        case 'm': {
            TLinkList<TNode> moved = std::move(list);
            EXPECT_TRUE(list.isEmpty()) << "step " << i;
            list = std::move(moved);
            break;
        }
        }
        ASSERT_EQ(Items(list), model) << "step " << i;
        ASSERT_EQ(list.size(), model.size());
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(list.contains(&n[k]), model.contains(&n[k])) << "step " << i << " node " << k;
            EXPECT_EQ(list.count(&n[k]), model.count(&n[k])) << "step " << i << " node " << k;
            EXPECT_EQ(list.indexOf(&n[k]), model.indexOf(&n[k])) << "step " << i << " node " << k;
        }
        if (!model.isEmpty()) {
            EXPECT_EQ(list.first(), model.first());
            EXPECT_EQ(list.last(), model.last());
        }
    }
}

// Texts written, rewritten, copied and freed on two threads at once each
// read back their own value, and every slot they took is given back.
TEST(RecordStorage, TextsKeepTheirOwnValuesAndGiveTheirSlotsBack)
{
    const std::uint64_t before = TSlimTextStore::InUse();
    auto work = [](int Thread, bool* Ok) {
        std::vector<TSlimText> texts(3000);
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < texts.size(); ++i) {
                if ((i + round) % 3 == 0)
                    texts[i].clear();
                else
                    texts[i] = QStringLiteral("t%1-%2-%3").arg(Thread).arg(i).arg(round);
            }
            for (size_t i = 0; i < texts.size(); ++i) {
                const QString expected =
                    (i + round) % 3 == 0 ? QString() : QStringLiteral("t%1-%2-%3").arg(Thread).arg(i).arg(round);
                if (texts[i].Str() != expected || texts[i].isEmpty() != expected.isEmpty())
                    *Ok = false;
            }
        }
        std::vector<TSlimText> copies = texts;
        for (size_t i = 0; i < texts.size(); ++i)
            if (copies[i] != texts[i])
                *Ok = false;
        texts.clear();
        for (size_t i = 0; i < copies.size(); ++i)
            if (!copies[i].isEmpty() && !copies[i].Str().startsWith(QStringLiteral("t%1-").arg(Thread)))
                *Ok = false;
    };
    bool ok1 = true, ok2 = true;
    std::thread a(work, 1, &ok1);
    std::thread b(work, 2, &ok2);
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
    EXPECT_EQ(TSlimTextStore::InUse(), before);
}

struct TGroupOfMembers
{
    TSlimText Code;
    int Number = 7;
};

// An absent group reads as its defaults and takes nothing; a copy is a group
// of its own.
TEST(RecordStorage, AGroupIsMadeOnFirstWriteAndCopiedWhole)
{
    TSideRecord<TGroupOfMembers> group;
    EXPECT_FALSE(group.IsHeld());
    EXPECT_EQ(group->Number, 7);
    EXPECT_TRUE(group->Code.isEmpty());
    EXPECT_FALSE(group.IsHeld());

    group.Edit().Code = QStringLiteral("C1");
    TSideRecord<TGroupOfMembers> copy = group;
    copy.Edit().Code = QStringLiteral("C2");
    EXPECT_EQ(group->Code, QStringLiteral("C1"));
    EXPECT_EQ(copy->Code, QStringLiteral("C2"));

    copy = TSideRecord<TGroupOfMembers>();
    EXPECT_FALSE(copy.IsHeld());
    group.Reset();
    EXPECT_EQ(group->Number, 7);
    EXPECT_TRUE(group->Code.isEmpty());
}

} // namespace
