// The step paste: positions, sequence codes, group refusals, order
// quantities, broken links and refused numbers. Step ids come from a
// scripted server.

#include <QFile>
#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

#include "plan/clip_switch_guard.h"
#include "plan/clipboard/koutei_clip_rows.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_scripted_env.h"
#include "plan/plan_test_env.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
#include "util/hv_resource.h"
#include "util/orvel_messages.h"

namespace {

// The shipped resource texts in the test's Setup folder, so that messages
// are the real ones; unloaded again at the end.
class TShippedTexts
{
public:
    // QFile::copy does not overwrite a file that already exists, so the shipped texts land only
    // where no Resource.txt stands yet.
    TShippedTexts()
    {
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        FreeHVResource();
    }
    ~TShippedTexts() { FreeHVResource(); }
};

class KoteiPasteTest : public ::testing::Test
{
protected:
    // Tests that loop over cases reset Plan and call SetUp again, so each case starts from a new
    // plan holding one numbered part and no steps.
    void SetUp() override
    {
        Plan = std::make_unique<TKeikaku>();
        Part = Plan->BuhinAdd();
        Part->NewNo();
        // The flag is cleared after the part is added, so a later Changed() is true only through
        // what the test itself does.
        Plan->SetChanged(false);
    }
    void TearDown() override { Plan.reset(); }

    // Existing steps E1..E<Count>, chained, ids 901...
    void AddExisting(int Count)
    {
        for (int i = 1; i <= Count; ++i) {
            TKoutei* k = Part->KouteiInsL();
            // Ids run 900 + i, so Count 3 gives E1, E2, E3 the ids 901, 902, 903; Count 0 adds
            // nothing.
            k->NewKMSEQNO(900 + i);
            k->KouteiName = QStringLiteral("E%1").arg(i);
        }
    }
    QStringList Names() const
    {
        QStringList names;
        // Names are taken in list order, so comparing them with an expected list checks where the
        // pasted rows landed.
        for (const auto& k : Part->KouteiList)
            names << k->KouteiName;
        return names;
    }

    // Members are built in this order and destroyed in reverse, so Plan and Part, declared last,
    // are the first to go.
    TPlanTestEnv Env;
    TClipSwitchGuard Guard;
    TPlanScriptedEnv Scripted;
    TShippedTexts Texts;
    std::unique_ptr<TKeikaku> Plan;
    TBuhin* Part = nullptr;
};

// A step row of the clipboard: name in column 5, the rest given by column.
QStringList StepRow(const QString& Name, const QList<QPair<int, QString>>& Columns = {})
{
    // The row starts as KoteiClipFieldCount empty fields; column numbers are 1-based, so column 44
    // lands in f[43], and each must lie in 1..KoteiClipFieldCount.
    QStringList f(KoteiClipFieldCount);
    f[4] = Name;
    for (const auto& c : Columns)
        f[c.first - 1] = c.second;
    return f;
}

TEST_F(KoteiPasteTest, ARowsOwnIdIsDrawnBeforeTheStepChanges)
{
    AddExisting(1);
    TKoutei* k = Part->GetKoutei(1);
    // The only scripted answer refuses the id request, so KoteiPasteBase has to throw before it
    // touches the step.
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/5"),
                           TScriptedAnswer::Json(403, R"({"message":"no"})"));
    try {
        KoteiPasteBase(k, StepRow(QStringLiteral("new")), -1, 0, 5);
        // Reached only if nothing was thrown; an exception of another type escapes the catch and
        // fails the test.
        ADD_FAILURE() << "no exception";
    } catch (const EPatternInsertError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No step ids could be obtained"))) << e.Message().toStdString();
    }
    // Name, id and the part's last number are unchanged, so the refusal came before any field of
    // the row was written.
    EXPECT_EQ(k->KouteiName, QStringLiteral("E1"));
    EXPECT_EQ(k->KMSeqNo(), 901);
    EXPECT_EQ(Part->LastNoK(), 1);

