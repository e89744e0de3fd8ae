// The part clipboard: the header and the part row, the copy of selected
// parts with their links, the paste (positions, links after skipped parts,
// groups, levels, the end of the part numbers, refused numbers) and the two
// editor commands. Numbers and SELECTs come from a scripted server; the
// clipboard is in memory except in the one test of the system clipboard.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plan/clip_switch_guard.h"
#include "plan/clipboard/buhin_clip.h"
#include "plan/model/keikaku.h"
#include "plan/plan_scripted_env.h"
#include "plan/plan_test_env.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
#include "util/hv_resource.h"

namespace {

// Splitting at CRLF leaves one empty piece after the final "\r\n". The line counts below include
// it: a header, a part row, two step rows and that piece make 5.
QStringList Lines(const QString& Text)
{
    return Text.split(QStringLiteral("\r\n"));
}

// Steps are named "<part>.<step>" after the source part's Bangou.
void NameSteps(TKeikaku& Plan)
{
    // Both loops are 1-based. A source part with Bangou "B1" gets steps "B1.1", "B1.2", …, so a
    // paste test can read which source step landed at a target position.
    for (int b = 1; b <= Plan.BuhinCount(); ++b) {
        TBuhin* part = Plan.GetBuhin(b);
        for (int k = 1; k <= part->KouteiCount(); ++k)
            part->GetKoutei(k)->KouteiName = QStringLiteral("%1.%2").arg(part->Bangou).arg(k);
    }
}

// Both positions are 1-based (part, step) in the plan that is passed. After a paste they are
// target positions, so a pasted B3 at part 2 is checked as part 2, not 3.
bool Linked(const TKeikaku& Plan, int FromB, int FromK, int ToB, int ToK)
{
    return Plan.GetKoutei(FromB, FromK)->KetugouAList.contains(Plan.GetKoutei(ToB, ToK));
}

// Parts are listed in plan order. Comparing this list shows where the pasted "B" parts sit among
// the target's "T" parts.
QStringList Bangous(const TKeikaku& Plan)
{
    QStringList list;
    for (int b = 1; b <= Plan.BuhinCount(); ++b)
        list << Plan.GetBuhin(b)->Bangou;
    return list;
}

// Every test gets its own Src and Dst. The members set up the plan environment, the scripted
// server, the memory clipboard and the saved switches. BuhinCopy writes its text into the memory
// clipboard, and BuhinPaste and PasteAction read it back from there.
class BuhinClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Src = std::make_unique<TKeikaku>();
        Dst = std::make_unique<TKeikaku>();
    }
    // The plans go first, target then source. Then FreeHVResource drops the loaded resource texts,
    // so a later test does not see texts that were loaded here, such as the copy made by
    // UseShippedTexts.
    void TearDown() override
    {
        Dst.reset();
        Src.reset();
        FreeHVResource();
    }

    // Source parts B1..Bn with chained steps; the parts in Selected are
    // selected.
    void BuildSource(int Parts, int Steps, std::initializer_list<int> Selected)
    {
        // BuildChainedPlan gives each part Steps steps linked one after another. NameSteps then
        // labels them, and only the listed parts are marked Selected, which is what BuhinCopy
        // copies.
        BuildChainedPlan(*Src, Parts, Steps);
        NameSteps(*Src);
        for (int b : Selected)
            Src->GetBuhin(b)->Selected = true;
    }
    // Target parts T1..Tn, one step each.
    void BuildTarget(int Parts)
    {
        // Each target part gets its own number, a Bangou "T<b>" and one step numbered 900 + b.
        // Those numbers lie outside the scripted ranges, so pasted steps are easy to tell apart.
        // Clearing Changed afterwards lets a test check that only the paste sets it.
        for (int b = 1; b <= Parts; ++b) {
            TBuhin* part = Dst->BuhinAdd();
            part->NewNo();
            part->Bangou = QStringLiteral("T%1").arg(b);
            part->KouteiInsL()->NewKMSEQNO(900 + b);
        }
        Dst->SetChanged(false);
    }
    // One scripted range of step numbers, From to From + 998, serves a whole test. Pasted steps
    // take their KMSeqNo from it in order; with the default, the first pasted step gets 5001.
    void ScriptIds(int From = 5001)
    {
        Scripted.ScriptSequence(QStringLiteral("keikakumst"), From, From + 998);
    }
    // Group numbers one request at a time: From, From + 1, ...
    void ScriptGroups(int From, int Count)
    {
        // Each group request gets a range holding one number. A test that needs fewer requests
        // leaves the rest unused; the group test scripts 10 answers and expects 5 requests.
        for (int i = 0; i < Count; ++i)
            Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/grseqno/1"),
                                   TScriptedAnswer::Json(200, "{\"from\":" + std::to_string(From + i) +
                                                                  ",\"to\":" + std::to_string(From + i) + "}"));
    }
    // The shipped Resource.txt is copied next to the application. Freeing the loaded texts then
    // makes the next message read the copy, so tests can compare the English openings of the
    // messages.
    void UseShippedTexts()
    {
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        FreeHVResource();
    }
    // Returns the text of each recorded message box, in call order. Tests clear the recorded
    // dialogs before a paste so only that paste's messages count.
    std::vector<QString> MessageTexts()
    {
        std::vector<QString> texts;
        for (const auto& call : Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            texts.push_back(call.Box.Text);
        return texts;
    }

    TPlanTestEnv Env;
    TPlanScriptedEnv Scripted;
    plat::ScopedMemoryClipboard Clipboard;
    // The guard saves the clip switches when the fixture is built and restores them in its
    // destructor. Tests can therefore set CopyDateFlg, CopyYuusendoFlg or ShowMessageFlg freely.
    TClipSwitchGuard Switches;
    std::unique_ptr<TKeikaku> Src, Dst;
};

// ---- Header and part row --------------------------------------------------------------

TEST_F(BuhinClipTest, TheHeaderLineIsTheSuitesLabelLine)
{
    // The expected header is kept as a file in the test data, so the comparison is character for
    // character.
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/plan/data/buhin_clip_header.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(file.readAll());
    // The size check fails on a damaged data file first, before the header comparison could report
    // a confusing mismatch.
    ASSERT_EQ(expected.size(), 1105);
    EXPECT_EQ(BuhinClipHeader(), expected);
    // 219 tabs give 220 header columns. Part rows (123 fields) and step rows (343 fields) are laid
    // out against them.
    EXPECT_EQ(BuhinClipHeader().count(QLatin1Char('\t')), 219);
    // The part header ends with the step clipboard's header, so the step columns follow the part
    // columns.
    EXPECT_TRUE(BuhinClipHeader().endsWith(KoteiClipHeader()));
}

