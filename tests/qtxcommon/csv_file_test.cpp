#include <QStringList>

#include <gtest/gtest.h>

#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/codepage_decoder.h"
#include "platform/datetime.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon_test_env.h"

namespace {

QStringList Fields(const TCsvFile& csv)
{
    QStringList out;
    for (int i = 0; i < csv.FieldCount(); ++i)
        out << csv.GetFields(i).AsString();
    return out;
}

// Every line of the file through the loop the import uses.
QStringList Lines(TCsvFile& csv)
{
    QStringList out;
    while (!csv.Eof()) {
        out << csv.Text();
        csv.Next();
    }
    return out;
}

QByteArray Cp932(const QString& text)
{
    return plat::ToSystemCodePage(text);
}

} // namespace

TEST(CsvSplit, QuirksOfTheSuitesSplitting)
{
    TImportTestEnv env;
    const QString path = env.WriteFile(QStringLiteral("empty.csv"), QByteArray());
    struct Case
    {
        const char16_t* line;
        QStringList fields;
    } cases[] = {
        {u"a,b,c", {"a", "b", "c"}},
        {u"a,,c", {"a", "", "c"}},
        // An empty last field creates no position ...
        {u"a,b,", {"a", "b"}},
        {u"a,\"\"", {"a"}},
        // ... but a trailing delimiter followed by blanks does.
        {u"a,b, ", {"a", "b", ""}},
        {u"\"a,b\",c", {"a,b", "c"}},
        {u"\"x \"\"y\"\" z\",w", {"x \"y\" z", "w"}},
        // A quote opens only a field that is still empty.
        {u"ab\"c,d", {"ab\"c", "d"}},
        {u" \"a\",b", {" \"a\"", "b"}},
        // Text after the closing quote joins the field.
        {u"\"ab\"cd,e", {"abcd", "e"}},
        {u"\"\"x\"\",y", {"x\"\"", "y"}},
        // Right-trimming, also inside quotes and of the ideographic space;
        // leading blanks stay.
        {u"\"a  \",b\u3000, c ", {"a", "b", " c"}},
        {u"\"\",b", {"", "b"}},
        {u"\"\"\"\"", {"\""}},
        // An unclosed quote runs to the end of the line.
        {u"\"a,b", {"a,b"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
        TCsvFile csv(path);
        csv.SetText(QString::fromUtf16(c.line));
        EXPECT_EQ(Fields(csv), c.fields);
        EXPECT_EQ(csv.Text(), QString::fromUtf16(c.line));
    }
}

TEST(CsvSplit, FieldCountIsTheMaximumSinceOpening)
{
    TImportTestEnv env;
    TCsvFile csv(env.WriteFile(QStringLiteral("rows.csv"), "a,b,c,d,e\r\nx,y,z\r\n"));
    EXPECT_EQ(csv.FieldCount(), 5);
    csv.Next();
    EXPECT_EQ(csv.FieldCount(), 5);
    EXPECT_EQ(Fields(csv), (QStringList{"x", "y", "z", "", ""}));
    EXPECT_EQ(csv.GetFields(5).AsString(), QString());
    EXPECT_EQ(csv.FieldByName(QStringLiteral("nothing")).AsString(), QString());
    EXPECT_THROW(csv.GetFields(-1), EArgumentException);

    csv.SetFieldNameArray({QStringLiteral("A"), QStringLiteral("B"), QString(), QString(), QString(),
                           QStringLiteral("F")});
    EXPECT_EQ(csv.FieldCount(), 6);
    EXPECT_EQ(csv.FieldByName(QStringLiteral("b")).AsString(), QStringLiteral("y"));
}

TEST(CsvRead, EofLoopVisitsEveryLineOnce)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"CR LF at the end", "a,1\r\nb,2\r\n", {"a,1", "b,2"}},
        {"no final break", "a,1\r\nb,2", {"a,1", "b,2"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"lone CR ends a line", "a\rb\r\nc", {"a", "b", "c"}},
        {"blank line", "a\r\n\r\nb", {"a", "", "b"}},
        {"only a break", "\r\n", {""}},
        {"quotes do not span lines", "\"a\r\nb\"", {"\"a", "b\""}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCsvFile csv(env.WriteFile(QStringLiteral("loop.csv"), c.bytes));
        EXPECT_EQ(csv.Eof(), c.lines.isEmpty());
        EXPECT_EQ(Lines(csv), c.lines);
        EXPECT_TRUE(csv.Eof());
        EXPECT_EQ(Fields(csv), QStringList(csv.FieldCount(), QString())); // the empty line after the end
        // First rewinds; RecordCount counts and stands on the first line again.
        EXPECT_EQ(csv.RecordCount(), c.lines.size());
        EXPECT_EQ(Lines(csv), c.lines);
    }
    TCsvFile empty(env.WriteFile(QStringLiteral("empty.csv"), QByteArray()));
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.FieldCount(), 0);
}