    // Reset drops the 403 answer, and the sequence scripted next hands out ids from 70.
    Scripted.Server.Reset();
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 70, 74);
    KoteiPasteBase(k, StepRow(QStringLiteral("new")), -1, 0, 5);
    EXPECT_EQ(k->KouteiName, QStringLiteral("new"));
    EXPECT_EQ(k->KMSeqNo(), 70);
    // The rewritten step is numbered 2, one past the part's last number 1, rather than keeping its
    // old number.
    EXPECT_EQ(k->No(), 2);
}

// The clipboard text of the rows: the header line, each row with CR LF.
QString ClipText(const QList<QStringList>& Rows)
{
    // Two rows give the header followed by two tab-joined lines, each ending in CR LF.
    QString text = KoteiClipHeader();
    for (const QStringList& row : Rows)
        text += row.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    return text;
}

class KoteiPasteOpTest : public KoteiPasteTest
{
protected:
    void Paste(const QList<QStringList>& Rows, TInsMode Mode)
    {
        plat::SetClipboardText(ClipText(Rows));
        // KoteiPaste takes the part and step to paste at from the plan's selection, not from
        // arguments.
        KoteiPaste(Plan.get(), Mode);
    }
    // Counts requests under the sequence path, so a test can tell one request per paste from none
    // for a refused paste.
    int NumberRequests() const { return Scripted.CountRequests(QStringLiteral("/api/function/sequence/")); }
    QStringList Messages()
    {
        QStringList texts;
        for (const auto& call : Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            texts << call.Box.Text;
        return texts;
    }

    plat::ScopedMemoryClipboard Clipboard;
};

TEST_F(KoteiPasteOpTest, PositionsIdsAndTheSelection)
{
    struct TCase
    {
        int Existing, Selected;
        TInsMode Mode;
        QStringList Expected;
        int SelectedAfter;
    };
    // imBefore pastes after the current step, imAfter before it (the
    // suite's clipboards use the values this way round).
    const TCase cases[] = {
        {4, 2, imAfter, {"E1", "a", "b", "E2", "E3", "E4"}, 4},
        {4, 2, imBefore, {"E1", "E2", "a", "b", "E3", "E4"}, 2},
        {4, 4, imBefore, {"E1", "E2", "E3", "E4", "a", "b"}, 4},
        {4, 0, imAfter, {"a", "b", "E1", "E2", "E3", "E4"}, 3},
        {2, 7, imBefore, {"E1", "E2", "a", "b"}, 7},
        {0, 0, imBefore, {"a", "b"}, 1},
    };
    // Each case gets its own id range: 101 and 102, then 201 and 202, and so on. An id left over
    // from an earlier case would therefore show up as a mismatch.
    int block = 100;
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 steps, at %2, mode %3").arg(c.Existing).arg(c.Selected).arg(c.Mode)
                         .toStdString());
        Scripted.Server.Reset();
        // Both the server script and the id blocks are cleared before the new range is scripted,
        // so every case draws its ids from its own range.
        ClearHatubanBlocksForTest();
        Scripted.ScriptSequence(QStringLiteral("keikakumst"), block + 1, block + 2);
        // SetUp rebuilds the plan that the previous case reset at the end of its loop body.
        SetUp();
        AddExisting(c.Existing);
        Plan->SetSelBuSeqNo(1);
        Plan->SetSelKoSeqNo(c.Selected);
        Plan->SetChanged(false);
        Paste({StepRow(QStringLiteral("a")), StepRow(QStringLiteral("b"))}, c.Mode);
        EXPECT_EQ(Names(), c.Expected);
        // The selection follows the step it named: with imAfter at 2, E2 moves to 4 and the
        // selection goes with it. With none selected, imAfter puts the rows first and selects 3,
        // where E1 now stands. A selection of 7 among two steps stays 7, and the rows go to the
        // end.
        EXPECT_EQ(Plan->SelKoSeqNo(), c.SelectedAfter);
        EXPECT_TRUE(Plan->Changed());
        // One request for the rows, in the order of the rows.
        EXPECT_EQ(NumberRequests(), 1);
        // a is the 1-based position of "a"; for four steps at 2 with imAfter it is 2, so steps 2
        // and 3 must hold the ids block+1 and block+2.
        const int a = static_cast<int>(c.Expected.indexOf(QStringLiteral("a"))) + 1;
        EXPECT_EQ(Part->GetKoutei(a)->KMSeqNo(), block + 1);
        EXPECT_EQ(Part->GetKoutei(a + 1)->KMSeqNo(), block + 2);
        // Numbers go on after the existing steps: with four existing steps, "a" is numbered 5
        // wherever it lands.
        EXPECT_EQ(Part->GetKoutei(a)->No(), c.Existing + 1);
        EXPECT_TRUE(Part->GetKoutei(a)->AddFlg());
        EXPECT_TRUE(Part->CheckKetugou(1, Part->KouteiCount())) << "the chain runs through the new steps";
        block += 100;
        Plan.reset();
    }
}

