#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "platform/datetime.h"
#include "platform/json.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "support/test_session.h"

namespace {

// Returns a null Json when the file cannot be opened, so the caller's is_array assertion fails
// instead of reading garbage.
plat::Json ReadFixture(const char* name)
{
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/component/data/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return plat::Json();
    return plat::JsonParse(file.readAll());
}

// A table of one field of the given type holding the given texts, shown in
// that order.
struct TCodeTable
{
    THVDataSet Table;
    THVField* Code = nullptr;

    TCodeTable(THVColumnFieldType Type, const QStringList& Values)
    {
        // Type letters: "s" is string, "i" is integer, and any other type here gets "n", which
        // gives a currency field.
        const char* typeLetter = Type == dcftString ? "s" : Type == dcftInteger ? "i" : "n";
        // Passing true as JsonToRecord's second argument makes it read this first element as field
        // types instead of as a row.
        plat::Json rows = plat::Json::array({{{"code", typeLetter}}});
        for (const QString& v : Values)
            rows.push_back({{"code", plat::ToUtf8(v)}});
        Table.JsonToRecord(rows, true);
        // CurAssign builds the display list that the cursor calls (Eof, CurIndex, SetCurIndex)
        // work on.
        Table.CurAssign();
        Code = Table.Fields(0);
    }
};

QStringList Texts(const THVDataSet& Table, const char* Field)
{
    QStringList out;
    for (int i = 0; i < Table.Count(); ++i)
        out.append(HVCellAsString(Table.Items(i)->GetColumns(QString::fromLatin1(Field))));
    return out;
}

} // namespace

