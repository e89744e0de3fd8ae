/*
 * Tests the record classes built on TRttiJson. Each class lists its fields with the HV_RTTI macros
 * and appends its ancestor's list after its own, so JSON members follow that order: the class's
 * own fields, then the audit fields, then exelogid. Setters and SetField mark a column as written.
 * ToJson(false) writes every listed field, while ToJson(true) writes only the marked ones with
 * lower-cased keys and clears the marks only when it succeeds. SetParams fills fields from a
 * query's parameters with matching names.
 */
#include <QString>
#include <QVariant>

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "component/hv_query.h"
#include "component/rtti_json.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/json.h"

namespace {

// An ancestor with audit columns, as the suite's record classes have them.
class TRttiTestAudit : public TRttiJson
{
public:
    // Declares the ClassFields defined below the class.
    HV_RTTI_DECLARE_FIELDS

    void SetINPYMD(plat::TDateTime Value) { SetValue(FINPYMD, Value, QStringLiteral("INPYMD")); }
    void SetINPTANTOCD(const QString& Value) { SetValue(FINPTANTOCD, Value, QStringLiteral("INPTANTOCD")); }
    // FEXELOGID comes from the base, whose field list puts it last in every dump.
    void SetEXELOGID(int Value) { SetValue(FEXELOGID, Value, QStringLiteral("EXELOGID")); }

protected:
    // A date of 0 is written as null.
    plat::TDateTime FINPYMD = 0;
    QString FINPTANTOCD;
};

// Built once: this class's fields, then those of TRttiJson.
const TRttiFieldList& TRttiTestAudit::ClassFields()
{
    static const TRttiFieldList fields = RttiFieldList({
                                                           HV_RTTI_DATETIME(TRttiTestAudit, FINPYMD),
                                                           HV_RTTI_FIELD(TRttiTestAudit, FINPTANTOCD),
                                                       },
                                                       TRttiJson::ClassFields());
    return fields;
}

// A record with one field of every kind.
class TRttiTestOrder : public TRttiTestAudit
{
public:
    // Declares the ClassFields defined below the class.
    HV_RTTI_DECLARE_FIELDS

    void SetSEIZONO(const QString& Value) { SetValue(FSEIZONO, Value, QStringLiteral("SEIZONO")); }
    void SetKANRYOFLG(int Value) { SetValue(FKANRYOFLG, Value, QStringLiteral("KANRYOFLG")); }
    void SetSURYO(double Value) { SetValue(FSURYO, Value, QStringLiteral("SURYO")); }
    void SetRITU(long double Value) { SetValue(FRITU, Value, QStringLiteral("RITU")); }
    void SetTANKA(plat::Currency Value) { SetValue(FTANKA, Value, QStringLiteral("TANKA")); }
    void SetNOUKI(plat::TDateTime Value) { SetValue(FNOUKI, Value, QStringLiteral("NOUKI")); }
    void SetCHECKED(bool Value) { SetValue(FCHECKED, Value, QStringLiteral("CHECKED")); }