TEST_F(KoteiPasteOpTest, NothingHappensWithoutAPartOrWithoutRows)
{
    AddExisting(2);
    // The plan holds one part, so selections 0, 2 and -1 name no part and the paste leaves the
    // steps alone.
    for (int selected : {0, 2, -1}) {
        Plan->SetSelBuSeqNo(selected);
        Paste({StepRow(QStringLiteral("a"))}, imBefore);
        EXPECT_EQ(Names(), (QStringList{"E1", "E2"})) << selected;
    }
    // Only the header, blank lines and "@" rows that belong to no step.
    Plan->SetSelBuSeqNo(1);
    Plan->SetSelKoSeqNo(1);
    QStringList at(KoteiClipFieldCount);
    at[0] = QStringLiteral("@");
    // The text holds the header, one "@" row with no step before it, a blank line and a line of
    // tabs only.
    plat::SetClipboardText(ClipText({at}) + QStringLiteral("\r\n\t\t\r\n"));
    KoteiPaste(Plan.get(), imAfter);
    EXPECT_EQ(Names(), (QStringList{"E1", "E2"}));
    EXPECT_EQ(Plan->SelKoSeqNo(), 1);
    EXPECT_FALSE(Plan->Changed());
    // No row became a step, so no id was requested, and neither the selection nor the changed flag
    // moved.
    EXPECT_EQ(NumberRequests(), 0);
}

TEST_F(KoteiPasteOpTest, ARefusedNumberLeavesThePlanUnchanged)
{
    AddExisting(2);
    Plan->SetSelBuSeqNo(1);
    Plan->SetSelKoSeqNo(1);
    Plan->SetChanged(false);
    // The first id comes, the second is refused: nothing goes in.
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/3"),
                           TScriptedAnswer::Json(200, R"({"from":41,"to":41})"));
    // The two answers for the same path are used in turn: the first gives the single id 41 of the
    // three the rows need, and the second refuses.
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/3"),
                           TScriptedAnswer::Json(403, R"({"message":"no"})"));
    try {
        Paste({StepRow(QStringLiteral("a")), StepRow(QStringLiteral("b")), StepRow(QStringLiteral("c"))}, imBefore);
        ADD_FAILURE() << "no exception";
    } catch (const EPatternInsertError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No step ids could be obtained"))) << e.Message().toStdString();
    }
    // Names, last number, selection, flag and the E1-to-E2 link all stay as they were, so the one
    // id that was obtained put no step in.
    EXPECT_EQ(Names(), (QStringList{"E1", "E2"}));
    EXPECT_EQ(Part->LastNoK(), 2);
    EXPECT_EQ(Plan->SelKoSeqNo(), 1);
    EXPECT_FALSE(Plan->Changed());
    EXPECT_TRUE(Part->GetKoutei(1)->Precedes(Part->GetKoutei(2)));
}