TEST_F(BuhinClipTest, APartRowRoundTripsOntoANewPart)
{
    BuildSource(1, 1, {1});
    TBuhin* b = Src->GetBuhin(1);
    b->Bangou = QStringLiteral("BN-1");
    b->BuhinCode = QStringLiteral("CD");
    b->BuhinName = QStringLiteral("name\twith\r\nbreaks");
    b->Suryo = 3;
    b->ZaisituCd = 7;
    b->Cyakusyu = 45000;
    b->Nouki = 45010;
    b->KeikakuSt = 45001;
    b->JissekiSt = 45002;
    b->SaisouSt = 45003.5;
    b->SaichiSt = 45004;
    b->KousuK = 120;
    b->OyaBuban = QStringLiteral("OYA");
    b->SetSagyoCode(QStringLiteral("SG"));
    b->Yuusendo = QStringLiteral("A");
    b->DenKyoku = true;
    b->KSizeW = 12.5;
    b->MSizeL = 0.25;
    b->BSYUBETUCD = QStringLiteral("K1");
    b->BSYUSYANIKBN = 2;
    b->SYORI5 = QStringLiteral("s5");
    b->SYORIGAICYUCD4 = QStringLiteral("g4");
    b->BUNRUINKEY3 = 33;
    b->BUNRUIAKEY5 = QStringLiteral("a5");
    b->OPTION8 = QStringLiteral("o8");
    b->LAYOUT = QStringLiteral("L");
    b->CLEARANCE = 0.05;
    b->HACYUCD1 = QStringLiteral("H91");
    b->HACYUCD2 = QStringLiteral("H113");
    b->DATASYURUI = 4;
    b->HinsyuCd = QStringLiteral("HS");
    b->OPTIONDATE2 = 45020;
    b->OPTIONNUM2 = 1.5;
    b->LOTSURYO = 10;
    b->FJYUSURYO = 6;
    b->KOUNYUSICD = QStringLiteral("KS");
    b->MAKERCD = QStringLiteral("MK");
    b->BuzaiCD = QStringLiteral("BZ");
    b->FURYONM = QStringLiteral("FN");
    b->BuhinMemo = QStringLiteral("memo");
    b->SetSagyoColor(0x112233);
    b->FURYOCOLOR = 0x445566;

    // The row ends in a tab and CRLF. Dropping the CRLF and splitting at tabs gives 123 fields,
    // and the trailing tab makes the last one empty.
    const QString row = BuhinClipPartRow(Src.get(), 1);
    ASSERT_TRUE(row.endsWith(QStringLiteral("\t\r\n")));
    const QStringList f = row.left(row.size() - 2).split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 123);
    EXPECT_TRUE(f[122].isEmpty());
    EXPECT_EQ(f[0], QStringLiteral("1"));
    // The tab becomes one space and the CRLF two, so "name\twith\r\nbreaks" reads "name with
    // breaks".
    EXPECT_EQ(f[4], QStringLiteral("name with  breaks")) << "a line break never splits the row";
    EXPECT_EQ(f[86], QStringLiteral("0.05"));
    EXPECT_EQ(f[93], QStringLiteral("1")) << "the level";
    // Numbers in these columns carry two decimals: 1.5 is written "1.50" and zero "0.00".
    EXPECT_EQ(f[100], QStringLiteral("0.00"));
    EXPECT_EQ(f[101], QStringLiteral("1.50"));
    // Without a date switch the planned and frame dates stay empty.
    EXPECT_TRUE(f[9].isEmpty());
    // Field 27 is written whatever the date switches say; fields 9 and 25 depend on them.
    EXPECT_TRUE(f[25].isEmpty());
    EXPECT_FALSE(f[27].trimmed().isEmpty());

    // The row is pasted into an empty plan behind the part header. A step number range is scripted
    // even though the row has no step.
    ScriptIds();
    BuildTarget(0);
    Clipboard.Clipboard().SetText(BuhinClipHeader() + row);
    BuhinPaste(Dst.get(), imBefore);
    ASSERT_EQ(Dst->BuhinCount(), 1);
    const TBuhin* n = Dst->GetBuhin(1);
    EXPECT_EQ(n->No(), 1) << "the part gets the plan's next number";
    EXPECT_EQ(n->Bangou, QStringLiteral("BN-1"));
    EXPECT_EQ(n->BuhinCode, QStringLiteral("CD"));
    EXPECT_EQ(n->BuhinName, QStringLiteral("name with  breaks"));
    EXPECT_DOUBLE_EQ(n->Suryo, 3);
    EXPECT_EQ(n->ZaisituCd, 7);
    // The empty date columns read back as 0, while the later values such as SaisouSt keep their
    // fractions.
    EXPECT_EQ(n->Cyakusyu, 0);
    EXPECT_EQ(n->KeikakuSt, 0);
    EXPECT_EQ(n->JissekiSt, 0) << "actual dates are not read";
    EXPECT_DOUBLE_EQ(n->SaisouSt, 45003.5);
    EXPECT_DOUBLE_EQ(n->SaichiSt, 45004);
    EXPECT_EQ(n->KousuK, 120);
    EXPECT_EQ(n->OyaBuban, QStringLiteral("OYA"));
    EXPECT_EQ(n->SagyoCode(), QStringLiteral("SG"));
    EXPECT_EQ(n->Yuusendo, QStringLiteral("A"));
    EXPECT_TRUE(n->DenKyoku);
    EXPECT_DOUBLE_EQ(n->KSizeW, 12.5);
    EXPECT_DOUBLE_EQ(n->MSizeL, 0.25);
    EXPECT_EQ(n->BSYUBETUCD, QStringLiteral("K1"));
    EXPECT_EQ(n->BSYUSYANIKBN, 2);
    EXPECT_EQ(n->SYORI5, QStringLiteral("s5"));
    EXPECT_EQ(n->SYORIGAICYUCD4, QStringLiteral("g4"));
    EXPECT_EQ(n->BUNRUINKEY3, 33);
    EXPECT_EQ(n->BUNRUIAKEY5, QStringLiteral("a5"));
    EXPECT_EQ(n->OPTION8, QStringLiteral("o8"));
    EXPECT_EQ(n->LAYOUT, QStringLiteral("L"));
    EXPECT_DOUBLE_EQ(n->CLEARANCE, 0.05) << "the clearance keeps its decimals";
    EXPECT_EQ(n->HACYUCD1, QStringLiteral("H91")) << "column 112 holds the same code and overwrites 91";
    EXPECT_EQ(n->HACYUCD2, QStringLiteral("H113"));
    EXPECT_EQ(n->DATASYURUI, 4);
    EXPECT_EQ(n->HinsyuCd, QStringLiteral("HS"));
    EXPECT_DOUBLE_EQ(n->OPTIONDATE2, 45020);
    EXPECT_DOUBLE_EQ(n->OPTIONNUM2, 1.5);
    EXPECT_DOUBLE_EQ(n->LOTSURYO, 10);
    EXPECT_EQ(n->JYUSURYO(), 6);
    EXPECT_EQ(n->KOUNYUSICD, QStringLiteral("KS"));
    EXPECT_EQ(n->MAKERCD, QStringLiteral("MK"));
    EXPECT_EQ(n->BuzaiCD, QStringLiteral("BZ"));
    EXPECT_EQ(n->FURYONM, QStringLiteral("FN"));
    EXPECT_EQ(n->BuhinMemo, QStringLiteral("memo"));
    EXPECT_EQ(n->SagyoColor(), 0x112233);
    EXPECT_EQ(n->FURYOCOLOR, 0x445566);
    // The paste marks the target changed; BuildTarget had cleared the flag.
    EXPECT_TRUE(Dst->Changed());
}

