#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "util/hv_resource.h"
#include "orvel_test_env.h"
#include "platform/folders.h"

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class HVResourceTest : public ::testing::Test
{
protected:
    void Write(const QString& name, const QByteArray& text) { WriteBytes(App.Sub(QStringLiteral("Setup/") + name), text); }

    TempAppDir App;
    FixedIdentity Identity;
};

const QByteArray kStore =
    "ZEBRA=Stripes\n"
    "ALPHA=First\n"
    "A=x=y\n"
    "EMPTY=\n"
    "lower=never\n"
    "NOEQUALS\n"
    "\n"
    "DUP=first\n"
    "Mixed=mix\n"
    "DUP=second\n"
    "BR=Line1<BR>Line2\n"
    "HVCLOSE=abc\n"
    "SPACE=not used\n"
    " PADDED = kept \n"
    "=orphan\n"
    "TAIL=no line break";

TEST_F(HVResourceTest, LookupFollowsTheKeyRules)
{
    Write(QStringLiteral("Resource.txt"), kStore);
    THVResource res;

    const struct
    {
        const char* key;
        QString expected;
    } cases[] = {
        {"#Literal Text", QStringLiteral("Literal Text")},
        {"#lower KEY", QStringLiteral("lower KEY")},
        {"#", QString()},
        {"ALPHA", QStringLiteral("First")},
        {"alpha", QStringLiteral("First")},
        {"Alpha", QStringLiteral("First")},
        {"zebra", QStringLiteral("Stripes")},
        {"A", QStringLiteral("x=y")},
        {"EMPTY", QStringLiteral("*EMPTY")},
        {"lower", QStringLiteral("*LOWER")},
        {"Mixed", QStringLiteral("*MIXED")},
        {"missing", QStringLiteral("*MISSING")},
        {"NOEQUALS", QStringLiteral("*NOEQUALS")},
        {"space", QString()},
        {"SPACE", QString()},
        {"Space", QString()},
        {"", QString()},
        {"DUP", QStringLiteral("first")},
        {"br", QStringLiteral("Line1<BR>Line2")},
        {" padded ", QStringLiteral(" kept ")},
        {"TAIL", QStringLiteral("no line break")},
        {"HVCLOSE", QStringLiteral("   abc   ")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(res.getResource(QString::fromUtf8(c.key)), c.expected) << c.key;

    EXPECT_EQ(res.ResToCaption(QStringLiteral("BR")), QStringLiteral("Line1\r\nLine2"));
    EXPECT_EQ(res.ResToCaption(QStringLiteral("#a<BR>b<br>c")), QStringLiteral("a\r\nb<br>c"));
    // Only ASCII letters are upper-cased: a non-ASCII lower-case letter stays.
    EXPECT_EQ(res.getResource(QStringLiteral("ä")), QStringLiteral("*ä"));
}

TEST_F(HVResourceTest, BinarySearchFindsEveryKeyOfAShuffledFile)
{
    // Keys that sort differently by code unit than by letters ("_" and "-"
    // around the letters, digits, "@") so that a non-ordinal sort would lose some.
    QStringList keys;
    for (int i = 0; i < 300; ++i) {
        keys << QStringLiteral("K%1").arg(i) << QStringLiteral("K_%1").arg(i) << QStringLiteral("K-%1A").arg(i);
    }
    keys << QStringLiteral("@FONT@X") << QStringLiteral("Z") << QStringLiteral("A_B") << QStringLiteral("AB")
         << QStringLiteral("A-B") << QStringLiteral("A") << QStringLiteral("日本");
    std::mt19937 rng(42);
    std::shuffle(keys.begin(), keys.end(), rng);
    QByteArray text;
    for (const QString& key : keys)
        text += (key + u'=' + QStringLiteral("v") + key + u'\n').toUtf8();
    Write(QStringLiteral("Resource.txt"), text);

    THVResource res;
    EXPECT_EQ(res.Count(), keys.size());
    for (const QString& key : keys)
        EXPECT_EQ(res.getResource(key), QStringLiteral("v") + key) << key.toStdString();
}

TEST_F(HVResourceTest, HVCloseIsTrimmedAndPaddedToNineCharacters)
{
    const struct
    {
        QByteArray line;
        QString expected;
    } cases[] = {
        {"HVCLOSE=abc", QStringLiteral("   abc   ")},
        {"HVCLOSE=Close", QStringLiteral("  Close  ")},
        {"HVCLOSE=12345678", QStringLiteral(" 12345678 ")},
        {"HVCLOSE=123456789", QStringLiteral("123456789")},
        {"HVCLOSE= \t1234567890  ", QStringLiteral("1234567890")},
        {QStringLiteral("HVCLOSE=\u3000閉じる\u3000").toUtf8(), QStringLiteral("   閉じる   ")},
        {"HVCLOSE=", QString(10, u' ')},
        {"OTHER=x", QString(10, u' ')},
    };
    for (const auto& c : cases) {
        Write(QStringLiteral("Resource.txt"), c.line + "\n");
        THVResource res;
        EXPECT_EQ(res.getResource(QStringLiteral("hvclose")), c.expected) << c.line.toStdString();
    }
}

TEST_F(HVResourceTest, ConvertHookChangesTheSearchedKeyButNotTheMissingText)
{
    Write(QStringLiteral("Resource.txt"), "ALPHA=First\nHVCLOSE=x\n");
    THVResource res;
    QStringList seen;
    res.OnConvertKeyInto = [&](const QString& key, QString& convertKey) {
        seen << key;
        if (key == QLatin1String("OLD"))
            convertKey = QStringLiteral("ALPHA");
        else if (key == QLatin1String("OLD2"))
            convertKey = QStringLiteral("NOPE");
        else if (key == QLatin1String("CLOSE"))
            convertKey = QStringLiteral("HVCLOSE");
    };
    EXPECT_EQ(res.getResource(QStringLiteral("old")), QStringLiteral("First"));
    EXPECT_EQ(res.getResource(QStringLiteral("old2")), QStringLiteral("*OLD2"));
    EXPECT_EQ(res.getResource(QStringLiteral("close")), QStringLiteral("    x    "));
    // "#" literals and SPACE never reach the hook.
    res.getResource(QStringLiteral("#x"));
    res.getResource(QStringLiteral("space"));
    EXPECT_EQ(seen, (QStringList{"OLD", "OLD2", "CLOSE"}));
}

TEST_F(HVResourceTest, FileEncodingAndLineEnds)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString alpha;
    } cases[] = {
        {"byte-order mark", QByteArray("\xEF\xBB\xBF") + "ALPHA=First\r\n", QStringLiteral("First")},
        {"CR LF", "BETA=b\r\nALPHA=First\r\n", QStringLiteral("First")},
        {"CR only", "BETA=b\rALPHA=First\r", QStringLiteral("First")},
        {"Japanese value", QStringLiteral("ALPHA=最初\n").toUtf8(), QStringLiteral("最初")},
        {"not UTF-8", "ALPHA=\xFF\xFE bad\n", QStringLiteral("*ALPHA")},
        {"empty file", "", QStringLiteral("*ALPHA")},
    };
    for (const auto& c : cases) {
        Write(QStringLiteral("Resource.txt"), c.bytes);
        THVResource res;
        EXPECT_EQ(res.getResource(QStringLiteral("ALPHA")), c.alpha) << c.name;
    }

    QFile::remove(App.Sub(QStringLiteral("Setup/Resource.txt")));
    THVResource missing;
    EXPECT_EQ(missing.getResource(QStringLiteral("ALPHA")), QStringLiteral("*ALPHA"));
}