TEST_F(KoteiPasteOpTest, SequenceCodesFillTheGapOrRefuseThePaste)
{
    // With user code 74 set, the cases below expect pasted steps to get codes in opt2 that lie
    // between their neighbours' codes.
    HVSetUp().SetUserCode(74, true);
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    struct TCase
    {
        QString Lo, Hi;
        TInsMode Mode;
        int Selected;
        QStringList Codes; // of the whole part afterwards; empty: refused
    };
    // The gap is split into equal whole steps. From 010 to 020 with two rows the step is 10 / 3 =
    // 3, giving 013 and 016; from 010 to 013 the codes are 011 and 012. From 010 to 012 there is
    // one free code for two rows, and imAfter at a first step coded 000 leaves no gap above 0, so
    // both are refused.
    const TCase cases[] = {
        {"010", "020", imBefore, 1, {"010", "013", "016", "020"}},
        {"010", "020", imAfter, 2, {"010", "013", "016", "020"}},
        // imAfter at the first step counts from 0.
        {"003", "020", imAfter, 1, {"001", "002", "003", "020"}},
        {"010", "013", imBefore, 1, {"010", "011", "012", "013"}},
        {"010", "012", imBefore, 1, {}},
        {"000", "002", imAfter, 1, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1..%2 mode %3 at %4").arg(c.Lo, c.Hi).arg(c.Mode).arg(c.Selected).toStdString());
        SetUp();
        AddExisting(2);
        Part->GetKoutei(1)->opt2 = c.Lo;
        Part->GetKoutei(2)->opt2 = c.Hi;
        Plan->SetSelBuSeqNo(1);
        Plan->SetSelKoSeqNo(c.Selected);
        Plan->SetChanged(false);
        Env.Dialogs().Clear();
        const int before = NumberRequests();
        // The 777 in column 44 of row "a" appears in none of the expected code lists.
        Paste({StepRow(QStringLiteral("a"), {{44, QStringLiteral("777")}}), StepRow(QStringLiteral("b"))}, c.Mode);
        QStringList codes;
        for (const auto& k : Part->KouteiList)
            codes << k->opt2;
        if (c.Codes.isEmpty()) {
            EXPECT_EQ(Names(), (QStringList{"E1", "E2"}));
            EXPECT_EQ(Messages(), QStringList{gloOrvelLib_GetCaption(QStringLiteral("MES_KOJUNAKINASHI"))});
            EXPECT_FALSE(Plan->Changed());
            // The count is compared with the one taken before this paste, since one scripted
            // sequence serves every case of the loop.
            EXPECT_EQ(NumberRequests(), before) << "no number is drawn for a refused paste";
        } else {
            EXPECT_EQ(codes, c.Codes);
            EXPECT_TRUE(Messages().isEmpty());
        }
        Plan.reset();
    }
    // At the end of the part the row reader numbers on from the last code.
    SetUp();
    AddExisting(1);
    Part->GetKoutei(1)->opt2 = QStringLiteral("030");
    Plan->SetSelBuSeqNo(1);
    Plan->SetSelKoSeqNo(1);
    Paste({StepRow(QStringLiteral("a")), StepRow(QStringLiteral("b"))}, imBefore);
    // From the last code 030 the rows go on in steps of 10, to 040 and 050.
    EXPECT_EQ(Part->GetKoutei(2)->opt2, QStringLiteral("040"));
    EXPECT_EQ(Part->GetKoutei(3)->opt2, QStringLiteral("050"));
}

TEST_F(KoteiPasteOpTest, APasteThatWouldSplitAGroupIsRefused)
{
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    AddExisting(4);
    // Steps 2 and 3 become one kgRenzoku group numbered 9; any paste that would land between them
    // is expected to be refused.
    SetKouteiGroupNo(Part, 2, 3, 9, kgRenzoku);
    Plan->SetSelBuSeqNo(1);
    struct TCase
    {
        int Selected;
        TInsMode Mode;
        bool Show;
        bool Refused;
    };
    const TCase cases[] = {
        {2, imBefore, true, true},  // after the group's first step
        {3, imAfter, true, true},   // before its last step
        {3, imAfter, false, true},  // refused without a message
        {2, imAfter, true, false},  // before the group
        {3, imBefore, true, false}, // after the group
        {1, imBefore, true, false}, // after a step outside the group
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("at %1 mode %2").arg(c.Selected).arg(c.Mode).toStdString());
        // The switch decides only whether a message shows; the third case is refused with it off.
        KoteiClipSwitches().ShowMessageFlg = c.Show;
        Env.Dialogs().Clear();
        Plan->SetSelKoSeqNo(c.Selected);
        const int count = Part->KouteiCount();
        Paste({StepRow(QStringLiteral("a"))}, c.Mode);
        EXPECT_EQ(Part->KouteiCount(), c.Refused ? count : count + 1);
        if (c.Refused && c.Show) {
            ASSERT_EQ(Messages().size(), 1);
            EXPECT_EQ(Messages()[0], gloOrvelLib_GetCaption(QStringLiteral("MES_GROUPINSERROR")));
            EXPECT_EQ(Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox)[0].Box.Type,
                      mtWarning);
        } else {
            EXPECT_TRUE(Messages().isEmpty());
        }
        if (!c.Refused) {
            // Undo the paste for the next case.
            const int added = c.Mode == imBefore ? c.Selected + 1 : c.Selected;
            ASSERT_EQ(Part->GetKoutei(added)->KouteiName, QStringLiteral("a"));
            Part->KouteiDel(added);
            if (c.Mode == imAfter)
                Plan->SetSelKoSeqNo(c.Selected);
        }
        // Step 2 keeps group number 9 after every case, whether refused or undone.
        EXPECT_EQ(Part->GetKoutei(2)->GRSEQNO, 9);
    }
}