TEST_F(BuhinClipTest, DateSwitchesAndSiteClearsApplyAtTheirColumns)
{
    // Each case says whether the start dates (fields 9 and 10) and the plan dates (fields 25 and
    // 26) are written. Site code 54 writes only the start dates, and either copy flag writes both
    // pairs.
    struct TCase
    {
        const char* Name;
        int UserCode;
        bool CopyDate, CopyBuhinDate;
        bool StartDates, PlanDates;
    };
    const TCase cases[] = {
        {"none", 0, false, false, false, false},
        {"UserCode54", 54, false, false, true, false},
        {"CopyDateFlg", 0, true, false, true, true},
        {"CopyBuhinDateFlg", 0, false, true, true, true},
    };
    BuildSource(1, 0, {1});
    TBuhin* b = Src->GetBuhin(1);
    b->Cyakusyu = 45000;
    b->Nouki = 45010;
    b->KeikakuSt = 45001;
    b->KeikakuEd = 45002;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The site codes are cleared for each case, so a code set by an earlier case does not leak
        // into the next.
        HVSetUp().UserCode.fill(false);
        if (c.UserCode)
            HVSetUp().UserCode[static_cast<size_t>(c.UserCode)] = true;
        KoteiClipSwitches().CopyDateFlg = c.CopyDate;
        KoteiClipSwitches().CopyBuhinDateFlg = c.CopyBuhinDate;
        // The row is split with its CRLF still attached. Only the last field is affected by that,
        // and the checks read fields below it.
        const QStringList f = BuhinClipPartRow(Src.get(), 1).split(QLatin1Char('\t'));
        EXPECT_EQ(!f[9].isEmpty(), c.StartDates);
        EXPECT_EQ(!f[10].isEmpty(), c.StartDates);
        EXPECT_EQ(!f[25].isEmpty(), c.PlanDates);
        EXPECT_EQ(!f[26].isEmpty(), c.PlanDates);
    }

    // The priority: the part's own, or the site's default.
    HVSetUp().UserCode.fill(false);
    b->Yuusendo = QStringLiteral("A");
    EXPECT_EQ(BuhinClipPartRow(Src.get(), 1).split(QLatin1Char('\t'))[38], QStringLiteral("A"));
    // With CopyYuusendoFlg off, field 38 takes the site's default HVSetUp().Yuusen instead of the
    // part's own "A".
    KoteiClipSwitches().CopyYuusendoFlg = false;
    EXPECT_EQ(BuhinClipPartRow(Src.get(), 1).split(QLatin1Char('\t'))[38], HVSetUp().Yuusen);

    // The site's clears after columns 103 and 113.
    b->OPTION1 = QStringLiteral("o1");
    b->OPTIONNUM1 = 1;
    b->OPTIONNUM2 = 2;
    b->KOUNYUSICD = QStringLiteral("KS");
    b->KOUNYUHINNM = QStringLiteral("KN");
    b->MAKERNM_S = QStringLiteral("MN");
    // The text is built once with every value filled in. Only the site code changes between cases,
    // so each difference comes from what the paste clears.
    const QString text = BuhinClipHeader() + BuhinClipPartRow(Src.get(), 1);
    struct TClear
    {
        int UserCode;
        QString Option1;
        double Num1, Num2;
        QString Kounyu, Maker;
    };
    // Reading the table: code 11 clears OPTION1 and both option numbers; codes 12 and 78 clear
    // only OPTIONNUM1; code 100 clears the purchase code and the maker's name; no code clears
    // nothing.
    const TClear clears[] = {
        {0, "o1", 1, 2, "KS", "MN"},
        {11, "", 0, 0, "KS", "MN"},
        {12, "o1", 0, 2, "KS", "MN"},
        {78, "o1", 0, 2, "KS", "MN"},
        {100, "o1", 1, 2, "", ""},
    };
    ScriptIds();
    for (const TClear& c : clears) {
        SCOPED_TRACE(c.UserCode);
        HVSetUp().UserCode.fill(false);
        if (c.UserCode)
            HVSetUp().UserCode[static_cast<size_t>(c.UserCode)] = true;
        Clipboard.Clipboard().SetText(text);
        // Each case pastes one more part into the same target, and the checks read the part at
        // position 1.
        BuhinPaste(Dst.get(), imAfter);
        const TBuhin* n = Dst->GetBuhin(1);
        EXPECT_EQ(n->OPTION1, c.Option1);
        EXPECT_DOUBLE_EQ(n->OPTIONNUM1, c.Num1);
        EXPECT_DOUBLE_EQ(n->OPTIONNUM2, c.Num2);
        EXPECT_EQ(n->KOUNYUSICD, c.Kounyu);
        EXPECT_EQ(n->MAKERNM_S, c.Maker) << "the maker's name goes only without a maker code";
    }
}

// ---- Copy -----------------------------------------------------------------------------------

TEST_F(BuhinClipTest, WithNoSelectedPartOnlyTheHeaderIsCopied)
{
    // The start and end positions cover all three parts, but none is Selected. The copy writes
    // only the header and records no links.
    BuildSource(3, 2, {});
    Src->SetSelBuStSeqNo(1);
    Src->SetSelBuEdSeqNo(3);
    EXPECT_EQ(BuhinCopy(Src.get(), 1), BuhinClipHeader());
    EXPECT_TRUE(Src->KetugouData.empty());
}