TEST_F(HVResourceTest, AFileThatIsNotUtf8KeepsTheStoreOnALanguageSwitchButNotOnRefresh)
{
    Write(QStringLiteral("Resource.txt"), "ALPHA=First\n");
    THVResource res;
    Write(QStringLiteral("Resource.txt"), "ALPHA=\xC3\x28\n");
    res.SetLangType(ltNormal);
    EXPECT_EQ(res.getResource(QStringLiteral("ALPHA")), QStringLiteral("First"));
    res.Refresh();
    EXPECT_EQ(res.getResource(QStringLiteral("ALPHA")), QStringLiteral("*ALPHA"));
    Write(QStringLiteral("Resource.txt"), "ALPHA=Again\n");
    res.Refresh();
    EXPECT_EQ(res.getResource(QStringLiteral("ALPHA")), QStringLiteral("Again"));
}

TEST(HVResourceLang, LanguageFromTheCommandLine)
{
    const struct
    {
        QStringList params;
        TLangType expected;
    } cases[] = {
        {{}, ltNormal},
        {{"LANG=LANG1"}, ltLang1},
        {{"LANG=LANG2"}, ltLang2},
        {{"LANG=LANG3"}, ltLang3},
        {{"lang=lang2"}, ltNormal},
        {{"LANG=LANG2 "}, ltNormal},
        {{"LANG=LANG2X"}, ltNormal},
        {{"/LANG=LANG2"}, ltNormal},
        {{"LANG=LANG4"}, ltNormal},
        {{"0001", "LANG=LANG3", "LANG=LANG1"}, ltLang3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLangTypeParam(c.params), c.expected) << c.params.join(u' ').toStdString();
    // The test program itself is started without a language.
    EXPECT_EQ(GetLangTypeParam(), ltNormal);
}

TEST_F(HVResourceTest, LanguageChoosesTheFileAndReloads)
{
    Write(QStringLiteral("Resource.txt"), "K=normal\n");
    Write(QStringLiteral("Resource2.txt"), "K=two\n");
    Write(QStringLiteral("Resource3.txt"), "K=three\n");

    int changed = 0;
    THVResource res(ltLang2);
    res.OnLanguageChanged = [&](THVResource* sender) {
        EXPECT_EQ(sender, &res);
        ++changed;
    };
    EXPECT_EQ(res.getResource(QStringLiteral("K")), QStringLiteral("two"));
    EXPECT_EQ(QFileInfo(res.ResFileName()).fileName(), QStringLiteral("Resource2.txt"));
    EXPECT_EQ(QFileInfo(res.KihonFileName()).fileName(), QStringLiteral("KihonStr2.txt"));
    EXPECT_EQ(changed, 0);

    res.SetLangType(ltNormal);
    EXPECT_EQ(res.getResource(QStringLiteral("K")), QStringLiteral("normal"));
    EXPECT_EQ(QFileInfo(res.ResFileName()).fileName(), QStringLiteral("Resource.txt"));
    EXPECT_EQ(QFileInfo(res.KihonFileName()).fileName(), QStringLiteral("KihonStr.txt"));
    EXPECT_EQ(changed, 1);

    // A language without a file has no texts; there is no fallback to another file.
    res.SetLangType(ltLang1);
    EXPECT_EQ(res.getResource(QStringLiteral("K")), QStringLiteral("*K"));
    EXPECT_EQ(changed, 2);

    res.SetLangType(ltLang3);
    EXPECT_EQ(res.getResource(QStringLiteral("K")), QStringLiteral("three"));

    // Rule type 1 reads the DISP_ file of the command line's language
    // (none here), not of the current one.
    Write(QStringLiteral("DISP_0.txt"), "K=disp\n");
    res.SetRuleType(1);
    EXPECT_EQ(res.LangType(), ltNormal);
    EXPECT_EQ(QFileInfo(res.ResFileName()).fileName(), QStringLiteral("DISP_0.txt"));
    EXPECT_EQ(QFileInfo(res.HintName()).fileName(), QStringLiteral("HINT_0.txt"));
    EXPECT_EQ(res.getResource(QStringLiteral("K")), QStringLiteral("disp"));
    res.SetLangType(ltLang2);
    EXPECT_EQ(QFileInfo(res.ResFileName()).fileName(), QStringLiteral("DISP_2.txt"));
}

TEST_F(HVResourceTest, SetupFolderBesideTheExecutable)
{
    // Created when missing; found whatever the letter case of its name.
    {
        THVResource res;
        EXPECT_TRUE(QFileInfo(App.Sub(QStringLiteral("Setup"))).isDir());
    }
    QDir(App.Sub(QStringLiteral("Setup"))).removeRecursively();
    WriteBytes(App.Sub(QStringLiteral("SETUP/RESOURCE.TXT")), "K=upper\n");
    {
        THVResource res;
        EXPECT_EQ(res.getResource(QStringLiteral("K")), QStringLiteral("upper"));
    }

    // A file in the way of the folder: the error comes out of the constructor.
    QDir(App.Sub(QStringLiteral("SETUP"))).removeRecursively();
    WriteBytes(App.Sub(QStringLiteral("Setup")), "not a folder");
    EXPECT_THROW(THVResource{}, EFolderError);
}

TEST_F(HVResourceTest, MetaFrameReadsTheUsersOwnSetupFolder)
{
    Identity.Get().FUserName = QStringLiteral("alice");
    WriteBytes(App.Sub(QStringLiteral("METAFRAME")), "");
    Write(QStringLiteral("Resource.txt"), "K=shared\n");
    WriteBytes(App.Sub(QStringLiteral("USERS/alice/SetUp/Resource.txt")), "K=alice\n");

    THVResource res;
    EXPECT_EQ(res.getResource(QStringLiteral("K")), QStringLiteral("alice"));

    // A user without files gets the folders created and an empty store.
    Identity.Get().FUserName = QStringLiteral("bob");
    THVResource bob;
    EXPECT_TRUE(QFileInfo(App.Sub(QStringLiteral("USERS/bob/SetUp"))).isDir());
    EXPECT_EQ(bob.getResource(QStringLiteral("K")), QStringLiteral("*K"));
}

TEST_F(HVResourceTest, FontsFromTheReservedKeys)
{
    const struct
    {
        const char* name;
        QByteArray file;
        TCaptionTypeRec input;
        TCaptionTypeRec view;
    } cases[] = {
        {"no keys", "", {1, "Tahoma", 9, true}, {1, "Tahoma", 9, true}},
        {"input font given",
         "@FONT@CHAR_I=128\n@FONT@SIZE_I=11\n@FONT@NAME_I=Noto Sans CJK JP\n",
         {128, "Noto Sans CJK JP", 11, true},
         {1, "Tahoma", 9, true}},
        {"view font given", "@FONT@CHAR_V=0\n@FONT@SIZE_V=12\n@FONT@NAME_V=Meiryo\n",
         {1, "Tahoma", 9, true},
         {0, "Meiryo", 12, true}},
        // 64 and 100 are the markers of "not given"; only the low byte of the charset counts.
        {"markers and bad numbers",
         "@FONT@CHAR_I=320\n@FONT@SIZE_I=100\n@FONT@NAME_I=\n@FONT@CHAR_V=abc\n@FONT@SIZE_V=9pt\n",
         {1, "Tahoma", 9, true},
         {1, "Tahoma", 9, true}},
        {"charset wraps", "@FONT@CHAR_I=384\n", {128, "Tahoma", 9, true}, {1, "Tahoma", 9, true}},
    };
    for (const auto& c : cases) {
        Write(QStringLiteral("Resource.txt"), c.file);
        THVResource res;
        res.getFontValue(ctInput);
        const TCaptionTypeRec input = res.FontValue();
        res.getFontValue(ctView);
        const TCaptionTypeRec view = res.FontValue();
        for (const auto& [got, want] : {std::pair{input, c.input}, std::pair{view, c.view}}) {
            EXPECT_EQ(got.Charset, want.Charset) << c.name;
            EXPECT_EQ(got.Name, want.Name) << c.name;
            EXPECT_EQ(got.Size, want.Size) << c.name;
            EXPECT_EQ(got.Flg, want.Flg) << c.name;
        }
    }
}

TEST_F(HVResourceTest, FontsAreReadAgainOnEveryCall)
{
    Write(QStringLiteral("Resource.txt"), "@FONT@SIZE_I=11\n");
    THVResource res;
    res.getFontValue(ctInput);
    EXPECT_EQ(res.FontValue().Size, 11);
    Write(QStringLiteral("Resource.txt"), "@FONT@SIZE_I=14\n");
    res.Refresh();
    res.FontFlgReset(ctInput);
    res.getFontValue(ctInput);
    EXPECT_EQ(res.FontValue().Size, 14);
}

TEST_F(HVResourceTest, TheProcessWideStoreIsCreatedOnceAndFreedExplicitly)
{
    FreeHVResource();
    Write(QStringLiteral("Resource.txt"), "K=v\n");
    EXPECT_FALSE(HVResourceAssigned());
    THVResource& first = HVResource();
    EXPECT_TRUE(HVResourceAssigned());
    EXPECT_EQ(&HVResource(), &first);
    EXPECT_EQ(first.LangType(), ltNormal);
    EXPECT_EQ(first.getResource(QStringLiteral("k")), QStringLiteral("v"));
    FreeHVResource();
    EXPECT_FALSE(HVResourceAssigned());
}

// The texts the program ships: every key a built part asks for, in every
// language file, upper case (a lower-case key is never found) and valid UTF-8.
TEST_F(HVResourceTest, ShippedResourceFilesHoldEveryKeyInUse)
{
    const QStringList keysInUse = {
        "QTX4400", "DLG_WARNING", "DLG_ERROR", "DLG_INFORMATION", "DLG_CONFIRMATION", "E_OK", "K_CANCEL",
        "DLG_ABORT", "DLG_RETRY", "DLG_IGNORE", "DLG_YES", "DLG_NO", "DLG_ALL", "DLG_NOTOALL", "DLG_YESTOALL",
        "HVMENU_HELP", "TANTOCD", "RIGHTJUSTIFY-NUM", "LEFTJUSTIFY-ALL", "RIGHTJUSTIFY-ALL", "HVHANBAI",
        "CYAKKOU", "KANRYO", "KEIZOKU", "CYUDAN", "EDIT", "R47-HNYURYOKU", "SURYO", "TANKA", "KINGAKU",
        "CYUMONSYOHIKAE", "CYUMONKENJURYOSYO", "NOUHINSYO", "HB-NOUHINSYO", "HB-SEIKYUSYO", "HB-NOUHINSYOHIKAE",
        "HB-KARINOUHINSYO", "HB-BUPPINJURYOSYO", "MES_KAKINOUHINSASYU", "MES_KAKISEIKYU",
        // master-code checks of the plan model
        "MES_NOTFOUND", "MES_NULLERROR", "MES_OVERPRICE",
        // Import columns and after-import handling.
        "KARAGYOU", "MES_NULLERROR", "MES_NOTNUMBER", "MES_KETASUERROR", "ERRORTIMEVALUE", "MES_ERROR_YMDCHANGE",
        "MES_AFTERIMPORT_NOTOPENED", "MES_AFTERIMPORT_BADNAME", "MES_AFTERIMPORT_NOFOLDER",
        "MES_AFTERIMPORT_COPYFAILED", "MES_AFTERIMPORT_DELETEFAILED",
        // Date and time entry with the calendar pop-up, the column-value filter.
        "MES_ERRFORMOFDATE", "WMON", "WTUE", "WWED", "WTHU", "WFRI", "WSAT", "WSUN", "TODAY", "PREVMONTH-S",
        "NEXTMONTH-S", "CLEAR", "NOWTIME", "RETURN", "ALL", "BLANK", "NOITEM",
        // master-code checks of the plan model
        "MES_NOTFOUND", "MES_NULLERROR", "MES_OVERPRICE",
        // Master-code checks, result and purchase date checks, order deletion.
        "MAKERCD", "HINSYUCD", "FURYOCD", "KATACD", "TOKUICD", "NOUHINSAKI", "JISYA", "LOCATIONCD", "SAGYOCD",
        "KIKAICD", "BUMONCD", "BUZAICD", "KIKAIGRCD", "TANTOGRCD", "KIKAITBLCD", "TANTOTBLCD", "BUHINCD", "BUNO",
        "KOTEINO", "DAINITEICD", "CYUNITEICD", "KOTEICD", "GKOTEICD", "JIGUCD", "SEIZOKBN", "SICD", "SIIRESAKI",
        "GAICYUSAKI", "SYANAIBETUKOUJYOU", "JIGUWARIGR", "BUCKETCD", "MES_ERRTOKUICDNOTSEIKYU", "MES_NOTREGIST",
        "MES_ERRSEL_KOTEICD", "WAVEDASH", "MES_KENSYUKAN", "MES_KATAKAN", "MES-KENSYUKAN", "MES-KATAKAN",
        "MES_ERRORDELETE", "MES_DELETENOTSENT",
        // The plan data module.
        "DLGFILTER_ALL", "TUJYOUWARITUKE", "TADAIWARITUKE", "SIIREGAICYU", "RENZOKUWARITUKE", "KOROGASIWARITUKE",
        "BUCKETWARITUKE", "CB_TORIKBN", "YOKUJITU", "KANSETU",
        "MES_OVERPRICE", "KAKERU", "FAI",
        // The plan input checks.
        "MES_KETAOVER", "MES_KETAINPUT", "MES_NUMBERINPUTONLY", "MES_ERRORINPUTOUT", "MES_ERRFORMOFDATE",
        "MES_ERROVERKOUSUU", "MES_ERRSAVEDUPLI", "MES_NULLERROR3ITEM", "ERRHIDUKE2", "FMT_A_AND_B", "MES_ERRHIDUKE",
        "MES_CANTSETWITHDOUITSUTANTO", "BUHIN", "KOTEI", "BUNO", "KOTEINO", "BUHINCD", "ZAISITUCD", "SAGYOCD",
        "FURYOCD", "FURYOBUMONCD", "BSYUBETUCD", "BOPTIONNUM1", "KEIKOTEICD", "KIKAICD", "JIGUCD", "SICD",
        "SIWARICD", "HACYUTANICD", "HACYUTANKA", "HACYUKIN", "KAKOUDASIYMD", "KAKOUAGARIYMD",
        // Process-pattern insertion.
        "MES_PTNINS_NOKMSEQNO", "MES_PTNINS_NOGRSEQNO", "MES_PTNINS_MINUTESOVER",
        // Process-pattern insertion.
        "MES_PTNINS_NOKMSEQNO", "MES_PTNINS_NOGRSEQNO", "MES_PTNINS_MINUTESOVER",
        // Process groups: the step paste and the group check.
        "MES_CANTSETWITHNOWGROUP", "MES_STATECANTSETWITHNOWGROUP", "MNKGROUP1", "MNKGROUP2", "MNKGROUP3",
        "MNKGROUP4", "MNKGROUP5", "MNKGROUP6", "MES_GROUPINSERROR", "MES_KOJUNAKINASHI",
        // The part clipboard.
        "MES_ERRORADDBUHIN", "MES_ERRORKETUGOU",
        // Process deployment.
        "MES_DEPLOY_OVERFLOW", "MES_DEPLOY_NOKMSEQNO", "WARNING_REDEPLOY", "BUBAN", "BUNM",
        // Man-hours scaled from a quantity.
        "MES_OVERFLOW", "BUHIN", "KOTEI", "KOUSUU", "KEIH",
        // Date passes.
        "MES_SCHEDULE_STEP", "MES_SCHEDULE_CALENDAR", "MES_SCHEDULE_NOTPLACED", "MES_SCHEDULE_CYCLE",
        "MES_SCHEDULE_NOCALENDAR",
        // The plan data module's workbook and customer database.
        "DBUSER", "MES_EXTDB_NOTCONFIGURED", "MES_WORKBOOK_REFUSED", "MES_WORKBOOK_OPENFAILED",
        // The import window, its file settings and column dialogs.
        "FILESITEI", "FOLDER", "IMPFILESINFOLDER", "FILEEXT", "FILEIMPORD", "FILENAME", "FILEUPDYMDORD",
        "LOCKFILENAME", "LOGFILE", "OUTPUTITEM", "LLOGFILE", "LERRLOGFILE", "ERRLOGFILE", "AFTERCSVDATA", "DELETEMES", "FILE",
        "MOVETOFOLDER", "OK", "CANCEL", "CSVFILE", "MES_NOTSELECT", "MES_NOTSELECT_NOFOLDER",
        "MES_NOTSELECT_EXTENSION", "TORIKOMISYOUSAISET", "TORIKOMIKOUMOKU",
        "DISPITEM", "SELECTITEM", "RESET", "KARAGYOUTUIKA", "HISSUKOUMOKU", "FILESETTEI", "FIRSTROWTITLE", "AUTORUN",
        "NONE", "KIDOUJIJIKKOU", "KANKAKUSITEIJIKKOU", "MINUTE", "UNIQUEBUBAN", "SAMEBUBANNG", "BUBANLENGTHCUT",
        "NEW", "SYUSEI", "LOCK", "INF", "SKIP", "KEKKA", "HVMENU_FILE", "HVMENU_EDIT", "HVMENU_VIEW", "CSVFILEREAD",
        "IMPORTSTART", "HVCLOSE", "FILEIMPORT", "MNIMPORTSTART", "MNSTOP", "MNSETUP", "MNCLOSE", "MNFILESELECT",
        "MNPRINTITEMSETUP", "MNTOOLBAR", "MNSTATUSBAR", "MES_STARTUP", "MES_SHUTDOWN", "PROGRAM", "MANUAL",
        "AUTOMATIC", "MES_ERRSITEI", "FILEPATH", "MES_ERRLOCKITEM", "MES_ERRFILEREAD", "FMT_OF_LINE",
        "BUHININFOIMPORT", "UPDYMD", "SEIZONO", "BUBAN", "BUCD", "BUNM", "ZUBAN1", "BUHINSURYO", "ZAISITU",
        "BUCYAKUYMD", "BUNOUKIYMD", "BOPTION1", "BOPTION2", "BOPTIONFILE1", "KOTEIPTNCD",
        // The import run.
        "MES_IMPORTFINISHED", "MES_BLANKLINESTOP", "MES_NODATAROWS", "MES_FILECHANGEDSIZE", "MES_FILECHANGEDTIME",
        "MES_FILECHANGEDGONE",
        // The file's bounds, its rows and the lock file's place.
        "MES_CONTROLCHAR", "MES_CSVFIELDTOOLONG", "MES_CSVTOOMANYFIELDS", "MES_CSVLINETOOLONG", "MES_READSTOPPED",
        "MES_LOCKPLACE", "LOCKPLACE_FOLDER", "LOCKPLACE_LINK", "LOCKPLACE_OTHER",
        // The parts import into orders.
        "SYORIKANRYO", "TORIKOMI", "KEN", "KEN1", "DATA", "MES_LOCKITEM", "MES_CANCELLEDUPDATE", "MES_BUBANCHECK",
        "MES_ORDERREADFAILED", "MES_ORDERNOTSAVED", "MES_ORDERNOTUNLOCKED", "MES_ORDERNOTUNLOCKEDNOANSWER",
        "MES_ORDERNOTUNLOCKEDFAILED", "MES_LOCKFAILED", "MES_LOCKNOANSWER",
        "MES_SAVEANSWERLOST",
        // An order too large for the server: its save, its rows, the rest file's note.
        "MES_ORDERTOOLARGE", "MES_TOOLARGEUPDATE", "MES_RESTTOOLARGE",
        // An order read past the site's wait or answer limit, or cut off;
        // a save that the temporary folder did not take; a setting out of bounds.
        "MES_ORDERREADSILENT", "MES_ORDERREADTOOLARGE", "MES_ORDERREADCUT", "MES_NOTSAVEDFULL", "MES_NOTSAVEDLOCAL",
        "MES_BUSYUPDATE", "MES_NOROOMUPDATE", "MES_SETUPBOUND", "MES_SETUPNOTNUMBER", "MES_SETUPZERO",
        // Stopping an import, and a save whose outcome is not known.
        "MES_IMPORTSTOPQUERY", "MES_IMPORTSTOPPING", "MES_IMPORTSTOPPED", "MES_PROGRAMENDING", "MES_SAVEUNKNOWN",
        "MES_UNKNOWNUPDATE",
        // A stopped run's rows and log, a replaced file, the lock file's
        // creation, and a long Open.
        "MES_IMPORTSTOPPEDLOG", "NOTREACHED", "MES_NOTREACHED", "MES_FILECHANGEDREPLACED", "MES_LOCKCREATE",
        "MES_OPENPROGRESS", "MES_OPENSTOPPED",
        // A log line that could not be written.
        "MES_LOGWRITEFAILED", "MES_LOGINCOMPLETE",
        // A UTF-8 file in another code page, a file that could be either,
        // and a folder import's end.
        "MES_UTF8FILE", "MES_UTF8LOOKALIKE", "MES_NOMOREFILES",
        // Letters the code page cannot hold, a UTF-8 file that could be CP932,
        // a cell holding a line break, and a code page of other line ends.
        "MES_UTF8LETTERS", "MES_CP932LOOKALIKE", "MES_CSVLINEBREAKINCELL", "MES_CODEPAGELINEENDS",
        // What to write for each of those letters.
        "MES_UTF8LETTERBY", "MES_UTF8LETTERLEFTOUT", "MES_UTF8LETTERANY",
        // The file's end: what kept it, and a killed move or delete undone.
        "MES_AFTERIMPORT_SYMLINK", "MES_AFTERIMPORT_ASIDEFAILED", "MES_SETASIDEPUTBACK", "MES_SETASIDESTUCK",
        "MES_SETASIDECOPYREMOVED",
        // The rest of a run, and a run that did not end.
        "MES_RESTFILE", "MES_CHECKFILE", "MES_RESTFILEFAILED", "MES_RUNRECORDFAILED", "MES_RUNRECORDNOTBEGUN",
        "MES_RUNNOTENDED",
        "MES_RUNALLSTORED", "MES_RUNORDERLOCKED", "MES_RUNFILECHANGED", "MES_RUNRECORDBAD", "MES_RUNNOTENDEDOPEN",
        "MES_RUNNOTENDEDDONE",
        // A save decided by reading its order back, a server waited for.
        "MES_SAVEFOUNDLATER", "MES_SAVENOTFOUNDLATER", "MES_SERVERWAIT", "MES_CHECKROWSTORED", "MES_READBACKWAIT",
        // The login asking a busy server again.
        "MES_LOGINWAIT",
        // One owner for each run, rest files imported once, many runs in one box.
        "MES_RESTIMPORTED", "MES_RESTNOTEFAILED", "MES_RUNENDEDAGAIN", "MES_RUNNOTENDEDAGAIN", "MES_RUNSMORE",
        "MES_SETASIDERUNNING",
        // A rest file's settings: its run's, refused under others.
        "MES_RESTSETTINGS", "MES_RESTSETTINGDIFFERS", "MES_RESTSETTINGSBAD", "TICKED", "NOTTICKED",
        // A rest file's note that contradicts its registered settings; a
        // register that cannot be read.
        "MES_RESTNOTEEDITED", "MES_RESTREGISTERBAD",
        // A save decided by what it made: a part changed since, a check row
        // that cannot be decided, the rest file after its check file.
        "MES_CHECKROWCHANGED", "MES_CHECKROWUNDECIDED", "MES_SAVECHANGEDSINCE", "MES_RUNCHANGEDLINES",
        "MES_RESTAFTERCHECK", "MES_RESTFILEAFTERCHECK", "MES_RUNNOTENDEDBOTH",
        // Rows stored before, passed over or stored again, and a lock held
        // by a run of another PC.
        "MES_ROWSTOREDBEFORE", "MES_ROWSSTOREDBEFOREASK", "MES_ROWSSTOREDAGAIN", "MES_STOREDROWSUNREADABLE",
        "MES_STOREDROWSRECHECK", "MES_LOCKHELDBYRUN", "MES_STOREDROWSCLOCKAHEAD", "MES_STOREDROWSCLOCKBEHIND",
        "MES_STOREDROWSREADNOTNOTED",
        // Rows of a save not decided yet, passed over until its check file;
        // a rest file imported before, naming what its import left.
        "MES_ROWSAVEUNDECIDED", "MES_ROWSAVEUNDECIDEDRUN", "MES_RESTIMPORTEDALL", "MES_RESTIMPORTEDREST",
        "MES_RESTIMPORTEDCHECK", "MES_RESTIMPORTEDBOTH",
        // A rest or check file every row of which is stored since; the rows
        // passed over counted apart.
        "MES_RESTALLSTORED", "PASSEDOVER", "MES_LOCKHELDBYRUNNING",
        // Rows of other files' imports, the rows the program cannot tell,
        // and the groups the questions list.
        "MES_ROWEQUALPASSEDOVER", "MES_ROWSUNTOLDASK", "MES_ROWSUNTOLDLEFT", "MES_ROWSBEFOREDECIDED",
        "MES_ROWSALLPASSEDOVER", "MES_ROWSBEFORETHISFILE", "MES_ROWSBEFOREOTHERFILE", "MES_ROWSBEFORELINES",
        "MES_ROWSBEFORELINE", "MES_ROWSBEFOREIMPORT", "PASSEDOVEREQUAL",
        // A check file's rows that no save can decide: the question, its
        // rows, an automatic run's note and the rows taken on the word.
        "MES_CHECKROWSUNDECIDABLEASK", "MES_CHECKROWUNDECIDABLE", "MES_CHECKROWUNDECIDABLENOPART",
        "MES_CHECKROWSUNDECIDABLELEFT", "MES_CHECKROWSTAKENONWORD",
        // The planner's No there: the rows noted stored on the word; a part
        // a save added, changed since.
        "MES_CHECKROWSNOTEDONWORD", "MES_CHECKROWSTOREDONWORD", "MES_CHECKROWSTOREDCHANGED",
        // A holder the server named in a form not read; a kept file whose
        // rest and check files were imported; the wording for one of the
        // texts that count (gloOrvelLib_CountKey).
        "MES_LOCKHOLDERBAD", "MES_RUNFILESIMPORTED", "MES_KETAOVER1", "MES_KETAINPUT1", "MES_SAVECHANGEDSINCE1",
        "MES_RUNCHANGEDLINES1", "MES_OPENPROGRESS1", "MES_RUNSMORE1",
        // An update row passed over for a newer import's values of its part.
        "MES_ROWNEWERSTORED", "MES_ROWNEWERSENT", "MES_ROWSNEWERASK", "MES_ROWSNEWERSTOREDANYWAY",
        // This PC's clock far from the server's, said once in the info log.
        "MES_SHAREDCLOCKOFF",
        // A server's time no clock of the site comes near, refused at the
        // click; one set back, the import's moment kept after the newest.
        "MES_SERVERTIMEFAR", "MES_SERVERTIMEBEHIND",
        // The older months' indexes written once after an update.
        "MES_STOREDROWSINDEXBUILT",
        // An order a run's release left unanswered when its program ended:
        // the start's box, the rows that meet it, the run's own end.
        "MES_RUNENDEDHOLDING", "MES_RUNENDEDHOLDINGREST", "MES_LOCKHELDBYENDEDRUN", "MES_LOCKHELDBYENDEDRUNREST",
        "MES_RELEASEPENDINGREST",
        // Another install of this PC's host name writes to the folder.
        "MES_OTHERINSTALLSAMEHOST",
    };
    const QString shipped = QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/");
    const QStringList files = {"Resource.txt", "Resource1.txt", "Resource2.txt", "Resource3.txt"};
    const TLangType langs[] = {ltNormal, ltLang1, ltLang2, ltLang3};
    for (int i = 0; i < files.size(); ++i) {
        QFile source(shipped + files[i]);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << files[i].toStdString();
        const QByteArray bytes = source.readAll();
        Write(files[i], bytes);

        THVResource res(langs[i]);
        for (const QString& key : keysInUse) {
            const QString text = res.getResource(key);
            EXPECT_FALSE(text.startsWith(u'*')) << files[i].toStdString() << " " << key.toStdString();
        }
        // Every line is an entry of an upper-case key that a part uses.
        QSet<QString> seen;
        for (const QString& line : QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts)) {
            const QString key = line.section(u'=', 0, 0);
            EXPECT_TRUE(line.contains(u'=')) << line.toStdString();
            EXPECT_EQ(key, key.toUpper()) << line.toStdString();
            EXPECT_TRUE(keysInUse.contains(key)) << "unused key " << key.toStdString();
            EXPECT_FALSE(seen.contains(key)) << "duplicate " << key.toStdString();
            seen.insert(key);
        }
    }
}