TEST_F(KoteiPasteOpTest, NotConnectRemovesTheLinkFromThePreviousPastedStep)
{
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    AddExisting(2);
    Plan->SetSelBuSeqNo(1);
    Plan->SetSelKoSeqNo(1);
    // Column 95 carries the marker on rows "a" and "b" but not on "c".
    const QPair<int, QString> notConnect{95, QStringLiteral("NotConnect")};
    Paste({StepRow(QStringLiteral("a"), {notConnect}), StepRow(QStringLiteral("b"), {notConnect}),
           StepRow(QStringLiteral("c"))},
          imBefore);
    ASSERT_EQ(Names(), (QStringList{"E1", "a", "b", "c", "E2"}));
    EXPECT_TRUE(Part->GetKoutei(1)->Precedes(Part->GetKoutei(2))) << "ignored on the first pasted row";
    // The marker on "b" cut the link from "a" to "b". "c" has no marker, so the link from "b" to
    // "c" stays.
    EXPECT_FALSE(Part->GetKoutei(2)->Precedes(Part->GetKoutei(3)));
    EXPECT_TRUE(Part->GetKoutei(3)->Precedes(Part->GetKoutei(4)));
    EXPECT_TRUE(Part->GetKoutei(4)->Precedes(Part->GetKoutei(5)));
}

TEST_F(KoteiPasteOpTest, TheOrderQuantityComesFromThePartOrTheSwitches)
{
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    // The part's quantity 5 is what HacyuSuuFromBuhinFlg puts in place of the row's 3.
    Part->Suryo = 5;
    struct TCase
    {
        bool FromPart, UserCode70, UserCode12;
        double Suu, Kingaku, Tanka;
    };
    // The row: quantity 3, unit price 120, amount 360.
    const TCase cases[] = {
        {true, false, false, 5, 600, 120},
        {false, true, false, 1, 120, 120},
        {false, false, false, 0, 360, 120},
        {true, false, true, 5, 6250, 1250},
    };
    // From the part, the amount is 5 × 120 = 600; with user code 70 alone it is 1 × 120. With
    // neither, the quantity is 0 and the row's 360 is kept. With user code 12, "1,250" reads as
    // 1250, so 5 × 1250 = 6250.
    Plan->SetSelBuSeqNo(1);
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(c.FromPart).arg(c.UserCode70).arg(c.UserCode12).toStdString());
        // Every switch is set in each case, so nothing carries over from the case before.
        KoteiClipSwitches().HacyuSuuFromBuhinFlg = c.FromPart;
        HVSetUp().SetUserCode(70, c.UserCode70);
        HVSetUp().SetUserCode(12, c.UserCode12);
        // Column 59 is read again under UserCode12, thousands commas removed.
        Plan->SetSelKoSeqNo(Part->KouteiCount());
        Paste({StepRow(QStringLiteral("a"), {{58, QStringLiteral("3")},
                                             {59, c.UserCode12 ? QStringLiteral("1,250") : QStringLiteral("120")},
                                             {60, QStringLiteral("360")}})},
              imBefore);
        // The selection was the last step and imBefore pastes after it, so the pasted step is the
        // last one; in the first case the part has no steps and it becomes step 1.
        const TKoutei* k = Part->GetKoutei(Part->KouteiCount());
        EXPECT_DOUBLE_EQ(k->HacyuSuu, c.Suu);
        EXPECT_DOUBLE_EQ(k->HacyuTanka, c.Tanka);
        EXPECT_DOUBLE_EQ(k->HacyuKingaku, c.Kingaku);
    }
}