TEST_F(BuhinClipTest, LinksAreWrittenOnlyForAnUnbrokenRun)
{
    BuildSource(7, 2, {});
    Src->OnReadKetugouAdd(2, 1, 4, 2);
    Src->OnReadKetugouAdd(2, 2, 3, 1);
    Src->OnReadKetugouAdd(3, 1, 7, 1); // leaves the run
    Src->OnReadKetugouAdd(3, 2, 4, 1);
    Src->OnReadKetugouAdd(4, 2, 1, 1); // leaves the run
    // A run of 130 copies of this character starts the link section of the copied text.
    const QString marker(130, QChar(0xF8F3));

    struct TCase
    {
        std::vector<int> Selected;
        QString Links;
    };
    // Links are kept only when the selected parts form an unbroken run, and only between parts of
    // that run. Each entry gives from-part, from-step, to-part and to-step counted within the run.
    // For {2, 3, 4}, B2.1 -> B4.2 becomes "1 1 3 2" and B3.1 -> B7.1 is dropped. {2, 4} writes
    // nothing, though both ends of B2.1 -> B4.2 are selected.
    const TCase cases[] = {
        {{2, 4}, QString()},
        {{2, 3, 4},
         QStringLiteral("   1    1    3    2\t   1    2    2    1\t   2    2    3    1\t")},
        {{3}, QString()},
        {{3, 4}, QStringLiteral("   1    2    2    1\t")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Selected.size());
        for (int b = 1; b <= Src->BuhinCount(); ++b)
            Src->GetBuhin(b)->Selected = std::find(c.Selected.begin(), c.Selected.end(), b) != c.Selected.end();
        // Each case copies again, so the clipboard text and KetugouData hold only that case's
        // selection.
        const QString text = BuhinCopy(Src.get(), 1);
        const qsizetype at = text.indexOf(marker);
        if (c.Links.isEmpty()) {
            EXPECT_EQ(at, -1);
            EXPECT_TRUE(Src->KetugouData.empty());
            EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
            continue;
        }
        ASSERT_GT(at, 0);
        EXPECT_EQ(text.mid(at - 2, 2), QStringLiteral("\r\n")) << "the marker starts a line";
        EXPECT_EQ(text.mid(at + 130), c.Links);
        // KetugouData holds one entry per written link, the same count as the tab-ended entries
        // after the marker.
        EXPECT_EQ(Src->KetugouData.size(), static_cast<size_t>(c.Links.count(QLatin1Char('\t'))));
    }
}

TEST_F(BuhinClipTest, StepRowsAreShiftedAndMarkAMissingChainLink)
{
    // Site code 13 is set and the module rebuilt before the plan is made. SagyoKAdd below is
    // asserted to give a sub-operation.
    HVSetUp().UserCode[13] = true;
    Env.RecreateModule();
    BuildSource(1, 3, {1});
    TKoutei* second = Src->GetKoutei(1, 2);
    // Cutting the chain between steps 1 and 2 is what puts "NotConnect" in field 194 of step 2's
    // row.
    Src->GetKoutei(1, 1)->UnlinkFrom(second);
    TSagyoKotei* s = Src->GetKoutei(1, 3)->SagyoKAdd();
    ASSERT_TRUE(s);
    s->SagyoCd = QStringLiteral("W1");

    const QStringList lines = Lines(BuhinCopy(Src.get(), 1));
    // Header, part row, three step rows, one "@" row, the final empty piece.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), 123);
    for (int i = 2; i <= 4; ++i) {
        const QStringList f = lines[i].split(QLatin1Char('\t'));
        // A step row has 343 fields. The first 100 stay empty so the step columns sit after the
        // part columns, and field 100 holds the step's position in its part.
        ASSERT_EQ(f.size(), 343);
        EXPECT_TRUE(std::all_of(f.begin(), f.begin() + 100, [](const QString& v) { return v.isEmpty(); }));
        EXPECT_EQ(f[100], QString::number(i - 1)) << "the step's position";
        EXPECT_EQ(f[194], i == 3 ? QStringLiteral("NotConnect") : QString());
    }
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("@\t"))) << "the \"@\" rows are not shifted";
    // In the unshifted "@" row the sub-operation's code is field 176.
    EXPECT_EQ(lines[5].split(QLatin1Char('\t'))[176], QStringLiteral("W1"));

    // The paste keeps the gap and the sub-operation.
    ScriptIds();
    // BuhinCopy left its text in the memory clipboard, so the paste reads the same rows that were
    // checked above.
    BuildTarget(0);
    BuhinPaste(Dst.get(), imBefore);
    ASSERT_EQ(Dst->BuhinCount(), 1);
    ASSERT_EQ(Dst->GetBuhin(1)->KouteiCount(), 3);
    EXPECT_FALSE(Linked(*Dst, 1, 1, 1, 2));
    EXPECT_TRUE(Linked(*Dst, 1, 2, 1, 3));
    EXPECT_EQ(Dst->GetKoutei(1, 2)->KouteiName, QStringLiteral("B1.2"));
    ASSERT_EQ(Dst->GetKoutei(1, 3)->SagyoKCount(), 1);
    EXPECT_EQ(Dst->GetKoutei(1, 3)->GetSKoutei(1)->SagyoCd, QStringLiteral("W1"));
}

// ---- Paste ----------------------------------------------------------------------------------