// Each text that counts has its wording for one in every shipped file, with
// the same places to fill, and the program reaches it: every use of such a
// text goes through gloOrvelLib_CountKey.
TEST(HVResourceShippedTest, TextsThatCountReadRightForOne)
{
    QFile shipped(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    std::map<QString, QString> texts;
    for (const QString& line : QString::fromUtf8(shipped.readAll()).split(u'\n', Qt::SkipEmptyParts))
        texts[line.section(u'=', 0, 0)] = line.section(u'=', 1);
    static const QRegularExpression places(QStringLiteral("<MES>|<\\d>"));
    const auto placesOf = [](const QString& Text) {
        QStringList found;
        for (auto it = places.globalMatch(Text); it.hasNext();)
            found << it.next().captured(0);
        found.sort();
        return found;
    };
    QString code;
    QDirIterator sources(QStringLiteral(QTX_SOURCE_DIR "/src"), {QStringLiteral("*.cpp")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        QFile f(sources.next());
        if (f.open(QIODevice::ReadOnly))
            code += QString::fromUtf8(f.readAll());
    }
    int counted = 0;
    for (const auto& [key, text] : texts) {
        // KEN1 is the summary's own word for one.
        if (!key.startsWith(QStringLiteral("MES_")) || !key.endsWith(u'1') || !texts.count(key.chopped(1)))
            continue;
        const QString many = key.chopped(1);
        ++counted;
        EXPECT_EQ(placesOf(text), placesOf(texts.at(many))) << key.toStdString();
        EXPECT_NE(text, texts.at(many)) << key.toStdString();
        const QString literal = QStringLiteral("QStringLiteral(\"%1\")").arg(many);
        EXPECT_GT(code.count(literal), 0) << many.toStdString();
        EXPECT_EQ(code.count(literal), code.count(QStringLiteral("gloOrvelLib_CountKey(") + literal))
            << "a use of " << many.toStdString() << " that does not take its wording for one";
    }
    EXPECT_GE(counted, 6); // the rest file fully stored counts its rows as "1 row" itself
}

} // namespace