TEST_F(KoteiPasteOpTest, ARemarkWithALineBreakPastesAsOneStep)
{
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    AddExisting(1);
    TKoutei* src = Part->GetKoutei(1);
    src->Bikou = QStringLiteral("first line\r\nsecond\tline");
    src->Memo = QStringLiteral("m1\r\nm2");
    src->KouteiName = QStringLiteral("named\nstep");
    Plan->SetSelBuSeqNo(1);
    Plan->SetSelKoSeqNo(1);
    // Start and end of the range are both 1, so only step 1 lies in the range.
    Plan->SetSelKoStSeqNo(1);
    Plan->SetSelKoEdSeqNo(1);
    KoteiCopy(Plan.get(), 1);
    KoteiPaste(Plan.get(), imBefore);
    ASSERT_EQ(Part->KouteiCount(), 2);
    const TKoutei* k = Part->GetKoutei(2);
    // The CR LF turns into two spaces, the tab into one and the name's LF into one, while the memo
    // keeps its line break.
    EXPECT_EQ(k->Bikou, QStringLiteral("first line  second line"));
    EXPECT_EQ(k->KouteiName, QStringLiteral("named step"));
    EXPECT_EQ(k->Memo, QStringLiteral("m1\r\nm2"));
    EXPECT_EQ(src->Bikou, QStringLiteral("first line\r\nsecond\tline")) << "the source is not changed";
}

TEST_F(KoteiPasteOpTest, SubOperationRowsGoToTheStepPastedLast)
{
    HVSetUp().SetUserCode(13, true);
    // The plan is dropped before the module is recreated and rebuilt after it, with user code 13
    // already set.
    Plan.reset();
    Env.RecreateModule();
    SetUp();
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    Plan->SetSelBuSeqNo(1);
    QStringList at(KoteiClipFieldCount);
    at[0] = QStringLiteral("@");
    // Column 1 marks the "@" rows, and column 177 holds the code that ends up in SagyoCd.
    at[176] = QStringLiteral("W1");
    QStringList at2 = at;
    at2[176] = QStringLiteral("W2");
    QStringList orphan = at;
    orphan[176] = QStringLiteral("W0");
    // W0 stands before any step and is dropped, W1 and W2 attach to "a", the last step pasted
    // before them, and "b" gets none.
    Paste({orphan, StepRow(QStringLiteral("a")), at, at2, StepRow(QStringLiteral("b"))}, imBefore);
    ASSERT_EQ(Names(), (QStringList{"a", "b"}));
    ASSERT_EQ(Part->GetKoutei(1)->SagyoKCount(), 2);
    EXPECT_EQ(Part->GetKoutei(1)->GetSKoutei(2)->SagyoCd, QStringLiteral("W2"));
    EXPECT_EQ(Part->GetKoutei(2)->SagyoKCount(), 0);
    // The "@" rows add no request: one request covered the two steps.
    EXPECT_EQ(NumberRequests(), 1);
}

} // namespace