TEST_F(BuhinClipTest, PartsTwoToFourGoAfterTheCurrentPartWithTheirLinks)
{
    // B2, B3 and B4 are copied with three links between them. With the current part at 5 and
    // imBefore, they land after T5 and before T6, at positions 6 to 8.
    BuildSource(5, 2, {2, 3, 4});
    Src->OnReadKetugouAdd(2, 2, 3, 1);
    Src->OnReadKetugouAdd(3, 2, 4, 1);
    Src->OnReadKetugouAdd(2, 1, 4, 2);
    BuhinCopy(Src.get(), 1);

    ScriptIds();
    BuildTarget(6);
    Dst->SetSelBuSeqNo(5);
    BuhinPaste(Dst.get(), imBefore);
    EXPECT_EQ(Bangous(*Dst), (QStringList{"T1", "T2", "T3", "T4", "T5", "B2", "B3", "B4", "T6"}));
    EXPECT_TRUE(Linked(*Dst, 6, 2, 7, 1));
    EXPECT_TRUE(Linked(*Dst, 7, 2, 8, 1));
    EXPECT_TRUE(Linked(*Dst, 6, 1, 8, 2));
    EXPECT_TRUE(Linked(*Dst, 6, 1, 6, 2)) << "a part's steps are chained by their insertion";
    EXPECT_FALSE(Linked(*Dst, 8, 2, 9, 1));
    EXPECT_EQ(Dst->GetBuhin(6)->No(), 7) << "new part numbers follow the plan's last one";
    // Three parts of two steps use six numbers, 5001 to 5006, taken part by part and step by step.
    EXPECT_EQ(Dst->GetKoutei(6, 1)->KMSeqNo(), 5001);
    EXPECT_EQ(Dst->GetKoutei(8, 2)->KMSeqNo(), 5006);
    EXPECT_EQ(Dst->GetKoutei(8, 2)->No(), 2) << "step numbers run per part";
    EXPECT_TRUE(Dst->Changed());

    // imAfter pastes before the current part.
    Dst = std::make_unique<TKeikaku>();
    // The step numbers continue from the range scripted earlier, since ScriptIds is not called
    // again for this target.
    BuildTarget(3);
    Dst->SetSelBuSeqNo(2);
    BuhinPaste(Dst.get(), imAfter);
    EXPECT_EQ(Bangous(*Dst), (QStringList{"T1", "B2", "B3", "B4", "T2", "T3"}));
    EXPECT_TRUE(Linked(*Dst, 2, 2, 3, 1));
}

TEST_F(BuhinClipTest, ACurrentPartBelowOnePastesAtTheTop)
{
    BuildSource(1, 1, {1});
    BuhinCopy(Src.get(), 1);
    ScriptIds();
    // With the current position 0, both modes put the pasted part first.
    for (TInsMode mode : {imBefore, imAfter}) {
        Dst = std::make_unique<TKeikaku>();
        BuildTarget(2);
        Dst->SetSelBuSeqNo(0);
        BuhinPaste(Dst.get(), mode);
        EXPECT_EQ(Bangous(*Dst), (QStringList{"B1", "T1", "T2"})) << mode;
    }
}

TEST_F(BuhinClipTest, ASkipInsideARunStartingAtPartThreeKeepsEveryLinkOnItsParts)
{
    // B3 to B6 are copied. The links run to, from and past B4, which the check callback will skip.
    BuildSource(7, 2, {3, 4, 5, 6});
    Src->OnReadKetugouAdd(3, 2, 4, 1); // to the skipped part
    Src->OnReadKetugouAdd(3, 2, 5, 1);
    Src->OnReadKetugouAdd(4, 2, 5, 2); // from the skipped part
    Src->OnReadKetugouAdd(5, 2, 6, 1);
    BuhinCopy(Src.get(), 1);

    ScriptIds();
    BuildTarget(1);
    Dst->SetSelBuSeqNo(1);
    // The callback counts its calls: once per part row, four here. It receives the row padded to
    // 343 fields, with the Bangou in field 2.
    int asked = 0;
    Dst->OnBuhinPasteCheck = [&asked](TKeikaku*, const QStringList& Fields, bool& SkipLine) {
        ++asked;
        EXPECT_EQ(Fields.size(), 343);
        SkipLine = Fields[2] == QStringLiteral("B4");
    };
    BuhinPaste(Dst.get(), imBefore);
    EXPECT_EQ(asked, 4);
    // The skip list holds B4's position in the source, "4", not a target position.
    EXPECT_EQ(BuhinPasteSkipList(), QStringList{QStringLiteral("4")}) << "the source's position of the part";
    ASSERT_EQ(Bangous(*Dst), (QStringList{"T1", "B3", "B5", "B6"}));
    EXPECT_EQ(Dst->GetBuhin(3)->KouteiCount(), 2) << "the skipped part's steps are skipped too";
    EXPECT_TRUE(Linked(*Dst, 2, 2, 3, 1)) << "B3 -> B5";
    EXPECT_TRUE(Linked(*Dst, 3, 2, 4, 1)) << "B5 -> B6";
    // After the skip, the remaining parts sit at target positions 2 to 4. A link kept by source
    // position alone would point one part too far.
    EXPECT_FALSE(Linked(*Dst, 2, 2, 4, 1)) << "B3 -> B5 must not land on B6";
    EXPECT_FALSE(Linked(*Dst, 3, 2, 4, 2)) << "the skipped part's link must not land on B5 -> B6";
    EXPECT_EQ(Dst->KetugouData.size(), 2u);
}

TEST_F(BuhinClipTest, GroupIdsAreRenewedPerRunOfTheSameSourceId)
{
    BuildSource(2, 3, {1, 2});
    // Both tables are indexed [part][step]. RenzokuKakou is set only where the group number is not
    // zero, and zero numbers are never renumbered.
    const int gr[2][3] = {{12, 12, 15}, {15, 0, 12}};
    const int jun[2][3] = {{7, 7, 0}, {0, 7, 7}};
    for (int b = 0; b < 2; ++b) {
        for (int k = 0; k < 3; ++k) {
            TKoutei* s = Src->GetKoutei(b + 1, k + 1);
            s->GRSEQNO = gr[b][k];
            s->RenzokuKakou = gr[b][k] ? 1 : 0;
            s->JUNFUDOGRSEQNO = jun[b][k];
            s->Groupkbn = 2;
        }
    }
    BuhinCopy(Src.get(), 1);
    ScriptIds();
    // Ten single-number answers are scripted, and the check at the end expects five requests.
    ScriptGroups(71, 10);
    BuildTarget(0);
    BuhinPaste(Dst.get(), imBefore);
    // For each step the lambda lists the group number and then the JUNFUDO group number, six
    // values per part.
    auto ids = [this](int b) {
        QList<int> list;
        for (int k = 1; k <= 3; ++k)
            list << Dst->GetKoutei(b, k)->GRSEQNO << Dst->GetKoutei(b, k)->JUNFUDOGRSEQNO;
        return list;
    };
    // In the order of use: 12 -> 71, 7 -> 72, 15 -> 73 (kept over the part
    // row), 7 again after a gap -> 74, 12 again -> 75.
    EXPECT_EQ(ids(1), (QList<int>{71, 72, 71, 72, 73, 0}));
    EXPECT_EQ(ids(2), (QList<int>{73, 0, 0, 74, 75, 74}));
    EXPECT_EQ(Dst->GetKoutei(1, 1)->RenzokuKakou, 1);
    EXPECT_EQ(Dst->GetKoutei(1, 1)->Groupkbn, 2);
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/grseqno/1")), 5);
}