// The fixture gives mixed and malformed values. Unparseable numbers read "0" and unparseable dates
// read "". The third argument adds SORTNO2 as an integer field after the JSON fields. A column
// whose type is "" gets no field.
TEST(RowTableFill, TypeHeaderManualFieldsAndConversions)
{
    const plat::Json rows = ReadFixture("tanto_master.json");
    ASSERT_TRUE(rows.is_array());

    THVDataSet t;
    t.AutoField = true;
    int valueChanges = 0;
    t.OnValueChanged = [&](THVField*, THVTableRow*, const THVCellValue& before) {
        ++valueChanges;
        // Every reported change starts from the empty value of its kind: integer 0 or an empty
        // string.
        EXPECT_TRUE(before == THVCellValue::FromInteger(0) || before == THVCellValue::FromString(QString()));
    };
    t.JsonToRecord(rows, true, QStringList{QStringLiteral("SORTNO2")});

    // tantocd s, sortno i, tanka1 n, upddate d, bikou "" (no field), flag D
    // (string), memo null (currency), and the manual field.
    ASSERT_EQ(t.FieldCount(), 7);
    const std::vector<std::pair<const char*, THVColumnFieldType>> expected = {
        {"TANTOCD", dcftString}, {"SORTNO", dcftInteger}, {"TANKA1", dcftCurrency}, {"UPDDATE", dcftDate},
        {"FLAG", dcftString},    {"MEMO", dcftCurrency},  {"SORTNO2", dcftInteger}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(t.Fields(i)->FieldName(), QString::fromLatin1(expected[static_cast<size_t>(i)].first));
        EXPECT_EQ(t.Fields(i)->FieldType(), expected[static_cast<size_t>(i)].second) << i;
    }
    EXPECT_EQ(t.FindField(QStringLiteral("BIKOU")), nullptr);
    ASSERT_EQ(t.Count(), 4);
    EXPECT_EQ(t.LoadingStatus(), dlstNotLoading);

    struct Case
    {
        int row;
        const char* field;
        const char* asString;
    } cases[] = {
        {0, "TANTOCD", "000001"},   {0, "SORTNO", "3"},      {0, "TANKA1", "1234.5"},
        {0, "UPDDATE", "2024/11/21 08:05:00"},                 {0, "SORTNO2", "0"},
        {1, "SORTNO", "0"},         // 12.5 as text
        {2, "SORTNO", "0"},         // 12.5 as number
        {1, "TANKA1", "0"},         // 1,234
        {1, "UPDDATE", "2024/11/21 08:05:00"},                 // 2024-11-21 08.05
        {2, "UPDDATE", ""},         // abc
        {3, "TANTOCD", ""},         {3, "SORTNO", "0"},      {3, "TANKA1", "0"},
        {3, "UPDDATE", ""},         {2, "TANKA1", "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HVCellAsString(t.Items(c.row)->GetColumns(QString::fromLatin1(c.field))), QString::fromUtf8(c.asString))
            << c.row << " " << c.field;

    // One change per cell that differs from its empty start; afterwards no
    // cell reads as changed.
    int nonEmpty = 0;
    for (int r = 0; r < t.Count(); ++r)
        for (int c = 0; c < t.Items(r)->Count(); ++c)
            nonEmpty += t.Items(r)->Items(c)->Changed() ? 100 : 0;
    EXPECT_EQ(nonEmpty, 0);
    EXPECT_EQ(valueChanges, 12);

    // Header only: fields, no rows; active with Eof after CurAssign.
    THVDataSet headerOnly;
    headerOnly.AutoField = true;
    headerOnly.JsonToRecord(plat::Json::array({{{"code", "s"}}}), true);
    EXPECT_EQ(headerOnly.FieldCount(), 1);
    EXPECT_EQ(headerOnly.Count(), 0);
    headerOnly.CurAssign();
    EXPECT_TRUE(headerOnly.Active());
    EXPECT_TRUE(headerOnly.Eof());

    // A second fill appends.
    t.JsonToRecord(rows, true, QStringList{QStringLiteral("SORTNO2")});
    // A second fill adds 4 more rows and reuses the 7 existing fields.
    EXPECT_EQ(t.Count(), 8);
    EXPECT_EQ(t.FieldCount(), 7);
}

// SetRefMasterEvent installs a process-wide lookup. For a field with RefMaster, the fill passes
// the master name and the row's BindField value (grcd) as the key. It then copies RefField from
// the returned row and marks that cell Changed.
TEST(RowTableFill, RefMasterLookupAndCursor)
{
    THVDataSet master;
    master.AutoField = true;
    master.JsonToRecord(plat::Json::parse(R"([{"grcd":"s","grnm":"s"},{"grcd":"G01","grnm":"Machining"}])"), true);
    master.CurAssign();
    std::vector<std::pair<QString, QString>> calls;
    SetRefMasterEvent([&](const QString& name, const QString& key) -> THVTableRow* {
        calls.emplace_back(name, key);
        // LocateBST moves the master's cursor to the match, so Current() is the found row.
        if (name == QStringLiteral("TANTOGRMST") && master.LocateBST(master.Fields(0), key, 0) >= 0)
            return master.Current();
        return nullptr;
    });

    THVFields fields;
    THVField* code = fields.Add();
    code->SetFieldName(QStringLiteral("TANTOCD"));
    THVField* group = fields.Add();
    group->SetFieldName(QStringLiteral("GRNM"));
    group->RefMaster = QStringLiteral("TANTOGRMST");
    group->BindField = QStringLiteral("GRCD");
    group->RefField = QStringLiteral("GRNM");
    THVDataSet t;
    t.SetFields(&fields);
    t.JsonToRecord(plat::Json::parse(R"([{"tantocd":"001","grcd":"G01"},{"tantocd":"002","grcd":"G09"},{"tantocd":"003"}])"),
                   false);
    // Removes the process-wide handler so later tests do not call into this test's locals.
    SetRefMasterEvent({});

    // Only two calls: the third row has no grcd, so no lookup is made for it. G09 has no master
    // row, so its GRNM stays empty.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second, QStringLiteral("G01"));
    EXPECT_EQ(HVCellAsString(t.Items(0)->GetColumns(QStringLiteral("GRNM"))), QStringLiteral("Machining"));
    EXPECT_TRUE(t.Items(0)->GetColumns(QStringLiteral("GRNM"))->Changed());
    EXPECT_EQ(HVCellAsString(t.Items(1)->GetColumns(QStringLiteral("GRNM"))), QString());
    EXPECT_EQ(HVCellAsString(t.Items(2)->GetColumns(QStringLiteral("GRNM"))), QString());

    // The cursor over the display list.
    t.CurAssign();
    // FieldByName matches the field name regardless of case, while a row's GetColumns needs the
    // exact name.
    EXPECT_EQ(HVCellAsString(t.FieldByName(QStringLiteral("tantocd"))), QStringLiteral("001"));
    EXPECT_EQ(t.Items(0)->GetColumns(QStringLiteral("tantocd")), nullptr);
    // Stepping back from the first row leaves both Bof and Eof set and no field to read.
    t.Prior();
    EXPECT_TRUE(t.Bof());
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.CurIndex(), 0);
    EXPECT_EQ(t.FieldByName(QStringLiteral("TANTOCD")), nullptr);
    t.Last();
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.Current(), nullptr);
    // Past the end, Current is null, but FieldByName still reads the last row, "003".
    EXPECT_EQ(HVCellAsString(t.FieldByName(QStringLiteral("TANTOCD"))), QStringLiteral("003"));
    t.Close(true);
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.FieldCount(), 2); // a collection handed in stays
}

