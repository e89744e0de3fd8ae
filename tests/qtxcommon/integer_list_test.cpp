/*
 * Runs TIntegerList through a table of single operations, each on a fresh list and compared by its
 * comma text. It then checks that indexes outside a list of three throw EIntegerListError with its
 * message. It also checks that a list starts at capacity 100 and grows past it. A comma text with
 * an item that fails to convert throws EConvertError and leaves the items read before it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qtxcommon/integer_list.h"

namespace {

// Values are added in the order given, so each case's Start order is the list's order before Run.
TIntegerList Of(std::initializer_list<int> values)
{
    TIntegerList list;
    for (int v : values)
        list.Add(v);
    return list;
}

TEST(IntegerList, OperationsGiveTheListsOfTheTable)
{
    // In Add(1, 3) on {2}, 1, 2 and 3 follow the 2 to give 2,1,2,3; with the duplicate flag the 2
    // already held is skipped, giving 2,1,3.
    struct Case
    {
        const char* Name;
        std::function<void(TIntegerList&)> Run;
        std::initializer_list<int> Start;
        QString Want;
    } cases[] = {
        {"range backwards adds nothing", [](TIntegerList& l) { l.Add(3, 1); }, {}, ""},
        {"range without duplicates", [](TIntegerList& l) { l.Add(1, 3, true); }, {2}, "2,1,3"},
        {"range with duplicates", [](TIntegerList& l) { l.Add(1, 3); }, {2}, "2,1,2,3"},
        {"one value, duplicate refused", [](TIntegerList& l) { l.Add(2, true); }, {2}, "2"},
        {"duplication removed, first kept", [](TIntegerList& l) { l.DeleteDuplication(); }, {5, 3, 5, 3, 1}, "5,3,1"},
        {"delete over", [](TIntegerList& l) { l.DeleteOver(3); }, {5, 3, 1, 4}, "3,1"},
        {"delete under", [](TIntegerList& l) { l.DeleteUnder(3); }, {5, 3, 1, 4}, "5,3,4"},
        {"delete equal", [](TIntegerList& l) { l.DeleteEqual(3); }, {3, 5, 3}, "5"},
        {"delete shifts down", [](TIntegerList& l) { l.Delete(1); }, {1, 2, 3}, "1,3"},
        {"insert at count appends", [](TIntegerList& l) { l.Insert(3, 9); }, {1, 2, 3}, "1,2,3,9"},
        {"insert before", [](TIntegerList& l) { l.Insert(0, 9); }, {1, 2}, "9,1,2"},
        {"move forward", [](TIntegerList& l) { l.Move(0, 2); }, {1, 2, 3}, "2,3,1"},
        {"move back", [](TIntegerList& l) { l.Move(2, 0); }, {1, 2, 3}, "3,1,2"},
        {"set item", [](TIntegerList& l) { l.SetItems(1, -7); }, {1, 2}, "1,-7"},
        {"comma text read", [](TIntegerList& l) { l.SetCommaText(" 4, \"5\" ,-6"); }, {1}, "4,5,-6"},
        {"clear", [](TIntegerList& l) { l.Clear(); }, {1, 2}, ""},
    };
    for (const Case& c : cases) {
        // Each case builds its own list, so one case's changes never reach the next, and the case
        // name is printed with any mismatch.
        TIntegerList list = Of(c.Start);
        c.Run(list);
        EXPECT_EQ(list.CommaText(), c.Want) << c.Name;
    }
}

TEST(IntegerList, IndexesOutsideTheListRaiseTheListIndexError)
{
    // On a list of three, Insert at 3 appends (as the table shows), so 4 is the first bad insert
    // index; Delete, GetItems, SetItems and Move refuse 3.
    const std::function<void(TIntegerList&)> bad[] = {
        [](TIntegerList& l) { l.Delete(l.Count()); },
        [](TIntegerList& l) { l.Delete(-1); },
        [](TIntegerList& l) { l.GetItems(3); },
        [](TIntegerList& l) { l.SetItems(3, 0); },
        [](TIntegerList& l) { l.Insert(4, 0); },
        [](TIntegerList& l) { l.Move(0, 3); },
    };
    for (const auto& run : bad) {
        TIntegerList list = Of({1, 2, 3});
        try {
            run(list);
            ADD_FAILURE() << "no exception";
        } catch (const EIntegerListError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral(" Errof of List Index"));
        }
    }
}

TEST(IntegerList, GrowsBeyondItsCapacityAndKeepsTheItemsOfABadCommaText)
{
    TIntegerList list;
    EXPECT_EQ(list.Capacity(), 100);
    // Adding 1 through 250 puts value v at index v-1, so 250 sits at 249 and 100 at 99.
    list.Add(1, 250);
    EXPECT_EQ(list.Count(), 250);
    EXPECT_GE(list.Capacity(), 250);
    EXPECT_EQ(list[249], 250);
    EXPECT_EQ(list.IndexOf(100), 99);
    EXPECT_EQ(list.IndexOf(999), -1);

    // The 250 items are gone, and only the two read before the x remain.
    EXPECT_THROW(list.SetCommaText("1,2,x,4"), EConvertError);
    EXPECT_EQ(list.CommaText(), "1,2");
}

} // namespace
