/*
 * Tests TImportManager's conversion of column values, its date layout parsing and the stored
 * column selection in grid ini files. Each conversion case builds its own manager with one column
 * QTY captioned Qty, so no case can leave state for the next. It then compares the result flag,
 * message key, message text and the value read through the accessor matching the field type.
 * AddColumn with TColumnDef defines columns compactly, and SelectedNames lists chosen columns by
 * field name. The selection test writes ini text to a file, reads it with GRDReadIni, then
 * round-trips a suffixed manager through GRDWriteIni.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon_test_env.h"
#include "util/cv_ini_file.h"

namespace {

// Type, size limits and flags of one test column; must goes to MustFlg and cut to LengthCutFlg.
struct TColumnDef
{
    TFieldType type;
    int maxLength;
    int maxDecimal;
    bool must;
    bool cut;
};

// Appends a column to the manager's definitions and copies def into it. isDefault sets DefaultFlg,
// and StoredSelection shows that only default columns are chosen when nothing usable is stored.
TColumnInfo* AddColumn(TImportManager& m, const QString& name, const QString& caption, const TColumnDef& def,
                       bool isDefault = true)
{
    TColumnInfo* c = m.AddColumnInfo();
    c->FieldNM = name;
    c->Caption = caption;
    c->FieldType = def.type;
    c->MaxLength = def.maxLength;
    c->MaxDecimal = def.maxDecimal;
    c->MustFlg = def.must;
    c->LengthCutFlg = def.cut;
    c->DefaultFlg = isDefault;
    return c;
}

// Walks the chosen columns in order; blank entries are included under their field name.
QStringList SelectedNames(const TImportManager& m)
{
    QStringList out;
    for (int i = 0; i < m.SelColInfoCount(); ++i)
        out << m.GetSelColInfo(i)->FieldNM;
    return out;
}

} // namespace

TEST(ImportColumns, ConversionTable)
{
    TImportTestEnv env;
    TImportManager m(QStringLiteral("TFrmQtx4410"));
    m.DateFormat = QStringLiteral("yyyy/mm/dd");
    const QString keta = QStringLiteral("'Qty' has too many digits or characters.");
    // Integer rows: 1,234 loses its separator and gives 1234. 12.5 fails unless cut is on and then
    // gives 12, but .5 fails even with cut. With a limit of 3, 999 passes, 1000 fails and -5000
    // passes. 2147483648 is past the 32-bit range and reported as not a number. Every hexadecimal
    // spelling fails.
    struct Case
    {
        const char* name;
        TColumnDef def;
        QString text;
        bool ok;
        QString value; // AsString, or the number / date as text
        QString errId;
        QString errMsg;
    } cases[] = {
        {"required blanks", {ftString, 10, 0, true, false}, "   ", false, "", "MES_NULLERROR", "'Qty' is required."},
        {"ideographic space is not blank", {ftString, 10, 0, true, false}, u"\u3000"_qs, true, u"\u3000"_qs, "", ""},
        {"thousands", {ftInteger, 5, 0, false, false}, "1,234", true, "1234", "", ""},
        {"point without cut", {ftInteger, 5, 0, false, false}, "12.5", false, "", "MES_NOTNUMBER", "Qty is not a number."},
        {"point with cut", {ftInteger, 5, 0, false, true}, "12.5", true, "12", "", ""},
        {"leading point even with cut", {ftInteger, 5, 0, false, true}, ".5", false, "", "MES_NOTNUMBER", "Qty is not a number."},
        {"required zero", {ftInteger, 5, 0, true, false}, "0", false, "", "MES_NULLERROR", "'Qty' is required."},
        {"optional zero", {ftInteger, 5, 0, false, false}, "0", true, "0", "", ""},
        {"optional empty", {ftInteger, 5, 0, false, false}, "", true, "0", "", ""},
        {"three digits", {ftInteger, 3, 0, false, false}, "999", true, "999", "", ""},
        {"four digits", {ftInteger, 3, 0, false, false}, "1000", false, "", "MES_KETASUERROR", keta},
        {"negatives are not limited", {ftInteger, 3, 0, false, false}, "-5000", true, "-5000", "", ""},
        {"limit beyond the integer range", {ftInteger, 40, 0, false, false}, "2147483647", true, "2147483647", "", ""},
        {"integer overflow", {ftInteger, 12, 0, false, false}, "2147483648", false, "", "MES_NOTNUMBER", "Qty is not a number."},
        {"hexadecimal $", {ftInteger, 12, 0, false, false}, "$10", false, "", "MES_NOTNUMBER", "Qty is not a number."},
        {"hexadecimal 0x", {ftInteger, 12, 0, false, false}, "0x10", false, "", "MES_NOTNUMBER", "Qty is not a number."},
        {"hexadecimal x", {ftInteger, 12, 0, false, false}, "x10", false, "", "MES_NOTNUMBER", "Qty is not a number."},
        {"hexadecimal all bits", {ftInteger, 12, 0, false, false}, "$FFFFFFFF", false, "", "MES_NOTNUMBER", "Qty is not a number."},
        {"signed decimal", {ftInteger, 12, 0, false, false}, "+16", true, "16", "", ""},
        {"float fits", {ftFloat, 10, 3, false, false}, "9999999.999", true, "9999999.999", "", ""},
        {"float too large", {ftFloat, 10, 3, false, false}, "10000000", false, "", "MES_KETASUERROR", keta},
        {"negative float", {ftFloat, 10, 3, false, false}, "-50000000", true, "-50000000", "", ""},
        {"float with comma", {ftFloat, 10, 3, false, false}, "1,234.5", true, "1234.5", "", ""},
        {"float failure has no key", {ftFloat, 10, 3, false, false}, "abc", false, "", "", u"実数に変換できません。  'Qty'"_qs},
        {"time keeps the time of day", {ftTime, 0, 0, false, false}, "2024/03/15 10:30", true, "0.4375", "", ""},
        {"time failure", {ftTime, 0, 0, false, false}, "25:99", false, "", "", "Qty: The time is not valid."},
        {"date", {ftDateTime, 0, 0, false, false}, "2024/3/5", true, "45356", "", ""},
        {"month 13", {ftDateTime, 0, 0, false, false}, "2024/13/01", false, "", "", "Qty: The date does not match the date layout."},
        {"two-digit year", {ftDateTime, 0, 0, false, false}, "24/03/15", false, "", "", "Qty: The date does not match the date layout."},
        {"date before 1899-12-30", {ftDateTime, 0, 0, false, false}, "1899/12/29", false, "", "", "Qty: The date does not match the date layout."},
        {"too long", {ftString, 10, 0, false, false}, "abcdefghijk", false, "", "MES_KETASUERROR", keta},
        {"cut by bytes", {ftString, 10, 0, false, true}, "abcdefghijk", true, "abcdefghij", "", ""},
        // 9 bytes, then a double-byte character that would not fit whole.
        {"cut before a double-byte character", {ftString, 10, 0, false, true}, u"abcdefghiソx"_qs, true, "abcdefghi", "", ""},
        {"cut after a double-byte character", {ftString, 10, 0, false, true}, u"abcdefghソxy"_qs, true, u"abcdefghソ"_qs, "", ""},
    };
    // Each case gets a fresh manager with layout yyyy/mm/dd. Float: ten digits with three decimals
    // leave seven whole digits, so 9999999.999 fits and the eight-digit 10000000 does not. Time:
    // 10:30 is 10.5 / 24 = 0.4375 of a day, with the date part dropped. The date case gives the
    // whole day count 45356. Date and time failures carry no message key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImportManager local(QStringLiteral("TFrmQtx4410"));
        local.DateFormat = QStringLiteral("yyyy/mm/dd");
        TColumnInfo* col = AddColumn(local, QStringLiteral("QTY"), QStringLiteral("Qty"), c.def);
        QString errMsg;
        QString errId;
        const bool ok = local.ColumnValueSet(col, c.text, errMsg, errId);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(errId, c.errId);
        EXPECT_EQ(errMsg, c.errMsg);
        // Failed cases end after their messages are checked; their value field is unused.
        if (!c.ok)
            continue;
        // The value is read through the accessor of the field type; numbers and dates are compared
        // as doubles parsed from the expected text.
        switch (c.def.type) {
        case ftInteger:
            EXPECT_EQ(QString::number(col->AsInteger()), c.value);
            break;
        case ftFloat:
            EXPECT_DOUBLE_EQ(col->AsFloat(), c.value.toDouble());
            break;
        case ftTime:
        case ftDateTime:
            EXPECT_DOUBLE_EQ(col->AsDateTime(), c.value.toDouble());
            break;
        // Strings are compared as text. With a 10-byte limit, the eight single-byte letters plus
        // the two-byte character make exactly 10 bytes, so only the trailing xy is cut.
        default:
            EXPECT_EQ(col->AsString(), c.value);
        }
    }

    // The blank column and a column without a field name always pass and
    // write nothing.
    TColumnInfo* unnamed = AddColumn(m, QString(), QStringLiteral("X"), {ftInteger, 1, 0, true, false});
    // errMsg and errId start as "kept", which shows that neither output is touched, not even
    // cleared.
    for (TColumnInfo* c : {m.NullColumn(), unnamed}) {
        QString errMsg = QStringLiteral("kept");
        QString errId = QStringLiteral("kept");
        EXPECT_TRUE(m.ColumnValueSet(c, QStringLiteral("not a number"), errMsg, errId));
        EXPECT_EQ(errMsg, QStringLiteral("kept"));
        EXPECT_EQ(errId, QStringLiteral("kept"));
    }
    EXPECT_EQ(m.NullColumn()->Caption, QStringLiteral("(Blank)"));

    // A text column read as an integer is decimal too.
    TColumnInfo* text = AddColumn(m, QStringLiteral("NOTE"), QStringLiteral("Note"), {ftString, 12, 0, false, false});
    // With a text column of up to 12 characters every value is accepted; read as integers, 16 and
    // -3 convert, while each hexadecimal spelling gives 0.
    const std::pair<const char*, int> integers[] = {{"16", 16}, {"-3", -3}, {"$10", 0}, {"0x10", 0}, {"x10", 0},
                                                    {"$FFFFFFFF", 0}};
    for (const auto& [value, expected] : integers) {
        QString errMsg;
        QString errId;
        ASSERT_TRUE(m.ColumnValueSet(text, QString::fromLatin1(value), errMsg, errId));
        EXPECT_EQ(text->AsInteger(), expected) << value;
    }
}

TEST(ImportColumns, DateLayoutTokensInAnyLetterCase)
{
    TImportTestEnv env;
    TImportManager m(QStringLiteral("TFrmQtx4410"));
    struct Case
    {
        const char* layout;
        const char* text;
        double expected; // -1: a conversion failure
    } cases[] = {
        {"yyyy/mm/dd", "2024/3/5", plat::EncodeDate(2024, 3, 5)},
        {"YYYY/MM/DD", "2024/3/5", plat::EncodeDate(2024, 3, 5)},
        {"YYYY/MM/DD", "2024/03/15 10:30", plat::EncodeDate(2024, 3, 15)},
        {"dd.mm.yyyy", "5.3.2024", plat::EncodeDate(2024, 3, 5)},
        {"yyyymmdd", "20240315", plat::EncodeDate(2024, 3, 15)},
        {"yyyy/mm", "2024/03", -1},   // no day
        {"YYYY-MM", "2024-03", -1},
        {"yyyy/mm/dd", "2024/02/30", -1},
        {"yyyy/mm/dd", "2024/xx/01", -1},
    };
    // Layout tokens match in either letter case, and dots, dashes or no separator all work; a time
    // after the date is ignored. A layout missing the day, an impossible day and a non-numeric
    // month all throw EConvertError.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.text);
        m.DateFormat = QString::fromLatin1(c.layout);
        if (c.expected < 0) {
            EXPECT_THROW(m.AsDateTime(QString::fromLatin1(c.text)), EConvertError);
        } else {
            EXPECT_DOUBLE_EQ(m.AsDateTime(QString::fromLatin1(c.text)), c.expected);
        }
    }
    // Empty text gives 0 even under a layout without a day, so the day rule applies only to
    // non-empty text.
    m.DateFormat = QStringLiteral("yyyy/mm");
    EXPECT_DOUBLE_EQ(m.AsDateTime(QString()), 0);

    // The layout without a day fails every non-empty date of a column.
    TColumnInfo* day = AddColumn(m, QStringLiteral("DAY"), QStringLiteral("Day"), {ftDateTime, 0, 0, false, false});
    QString errMsg;
    QString errId;
    // Through ColumnValueSet the failure becomes a false result carrying the layout message and no
    // key.
    EXPECT_FALSE(m.ColumnValueSet(day, QStringLiteral("2024/03"), errMsg, errId));
    EXPECT_EQ(errMsg, QStringLiteral("Day: The date does not match the date layout."));
    EXPECT_TRUE(errId.isEmpty());

    // TryStrToDateTimeEx takes its own layout instead of DateFormat and reports success rather
    // than throwing.
    plat::TDateTime value = 0;
    EXPECT_TRUE(m.TryStrToDateTimeEx(QStringLiteral("dd/mm/yyyy"), QStringLiteral("05/03/2024"), value));
    EXPECT_DOUBLE_EQ(value, plat::EncodeDate(2024, 3, 5));
}

TEST(ImportColumns, StoredSelection)
{
    TImportTestEnv env;
    // The settings layout is set before the manager is built; every read below must leave
    // DateFormat equal to it.
    HVSetUp().YMD = QStringLiteral("YYYY/MM/DD");
    TImportManager m(QStringLiteral("TFrmQtx4410"));
    AddColumn(m, QStringLiteral("SEIZONO"), QStringLiteral("Order"), {ftString, 10, 0, true, false});
    // Part is not a default column, so it can only appear when stored.
    AddColumn(m, QStringLiteral("BUHINCD"), QStringLiteral("Part"), {ftString, 10, 0, false, false}, false);
    AddColumn(m, QStringLiteral("SURYO"), QStringLiteral("Qty"), {ftInteger, 5, 0, true, false});

    // The unknown name GONE is skipped, so a count of three yields two columns. Repeats of the
    // blank and of a real column are kept in order. A count of 0 and a missing section both fall
    // back to the default columns SEIZONO and SURYO.
    struct Case
    {
        const char* name;
        QByteArray ini;
        QStringList selected;
    } cases[] = {
        {"vanished name", "[SELECT_COLUMNS]\nCOLUMN_COUNT=3\nFIELDNAME001=SURYO\nFIELDNAME002=GONE\nFIELDNAME003=SEIZONO\n",
         {"SURYO", "SEIZONO"}},
        {"blank column twice", "[SELECT_COLUMNS]\nCOLUMN_COUNT=4\nFIELDNAME001=NULL_COLUMN\nFIELDNAME002=BUHINCD\n"
                               "FIELDNAME003=NULL_COLUMN\nFIELDNAME004=BUHINCD\n",
         {"NULL_COLUMN", "BUHINCD", "NULL_COLUMN", "BUHINCD"}},
        {"count 0", "[SELECT_COLUMNS]\nCOLUMN_COUNT=0\nFIELDNAME001=BUHINCD\n", {"SEIZONO", "SURYO"}},
        {"no section", "[SelColInfo]\nFirstRowIsTitle=1\nDateFormat=dd.mm.yyyy\n", {"SEIZONO", "SURYO"}},
    };
    // Each case rewrites the same file and reads it into the same manager, so GRDReadIni has to
    // replace the previous selection; the count-0 case gets the defaults back after four entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.WriteFile(QStringLiteral("GRD/sel.ini"), c.ini);
        TCvMemIniFile ini(path);
        m.GRDReadIni(ini);
        EXPECT_EQ(SelectedNames(m), c.selected);
        // The layout comes from the settings, never from the stored key.
        EXPECT_EQ(m.DateFormat, QStringLiteral("YYYY/MM/DD"));
    }
    // The last file read holds FirstRowIsTitle=1, and one title row is expected after the loop.
    EXPECT_EQ(m.TitleRowCount, 1);
    // The lookups use the last selection, SEIZONO then SURYO; the blank column has no index, and
    // the required flag is looked up by caption.
    EXPECT_EQ(m.GetSelColInfo(0), m.SearchSelColInfo(QStringLiteral("SEIZONO")));
    EXPECT_EQ(m.IndexOfSelColumns(m.SearchSelColInfo(QStringLiteral("SURYO"))), 1);
    EXPECT_EQ(m.IndexOfSelColumns(m.NullColumn()), -1);
    EXPECT_TRUE(m.GetSelColInfoMustFlg(QStringLiteral("Qty")));
    EXPECT_FALSE(m.GetSelColInfoMustFlg(QStringLiteral("Part")));

    // Written back and read again with a section suffix.
    TImportManager suffixed(QStringLiteral("TFrmQtx4410"), QStringLiteral("B"));
    AddColumn(suffixed, QStringLiteral("SEIZONO"), QStringLiteral("Order"), {ftString, 10, 0, true, false});
    AddColumn(suffixed, QStringLiteral("SURYO"), QStringLiteral("Qty"), {ftInteger, 5, 0, true, false});
    suffixed.SelColInfoSetting({QStringLiteral("SURYO"), QStringLiteral("NULL_COLUMN"), QStringLiteral("SEIZONO")});
    suffixed.TitleRowCount = 1;
    suffixed.DateFormat = QStringLiteral("yyyy/mm/dd");
    const QString path = env.Sub(QStringLiteral("GRD/written.ini"));
    {
        TCvMemIniFile ini(path);
        suffixed.GRDWriteIni(ini);
        // UpdateFile_NoLimit writes the file, and the inner scope ends this ini object before a
        // second one reads the same path.
        ini.UpdateFile_NoLimit();
    }
    TCvMemIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SELECT_COLUMNS_B"), QStringLiteral("COLUMN_COUNT"), -1), 3);
    EXPECT_EQ(ini.ReadString(QStringLiteral("SELECT_COLUMNS_B"), QStringLiteral("FIELDNAME002"), QString()),
              QStringLiteral("NULL_COLUMN"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("SelColInfo"), QStringLiteral("DateFormat"), QString()),
              QStringLiteral("yyyy/mm/dd"));
    // DefaultSetting resets the selection first, so the final check shows it comes from the file,
    // with the blank in the middle.
    suffixed.DefaultSetting();
    suffixed.GRDReadIni(ini);
    EXPECT_EQ(SelectedNames(suffixed), (QStringList{"SURYO", "NULL_COLUMN", "SEIZONO"}));
}