TEST_F(BuhinClipTest, OneNumberRequestServesEveryStepRow)
{
    BuildSource(3, 0, {1, 2, 3});
    // Part b gets b steps, named s0 to s5 through the running counter n, so the three parts hold
    // 1, 2 and 3 steps.
    for (int b = 1, n = 0; b <= 3; ++b)
        for (int k = 0; k < b; ++k, ++n)
            Src->GetBuhin(b)->KouteiInsL()->KouteiName = QStringLiteral("s%1").arg(n);
    BuhinCopy(Src.get(), 1);
    ScriptIds(300);
    BuildTarget(0);
    BuhinPaste(Dst.get(), imBefore);
    QList<int> ids;
    for (int b = 1; b <= 3; ++b)
        for (int k = 1; k <= Dst->GetBuhin(b)->KouteiCount(); ++k)
            ids << Dst->GetKoutei(b, k)->KMSeqNo();
    // The six numbers run from 300 in part order and then step order.
    EXPECT_EQ(ids, (QList<int>{300, 301, 302, 303, 304, 305}));
    ASSERT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/")), 1);
    // The request asks for exactly as many numbers as there are step rows, six here.
    EXPECT_EQ(Scripted.Server.Requests().constLast().Path, QStringLiteral("/api/function/sequence/keikakumst/6"));
}

TEST_F(BuhinClipTest, ARefusedNumberLeavesThePlanAsItWas)
{
    // Four steps are copied, so the step numbers are asked for as keikakumst/4. Step 2.2 carries a
    // group number, which makes the paste ask for a group number as well.
    BuildSource(2, 2, {1, 2});
    Src->GetKoutei(2, 2)->GRSEQNO = 5;
    Src->GetKoutei(2, 2)->RenzokuKakou = 1;
    BuhinCopy(Src.get(), 1);
    UseShippedTexts();
    struct TCase
    {
        const char* Name;
        bool StepIds;
        QString Message;
    };
    const TCase cases[] = {
        {"step ids", false, QStringLiteral("No step ids could be obtained")},
        {"group id", true, QStringLiteral("No group number could be obtained")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Scripted.Server.Reset();
        // The server script and the held step numbers are cleared, so each case gets only the
        // answers it scripts.
        ClearHatubanBlocksForTest();
        if (c.StepIds)
            ScriptIds();
        else
            Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/4"),
                                   TScriptedAnswer::Json(403, R"({"message":"no"})"));
        Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/grseqno/1"),
                               TScriptedAnswer::Json(403, R"({"message":"no"})"));
        // Each case pastes into a fresh two-part target. The checks after the exception compare
        // against that state.
        Dst = std::make_unique<TKeikaku>();
        BuildTarget(2);
        Dst->SetSelBuSeqNo(1);
        try {
            BuhinPaste(Dst.get(), imBefore);
            ADD_FAILURE() << "no exception";
        } catch (const EPatternInsertError& e) {
            EXPECT_TRUE(e.Message().startsWith(c.Message)) << e.Message().toStdString();
        }
        // Part list, last part number and the changed flag all stay as they were when a number is
        // refused.
        EXPECT_EQ(Bangous(*Dst), (QStringList{"T1", "T2"}));
        EXPECT_EQ(Dst->LastNoB(), 2);
        EXPECT_FALSE(Dst->Changed());
    }
}