TEST(CsvRead, DelimiterFromTheLastExtension)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QStringList fields;
    } cases[] = {
        {"rows.TSV", {"a,b", "c"}},
        {"rows.tsv", {"a,b", "c"}},
        {"rows.tsv.bak", {"a", "b\tc"}},
        {"rows.csv", {"a", "b\tc"}},
        {"rows", {"a", "b\tc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCsvFile csv(env.WriteFile(QString::fromLatin1(c.name), "a,b\tc\r\n"));
        EXPECT_EQ(Fields(csv), c.fields);
    }
}

TEST(CsvRead, DoubleByteCharactersAcrossBlockBoundaries)
{
    TImportTestEnv env;
    // ソ and 表 end in the byte 0x5C; CR LF and the delimiter must never be
    // taken from inside a character.
    const QStringList lines = {QStringLiteral("表示,ソフト,\"予備, 十\""), QStringLiteral("ｱｲ,能力"),
                               QStringLiteral("abc,ソ")};
    const QByteArray bytes = Cp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    const QString path = env.WriteFile(QStringLiteral("dbcs.csv"), bytes);
    for (int block = 1; block <= 9; ++block) {
        SCOPED_TRACE(block);
        TCsvFile csv(path);
        csv.SetBlockSize(block);
        csv.First();
        EXPECT_EQ(Fields(csv), (QStringList{"表示", "ソフト", "予備, 十"}));
        EXPECT_EQ(Lines(csv), lines);
    }
    plat::TCodePageDecoder decoder;
    EXPECT_TRUE(decoder.TableDriven());
}

TEST(CsvRead, InvalidBytesRaiseTheReadErrorWithTheLineNumber)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int goodLines;
        const char* line;
    } cases[] = {
        {"bad trail byte", "ok\r\nok2\r\nbad\x81\x20x\r\nnext\r\n", 2, "line 3"},
        {"lead byte at the end", "ok\r\nabc\x81", 1, "line 2"},
        {"undefined byte", "a\r\nb\r\nc\r\n\xA0x\r\n", 3, "line 4"},
    };
    for (const Case& c : cases) {
        for (int block : {2, 3, TCsvFile::DefaultBlockSize}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            TCsvFile csv(env.WriteFile(QStringLiteral("bad.csv"), c.bytes));
            csv.SetBlockSize(block);
            csv.First();
            QStringList seen;
            try {
                while (!csv.Eof()) {
                    seen << csv.Text();
                    csv.Next();
                }
                ADD_FAILURE() << "no read error";
            } catch (const EInOutError& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.line))) << e.what();
            }
            EXPECT_EQ(seen.size(), c.goodLines);
        }
    }
    EXPECT_THROW(TCsvFile(env.WriteFile(QStringLiteral("first.csv"), "\x82\xFF")), EInOutError);
    EXPECT_THROW(TCsvFile(env.Sub(QStringLiteral("missing.csv"))), EInOutError);
}