TEST(RowTableCells, WritersAndEvents)
{
    THVDataSet t;
    t.AutoField = true;
    t.JsonToRecord(plat::Json::parse(R"([{"n":"i","c":"n","s":"s"},{"n":"1","c":"2.5","s":"x"}])"), true);
    THVTableRow* row = t.Items(0);
    int events = 0;
    t.OnValueChanged = [&](THVField*, THVTableRow*, const THVCellValue&) { ++events; };

    // Row 0 is the first data row, since the header element is not a row.
    THVTableCell* n = row->GetColumns(QStringLiteral("N"));
    // Text that does not parse as a number leaves the integer cell empty and raises no event.
    n->SetAsString(QStringLiteral("abc"));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(n->AsString(), QString());
    EXPECT_EQ(n->AsInteger(), 0);
    n->SetAsString(QStringLiteral("5"));
    EXPECT_EQ(events, 1);
    // An integer cell stores its value as currency.
    EXPECT_EQ(n->Value().Kind(), THVCellValue::vkCurrency);
    EXPECT_EQ(n->AsInteger(), 5);
    n->SetAsInteger(5);
    EXPECT_EQ(events, 1); // same value
    EXPECT_TRUE(row->Changed());
    row->SetChanged(false);
    EXPECT_FALSE(row->Changed());

    THVTableCell* s = row->GetColumns(QStringLiteral("S"));
    s->SetAsCurrency(plat::Currency::FromDouble(1.25));
    // Writing a number to a string field raises no event, but the value is still stored as text.
    EXPECT_EQ(events, 1); // a string field reports nothing for a number
    EXPECT_EQ(s->AsString(), QStringLiteral("1.25"));
    EXPECT_EQ(s->AsCurrency(), plat::Currency::FromDouble(1.25));
    s->SetAsString(QStringLiteral("1,000.5"));
    // Reading text as currency accepts a thousands separator. Compare the fill of TANKA1, where
    // "1,234" read 0.
    EXPECT_EQ(s->AsCurrency(), plat::Currency::FromDouble(1000.5));

    int selections = 0;
    t.SetOnSelectionChanged([&](void* sender) {
        EXPECT_EQ(sender, row);
        ++selections;
    });
    row->SetSelected(true);
    row->SetSelected(true);
    row->Enabled = false;
    // A disabled row ignores SetSelected, so the row stays selected and only the first change was
    // reported.
    row->SetSelected(false);
    EXPECT_EQ(selections, 1);
    EXPECT_TRUE(row->Selected());

    // Handlers are listed once per identity.
    int converts = 0;
    const int owner = 0;
    t.SetOnConvertQueryField([&](const plat::Json&, THVTableCell*, THVCellValue&) { ++converts; }, &owner);
    t.SetOnConvertQueryField([&](const plat::Json&, THVTableCell*, THVCellValue&) { ++converts; }, &owner);
    t.JsonToRecord(plat::Json::parse(R"([{"n":"2","c":"3","s":"y"}])"), false);
    // The one new row has three cells and the handler ran three times. The second registration
    // under the same owner replaced the first instead of being added.
    EXPECT_EQ(converts, 3);
}

