/*
 * Tests the settings catalogue: the table of keys that ties each settings-file key to a field of
 * the settings singleton, and the reader and writer that walk it. Each test writes settings files
 * into the SetUp folder of a temporary application folder and then calls HVSetUp(), which creates
 * the singleton and reads the files on first use. ReadSetUp() reads again into the same object.
 * FreeHVSetUp() drops it, so the next HVSetUp() starts from a fresh object and a fresh read. The
 * singleton and the program-wide format settings are shared by all tests, so the fixture resets
 * both before and after each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include "util/cv_ini_file.h"
#include "util/hv_setup.h"
#include "util/hv_setup_catalogue.h"
#include "util/orvel_dates.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"
#include "orvel_test_env.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/folders.h"
#include "platform/format_settings.h"

namespace {

// QTX_SOURCE_DIR is a string literal joined to the path at compile time; the file is copied into
// every fixture folder, and the built-in user names and passwords come from it.
const QString ShippedDefaults = QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/SetUpDefaults.Ini");
// Folder of the expected writer output that WriteSetUpMatchesTheGoldenFiles compares byte for
// byte.
const QString GoldenFolder = QStringLiteral(QTX_SOURCE_DIR "/tests/util/data");

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are created first, so a file can go straight into a per-user folder that does not
// exist yet. A failing ASSERT_TRUE only returns from this helper; the calling test goes on and is
// marked as failed.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A temporary application folder with the shipped defaults file in its SetUp
// folder, a fixed clock and a fixed user; the settings object is created by
// the tests themselves.
class SetUpCatalogueTest : public ::testing::Test
{
protected:
    // The singleton is freed first, so the test's first HVSetUp() reads this fixture's folder and
    // not a folder left over from an earlier test. Format settings are reset because a read makes
    // the site's YMD the program-wide short date format.
    void SetUp() override
    {
        FreeHVSetUp();
        plat::ResetFormatSettings();
        ShipDefaults();
        // Set before any read, because with per-user folders the read uses USERS/<user
        // name>/SetUp.
        FIdentity.Get().FUserName = QStringLiteral("alice");
    }
    // Both are reset again so that no later test inherits this test's object or date format.
    void TearDown() override
    {
        FreeHVSetUp();
        plat::ResetFormatSettings();
    }

    // The target folder is new for each fixture, so the copy never meets an existing file.
    void ShipDefaults()
    {
        QDir().mkpath(FApp.Sub(QStringLiteral("SetUp")));
        QFile::copy(ShippedDefaults, FApp.Sub(QStringLiteral("SetUp/SetUpDefaults.Ini")));
    }
    // A settings file of the shared folder, "[Setting]" and "[LOCAL]" lines as given.
    // A file of the settings folder beside the executable, whatever the case of its name.
    QString InSetup(const QString& name) const { return plat::ResolvePath(FApp.Path(), QStringLiteral("Setup/") + name); }
    // Writes into the folder spelled "SetUp"; InSetup looks a file up without regard to the case
    // of its name.
    void Shared(const QString& name, const QByteArray& text) { WriteFile(FApp.Sub(QStringLiteral("SetUp/") + name), text); }

    TempAppDir FApp;
    FixedIdentity FIdentity;
    // 2024-11-21 10:30:15. The clock-based defaults below follow from it; for example,
    // JisekInpDateE is 2025-01-20, which is 60 days later (9 days left in November, then 31 in
    // December, then 20 in January).
    plat::FixedClock FClock{plat::EncodeDateTime(2024, 11, 21, 10, 30, 15)};
};

// The fixed counts make a lost or an added catalogue entry fail the test.
TEST_F(SetUpCatalogueTest, KeyCountsPerFileAndSection)
{
    EXPECT_EQ(SetUpKeyCount(TSetUpFile::ServerSetUp, QStringLiteral("Setting")), 772);
    EXPECT_EQ(SetUpKeyCount(TSetUpFile::SetUp, QStringLiteral("Setting")), 29);
    EXPECT_EQ(SetUpKeyCount(TSetUpFile::SetUp, QStringLiteral("LOCAL")), 56);

    // Keys compare without regard to case: a key twice in one section would
    // make one of its fields unreachable.
    QSet<QString> seen;
    // Second reads and unread entries are skipped, because a second read repeats its key on
    // purpose; TEHAIKBN0, for example, is read from both files.
    for (const TSetUpKey& k : SetUpKeyCatalogue()) {
        if (k.SecondRead || !k.Read)
            continue;
        // The file's enum number, the section, a slash and the upper-cased key: YMD in the Setting
        // section of one file gives "<n>Setting/YMD", so "ymd" there gives the same id.
        const QString id = QString::number(static_cast<int>(k.File)) + k.Section + u'/' + k.Key.toUpper();
        EXPECT_FALSE(seen.contains(id)) << k.Key.toStdString();
        seen.insert(id);
    }
}

// Each key reaches a field of its own: changing one key's field changes no
// other key's value.
TEST_F(SetUpCatalogueTest, EveryKeyHasAFieldOfItsOwn)
{
    // Checks that no two keys share a field. For each key in turn, its field is changed through
    // the catalogue setter, and every key's value is compared before and after.
    THVSetUp& s = HVSetUp();
    std::vector<const TSetUpKey*> keys;
    for (const TSetUpKey& k : SetUpKeyCatalogue()) {
        if (k.Read && !k.SecondRead && k.Key != QStringLiteral("DAINITTEI_SEIBANIKOU_TYOKUKBN"))
            keys.push_back(&k);
    }
    // Values are taken through the catalogue getters, so two keys backed by one field show up as a
    // change in a second entry.
    auto snapshot = [&] {
        std::vector<TSetUpValue> values;
        for (const TSetUpKey* k : keys)
            values.push_back(k->Get(s));
        return values;
    };
    for (std::size_t n = 0; n < keys.size(); ++n) {
        const TSetUpKey& k = *keys[n];
        const std::vector<TSetUpValue> before = snapshot();
        // The index n matches in keys and in the snapshot, because both are built in the same
        // order.
        const TSetUpValue v = before[n];
        switch (k.Type) {
        case TSetUpKeyType::Bool:
            k.Set(s, !std::get<bool>(v));
            break;
        case TSetUpKeyType::Integer:
            // Keys with a Rule toggle between 0 and 1 so that the new value stays inside their
            // limited range; other integers are increased by one.
            k.Set(s, k.Rule ? (std::get<int>(v) == 0 ? 1 : 0) : std::get<int>(v) + 1);
            break;
        case TSetUpKeyType::String:
            k.Set(s, std::get<QString>(v) + u'x');
            break;
        // Each text is flipped to the other text of its pair: INTORDEC keys between DECIMAL and
        // INTEGER, the others between CUTOUT and CUTOFF. So any of those four starting values
        // changes.
        case TSetUpKeyType::EnumText:
            k.Set(s, std::get<QString>(v) == QStringLiteral("CUTOUT") || std::get<QString>(v) == QStringLiteral("DECIMAL")
                    ? (k.Key.endsWith(QStringLiteral("INTORDEC")) ? QStringLiteral("INTEGER") : QStringLiteral("CUTOFF"))
                    : (k.Key.endsWith(QStringLiteral("INTORDEC")) ? QStringLiteral("DECIMAL") : QStringLiteral("CUTOUT")));
            break;
        // Float, Date, Time and DateTime values are all held as double; for date and time types,
        // 0.5 adds half a day.
        default:
            k.Set(s, std::get<double>(v) + 0.5);
            break;
        }
        const std::vector<TSetUpValue> after = snapshot();
        // An unchanged value means the setter did not reach the field that the getter reads.
        EXPECT_FALSE(after[n] == before[n]) << k.Key.toStdString() << " changes nothing";
        for (std::size_t m = 0; m < keys.size(); ++m) {
            if (m != n && !(after[m] == before[m]))
                ADD_FAILURE() << k.Key.toStdString() << " also changes " << keys[m]->Key.toStdString();
        }
    }
}

// With only the defaults file present, each field takes its key default. CalStart is the clock's
// year, SaisyuJissekiT is the clock's time of day, and Zenkai_EnoukiE is the full clock value.
TEST_F(SetUpCatalogueTest, EmptyFilesGiveTheDocumentedDefaults)
{
    const THVSetUp& s = HVSetUp();
    EXPECT_EQ(s.YMD, QStringLiteral("yyyy/mm/dd"));
    EXPECT_EQ(s.ShortYMD, QStringLiteral("yy/mm/dd"));
    EXPECT_DOUBLE_EQ(s.DayChgTime, plat::EncodeTime(8, 0, 0));
    EXPECT_DOUBLE_EQ(s.DayChgTimeE, plat::EncodeTime(17, 0, 0));
    EXPECT_EQ(s.WaritukeTani, 60);
    EXPECT_EQ(s.KousuType, 0);
    EXPECT_EQ(s.TanmatuCD, QStringLiteral("LOCAL"));
    EXPECT_EQ(s.CalStart, 2024);
    EXPECT_DOUBLE_EQ(s.JisekInpDateE, plat::EncodeDate(2025, 1, 20));
    EXPECT_DOUBLE_EQ(s.SaisyuJissekiT, plat::EncodeTime(10, 30, 15));
    EXPECT_DOUBLE_EQ(s.Zenkai_EnoukiE, plat::EncodeDateTime(2024, 11, 21, 10, 30, 15));
    // User codes 1 to 180 all default to off.
    for (int n = 1; n <= 180; ++n)
        EXPECT_FALSE(s.GetUserCode(n)) << n;
    // Folder keys with no value default to the executable's folder.
    EXPECT_EQ(s.OPTFOLDER3, gloOrvelLib_GetExeFolder());
    EXPECT_EQ(s.ServerFolder, gloOrvelLib_GetExeFolder());
    EXPECT_EQ(s.ColGrid_Stripe, THVSetUp::clWindow);
    EXPECT_EQ(s.ColCustom[15], 0);
    EXPECT_EQ(s.DatabaseDirectry, QStringLiteral("C:\\HelvinCS\\SetUp"));
    EXPECT_EQ(s.SQLSVR_DatabaseName, QStringLiteral("ZELK"));

    // The built-in user names and passwords come from the shipped defaults file.
    EXPECT_EQ(s.UserName, QStringLiteral("HELVIN_PRO_DATA"));
    EXPECT_EQ(s.BasicUserName, QStringLiteral("HELVIN_PRO_BASIC"));
    EXPECT_EQ(s.GlobalUserName, QStringLiteral("HELVIN_PRO_DATA"));
    EXPECT_EQ(s.PassWord, QStringLiteral("QUILTS"));
    EXPECT_EQ(s.BasicPassWord, QStringLiteral("QUILTS"));
    EXPECT_EQ(s.GlobalPassWord, QStringLiteral("QUILTS"));
    EXPECT_EQ(s.SQLSVR_UserName, QStringLiteral("sa"));
    EXPECT_TRUE(s.BasicPassWord2.isEmpty());

    // Layout defaults: the company names per side and the resource captions.
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[0].LSyamei, kbtstHacyusakimei);
    // Entry 2 has its sides the other way round from entry 0: the own company on the left and the
    // supplier on the right.
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[2].LSyamei, kbtstZisyamei);
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[2].RSyamei, kbtstHacyusakimei);
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[1].DispTankaColNM, gloOrvelLib_GetCaption(QStringLiteral("TANKA")));
    EXPECT_EQ(s.HB_Nouhinsyos[4].HeaderInfo, gloOrvelLib_GetCaption(QStringLiteral("MES_KAKISEIKYU")));
    EXPECT_EQ(s.HB_Nouhinsyos[5].HeaderInfo, gloOrvelLib_GetCaption(QStringLiteral("MES_KAKINOUHINSASYU")));
    EXPECT_EQ(s.HB_Nouhinsyos[0].LSyamei, hbtstAitesakimei);
}

// Without the defaults file, the read still creates the settings folder, but the credentials are
// left empty.
TEST_F(SetUpCatalogueTest, WithoutTheDefaultsFileNoCredentialIsBuiltIn)
{
    QDir(FApp.Sub(QStringLiteral("SetUp"))).removeRecursively();
    const THVSetUp& s = HVSetUp();
    EXPECT_TRUE(QFileInfo(FApp.Sub(QStringLiteral("Setup"))).isDir()); // created by the read
    EXPECT_TRUE(s.PassWord.isEmpty());
    EXPECT_TRUE(s.BasicPassWord.isEmpty());
    EXPECT_TRUE(s.UserName.isEmpty());
    EXPECT_TRUE(s.SQLSVR_UserName.isEmpty());
    EXPECT_EQ(s.DatabaseName, QStringLiteral("HELVIN")); // not a credential: still built in
}

TEST_F(SetUpCatalogueTest, ConversionsLimitsAndConditionalReads)
{
    // Each line here tests one conversion: blank or empty text, letter case of enum texts, integer
    // enums, clamping, byte storage, text that is not a number, "$" hexadecimal, and keys whose
    // reading depends on user codes.
    Shared(QStringLiteral("ServerSetUp.Ini"),
        "[Setting]\r\n"
        "shortymd=  \r\n"
        "YMD=\r\n"
        "RATE_CALC_CUTTYPE=round\r\n"
        "ZEI_CALC_CUTTYPE=ROUND\r\n"
        "ZEI_CALC_INTORDEC=DECIMAL\r\n"
        "KBTyouhyo_Tyumonsyo15_NewPageCondition=2\r\n"
        "KBTyouhyo_Mitumorisyo_NewPageCondition=1\r\n"
        "SURYO_DECIMAL=-3\r\n"
        "KOTEI_EDIT_PERMISSION=\r\n"
        "JishaSimebi=300\r\n"
        "WRBKIKAN=true\r\n"
        "KANRYODISP=$10\r\n"
        "USERCODE125=1\r\n"
        "USERCODE71=1\r\n"
        "USERCODE92=7\r\n"
        "VG_Use_TempTable=0\r\n"
        "VG_MakeShortSchedule_NotImport_KATACD=0\r\n"
        "LQPBUCD=1\r\n"
        "TEHAIKBN0=S0\r\n"
        "TEHAIKBN2=S2\r\n"
        "KBTyouhyo_Tyumonsyos1_LSyamei=2\r\n"
        "KBTyouhyo_Tyumonsyos1_RSyamei=9\r\n"
        "KBTyouhyo_Tyumonsyos2DispZipCdFlg=1\r\n"
        "KBTyouhyo_Tyumonsyo15_TyukiStrs2=note\r\n"
        "HB_Nouhinsyos3_HeaderInfo=head\r\n"
        "NouhinTitle2=N2\r\n"
        "KariNouhinShoKingakuPrtFlg1=1\r\n"
        "SHOUHIZEIRITU=8.5\r\n");
    // The site file. An empty PASSWORD tests the present-but-empty case, and the TEHAIKBN values
    // here tell which file won under UserCode71.
    Shared(QStringLiteral("SetUp.Ini"),
        "[Setting]\r\n"
        "PASSWORD=\r\n"
        "TEHAIKBN0=T0\r\n"
        "TEHAIKBN1=T1\r\n"
        "TEHAIKBN3=T3\r\n"
        "[LOCAL]\r\n"
        "TANMATUCD=T01\r\n"
        "CCUSTOM7=123\r\n"
        "Automatic=1\r\n");
    const THVSetUp& s = HVSetUp();

    EXPECT_EQ(s.ShortYMD, QStringLiteral("yyyy/mm/dd")); // the four-digit form, not the key's default
    EXPECT_EQ(s.YMD, QStringLiteral("yyyy/mm/dd"));
    EXPECT_EQ(s.Rate_Calc_CutType, rcCUTOFF); // letter case differs: unchanged
    EXPECT_EQ(s.Zei_Calc_CutType, rcROUND);
    EXPECT_EQ(s.Zei_Calc_IntOrDec, riDECIMAL);
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyo15_NewPageCondition, npctHACYUTANTOCD);
    EXPECT_EQ(s.KBTyouhyo_Mitumorisyo_NewPageCondition, mnpcSICD);
    // SURYO_DECIMAL=-3 is clamped to 0, the same as SetSuryoDecimal(-3).
    EXPECT_EQ(s.SuryoDecimal(), 0);
    EXPECT_EQ(s.Kotei_Edit_Permission, QStringLiteral("A"));
    // 300 does not fit in a byte: 300 - 256 = 44.
    EXPECT_EQ(s.JishaSimebi, 44); // stored as a byte
    EXPECT_TRUE(s.JisekInp);      // "true" is no number: the default True
    EXPECT_EQ(s.KANRYODISP, 16);  // hexadecimal after "$"
    EXPECT_TRUE(s.VG_Use_TempTable); // forced by UserCode125
    EXPECT_FALSE(s.VG_MakeShortSchedule_NotImport_KATACD); // not under that rule
    EXPECT_FALSE(s.KB_Overwrite_Renkei_Koutei_KNaiyou);   // UserCode92 turns the default to False
    EXPECT_FALSE(s.LQPBUCD);                              // read only with UserCode78
    EXPECT_DOUBLE_EQ(s.ShouhiZeiritu, 8.5);

    // UserCode71: all four arrangement kinds come from the site file, missing ones empty.
    EXPECT_EQ(s.TehaiKbn0, QStringLiteral("S0"));
    // Under UserCode71, TEHAIKBN1 is missing from ServerSetUp.Ini, so it is empty; T1 from
    // SetUp.Ini is not used.
    EXPECT_EQ(s.TehaiKbn1, QString());
    EXPECT_EQ(s.TehaiKbn2, QStringLiteral("S2"));
    EXPECT_EQ(s.TehaiKbn3, QString());

    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[1].LSyamei, kbtstBlank);
    // The integer 2 in the file is read as the matching layout enum value.
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[1].RSyamei, kbtstZisyamei); // 9 is no name: the default stands
    EXPECT_TRUE(s.KBTyouhyo_Tyumonsyos[2].DispZipCdFlg);
    EXPECT_EQ(s.GetKBTyouhyo_Tyumonsyo15_TyukiStrs(2), QStringLiteral("note"));
    EXPECT_EQ(s.HB_Nouhinsyos[3].HeaderInfo, QStringLiteral("head"));
    EXPECT_EQ(s.NouhinTitle2(), QStringLiteral("N2"));
    EXPECT_TRUE(s.KariNouhinShoKingakuPrtFlg1());

    EXPECT_EQ(s.PassWord, QStringLiteral("quokka")); // present but empty
    EXPECT_EQ(s.GlobalPassWord, QStringLiteral("QUILTS")); // missing
    EXPECT_EQ(s.TanmatuCD, QStringLiteral("T01"));
    // The number in CCUSTOM7 is the index into ColCustom.
    EXPECT_EQ(s.ColCustom[7], 123);
    // The key "Automatic" in the LOCAL section fills AutomaticFlg.
    EXPECT_TRUE(s.AutomaticFlg);
}

// Each case lists which user codes are set in ServerSetUp.Ini, and which file then supplies
// TEHAIKBN0, TEHAIKBN1 and LQPBUCD.
TEST_F(SetUpCatalogueTest, SecondReadsOfTheArrangementKindsAndLQPBUCD)
{
    const struct
    {
        const char* userCodes;
        const char* tehai0;
        const char* tehai1;
        bool lqpbucd;
    } cases[] = {
        {"", "T0", "T1", false},
        {"USERCODE49=1\r\n", "S0", "T1", false}, // only the first kind
        {"USERCODE71=1\r\n", "S0", "S1", false},
        {"USERCODE49=1\r\nUSERCODE71=1\r\n", "S0", "S1", false},
        {"USERCODE78=1\r\n", "T0", "T1", true},
    };
    // The site file is written once. Only ServerSetUp.Ini changes from case to case, so each
    // result shows the effect of the user codes alone.
    Shared(QStringLiteral("SetUp.Ini"), "[Setting]\r\nTEHAIKBN0=T0\r\nTEHAIKBN1=T1\r\n");
    for (const auto& c : cases) {
        Shared(QStringLiteral("ServerSetUp.Ini"),
            QByteArray("[Setting]\r\nTEHAIKBN0=S0\r\nTEHAIKBN1=S1\r\nLQPBUCD=1\r\n") + c.userCodes);
        // The first pass creates the object, which reads once. ReadSetUp then reads again into the
        // same object, so each case also checks that a re-read follows the files as they are now.
        THVSetUp& s = HVSetUp();
        s.ReadSetUp();
        EXPECT_EQ(s.TehaiKbn0, QLatin1String(c.tehai0)) << c.userCodes;
        EXPECT_EQ(s.TehaiKbn1, QLatin1String(c.tehai1)) << c.userCodes;
        EXPECT_EQ(s.LQPBUCD, c.lqpbucd) << c.userCodes;
    }
}

// BASICPASSWORD2 is used only when BASICPASSWORD is present but empty. A value it cannot decode
// counts as an empty one.
TEST_F(SetUpCatalogueTest, BasicPasswordFallsBackToTheStoredSecondKey)
{
    // The stored form is produced by the library's own encoder, so the test does not depend on
    // what that form looks like.
    const QByteArray stored = gloOrvelLib_EncodePassword(QStringLiteral("s3cret")).toUtf8();
    const struct
    {
        QByteArray lines;
        const char* password;
        const char* password2;
    } cases[] = {
        {"BASICPASSWORD=own\r\nBASICPASSWORD2=" + stored + "\r\n", "own", ""}, // the second key is not read
        {"BASICPASSWORD=\r\nBASICPASSWORD2=" + stored + "\r\n", "quokka", "s3cret"},
        {"BASICPASSWORD=\r\n", "quokka", "quokka"},                      // nothing stored: the first key's value
        {"BASICPASSWORD=\r\nBASICPASSWORD2=%%%%%\r\n", "quokka", "quokka"}, // not a stored form: as if empty
        {"", "QUILTS", ""},
    };
    // The object is freed in every case, so each case starts from a fresh read with no field
    // values left from the case before.
    for (const auto& c : cases) {
        Shared(QStringLiteral("SetUp.Ini"), "[Setting]\r\n" + c.lines);
        FreeHVSetUp();
        const THVSetUp& s = HVSetUp();
        EXPECT_EQ(s.BasicPassWord, QLatin1String(c.password)) << c.lines.toStdString();
        EXPECT_EQ(s.BasicPassWord2, QLatin1String(c.password2)) << c.lines.toStdString();
    }
}

// YMD sets the site's order to day first, but the dates in the file stay in year/month/day layout
// and must be read that way.
TEST_F(SetUpCatalogueTest, DateKeysAreReadInTheFileLayoutWhateverTheSiteDateOrder)
{
    Shared(QStringLiteral("ServerSetUp.Ini"),
        "[Setting]\r\nYMD=dd/mm/yyyy\r\nWRBDATES=2024/03/05\r\nKANDATEE=2023/12/31\r\nSAISYUJ=2024/02/01 06:07:08\r\n"
        "DCHGTIME=07:30:00\r\n");
    THVSetUp& s = HVSetUp();
    QString formatSeenByHandler;
    QString handlerFile;
    // The handler records the date format in force at the time it is called, and the name of the
    // file that the reader passes to it.
    s.OnAfterReadSetUp = [&](TCvIniFile* sender) {
        formatSeenByHandler = plat::FormatSettings().ShortDateFormat;
        handlerFile = QFileInfo(sender->FileName()).fileName();
    };
    // The first read ran from the start-up format; the second starts with the
    // site's day-first order in force and must read the same dates.
    for (int run = 0; run < 2; ++run) {
        // Pass 0 checks the read done inside HVSetUp(). Pass 1 reads again with dd/mm/yyyy already
        // program-wide, which shows that the reader does not parse with the site's order.
        if (run == 1)
            s.ReadSetUp();
        EXPECT_DOUBLE_EQ(s.JisekInpDateS, plat::EncodeDate(2024, 3, 5)) << run;
        EXPECT_DOUBLE_EQ(s.KanDateE, plat::EncodeDate(2023, 12, 31)) << run;
        EXPECT_DOUBLE_EQ(s.SaisyuJisseki, plat::EncodeDateTime(2024, 2, 1, 6, 7, 8)) << run;
        EXPECT_DOUBLE_EQ(s.DayChgTime, plat::EncodeTime(7, 30, 0)) << run;
        // After each read, the site's YMD is the program-wide short date format.
        EXPECT_EQ(plat::FormatSettings().ShortDateFormat, QStringLiteral("dd/mm/yyyy")) << run;
    }
    EXPECT_EQ(formatSeenByHandler, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(handlerFile, QStringLiteral("ServerSetUp.Ini"));
    // Dates formatted without explicit settings now follow the site's order.
    EXPECT_EQ(plat::DateToStr(plat::Date()), QStringLiteral("21/11/2024"));
}

// A plain file named Setup stops the settings folder from being created. HVSetUp() throws
// EFolderError and leaves no singleton behind, and the date format set beforehand is unchanged, so
// the read ended before YMD was applied.
TEST_F(SetUpCatalogueTest, ASetupFolderThatCannotBeCreatedEndsTheReadBeforeTheSwitch)
{
    QDir(FApp.Sub(QStringLiteral("SetUp"))).removeRecursively();
    WriteFile(FApp.Sub(QStringLiteral("Setup")), "not a folder");
    plat::FormatSettings().ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    EXPECT_THROW(HVSetUp(), EFolderError);
    EXPECT_FALSE(HVSetUpAssigned());
    EXPECT_EQ(plat::FormatSettings().ShortDateFormat, QStringLiteral("mm/dd/yyyy"));
}

TEST_F(SetUpCatalogueTest, PerUserFolderIsSeededOnceFromTheSharedFolder)
{
    // With a file named METAFRAME in the application folder, the read uses the per-user folder
    // USERS/<user name>/SetUp.
    WriteFile(FApp.Sub(QStringLiteral("METAFRAME")), "");
    Shared(QStringLiteral("SetUp.ini"), "[LOCAL]\r\nTANMATUCD=SH\r\n");
    Shared(QStringLiteral("ServerSetUp.Ini"), "[Setting]\r\nKOSUTYPE=2\r\n");
    Shared(QStringLiteral("User.dat"), "user data");
    const QString alice = FApp.Sub(QStringLiteral("USERS/alice/SetUp/"));

    THVSetUp& s = HVSetUp();
    // The first read copied the shared folder's files, this one among them, into the user's
    // folder.
    EXPECT_EQ(ReadAll(alice + QStringLiteral("User.dat")), QByteArray("user data"));
    EXPECT_TRUE(QFileInfo(alice + QStringLiteral("ServerSetUp.Ini")).isFile());
    EXPECT_EQ(s.TanmatuCD, QStringLiteral("SH"));
    EXPECT_EQ(s.KousuType, 2);
    EXPECT_EQ(s.PassWord, QStringLiteral("QUILTS")); // the defaults file stays in the shared folder

    // A second start copies nothing: the user's files stand.
    Shared(QStringLiteral("SetUp.ini"), "[LOCAL]\r\nTANMATUCD=NEW\r\n");
    Shared(QStringLiteral("ServerSetUp.Ini"), "[Setting]\r\nKOSUTYPE=1\r\n");
    // The user's folder already holds its files, so the new shared values SH/NEW and 2/1 are not
    // copied over them.
    s.ReadSetUp();
    EXPECT_EQ(s.TanmatuCD, QStringLiteral("SH"));
    EXPECT_EQ(s.KousuType, 2);

    // Without a shared SetUp.ini nothing is copied, not even ServerSetUp.Ini.
    QFile::remove(FApp.Sub(QStringLiteral("SetUp/SetUp.ini")));
    // A second user with no folder of their own yet.
    FIdentity.Get().FUserName = QStringLiteral("bob");
    // The new user's folder is created, but it stays empty because there is no shared SetUp.ini,
    // so the key defaults LOCAL and 0 apply.
    s.ReadSetUp();
    const QString bob = FApp.Sub(QStringLiteral("USERS/bob/SetUp/"));
    EXPECT_TRUE(QFileInfo(bob).isDir());
    EXPECT_FALSE(QFileInfo(bob + QStringLiteral("ServerSetUp.Ini")).exists());
    EXPECT_EQ(s.TanmatuCD, QStringLiteral("LOCAL"));
    EXPECT_EQ(s.KousuType, 0);
}

// Every read key gets a value of its own, the object is written and a new
// object reads the files back: the writer and the reader agree key by key,
// apart from the writer's own differences.
TEST_F(SetUpCatalogueTest, WhatTheWritersStoreReadsBackUnchanged)
{
    THVSetUp& s = HVSetUp();
    const std::vector<TSetUpKey>& keys = SetUpKeyCatalogue();
    // i counts every catalogue entry, including skipped ones, so each key gets a value tied to its
    // own position.
    int i = 0;
    for (const TSetUpKey& k : keys) {
        ++i;
        if (!k.Read || k.SecondRead)
            continue;
        switch (k.Type) {
        case TSetUpKeyType::Bool:
            k.Set(s, !std::get<bool>(k.Get(s)));
            break;
        case TSetUpKeyType::Integer:
            // 100 + i differs from key to key, so swapped keys would show as a mismatch.
            k.Set(s, k.Rule ? 1 : 100 + i); // 1 lies within every limited range
            break;
        case TSetUpKeyType::Float:
            k.Set(s, 1.25);
            break;
        case TSetUpKeyType::String:
            k.Set(s, QStringLiteral("v%1").arg(i));
            break;
        case TSetUpKeyType::EnumText:
            k.Set(s, k.Key.endsWith(QStringLiteral("INTORDEC")) ? QStringLiteral("DECIMAL") : QStringLiteral("CUTOUT"));
            break;
        case TSetUpKeyType::Date:
            // Days from 1 to 28 are valid in every month.
            k.Set(s, plat::EncodeDate(2023, 1, 1 + i % 28));
            break;
        case TSetUpKeyType::Time:
            k.Set(s, plat::EncodeTime(i % 24, i % 60, 0));
            break;
        case TSetUpKeyType::DateTime:
            k.Set(s, plat::EncodeDateTime(2022, 2, 1 + i % 28, i % 24, 5, 6));
            break;
        }
    }
    s.CryptLevel = 1; // passwords written as stored
    s.WriteSetUp();
    std::vector<TSetUpValue> written;
    // The values are taken after WriteSetUp, so a field that the write itself changes is compared
    // as it stands after the write.
    for (const TSetUpKey& k : keys)
        written.push_back(k.Get(s));
    // Kept to check that SAISYUJ comes back as its date only.
    const plat::TDateTime saisyuJisseki = s.SaisyuJisseki;

    // A fresh object reads back the files that were just written.
    FreeHVSetUp();
    const THVSetUp& r = HVSetUp();
    const QSet<QString> differs = {
        QStringLiteral("SAISYUJ"),          // written as the date alone
        QStringLiteral("SERVERFOLDER"),     // written as the executable's folder
        QStringLiteral("CAPTION_RULETYPE"), // written to the other file
        QStringLiteral("BASICPASSWORD2"),   // read only when BASICPASSWORD is empty
        QStringLiteral("SQLSVR_SERVERNAME"), QStringLiteral("SQLSVR_USERNAME"), QStringLiteral("SQLSVR_PASSWORD"),
        QStringLiteral("SQLSVR_DATABASENAME"), // not written
    };
    int compared = 0;
    for (std::size_t n = 0; n < keys.size(); ++n) {
        const TSetUpKey& k = keys[n];
        if (!k.Read || k.SecondRead || differs.contains(k.Key))
            continue;
        EXPECT_TRUE(k.Get(r) == written[n]) << k.Key.toStdString();
        ++compared;
    }
    // Guards against a check that passes by comparing almost nothing, for example if most entries
    // were skipped.
    EXPECT_GT(compared, 840);
    EXPECT_DOUBLE_EQ(r.SaisyuJisseki, plat::DateOf(saisyuJisseki));
    // Shows that the value written had a time part, so the date-only check above is not trivial.
    EXPECT_NE(saisyuJisseki, plat::DateOf(saisyuJisseki));
}

// Each field set here tests one case where the writer does not simply store the field as it is.
TEST_F(SetUpCatalogueTest, WritersOwnDifferences)
{
    THVSetUp& s = HVSetUp();
    // CryptLevel 2 writes the three passwords as empty values.
    s.CryptLevel = 2;
    s.GlobalDatabaseType = 4;
    s.CAPTION_RULETYPE = 3;
    s.BasicPassWord2 = QStringLiteral("b2");
    s.ServerFolder = QStringLiteral("/elsewhere/");
    s.SQLSVR_UserName = QStringLiteral("dbuser");
    s.VG_Use_TempTable = true;
    // UserCode49 sends only TEHAIKBN0 to ServerSetUp.Ini; TEHAIKBN1 stays in SetUp.Ini.
    s.UserCode[49] = true;
    s.TehaiKbn0 = QStringLiteral("K0");
    s.TehaiKbn1 = QStringLiteral("K1");
    s.Rate_Calc_CutType = rcROUND;
    s.SaichiTime = plat::EncodeTime(6, 5, 4);
    // WriteSetUp also makes YMD the program-wide short date format.
    s.YMD = QStringLiteral("dd.mm.yyyy");
    int writeEvents = 0;
    // The handler should run once per write and receive the object that was written.
    s.OnWriteSetUp = [&](THVSetUp* sender) {
        EXPECT_EQ(sender, &s);
        ++writeEvents;
    };
    s.WriteSetUp();
    EXPECT_EQ(writeEvents, 1);
    EXPECT_EQ(plat::FormatSettings().ShortDateFormat, QStringLiteral("dd.mm.yyyy"));

    const TCvMemIniFile server(InSetup(QStringLiteral("ServerSetUp.Ini")));
    const TCvMemIniFile local(InSetup(QStringLiteral("SetUp.Ini")));
    auto has = [&](const TCvMemIniFile& ini, const char* section, const char* key) {
        return ini.ValueExists(QLatin1String(section), QLatin1String(key));
    };
    // "<missing>" as the fallback tells a key that is absent from a key written with an empty
    // value.
    auto text = [&](const TCvMemIniFile& ini, const char* section, const char* key) {
        return ini.ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
    };
    // The executable's folder is written, not the "/elsewhere/" set on the field.
    EXPECT_EQ(text(server, "Setting", "SERVERFOLDER"), gloOrvelLib_GetExeFolder());
    EXPECT_EQ(text(server, "Setting", "CAPTION_RULETYPE"), QStringLiteral("3"));
    EXPECT_FALSE(has(local, "Setting", "CAPTION_RULETYPE"));
    // SaisyuJisseki still holds the fixed clock's time from the read, but only its date is
    // written.
    EXPECT_EQ(text(server, "Setting", "SAISYUJ"), QStringLiteral("2024/11/21"));
    EXPECT_EQ(text(server, "Setting", "SAICHITIME"), QStringLiteral("06:05:04"));
    EXPECT_EQ(text(server, "Setting", "RATE_CALC_CUTTYPE"), QStringLiteral("ROUND"));
    EXPECT_EQ(text(server, "Setting", "RATE_CALC_INTORDEC"), QStringLiteral("INTEGER"));
    // VG_Use_TempTable was set to true but is not written, while its neighbour is written with its
    // value 0.
    EXPECT_EQ(text(server, "Setting", "VG_MakeShortSchedule_NotImport_KATACD"), QStringLiteral("0"));
    EXPECT_FALSE(has(server, "Setting", "VG_Use_TempTable"));
    EXPECT_FALSE(has(server, "Setting", "LQPBUCD")); // no UserCode78
    EXPECT_FALSE(has(server, "Setting", "DAINITTEI_SEIBANIKOU_TYOKUKBN"));
    EXPECT_EQ(text(server, "Setting", "TEHAIKBN0"), QStringLiteral("K0")); // UserCode49: the first kind only
    EXPECT_FALSE(has(server, "Setting", "TEHAIKBN1"));
    EXPECT_EQ(text(local, "Setting", "TEHAIKBN1"), QStringLiteral("K1"));
    // A default of true is written as "1".
    EXPECT_EQ(text(server, "Setting", "KBTyouhyo_Tyumonsyos0DispLoginTantoFlg"), QStringLiteral("1"));
    EXPECT_EQ(text(server, "Setting", "HB_Nouhinsyos5_RSyamei"), QStringLiteral("0"));
    EXPECT_EQ(text(local, "LOCAL", "CCUSTOM15"), QStringLiteral("0"));

    EXPECT_EQ(text(local, "Setting", "GLOBALDBTYPE"), QStringLiteral("4"));
    for (const char* key : {"SQLSVR_SERVERNAME", "SQLSVR_USERNAME", "SQLSVR_PASSWORD", "SQLSVR_DATABASENAME"}) {
        EXPECT_FALSE(has(local, "Setting", key)) << key;
        EXPECT_FALSE(has(server, "Setting", key)) << key;
    }
    for (const char* key : {"PASSWORD", "BASICPASSWORD", "GLOBALPASSWORD"})
        EXPECT_EQ(text(local, "Setting", key), QString()) << key; // CryptLevel 2
    // Only the second basic password is stored in encoded form; decoding it gives the value that
    // was set.
    EXPECT_EQ(gloOrvelLib_DecodePassword(text(local, "Setting", "BASICPASSWORD2")), QStringLiteral("b2"));
    EXPECT_EQ(text(local, "Setting", "USERNAME"), QStringLiteral("HELVIN_PRO_DATA"));
}

// With per-user folders, a write goes to the user's folder and is copied to the shared folder, so
// the two copies hold the same bytes.
TEST_F(SetUpCatalogueTest, PerUserWritesAlsoReplaceTheSharedCopies)
{
    WriteFile(FApp.Sub(QStringLiteral("METAFRAME")), "");
    Shared(QStringLiteral("SetUp.ini"), "[LOCAL]\r\nTANMATUCD=SH\r\n");
    THVSetUp& s = HVSetUp();
    s.TanmatuCD = QStringLiteral("MINE");
    s.KousuType = 1;
    s.WriteSetUp();
    const QString user = FApp.Sub(QStringLiteral("USERS/alice/SetUp/"));
    const QString shared = FApp.Sub(QStringLiteral("SetUp/"));
    EXPECT_EQ(ReadAll(user + QStringLiteral("ServerSetUp.Ini")), ReadAll(shared + QStringLiteral("ServerSetUp.Ini")));
    EXPECT_EQ(ReadAll(user + QStringLiteral("SetUp.ini")), ReadAll(shared + QStringLiteral("SetUp.ini")));
    EXPECT_TRUE(ReadAll(shared + QStringLiteral("SetUp.ini")).contains("TANMATUCD=MINE"));
    EXPECT_TRUE(ReadAll(shared + QStringLiteral("ServerSetUp.Ini")).contains("KOSUTYPE=1"));
}

// The writer's output as bytes: UTF-8 with its byte-order mark, CR LF lines,
// the keys in catalogue order. The executable's folder varies per run and
// stands as "<EXE>/" in the golden files.
TEST_F(SetUpCatalogueTest, WriteSetUpMatchesTheGoldenFiles)
{
    THVSetUp& s = HVSetUp();
    // UserCode71 and UserCode78 make the writer include the TEHAIKBN keys and LQPBUCD in
    // ServerSetUp.Ini.
    s.UserCode[71] = true;
    s.UserCode[78] = true;
    // The caption defaults depend on the resource texts; fixed here.
    for (TKBTyouhyo_Tyumonsyo& layout : s.KBTyouhyo_Tyumonsyos) {
        layout.DispSuryoColNM = QStringLiteral("Qty");
        layout.DispTankaColNM = QStringLiteral("Price");
        layout.DispKingakuColNM = QStringLiteral("Amount");
    }
    for (THB_Nouhinsyo& note : s.HB_Nouhinsyos)
        note.HeaderInfo = QStringLiteral("Header");
    s.WriteSetUp();

    const QByteArray exe = gloOrvelLib_GetExeFolder().toUtf8();
    const struct
    {
        const char* written;
        const char* golden;
    } files[] = {
        {"ServerSetUp.Ini", "ServerSetUp.golden.ini"},
        {"SetUp.Ini", "SetUp.golden.ini"},
    };
    for (const auto& f : files) {
        QByteArray actual = ReadAll(InSetup(QLatin1String(f.written)));
        // EF BB BF is the UTF-8 byte-order mark. Either section may come first in the file.
        ASSERT_TRUE(actual.startsWith("\xEF\xBB\xBF[Setting]\r\n") || actual.startsWith("\xEF\xBB\xBF[LOCAL]\r\n"));
        actual.replace(exe, "<EXE>/");
        const QByteArray golden = ReadAll(GoldenFolder + u'/' + QLatin1String(f.golden));
        // The actual output is saved under the build folder, so it can be compared with the golden
        // file or copied over it.
        if (actual != golden) {
            const QString keep = QStringLiteral(QTX_BINARY_DIR "/hv_setup_golden/") + QLatin1String(f.golden);
            WriteFile(keep, actual);
            ADD_FAILURE() << f.golden << " differs; the output is in " << keep.toStdString();
        }
    }
}

} // namespace