TEST_F(BuhinClipTest, TheEndOfThePartNumbersStopsThePasteButKeepsWhatWentIn)
{
    BuildSource(3, 1, {1, 2, 3});
    Src->OnReadKetugouAdd(1, 1, 2, 1);
    BuhinCopy(Src.get(), 1);
    UseShippedTexts();
    ScriptIds();
    struct TCase
    {
        int LastNo;
        QStringList Expected;
        bool Changed;
    };
    // From 8997 the next two part numbers, 8998 and 8999, still fit, so B1 and B2 go in and B3
    // stops the paste. From 8999 none fits and the plan stays unchanged.
    const TCase cases[] = {
        {8997, {"T1", "B1", "B2"}, true},
        {8999, {"T1"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LastNo);
        Env.Dialogs().Clear();
        Dst = std::make_unique<TKeikaku>();
        BuildTarget(1);
        // Setting the plan's last part number makes the next part number fall at the end of the
        // range.
        Dst->FLastNoB = c.LastNo;
        Dst->SetSelBuSeqNo(1);
        BuhinPaste(Dst.get(), imBefore);
        EXPECT_EQ(Bangous(*Dst), c.Expected);
        EXPECT_EQ(Dst->Changed(), c.Changed);
        ASSERT_EQ(MessageTexts().size(), 1u);
        EXPECT_TRUE(MessageTexts()[0].startsWith(QStringLiteral("No further part can be added")));
        if (c.Changed) {
            EXPECT_FALSE(Linked(*Dst, 2, 1, 3, 1)) << "no links after the stop";
            // B1 sits at 2 and B2 at 3. The link B1.1 -> B2.1 would be at 2.1 -> 3.1, but links
            // are not added once the parts stop.
            EXPECT_EQ(Dst->GetBuhin(3)->No(), 8999);
        }
    }
    // Without messages the stop is silent.
    KoteiClipSwitches().ShowMessageFlg = false;
    // This target is the last case's one, already at 8999, so the paste stops again, this time
    // without a message box.
    Env.Dialogs().Clear();
    BuhinPaste(Dst.get(), imBefore);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BuhinClipTest, ALinkThatCannotBeAddedStopsTheLinksOnly)
{
    BuildSource(2, 1, {1, 2});
    BuhinCopy(Src.get(), 1);
    UseShippedTexts();
    // The second entry names a step the part does not have; the third is good.
    const QString text = Clipboard.Clipboard().Text() + QString(130, QChar(0xF8F3)) +
                         QStringLiteral("   1    1    2    1\t   1    1    2    9\t   2    1    1    1\t");
    // The hand-written link section is appended after the copied rows. The first entry is good,
    // the second names step 9, and the third is good but comes after the failure.
    Clipboard.Clipboard().SetText(text);
    ScriptIds();
    BuildTarget(0);
    BuhinPaste(Dst.get(), imBefore);
    EXPECT_EQ(Dst->BuhinCount(), 2);
    EXPECT_TRUE(Linked(*Dst, 1, 1, 2, 1));
    EXPECT_FALSE(Linked(*Dst, 2, 1, 1, 1));
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_TRUE(MessageTexts()[0].startsWith(QStringLiteral("A link between the pasted parts")));
    EXPECT_TRUE(Dst->Changed());

    // A part beyond the pasted ones is one that was there before: refused.
    Env.Dialogs().Clear();
    // The text holds the header, the B1 part row and its step row, then one link to part 2 of the
    // run. Only one part is pasted, so part 2 would be a target part that was already there.
    Clipboard.Clipboard().SetText(Lines(text).mid(0, 3).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") +
                                  QString(130, QChar(0xF8F3)) +
                                  QStringLiteral("   1    1    2    1\t"));
    Dst = std::make_unique<TKeikaku>();
    BuildTarget(2);
    Dst->SetSelBuSeqNo(1);
    // Header, part row, step row and the link line with no CRLF after it make four pieces.
    ASSERT_EQ(Lines(Clipboard.Clipboard().Text()).size(), 4);
    BuhinPaste(Dst.get(), imAfter);
    EXPECT_EQ(Bangous(*Dst), (QStringList{"B1", "T1", "T2"}));
    EXPECT_FALSE(Linked(*Dst, 1, 1, 2, 1));
    EXPECT_EQ(MessageTexts().size(), 1u);
}

TEST_F(BuhinClipTest, AMemoOfEmptyLinesAndTheClearanceSurviveTheRoundTrip)
{
    // Step 1.1's memo holds 130 CRLF pairs. B2 gets a clearance with two decimals.
    BuildSource(2, 1, {1, 2});
    Src->OnReadKetugouAdd(1, 1, 2, 1);
    QString memo;
    for (int i = 0; i < 130; ++i)
        memo += QStringLiteral("\r\n");
    Src->GetKoutei(1, 1)->Memo = memo;
    Src->GetBuhin(2)->CLEARANCE = 0.05;
    const QString text = BuhinCopy(Src.get(), 1);
    EXPECT_EQ(text.count(QString(130, QChar(0xF8F3))), 2) << "the memo codes as the marker";

    ScriptIds();
    BuildTarget(0);
    BuhinPaste(Dst.get(), imBefore);
    // The paste must still read both part rows and restore the memo, although its coded form
    // matches the marker.
    ASSERT_EQ(Bangous(*Dst), (QStringList{"B1", "B2"})) << "the memo does not end the rows";
    EXPECT_EQ(Dst->GetKoutei(1, 1)->Memo, memo);
    EXPECT_DOUBLE_EQ(Dst->GetBuhin(2)->CLEARANCE, 0.05);
    EXPECT_TRUE(Linked(*Dst, 1, 1, 2, 1));
}

TEST_F(BuhinClipTest, RowsWithoutAPartOrStepToBelongToAndBlankLinesAreIgnored)
{
    HVSetUp().UserCode[13] = true;
    Env.RecreateModule();
    BuildSource(1, 1, {1});
    TSagyoKotei* s = Src->GetKoutei(1, 1)->SagyoKAdd();
    ASSERT_TRUE(s);
    s->SagyoCd = QStringLiteral("W1");
    // Five pieces: header, part row, step row, "@" row and the empty piece after the last CRLF.
    const QStringList lines = Lines(BuhinCopy(Src.get(), 1));
    ASSERT_EQ(lines.size(), 5);
    const QString header = lines[0] + QStringLiteral("\r\n");
    const QString part = lines[1], step = lines[2], sub = lines[3];
    // A step row before the first part row, an "@" row before the part's
    // first step row, blank lines.
    const QString text = header + step + QStringLiteral("\r\n\r\n") + part + QStringLiteral("\r\n") + sub +
                         QStringLiteral("\r\n") + step + QStringLiteral("\r\n") + sub + QStringLiteral("\r\n\r\n");
    // The text puts a step row before any part row, an "@" row before the part's first step, and
    // blank lines in between. The paste must ignore all three.
    Clipboard.Clipboard().SetText(text);
    ScriptIds();
    BuildTarget(1);
    Dst->SetSelBuSeqNo(1);
    BuhinPaste(Dst.get(), imBefore);
    ASSERT_EQ(Bangous(*Dst), (QStringList{"T1", "B1"}));
    EXPECT_EQ(Dst->GetBuhin(1)->KouteiCount(), 1) << "the current part gets nothing";
    ASSERT_EQ(Dst->GetBuhin(2)->KouteiCount(), 1);
    EXPECT_EQ(Dst->GetKoutei(2, 1)->SagyoKCount(), 1);
}

TEST_F(BuhinClipTest, LevelsGiveTheParentsOfThePastedParts)
{
    // Part levels are managed, so each part row's level (field 93) decides the parents on paste.
    HVSetUp().BuhinLevelKanri = true;
    BuildSource(5, 0, {1, 2, 3, 4, 5});
    // Levels 1, 2, 2, 3, 2.
    Src->GetBuhin(2)->SetParentBuhin(Src->GetBuhin(1));
    Src->GetBuhin(3)->SetParentBuhin(Src->GetBuhin(1));
    Src->GetBuhin(4)->SetParentBuhin(Src->GetBuhin(3));
    Src->GetBuhin(5)->SetParentBuhin(Src->GetBuhin(1));
    ASSERT_EQ(Src->GetBuhin(4)->Level(), 3);
    BuhinCopy(Src.get(), 1);
    ScriptIds();
    BuildTarget(0);
    BuhinPaste(Dst.get(), imBefore);
    ASSERT_EQ(Bangous(*Dst), (QStringList{"B1", "B2", "B3", "B4", "B5"}));
    // Reads each pasted part's parent. A level-1 part hangs under the target's level-0 part.
    auto parent = [this](int b) { return Dst->GetBuhin(b)->ParentBuhin(); };
    EXPECT_EQ(parent(1), Dst->Lv0Buhin());
    EXPECT_EQ(parent(2), Dst->GetBuhin(1));
    EXPECT_EQ(parent(3), Dst->GetBuhin(1));
    EXPECT_EQ(parent(4), Dst->GetBuhin(3));
    EXPECT_EQ(parent(5), Dst->GetBuhin(3)) << "one level up from the fourth, not two";
}

TEST_F(BuhinClipTest, TheKindMasterGivesThePartKindsNameAndFlag)
{
    HVSetUp().UserCode[3] = true;
    Env.RecreateModule();
    BuildSource(2, 0, {1, 2});
    Src->GetBuhin(1)->BSYUBETUCD = QStringLiteral("K1");
    Src->GetBuhin(1)->BSYUBETUNM = QStringLiteral("from the source");
    Src->GetBuhin(2)->BSYUBETUCD = QStringLiteral("K1");
    BuhinCopy(Src.get(), 1);
    // One row answers the kind-master read: its name and its flag. The metadata gives each
    // column's type.
    plat::Json answer = {{"data", plat::Json::array({{{"bsyubetunm", "Kind one"}, {"bwwariflg", 1}}})},
                         {"metadata", plat::Json::array({{{"name", "bsyubetunm"}, {"type", "varchar"}},
                                                         {{"name", "bwwariflg"}, {"type", "number"}}})}};
    Scripted.Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                           TScriptedAnswer::Json(200, answer.dump()));
    BuildTarget(0);
    BuhinPaste(Dst.get(), imBefore);
    ASSERT_EQ(Dst->BuhinCount(), 2);
    for (int b = 1; b <= 2; ++b) {
        EXPECT_EQ(Dst->GetBuhin(b)->BSYUBETUNM, QStringLiteral("Kind one"));
        EXPECT_EQ(Dst->GetBuhin(b)->BWWariFlg, 1);
    }
    // Both parts have kind K1, so a single read serves both.
    ASSERT_EQ(Scripted.CountRequests(QStringLiteral("/api/sql/sqltool/open")), 1) << "one read per kind";
    // The statement and the code travel Base64-coded; the code as a parameter.
    const QByteArray statement = QByteArrayLiteral("SELECT BSYUBETUNM, BWWARIFLG FROM KBBSYUBETUMST WHERE BSYUBETUCD =");
    const QByteArray body = Scripted.Server.Requests().constLast().Body;
    // Cutting the statement to a multiple of three bytes makes its Base64 a prefix of the Base64
    // of the full statement that was sent, whatever follows "=".
    EXPECT_TRUE(body.contains(statement.left(statement.size() / 3 * 3).toBase64())) << body.toStdString();
    // The code K1 goes as the Base64 parameter value2, not inside the statement.
    EXPECT_TRUE(body.contains("\"value2\":\"" + QByteArrayLiteral("K1").toBase64() + "\"")) << body.toStdString();
    // The work query is no longer active after the paste.
    EXPECT_FALSE(Env.Module().qWork()->Active());
}