    const QString& SEIZONO() const { return FSEIZONO; }
    int KANRYOFLG() const { return FKANRYOFLG; }
    qint16 JUNJYO() const { return FJUNJYO; }
    qint64 KMSEQNO() const { return FKMSEQNO; }
    double SURYO() const { return FSURYO; }
    plat::Currency TANKA() const { return FTANKA; }
    plat::TDateTime NOUKI() const { return FNOUKI; }
    bool CHECKED() const { return FCHECKED; }

private:
    QString FSEIZONO;
    int FKANRYOFLG = 0;
    qint16 FJUNJYO = 0;
    qint64 FKMSEQNO = 0;
    // FOMOSA has no setter, yet it is still written by the full dump.
    float FOMOSA = 0;
    double FSURYO = 0;
    long double FRITU = 0;
    plat::Currency FTANKA;
    plat::TDateTime FNOUKI = 0;
    bool FCHECKED = false;
    // Never written, whatever its type.
    QString FDataSet;
};

// This order, and not the order of writing, decides the order of the JSON members.
const TRttiFieldList& TRttiTestOrder::ClassFields()
{
    static const TRttiFieldList fields = RttiFieldList(
        {
            HV_RTTI_FIELD(TRttiTestOrder, FSEIZONO),
            HV_RTTI_FIELD(TRttiTestOrder, FKANRYOFLG),
            HV_RTTI_FIELD(TRttiTestOrder, FJUNJYO),
            HV_RTTI_FIELD(TRttiTestOrder, FKMSEQNO),
            HV_RTTI_FIELD(TRttiTestOrder, FOMOSA),
            HV_RTTI_FIELD(TRttiTestOrder, FSURYO),
            HV_RTTI_FIELD(TRttiTestOrder, FRITU),
            HV_RTTI_FIELD(TRttiTestOrder, FTANKA),
            HV_RTTI_DATETIME(TRttiTestOrder, FNOUKI),
            HV_RTTI_FIELD(TRttiTestOrder, FCHECKED),
            HV_RTTI_FIELD(TRttiTestOrder, FDataSet),
        },
        TRttiTestAudit::ClassFields());
    return fields;
}

std::string Dump(const plat::Json& value)
{
    return plat::JsonDump(value);
}

TEST(RttiJson, FullRecordInFieldOrderWithExelogidLast)
{
    TRttiTestOrder rec;
    // Dates left at 0 are written as null; neither the Boolean field nor FDataSet appears.
    EXPECT_EQ(Dump(rec.ToJson(false)),
              R"({"seizono":"","kanryoflg":0,"junjyo":0,"kmseqno":0,"omosa":0,"suryo":0,"ritu":0,"tanka":0,)"
              R"("nouki":null,"inpymd":null,"inptantocd":"","exelogid":0})");
}

TEST(RttiJson, OnlyWrittenColumnsInDeclarationOrder)
{
    TRttiTestOrder rec;
    EXPECT_FALSE(rec.Writed());
    // Written in another order than declared: the declaration decides.
    rec.SetEXELOGID(77);
    rec.SetINPYMD(plat::EncodeDateTime(2024, 11, 21, 8, 5, 9));
    // Setting 0 still marks the column, which is then written as null.
    rec.SetNOUKI(0);
    // Doubles are rounded to four decimals: 1.23456 becomes 1.2346.
    rec.SetSURYO(1.23456);
    rec.SetSEIZONO(QStringLiteral("S-001"));
    EXPECT_TRUE(rec.Writed());

    EXPECT_EQ(Dump(rec.ToJson(true)),
              R"({"seizono":"S-001","suryo":1.2346,"nouki":null,"inpymd":"2024-11-21 08:05:09","exelogid":77})");
    // A successful conversion starts a new list.
    EXPECT_FALSE(rec.Writed());
    // With the marks cleared, nothing is written.
    EXPECT_EQ(Dump(rec.ToJson(true)), "{}");
}

TEST(RttiJson, NumberRules)
{
    struct TCase
    {
        double Suryo;
        long double Ritu;
        plat::Currency Tanka;
        const char* Expected;
    };
    // Doubles round to four decimals: 0.03125 gives 0.0312 and 0.09375 gives 0.0938. Long doubles
    // keep 1.23456. Currency::FromRaw counts ten-thousandths, so a raw 12345678 is 1234.5678,
    // while Currency(-3) is a whole -3. A double of 1e20 is written as 1e+20.
    const TCase cases[] = {
        {1.23456, 1.23456L, plat::Currency::FromRaw(12345678), R"({"suryo":1.2346,"ritu":1.23456,"tanka":1234.5678})"},
        // A tie goes to the even neighbour.
        {0.03125, 0.5L, plat::Currency(-3), R"({"suryo":0.0312,"ritu":0.5,"tanka":-3})"},
        {0.09375, 0.5L, plat::Currency(-3), R"({"suryo":0.0938,"ritu":0.5,"tanka":-3})"},
        {-2.5, -2.5L, plat::Currency::FromRaw(1), R"({"suryo":-2.5,"ritu":-2.5,"tanka":0.0001})"},
        {1e20, 1e20L, plat::Currency::MaxValue(),
         R"({"suryo":1e+20,"ritu":1e+20,"tanka":922337203685477.5807})"},
    };
    for (const TCase& c : cases) {
        TRttiTestOrder rec;
        rec.SetSURYO(c.Suryo);
        rec.SetRITU(c.Ritu);
        rec.SetTANKA(c.Tanka);
        EXPECT_EQ(Dump(rec.ToJson(true)), c.Expected) << c.Suryo;
    }
}

TEST(RttiJson, FailedConversionKeepsTheWrittenColumns)
{
    TRttiTestOrder rec;
    rec.SetSEIZONO(QStringLiteral("S-002"));
    // A NaN cannot be converted, so ToJson throws and the marks stay.
    rec.SetSURYO(std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(rec.ToJson(true), EConvertError);
    EXPECT_TRUE(rec.Writed());

    // The retried save sends every changed column.
    rec.SetSURYO(2);
    // SEIZONO is still marked from before the failed attempt.
    EXPECT_EQ(Dump(rec.ToJson(true)), R"({"seizono":"S-002","suryo":2})");

    // A key hook that fails after some members were made keeps the list too.
    rec.SetSEIZONO(QStringLiteral("S-003"));
    rec.SetKANRYOFLG(1);
    // The hook throws when it reaches KANRYOFLG, after the SEIZONO member was already built.
    rec.SetOnChangeKeyName([](QString& Key) {
        if (Key == QStringLiteral("KANRYOFLG"))
            throw Exception(QStringLiteral("no key"));
    });
    EXPECT_THROW(rec.ToJson(true), Exception);
    // Removing the hook lets the same marks convert.
    rec.SetOnChangeKeyName(nullptr);
    EXPECT_EQ(Dump(rec.ToJson(true)), R"({"seizono":"S-003","kanryoflg":1})");
}

TEST(RttiJson, KeyHookRenamesBeforeLowerCasing)
{
    TRttiTestOrder rec;
    rec.SetSEIZONO(QStringLiteral("X"));
    rec.SetKANRYOFLG(2);
    // The hook gets the upper-case name, and its result is lower-cased afterwards: OYA_SEIZONO
    // becomes oya_seizono.
    rec.SetOnChangeKeyName([](QString& Key) {
        if (Key == QStringLiteral("SEIZONO"))
            Key = QStringLiteral("OYA_SEIZONO");
    });
    EXPECT_EQ(Dump(rec.ToJson(true)), R"({"oya_seizono":"X","kanryoflg":2})");
}

TEST(RttiJson, SetFieldByNameAndMarking)
{
    TRttiTestOrder rec;
    // Unknown names change and mark nothing.
    rec.SetField(QStringLiteral("NOSUCHCOLUMN"), 5);
    // WriteValues is not in the field list, so it is ignored like any unknown name.
    rec.SetField(QStringLiteral("WriteValues"), QStringLiteral("x"));
    EXPECT_FALSE(rec.Writed());

    // The lookup ignores case, so "seizono" and "KanryoFlg" both find their fields.
    rec.SetField(QStringLiteral("seizono"), QStringLiteral("S-9"));
    // The text "3" is converted to the int field.
    rec.SetField(QStringLiteral("KanryoFlg"), QStringLiteral("3"));
    // A value beyond the int range reaches the qint64 field intact.
    rec.SetField(QStringLiteral("KMSEQNO"), QVariant::fromValue<qint64>(9000000000LL));
    rec.SetField(QStringLiteral("TANKA"), QVariant::fromValue(plat::Currency::FromRaw(15)));
    rec.SetField(QStringLiteral("NOUKI"), plat::EncodeDate(2024, 3, 5));
    EXPECT_EQ(rec.SEIZONO(), QStringLiteral("S-9"));
    EXPECT_EQ(rec.KANRYOFLG(), 3);
    EXPECT_EQ(rec.KMSEQNO(), 9000000000LL);
    EXPECT_EQ(rec.TANKA(), plat::Currency::FromRaw(15));

    // A value the field cannot take is refused and not marked.
    EXPECT_THROW(rec.SetField(QStringLiteral("SURYO"), QStringLiteral("abc")), EConvertError);
    // 70000 is above the qint16 maximum of 32767, so it is refused.
    EXPECT_THROW(rec.SetField(QStringLiteral("JUNJYO"), 70000), EConvertError);
    EXPECT_EQ(rec.JUNJYO(), 0);

    // The marked name is the caller's; the lookup ignores case, each column once.
    rec.SetField(QStringLiteral("SEIZONO"), QStringLiteral("S-10"));
    // The Currency raw value 15 is written as 0.0015, and the date is written with its time.
    EXPECT_EQ(Dump(rec.ToJson(true)),
              R"({"seizono":"S-10","kanryoflg":3,"kmseqno":9000000000,"tanka":0.0015,"nouki":"2024-03-05 00:00:00"})");

    // A Boolean field is set and marked, but never written.
    rec.SetField(QStringLiteral("CHECKED"), true);
    EXPECT_TRUE(rec.CHECKED());
    EXPECT_TRUE(rec.Writed());
    // Nothing is written, but the dump still clears the mark.
    EXPECT_EQ(Dump(rec.ToJson(true)), "{}");
}

TEST(RttiJson, SetParamsTakesMatchingParameters)
{
    THVQuery query;
    // OTHER matches no field and is skipped; CHECKED matches the Boolean field.
    query.SQL().SetText(QStringLiteral("SELECT * FROM SEIZOMST WHERE SEIZONO = :SEIZONO AND KANRYOFLG = :KANRYOFLG "
                                       "AND SURYO = :SURYO AND TANKA = :TANKA AND NOUKI = :NOUKI "
                                       "AND CHECKED = :CHECKED AND OTHER = :OTHER"));
    query.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(QStringLiteral("P-1"));
    query.ParamByName(QStringLiteral("KANRYOFLG"))->SetAsInteger(4);
    query.ParamByName(QStringLiteral("SURYO"))->SetAsFloat(2.5);
    query.ParamByName(QStringLiteral("TANKA"))->SetAsCurrency(plat::Currency::FromRaw(123456789));
    query.ParamByName(QStringLiteral("NOUKI"))->SetAsDateTime(plat::EncodeDateTime(2024, 11, 21, 8, 5, 9));
    query.ParamByName(QStringLiteral("CHECKED"))->SetAsBoolean(true);

    TRttiTestOrder rec;
    // Every parameter whose name matches a field is copied into it and marks it.
    rec.SetParams(&query);
    EXPECT_EQ(rec.SEIZONO(), QStringLiteral("P-1"));
    EXPECT_EQ(rec.KANRYOFLG(), 4);
    EXPECT_DOUBLE_EQ(rec.SURYO(), 2.5);
    EXPECT_EQ(rec.TANKA(), plat::Currency::FromRaw(123456789));
    EXPECT_FALSE(rec.CHECKED()); // marked, not assigned
    // The date parameter is written with its time, and CHECKED is not written.
    EXPECT_EQ(Dump(rec.ToJson(true)),
              R"({"seizono":"P-1","kanryoflg":4,"suryo":2.5,"tanka":12345.6789,"nouki":"2024-11-21 08:05:09"})");
}

} // namespace