// LocateBST searches one field by halving, returns the found index and moves the cursor there. On
// a miss it returns -1 and sets Eof. With duplicates, it returns whichever equal row it hits
// (index 1 of five "B"s), not necessarily the first. A key of 20.9 finds the currency row 20.
TEST(RowTableSearch, LocateBSTCases)
{
    struct Case
    {
        THVColumnFieldType type;
        QStringList values;
        QVariant key;
        int expected;
    } cases[] = {
        {dcftString, {"A", "B", "C"}, QStringLiteral("A"), 0},
        {dcftString, {"A", "B", "C"}, QStringLiteral("B"), 1},
        {dcftString, {"A", "B", "C"}, QStringLiteral("C"), 2},
        {dcftString, {"A", "B", "C"}, QStringLiteral("D"), -1},
        {dcftString, {"A", "B", "C"}, QStringLiteral("0"), -1},
        {dcftString, {"B", "B", "B", "B", "B"}, QStringLiteral("B"), 1},
        {dcftString, {"K"}, QStringLiteral("K"), 0},
        {dcftString, {"K"}, QStringLiteral("L"), -1},
        {dcftString, {}, QStringLiteral("K"), -1},
        {dcftString, {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11"}, QStringLiteral("10"), 9},
        {dcftString, {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11"}, QStringLiteral("02"), 1},
        {dcftString, {"01", "02", "03", "05", "06"}, QStringLiteral("04"), -1},
        {dcftInteger, {"10", "20", "30"}, QStringLiteral("20"), 1},
        {dcftInteger, {"10", "20", "30", "40", "50", "60"}, 50, 4},
        {dcftCurrency, {"10", "20", "30"}, 20.9, 1},
        {dcftCurrency, {"10", "20", "30", "40"}, QStringLiteral("40"), 3},
        // Not in ascending order: the middle row equals the key while the row
        // before it sorts after it; the search still ends.
        {dcftString, {"A", "C", "B", "D", "E"}, QStringLiteral("B"), 2},
        {dcftString, {"E", "D", "C", "B", "A"}, QStringLiteral("C"), -1},
        {dcftInteger, {"1", "9", "7", "4", "8", "2", "9"}, 4, 3},
    };
    for (const Case& c : cases) {
        TCodeTable t(c.type, c.values);
        // Resets the cursor before each search, so Eof and CurIndex reflect only this call.
        t.Table.SetCurIndex(0);
        EXPECT_EQ(t.Table.LocateBST(t.Code, c.key, 0), c.expected) << c.values.join(u',').toStdString() << " / "
                                                                 << c.key.toString().toStdString();
        if (c.expected >= 0) {
            EXPECT_EQ(t.Table.CurIndex(), c.expected);
            EXPECT_FALSE(t.Table.Eof());
        } else {
            EXPECT_TRUE(t.Table.Eof());
        }
        // With dloNotMove the cursor stays where it was.
        if (c.values.size() > 1) {
            t.Table.SetCurIndex(1);
            EXPECT_EQ(t.Table.LocateBST(t.Code, c.key, dloNotMove), c.expected);
            EXPECT_EQ(t.Table.CurIndex(), 1);
            EXPECT_FALSE(t.Table.Eof());
        }
    }

    // Date and man-hour fields are not searched and leave the cursor.
    THVDataSet dates;
    dates.AutoField = true;
    dates.JsonToRecord(plat::Json::parse(R"([{"d":"d"},{"d":"2024-01-01"}])"), true);
    dates.CurAssign();
    // For a date field the search returns -1 without setting Eof, so the cursor stays valid.
    EXPECT_EQ(dates.LocateBST(dates.Fields(0), QStringLiteral("2024-01-01"), 0), -1);
    EXPECT_FALSE(dates.Eof());
}

TEST(RowTableSearch, LocateCases)
{
    THVDataSet t;
    t.AutoField = true;
    plat::Json rows = plat::Json::array({{{"code", "s"}, {"name", "s"}, {"price", "n"}, {"ymd", "d"}}});
    const char* names[] = {"x", "ABC", "y", "z", "w", "v", "u", "x", "t", "s"};
    for (int i = 0; i < 10; ++i)
        rows.push_back({{"code", i == 2 || i == 7 ? "A" : std::string(1, static_cast<char>('B' + i))},
                        {"name", names[i]},
                        {"price", std::to_string(i) + ".5"},
                        {"ymd", i == 4 ? "2024-02-01 00:00:00" : ""}});
    t.JsonToRecord(rows, true);
    t.CurAssign();

    struct Case
    {
        const char* fields;
        QVariantList keys;
        THVLocateOptions options;
        int cursor;
        int expected;
    } cases[] = {
        {"CODE;NAME", {QStringLiteral("A"), QStringLiteral("x")}, 0, 0, 7},
        {"CODE;NAME", {QStringLiteral("A"), QStringLiteral("y")}, 0, 0, 2},
        {"CODE NAME", {QStringLiteral("A"), QStringLiteral("q")}, 0, 0, -1},
        {"CODE", {QString()}, 0, 0, -1},
        {"NAME", {QStringLiteral("AB")}, dloPartialKey, 0, 1},
        {"NAME", {QStringLiteral("abc")}, dloCaseInsensitive, 0, 1},
        {"NAME", {QStringLiteral("abc")}, 0, 0, -1},
        {"CODE", {QStringLiteral("A")}, 0, 5, 7},
        {"NAME", {QStringLiteral("y")}, 0, 5, 2},  // second pass
        {"PRICE", {3.5}, 0, 0, 3},
        {"PRICE", {QStringLiteral("6.5")}, 0, 0, 6},
        {"YMD", {plat::EncodeDate(2024, 2, 1)}, 0, 0, 4},
        {"NOSUCH", {1}, 0, 3, -1},
    };
    for (const Case& c : cases) {
        t.SetCurIndex(c.cursor);
        EXPECT_EQ(t.Locate(QString::fromLatin1(c.fields), c.keys, c.options), c.expected) << c.fields;
        EXPECT_EQ(t.CurIndex(), c.expected >= 0 ? c.expected : c.cursor) << c.fields;
    }
    t.SetCurIndex(0);
    EXPECT_EQ(t.Locate(QStringLiteral("CODE"), {QStringLiteral("A")}, dloNotMove), 2);
    EXPECT_EQ(t.CurIndex(), 0);
}

// Rows as (ymd, code, price): (blank, B, 1.5), (later date, blank, 2), (earlier date, A, 3),
// (blank, A, 4).
TEST(RowTableUtilities, SortCloneDeleteAndJson)
{
    THVDataSet t;
    t.AutoField = true;
    t.JsonToRecord(plat::Json::parse(R"([{"ymd":"d","code":"s","price":"n"},
        {"ymd":"","code":"B","price":"1.5"},
        {"ymd":"2024-02-01","code":"","price":"2"},
        {"ymd":"2024-01-01","code":"A","price":"3"},
        {"ymd":"","code":"A","price":"4"}])"),
                   true);
    t.CurAssign();

    // HVSortNameList is process-wide: it sets the fields CompareRowsBySortFields compares, in
    // order, and is cleared after use.
    HVSortNameList() = QStringList{QStringLiteral("YMD"), QStringLiteral("CODE")};
    t.CurSort(CompareRowsBySortFields);
    QStringList order;
    for (int i = 0; i < t.CurCount(); ++i)
        order.append(HVCellAsString(t.CurItems(i)->GetColumns(QStringLiteral("PRICE"))));
    // Dates sort ascending with blank dates last, and the two blank-date rows are then ordered by
    // CODE, A before B.
    EXPECT_EQ(order, (QStringList{"3", "2", "4", "1.5"}));
    HVSortNameList() = QStringList{QStringLiteral("CODE")};
    t.CurSort(CompareRowsBySortFields);
    EXPECT_EQ(HVCellAsString(t.CurItems(3)->GetColumns(QStringLiteral("CODE"))), QString());
    HVSortNameList().clear();

    // An independent copy of the rows with a price above 1.5.
    auto copy = std::make_unique<THVDataSet>();
    copy->AutoField = true;
    copy->JsonToRecord(plat::Json::parse(R"([{"code":"s","price":"n"}])"), true);
    // The third argument true gives copied rows. Only the copy's own fields, code and price, are
    // filled, and Tag points at the source row.
    copy->Clone(t, [](THVTableRow* r) { return HVCellAsCurrency(r->GetColumns(QStringLiteral("PRICE"))) > plat::Currency::FromDouble(1.5); },
                true);
    ASSERT_EQ(copy->Count(), 3);
    EXPECT_FALSE(copy->Items(0)->Changed());
    EXPECT_EQ(copy->Items(0)->Tag, t.Items(1));
    EXPECT_EQ(Texts(*copy, "PRICE"), (QStringList{"2", "3", "4"}));
    copy->Items(0)->GetColumns(QStringLiteral("PRICE"))->SetAsCurrency(plat::Currency(9));
    // Changing the copy leaves the source row's price at 2.
    EXPECT_EQ(HVCellAsString(t.Items(1)->GetColumns(QStringLiteral("PRICE"))), QStringLiteral("2"));

    // Shared rows: freeing the clone leaves them to their table.
    auto shared = std::make_unique<THVDataSet>();
    // false shares the source rows. Freeing the clone leaves them with t.
    shared->Clone(t, [](THVTableRow*) { return true; }, false);
    EXPECT_EQ(shared->Count(), 4);
    shared.reset();
    EXPECT_EQ(Texts(t, "CODE"), (QStringList{"B", "", "A", "A"}));

    int changes = 0;
    t.SetOnAfterRecordChanged([&](void* sender) {
        EXPECT_EQ(sender, &t);
        ++changes;
    });
    // Deleting removes the row from both Items and the display list, and reports once, with the
    // table as sender.
    t.DataDelete(t.Items(0));
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.CurCount(), 3);
    EXPECT_EQ(changes, 1);

    plat::Json json = plat::Json::object();
    t.Items(0)->WriteJson(json);
    // Former row 1: the date is written as full date-time text, the empty code as null and price 2
    // as a JSON number.
    EXPECT_EQ(plat::JsonDump(json), R"({"ymd":"2024-02-01 00:00:00","code":null,"price":2})");
    plat::Json empty = plat::Json::object();
    t.Items(2)->WriteJson(empty);
    EXPECT_EQ(plat::JsonDump(empty), R"({"ymd":null,"code":"A","price":4})");
    plat::Json half = plat::Json::object();
    copy->Items(0)->GetColumns(QStringLiteral("PRICE"))->SetAsCurrency(plat::Currency::FromDouble(1.5));
    copy->Items(0)->WriteJson(half);
    // The copy writes only its own fields, and 1.5 keeps its fraction.
    EXPECT_EQ(plat::JsonDump(half), R"({"code":null,"price":1.5})");
}

// Fills one table from a query answer and another from the same rows as a master JSON with a type
// header. It then checks that fields, types and every cell agree, and that the query fill leaves
// no cell Changed.
TEST(RowTableFill, MasterJsonAndQueryFillGiveTheSameTable)
{
    TStandInServer server(TStandInOptions::FixedAt(QStringLiteral("2024-03-05 10:00:00")));
    ASSERT_TRUE(server.Running());
    TTestSession session;
    ASSERT_TRUE(server.Login(session));

    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT TANTOCD, TANTONM, TANKA1, HYOUJIJYUN, INPYMD FROM TANTOMST ORDER BY TANTOCD"));
    THVDataSet fromQuery;
    fromQuery.AutoField = true;
    int loaded = 0;
    // The query fill reports each row with dlstNowLoading, once per row (5 rows).
    fromQuery.OnLoading = [&](const plat::Json&, THVTableRow*, THVLoadingStatus status) {
        EXPECT_EQ(status, dlstNowLoading);
        ++loaded;
    };
    fromQuery.SetSource(&q);
    q.Open();
    fromQuery.CurAssign();
    q.Close();
    fromQuery.SetSource(nullptr);
    // Removing the source also takes the dataset's hook off the query's AfterOpen.
    EXPECT_FALSE(static_cast<bool>(q.AfterOpen));
    EXPECT_EQ(loaded, 5);

    // The same rows as a master answer with its type header.
    const plat::Json master = plat::Json::parse(R"([
        {"tantocd":"s","tantonm":"s","tanka1":"n","hyoujijyun":"n","inpymd":"d"},
        {"tantocd":"000001","tantonm":"管理 一郎","tanka1":3000,"hyoujijyun":1,"inpymd":"2024-03-05 10:00:00"},
        {"tantocd":"000002","tantonm":"山田 太郎","tanka1":3000,"hyoujijyun":2,"inpymd":"2024-03-05 10:00:00"},
        {"tantocd":"000003","tantonm":"佐藤 花子","tanka1":3000,"hyoujijyun":3,"inpymd":"2024-03-05 10:00:00"},
        {"tantocd":"000004","tantonm":"鈴木 次郎","tanka1":3000,"hyoujijyun":4,"inpymd":"2024-03-05 10:00:00"},
        {"tantocd":"000005","tantonm":"Anna Berg","tanka1":3000,"hyoujijyun":5,"inpymd":"2024-03-05 10:00:00"}])");
    THVDataSet fromJson;
    fromJson.AutoField = true;
    fromJson.JsonToRecord(master, true);
    fromJson.CurAssign();

    ASSERT_EQ(fromQuery.FieldCount(), fromJson.FieldCount());
    for (int f = 0; f < fromJson.FieldCount(); ++f) {
        EXPECT_EQ(fromQuery.Fields(f)->FieldName(), fromJson.Fields(f)->FieldName());
        EXPECT_EQ(fromQuery.Fields(f)->FieldType(), fromJson.Fields(f)->FieldType()) << f;
    }
    ASSERT_EQ(fromQuery.Count(), fromJson.Count());
    for (int r = 0; r < fromJson.Count(); ++r)
        for (int c = 0; c < fromJson.Items(r)->Count(); ++c) {
            const THVTableCell* a = fromQuery.Items(r)->Items(c);
            const THVTableCell* b = fromJson.Items(r)->Items(c);
            EXPECT_EQ(a->AsString(), b->AsString()) << r << "/" << c;
            EXPECT_EQ(a->AsCurrency(), b->AsCurrency()) << r << "/" << c;
            EXPECT_FALSE(a->Changed());
        }
    EXPECT_EQ(HVCellAsDateTime(fromQuery.Items(0)->GetColumns(QStringLiteral("INPYMD"))),
              plat::EncodeDateTime(2024, 3, 5, 10, 0, 0));

    // The master lookup road: first field, code as text.
    EXPECT_EQ(fromQuery.LocateBST(fromQuery.Fields(0), QStringLiteral("000004"), 0), 3);
    EXPECT_EQ(HVCellAsString(fromQuery.FieldByName(QStringLiteral("TANTONM"))), QStringLiteral("鈴木 次郎"));
    EXPECT_EQ(fromQuery.LocateBST(fromQuery.Fields(0), QStringLiteral("000009"), 0), -1);
    EXPECT_TRUE(fromQuery.Eof());
}

TEST(RowTableFill, QueryFillByMemberPosition)
{
    // The fill reads members by the position of the bound field, and a field
    // the query lacks stays empty.
    TScriptedServer server;
    TTestSession session;
    session.UseBearer(server.BaseUrl(), QStringLiteral("secret-token"));
    session.FLogID = 12;
    server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                  TScriptedAnswer::Json(200, R"({"data":[{"a":"1","b":"x"},{"a":"2","b":"y"}],
                      "metadata":[{"name":"a","type":"numeric"},{"name":"b","type":"varchar"}]})"));
    THVFields fields;
    for (const char* name : {"B", "C", "A"})
        fields.Add()->SetFieldName(QString::fromLatin1(name));
    // Fields are declared as B, C, A, unlike the query's column order a, b, and C has no column at
    // all.
    fields.GetField(2)->SetFieldType(dcftInteger);
    THVDataSet t;
    t.SetFields(&fields);
    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT A, B FROM T"));
    t.SetSource(&q);
    int afterLoad = 0;
    t.OnAfterLoad = [&](void*) { ++afterLoad; };
    q.Open();
    // OnAfterLoad runs once during the synchronous Query.Open.
    EXPECT_EQ(afterLoad, 1);
    EXPECT_EQ(t.LoadingStatus(), dlstNotLoading);
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(Texts(t, "B"), (QStringList{"x", "y"}));
    EXPECT_EQ(Texts(t, "C"), (QStringList{"", ""}));
    EXPECT_EQ(Texts(t, "A"), (QStringList{"1", "2"}));

    // DataUpdate overwrites a row from the query's current row; a field the
    // query lacks raises, and what was written before stays.
    q.Next();
    // After q.Next the query row is a=2,b=y. Fields are written in declared order: B becomes y, C
    // raises, and A is never reached, so it keeps 1.
    EXPECT_THROW(t.DataUpdate(t.Items(0), q), EHVDatabaseError);
    EXPECT_EQ(HVCellAsString(t.Items(0)->GetColumns(QStringLiteral("B"))), QStringLiteral("y"));
    EXPECT_EQ(HVCellAsInteger(t.Items(0)->GetColumns(QStringLiteral("A"))), 1);
    t.SetSource(nullptr);
}
