/*
 * Tests the login person code formatting, command-line parameter lookup, the identity getters, the
 * audit and field helpers over a fake query, the maximum-length lookup, and the per-installation
 * PC id and run counter. HVSetUp values are set case by case before each call. FixedIdentity holds
 * the values that the getters and SetAuditParams return. TempAppDir gives each installation its
 * own folder, whose SetUp subfolder holds the kept id and count. FakeQuery records each value set
 * on its parameters, so tests can see which ones a helper touched.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <vector>

#include "util/orvel_fields.h"
#include "util/orvel_identity.h"
#include "orvel_test_env.h"
#include "platform/dialogs.h"

namespace {

TEST(OrvelIdentityTest, FormatTantoCD)
{
    SetupFieldsGuard guard;
    struct Case
    {
        int Length;
        int Justify;
        int Block;
        const char* Code;
        const char* Expected;
    };
    // A length below 6 counts as 6, and longer codes are cut to the length. With justify 0, a
    // trimmed all-digit code is filled with zeros under block 1 and with blanks under other
    // blocks; codes with leading zeros, letters or a sign are left as written. Justify 2 fills
    // with blanks unless the code is plain digits, and justify 1 only cuts. Justify 3, justify -1
    // and blank codes give empty.
    const Case cases[] = {
        {6, 0, 1, "123", "000123"},
        {6, 0, 1, "00123", "00123"},   // leading zeros: kept as written
        {6, 0, 1, "A12", "A12"},
        {6, 0, 1, "+12", "+12"},       // not a number as it would be printed
        {6, 0, 1, " 42 ", "000042"},
        {6, 0, 0, "123", "   123"},
        {6, 0, 2, "123", "   123"},    // other blocks fill with blanks
        {4, 0, 1, "123", "000123"},    // lengths below 6 count as 6
        {8, 0, 1, "123", "00000123"},
        {6, 0, 1, "1234567", "123456"},
        {6, 2, 1, "00123", " 00123"},
        {6, 2, 1, "A12", "   A12"},
        {6, 2, 1, "123", "000123"},
        {6, 1, 1, "1234567", "123456"},
        {6, 1, 1, " 12", " 12"},       // cut only, neither trimmed nor filled
        {6, 3, 1, "123", ""},
        {6, -1, 1, "123", ""},
        {6, 0, 1, "   ", ""},
        {6, 1, 1, "", ""},
    };
    for (const Case& c : cases) {
        HVSetUp().TantoCDLength = c.Length;
        HVSetUp().TantoCDJustify = c.Justify;
        HVSetUp().TantoCDBlock = c.Block;
        EXPECT_EQ(gloOrvelLib_FormatTantoCD(QString::fromLatin1(c.Code)), QString::fromLatin1(c.Expected))
            << "length " << c.Length << " justify " << c.Justify << " block " << c.Block << " code '" << c.Code
            << "'";
    }

    HVSetUp().TantoCDLength = 6;
    HVSetUp().TantoCDJustify = 0;
    HVSetUp().TantoCDBlock = 1;
    // The first parameter is taken as the code and formatted under the settings above; an empty
    // list gives empty.
    EXPECT_EQ(gloOrvelLib_GetLoginTantoCD({"77", "/DEBUG"}), "000077");
    EXPECT_EQ(gloOrvelLib_GetLoginTantoCD(QStringList()), "");
}

TEST(OrvelIdentityTest, HasParam)
{
    // The bool makes matching ignore case. A parameter must equal the name as a whole, so
    // /DEBUGMODE never counts as /DEBUG.
    const QStringList params{"0001", "/debug", "/DEBUGMODE@R"};
    EXPECT_TRUE(gloOrvelLib_HasParam("/DEBUG", true, params));
    EXPECT_FALSE(gloOrvelLib_HasParam("/DEBUG", false, params));
    EXPECT_TRUE(gloOrvelLib_HasParam("/debug", false, params));
    EXPECT_TRUE(gloOrvelLib_HasParam("/debugmode@r", true, params));
    EXPECT_FALSE(gloOrvelLib_HasParam("/DEBUG", true, QStringList{"/DEBUGMODE"}));
    EXPECT_FALSE(gloOrvelLib_HasParam("/DEBUG", true, QStringList()));
}

TEST(OrvelIdentityTest, IdentityComesFromTheSeam)
{
    // The getters return whatever the identity holds, so each value set here comes back unchanged.
    FixedIdentity identity;
    identity.Get().FComputerName = "PC-0815";
    identity.Get().FMacAddress = "0A-1B-2C-3D-4E-5F";
    identity.Get().FUserName = "yamada";
    identity.Get().FExeFileName = "qtx4400";
    identity.Get().FExeVersion = "1.2.3.4";
    EXPECT_EQ(gloOrvelLib_GetComputerName(), "PC-0815");
    EXPECT_EQ(gloOrvelLib_GetMacAddress(), "0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(gloOrvelLib_GetWindowsUserName(), "yamada");
    EXPECT_EQ(gloOrvelLib_GetExeFileName(), "qtx4400");
    EXPECT_EQ(gloOrvelLib_GetExeVersion(), "1.2.3.4");
}

// A query with some parameters and fields, remembering what was set.
class FakeQuery : public IOrvelDataSet
{
public:
    struct Param : IOrvelParam
    {
        // Starts as <unset>, so a parameter no helper touched can be told apart from one cleared
        // to <null>.
        QString Value = QStringLiteral("<unset>");
        void SetAsString(const QString& v) override { Value = v; }
        void SetAsInteger(int v) override { Value = QString::number(v); }
        void SetAsDateTime(plat::TDateTime v) override { Value = QString::number(v); }
        void Clear() override { Value = QStringLiteral("<null>"); }
    };
    struct Field : IOrvelField
    {
        // The constructor sets it to the field name plus '!', so a found field can be told apart
        // from a default.
        QString Text;
        QString AsString() const override { return Text; }
        int AsInteger() const override { return Text.toInt(); }
        // Reads the text as a number, matching how SetAsDateTime writes it.
        plat::TDateTime AsDateTime() const override { return Text.toDouble(); }
    };

    explicit FakeQuery(const QStringList& params, const QStringList& fields = {})
    {
        // Params[p] inserts here; the helpers later go through FindParam, which never inserts.
        for (const QString& p : params)
            Params[p] = Param();
        for (const QString& f : fields)
            Fields[f].Text = f + u'!';
    }
    // Absent names give nullptr, which the helpers treat as no such field or parameter.
    IOrvelField* FindField(const QString& name) override { return Fields.contains(name) ? &Fields[name] : nullptr; }
    IOrvelParam* FindParam(const QString& name) override { return Params.contains(name) ? &Params[name] : nullptr; }

    QMap<QString, Param> Params;
    QMap<QString, Field> Fields;
};

TEST(OrvelIdentityTest, SetAuditParamsFillsThoseTheQueryHas)
{
    FixedIdentity identity;
    FakeQuery query({"INPPCNAME", "INPMACADDRESS", "INPUSERNAME", "INPEXENAME", "INPVERSION", "INPTANTOCD",
                     "UPDPCNAME", "UPDVERSION", "OTHER"});
    // Parameters are filled by name; OTHER is not one of the audit names and stays <unset>.
    gloOrvelLib_SetAuditParams(&query);
    const plat::FixedMachineIdentity& id = identity.Get();
    EXPECT_EQ(query.Params["INPPCNAME"].Value, id.FComputerName);
    EXPECT_EQ(query.Params["INPMACADDRESS"].Value, id.FMacAddress);
    EXPECT_EQ(query.Params["INPUSERNAME"].Value, id.FUserName);
    EXPECT_EQ(query.Params["INPEXENAME"].Value, id.FExeFileName);
    EXPECT_EQ(query.Params["INPVERSION"].Value, id.FExeVersion);
    // INPTANTOCD gets the login code, computed the same way the helper computes it.
    EXPECT_EQ(query.Params["INPTANTOCD"].Value, gloOrvelLib_GetLoginTantoCD());
    EXPECT_EQ(query.Params["UPDPCNAME"].Value, id.FComputerName);
    EXPECT_EQ(query.Params["UPDVERSION"].Value, id.FExeVersion);
    EXPECT_EQ(query.Params["OTHER"].Value, "<unset>");
    // Still 9: the lookups above used only names given at construction, so a helper that added a
    // parameter would show up here.
    EXPECT_EQ(query.Params.size(), 9);
    // A null query is accepted and has no visible effect.
    gloOrvelLib_SetAuditParams(nullptr);
}

TEST(OrvelFieldsTest, FieldAndParamHelpers)
{
    FakeQuery query({"D", "S", "I"}, {"NAME"});
    // A missing name, a null query and an empty name all fall back to the given default.
    EXPECT_EQ(gloOrvelLib_FieldAsString(&query, "NAME", "dflt"), "NAME!");
    EXPECT_EQ(gloOrvelLib_FieldAsString(&query, "MISSING", "dflt"), "dflt");
    EXPECT_EQ(gloOrvelLib_FieldAsString(nullptr, "NAME", "dflt"), "dflt");
    EXPECT_EQ(gloOrvelLib_FieldAsInteger(&query, "", 9), 9);
    EXPECT_DOUBLE_EQ(gloOrvelLib_FieldAsDateTime(&query, "MISSING", 3.5), 3.5);
    EXPECT_EQ(gloOrvelLib_FindParam(&query, ""), nullptr);

    // 0 stands for no date, so the parameter is cleared instead of set.
    gloOrvelLib_SetParamDateTime(&query, "D", 0);
    EXPECT_EQ(query.Params["D"].Value, "<null>");
    gloOrvelLib_SetParamDateTime(&query, "D", 45000.5);
    EXPECT_EQ(query.Params["D"].Value, "45000.5");
    gloOrvelLib_SetParamString(&query, "S", "x");
    gloOrvelLib_SetParamInteger(&query, "I", 12);
    // Setting a parameter the query lacks is ignored; the size check below confirms nothing was
    // added.
    gloOrvelLib_SetParamInteger(&query, "MISSING", 12);
    EXPECT_EQ(query.Params["S"].Value, "x");
    EXPECT_EQ(query.Params["I"].Value, "12");
    EXPECT_EQ(query.Params.size(), 3);

    int a = 1;
    int b = 2;
    const std::vector<int*> list{&a, &b};
    // Indexes outside 0 to size-1 and a null list give nullptr.
    EXPECT_EQ(gloOrvelLib_GetListItem(&list, 1), &b);
    EXPECT_EQ(gloOrvelLib_GetListItem(&list, 2), nullptr);
    EXPECT_EQ(gloOrvelLib_GetListItem(&list, -1), nullptr);
    EXPECT_EQ(gloOrvelLib_GetListItem(static_cast<const std::vector<int*>*>(nullptr), 0), nullptr);
}

TEST(OrvelFieldsTest, GetMaxLength)
{
    SetupFieldsGuard guard;
    plat::ScopedRecordingDialogs dialogs;
    // UserCode[97] switches JIGUCD between 8 and 20; JIGUWARIGR is 8 with the flag off.
    HVSetUp().UserCode[97] = false;
    EXPECT_EQ(gloOrvelLib_GetMaxLength("JIGUCD"), 8);
    EXPECT_EQ(gloOrvelLib_GetMaxLength("JIGUWARIGR"), 8);
    HVSetUp().UserCode[97] = true;
    EXPECT_EQ(gloOrvelLib_GetMaxLength("JIGUCD"), 20);
    // Known keywords show no dialog.
    EXPECT_TRUE(dialogs->Calls().empty());

    // An unknown keyword gives -1 and one error message box naming the keyword, with a single OK
    // button that is the default.
    EXPECT_EQ(gloOrvelLib_GetMaxLength("OTHER"), -1);
    const auto calls = dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Box.Type, plat::TMsgDlgType::mtError);
    EXPECT_EQ(calls[0].Box.Text,
              QStringLiteral("gloOrvelLib_GetMaxLength内で定義されていない Keyword が渡されました。\r\n  (Keyword : OTHER)"));
    ASSERT_EQ(calls[0].Box.Buttons.size(), 1u);
    EXPECT_EQ(calls[0].Box.Buttons[0].ModalResult, plat::mr::Ok);
    EXPECT_EQ(calls[0].Box.DefaultButton, 0);
}

} // namespace

namespace {

// The PC's id: made once per installation and kept, so that it stays over
// starts; two installations differ even where the system's id is the same
// (a copied disk), and one installation differs by the system's id.
TEST(OrvelIdentityTest, ThePCsIdIsTheSystemsIdWithAnIdMadeAtTheFirstStart)
{
    FixedIdentity identity;
    QString first, second;
    QString kept;
    {
        TempAppDir app;
        first = gloOrvelLib_GetMachineId();
        // The id is 32 lowercase hex digits and stays the same on every call within one
        // installation.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(gloOrvelLib_GetMachineId(), first);
        const QFileInfo file(app.Sub(QStringLiteral("SetUp/.qtxinstallid")));
        ASSERT_TRUE(file.isFile());
        // The kept file can be read and written only by its owner: no group or other bits are set.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        // Changing the system id changes the PC id while the kept file stays; the system id is
        // then put back.
        identity.Get().FSystemMachineId = QStringLiteral("fedcba9876543210fedcba9876543210");
        EXPECT_NE(gloOrvelLib_GetMachineId(), first);
        identity.Get().FSystemMachineId = plat::FixedMachineIdentity().FSystemMachineId;
        // A kept id that does not read as one is never replaced.
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not an id\n");
        f.close();
        // A kept file that does not read as an id yields another non-empty id, and the file's
        // bytes are left as they were.
        kept = gloOrvelLib_GetMachineId();
        EXPECT_NE(kept, first);
        EXPECT_FALSE(kept.isEmpty());
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), QByteArray("not an id\n"));
    }
    {
        TempAppDir other;
        second = gloOrvelLib_GetMachineId();
    }
    // Another installation folder makes its own id, different from both earlier ones.
    EXPECT_NE(second, first);
    EXPECT_NE(second, kept);
}

// A run's number counts up per installation from 1, kept over starts in
// its SetUp folder; another installation counts its own. A kept count that
// does not read as one gives no number (0), never one that may have been
// given before (the fault "counting again from 1" names two runs alike).
TEST(OrvelIdentityTest, ARunsNumberCountsUpPerInstallation)
{
    FixedIdentity identity;
    {
        TempAppDir app;
        // Counting starts at 1, and the kept file holds the last number given, written as text
        // with a newline.
        EXPECT_EQ(gloOrvelLib_NextRunNumber(), 1u);
        EXPECT_EQ(gloOrvelLib_NextRunNumber(), 2u);
        const QString path = app.Sub(QStringLiteral("SetUp/.qtxrunno"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("2\n"));
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("garbled\n");
        f.close();
        // A kept count that does not read gives 0 and leaves the file as it was.
        EXPECT_EQ(gloOrvelLib_NextRunNumber(), 0u);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("garbled\n"));
    }
    {
        TempAppDir other;
        // A fresh folder starts again at 1.
        EXPECT_EQ(gloOrvelLib_NextRunNumber(), 1u);
    }
}

} // namespace