TEST(CsvFieldData, PackedAndShiftedDates)
{
    TImportTestEnv env;
    plat::FixedClock clock(plat::EncodeDate(2024, 6, 1));
    TCsvFile csv(env.WriteFile(QStringLiteral("dates.csv"), QByteArray()));
    auto field = [&](const QString& text) -> const TFieldData& {
        csv.SetText(text);
        return csv.GetFields(0);
    };
    using plat::EncodeDate;
    using plat::EncodeDateTime;
    struct Case
    {
        const char* text;
        double date;
        double dateTime;
    } cases[] = {
        {"20240315", EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15)},
        {"240315", EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15)},
        {"990315", EncodeDate(1999, 3, 15), EncodeDate(1999, 3, 15)},
        {"20241315", 0, 0},
        {"", 0, 0},
        {"2024/03/15", EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15)},
        // A locale date before 1980-01-11 is moved a century later.
        {"79/12/31", EncodeDate(2079, 12, 31), EncodeDate(2079, 12, 31)},
        {"1980/01/10", EncodeDate(2080, 1, 10), EncodeDate(2080, 1, 10)},
        {"1980/01/11", EncodeDate(1980, 1, 11), EncodeDate(1980, 1, 11)},
        {"20240315 10:30", 0, EncodeDateTime(2024, 3, 15, 10, 30, 0)},
        {"20240315 soon", 0, EncodeDate(2024, 3, 15)},
        {"\u3000" "20240315 10:30", 0, EncodeDateTime(2024, 3, 15, 10, 30, 0)},
        {"2024/03/15 10:30", 0, EncodeDateTime(2024, 3, 15, 10, 30, 0)},
        {"today", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(field(QString::fromUtf8(c.text)).AsDate(), c.date);
        EXPECT_DOUBLE_EQ(field(QString::fromUtf8(c.text)).AsDateTime(), c.dateTime);
    }
    // Integers are decimal: hexadecimal texts read as nothing.
    const std::pair<const char*, int> integers[] = {
        {"42", 42}, {"-7", -7}, {"+16", 16}, {"1.5", 0}, {"$10", 0}, {"0x10", 0}, {"x10", 0}, {"$FFFFFFFF", 0},
        {"2147483648", 0},
    };
    for (const auto& [text, value] : integers)
        EXPECT_EQ(field(QString::fromLatin1(text)).AsInteger(), value) << text;
    EXPECT_DOUBLE_EQ(field(QStringLiteral("2.5")).AsFloat(), 2.5);
    EXPECT_EQ(field(QStringLiteral("2.5")).AsCurrency(), plat::Currency::FromDouble(2.5));
    EXPECT_DOUBLE_EQ(field(QStringLiteral("12:00")).AsTime(), 0.5);
    EXPECT_DOUBLE_EQ(field(QStringLiteral("noon")).AsTime(), 0);
}

TEST(CsvFieldData, ParamsAndDataSet)
{
    TImportTestEnv env;
    TCsvFile csv(env.WriteFile(QStringLiteral("set.csv"), "K1,Name,12,2024/03/15,1.5,x\r\n"));
    csv.SetFieldNameArray({QStringLiteral("CODE"), QStringLiteral("NAME"), QStringLiteral("QTY"),
                           QStringLiteral("DAY"), QStringLiteral("PRICE"), QStringLiteral("MISSING")});

    THVQuery query;
    query.SQL().SetText(QStringLiteral("SELECT * FROM T WHERE A = :CODE AND B = :NAME"));
    csv.SetParams(&query);
    EXPECT_EQ(query.ParamByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("K1"));
    EXPECT_EQ(query.ParamByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Name"));

    THVDataSet table;
    table.AutoField = true;
    table.JsonToRecord(plat::Json::parse(R"([{"code":"s","qty":"i","day":"d","price":"n"},
                                              {"code":"","qty":"0","day":"","price":"0"}])"),
                       true);
    table.CurAssign();
    table.First();
    csv.SetDataSet(&table);
    EXPECT_EQ(table.FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("K1"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("QTY"))->AsInteger(), 12);
    EXPECT_DOUBLE_EQ(table.FieldByName(QStringLiteral("DAY"))->AsDateTime(), plat::EncodeDate(2024, 3, 15));
    EXPECT_EQ(table.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), plat::Currency::FromDouble(1.5));
}