// ---- Commands -------------------------------------------------------------------------------

TEST_F(BuhinClipTest, PasteActionChecksTheHeaderAndReadsTheSendersTag)
{
    BuildSource(1, 1, {1});
    BuhinCopy(Src.get(), 1);
    const QString parts = Clipboard.Clipboard().Text();
    ScriptIds();
    BuildTarget(2);
    Dst->SetSelBuSeqNo(1);

    // A foreign text, or the other clipboard's header, does nothing in either grid.
    const QString texts[] = {QStringLiteral("foreign\ttext\r\n"), parts.mid(1),
                             KoteiClipHeader() + QStringLiteral("\t\t\r\n")};
    // The second text lacks the header's first character. For the third text, the part grid gets a
    // step header and the step grid gets the part text, so each grid sees a header that is not its
    // own.
    for (const QString& text : texts) {
        Clipboard.Clipboard().SetText(text);
        Dst->SetActiveGrid(agBuhin);
        PasteAction(Dst.get(), nullptr);
        Clipboard.Clipboard().SetText(text == texts[2] ? parts : text);
        Dst->SetActiveGrid(agKotei);
        PasteAction(Dst.get(), nullptr);
    }
    EXPECT_EQ(Bangous(*Dst), (QStringList{"T1", "T2"}));
    EXPECT_FALSE(Dst->Changed());
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/")), 0);

    // Tag 0 (or no sender) pastes after the current part, any other Tag before it.
    Dst->SetActiveGrid(agBuhin);
    // Tag 1 with the current part at 1 pastes before T1. Then an untagged sender with the current
    // part at 2 (T1) pastes after it.
    Clipboard.Clipboard().SetText(parts);
    QObject tagged;
    tagged.setProperty("Tag", 1);
    PasteAction(Dst.get(), &tagged);
    EXPECT_EQ(Bangous(*Dst), (QStringList{"B1", "T1", "T2"}));
    Dst->SetSelBuSeqNo(2);
    QObject untagged;
    PasteAction(Dst.get(), &untagged);
    EXPECT_EQ(Bangous(*Dst), (QStringList{"B1", "T1", "B1", "T2"}));
}

TEST_F(BuhinClipTest, CopyActionCopiesTheActiveGridsRows)
{
    BuildSource(2, 2, {1});
    Src->SetSelBuSeqNo(1);
    Src->SetSelKoSeqNo(2);
    Src->SetActiveGrid(agBuhin);
    CopyAction(Src.get(), nullptr);
    EXPECT_TRUE(Clipboard.Clipboard().Text().startsWith(BuhinClipHeader()));
    // Header, one part row, two step rows and the empty piece: only the selected part B1 is
    // copied.
    EXPECT_EQ(Lines(Clipboard.Clipboard().Text()).size(), 5);
    Src->SetActiveGrid(agKotei);
    CopyAction(Src.get(), nullptr);
    EXPECT_TRUE(Clipboard.Clipboard().Text().startsWith(KoteiClipHeader()));
    EXPECT_FALSE(Clipboard.Clipboard().Text().startsWith(BuhinClipHeader()));
}

// The system clipboard (offscreen, main thread) carries the text both ways.
TEST(BuhinClipSystemTest, PartsGoThroughTheRealClipboard)
{
    TPlanTestEnv env;
    TPlanScriptedEnv scripted;
    TClipSwitchGuard switches;
    // SetClipboard(nullptr) is expected to return null, meaning no memory clipboard is installed
    // and the copy goes to the real one.
    ASSERT_EQ(plat::SetClipboard(nullptr), nullptr) << "no in-memory clipboard in place";
    TKeikaku src, dst;
    BuildChainedPlan(src, 2, 2);
    NameSteps(src);
    src.GetBuhin(1)->Selected = true;
    src.GetBuhin(2)->Selected = true;
    src.OnReadKetugouAdd(1, 2, 2, 1);
    // BuhinCopy puts its text on the system clipboard, and the same text is read back through
    // QGuiApplication.
    const QString text = BuhinCopy(&src, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    // The null sender takes the Tag 0 path. Step names and the link B1.2 -> B2.1 are checked on
    // the empty target.
    PasteAction(&dst, nullptr);
    ASSERT_EQ(Bangous(dst), (QStringList{"B1", "B2"}));
    EXPECT_EQ(dst.GetKoutei(2, 2)->KouteiName, QStringLiteral("B2.2"));
    EXPECT_TRUE(Linked(dst, 1, 2, 2, 1));
}

} // namespace
