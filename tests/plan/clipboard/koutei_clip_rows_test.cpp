/*
 * Checks the TAB-separated clipboard text for steps. It covers the fixed label header and how TABs
 * and line breaks are flattened in text and memo columns. It checks that every step row keeps the
 * same field count across settings and copy modes, and that a row copied by KoteiCopyBase reads
 * back through KoteiPasteBase. The fixture's NewStep appends each step to part 1 of its plan,
 * adding a part when there is none. Sub-operations follow their step as separate "@" lines, and
 * KoteiCopy puts the header plus the selected rows on the clipboard, marking broken links inside
 * the range.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "plan/clipboard/koutei_clip_rows.h"

namespace {

TEST(KoteiClipRows, TheHeaderLineIsTheSuitesLabelLine)
{
    // QTX_SOURCE_DIR is joined to the relative path by string-literal concatenation, so the
    // expected header is read from a file next to the test.
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/plan/data/koutei_clip_header.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(file.readAll());
    // Checking the length first makes a changed data file fail here, before the full comparison.
    ASSERT_EQ(expected.size(), 464);
    EXPECT_EQ(KoteiClipHeader(), expected);
    // The header's TAB count must equal KoteiClipLabelCount, so adding or removing a label means
    // changing both.
    EXPECT_EQ(KoteiClipHeader().count(QLatin1Char('\t')), KoteiClipLabelCount);
    // The probe is wrapped in TABs so it only matches a whole label, not part of a longer one.
    EXPECT_TRUE(KoteiClipHeader().contains(QStringLiteral("\t\uFF8C\uFF9E\uFF9B\uFF6F\uFF78\u65E5\u6570\t")))
        << "half-width katakana stay half-width";
}

TEST(KoteiClipRows, TextAndMemoColumnsNeverBreakTheRow)
{
    struct TCase
    {
        QString Value, Text, Memo;
    };
    // KoteiClipMemoCode puts this character in place of each CR LF pair, and KoteiClipMemoDecode
    // turns it back into one.
    const QChar mark(0xF8F3);
    // Text turns each TAB, CR and LF into one blank, so "a\tb\r\nc" becomes "a b  c". The memo
    // code also turns a TAB into a blank, but a CR LF pair becomes one mark and a lone LF is
    // dropped, giving "a b" mark "c" and "xy".
    const TCase cases[] = {
        {QStringLiteral("a\tb\r\nc"), QStringLiteral("a b  c"), QStringLiteral("a b") + mark + QStringLiteral("c")},
        {QStringLiteral("x\ny"), QStringLiteral("x y"), QStringLiteral("xy")},
        {QStringLiteral("\r\n\r\n"), QStringLiteral("    "), QString(mark) + mark},
        {QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString(), QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        EXPECT_EQ(KoteiClipText(c.Value), c.Text);
        EXPECT_EQ(KoteiClipMemoCode(c.Value), c.Memo);
        // A TAB or LF left in the memo code would split the field or the row when the text is
        // pasted.
        EXPECT_FALSE(KoteiClipMemoCode(c.Value).contains(QLatin1Char('\t')));
        EXPECT_FALSE(KoteiClipMemoCode(c.Value).contains(QLatin1Char('\n')));
    }
    // A memo with TABs and CR LF pairs comes back with blanks in place of the TABs.
    EXPECT_EQ(KoteiClipMemoDecode(KoteiClipMemoCode(QStringLiteral("a\tb\r\nc"))), QStringLiteral("a b\r\nc"));
    // Decoding does not depend on a prior coding: any mark in the text becomes CR LF.
    EXPECT_EQ(KoteiClipMemoDecode(QString(mark) + QStringLiteral("z")), QStringLiteral("\r\nz"));
}

} // namespace

// ---- Step rows --------------------------------------------------------------------------

#include "plan/clip_switch_guard.h"
#include "plan/model/buhin.h"
#include "plan/model/koutei.h"
#include "plan/plan_test_env.h"

namespace {

// Only the first line is split on TABs, so sub-operation lines that follow a step row are ignored.
QStringList RowFields(const QString& Text)
{
    const QString first = Text.left(Text.indexOf(QStringLiteral("\r\n")));
    return first.split(QLatin1Char('\t'));
}

class KoteiClipRowTest : public ::testing::Test
{
protected:
    // Reusing part 1 puts every step of a test in the same part, and KouteiInsL appends each new
    // step at its end.
    TKoutei* NewStep()
    {
        TBuhin* part = FPlan.BuhinCount() > 0 ? FPlan.GetBuhin(1) : FPlan.BuhinAdd();
        return part->KouteiInsL();
    }
    // Declaration order builds the environment and the switch guard before the plan and destroys
    // them after it.
    TPlanTestEnv FEnv;
    TClipSwitchGuard FGuard;
    TKeikaku FPlan;
};

TEST_F(KoteiClipRowTest, EveryRowHas243FieldsInEverySetting)
{
    struct TSetting
    {
        int UserCode;
        bool RateUse, CopyDate, Sub;
    };
    // Six combinations of user code and switches, crossed with copy modes 0 to 3, give 24 rows
    // that must all have the same field count.
    const TSetting settings[] = {
        {0, false, false, false}, {14, false, false, true}, {29, true, true, false},
        {54, false, false, true}, {70, true, false, true},  {13, false, true, false},
    };
    for (const TSetting& s : settings) {
        for (int mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE(QStringLiteral("UserCode%1 mode %2").arg(s.UserCode).arg(mode).toStdString());
            // Clearing every user code first stops the previous setting's flag from carrying into
            // this one.
            HVSetUp().UserCode.fill(false);
            HVSetUp().UserCode[static_cast<size_t>(s.UserCode)] = true;
            HVSetUp().Rate_use = s.RateUse;
            KoteiClipSwitches().CopyDateFlg = s.CopyDate;
            TKoutei* k = NewStep();
            // A raw TAB in the name would add a field, so this checks that the name is flattened.
            k->KouteiName = QStringLiteral("a\tb");
            if (s.Sub)
                k->KeikakuSub = std::make_unique<TKeikakuSub>(k, nullptr, dsNew);
            const QString text = KoteiCopyBase(k, 1, mode, QString());
            EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
            EXPECT_EQ(RowFields(text).size(), KoteiClipFieldCount);
            // Exactly one CR LF means the step row ends the text and no other lines follow for
            // these steps.
            EXPECT_EQ(text.count(QStringLiteral("\r\n")), 1);
        }
    }
}

TEST_F(KoteiClipRowTest, CopyModesChooseTheMinuteSlotsAndTheDays)
{
    TKoutei* k = NewStep();
    k->KEIMAEDANH = 1;
    k->KEIYUJINH = 2;
    k->KEIMUJINH = 3;
    k->KEIATODANH = 4;
    k->KEIKONAKADANH = 5;
    k->NissuK = 7;
    k->NissuJ = 9;
    // Fields 75 to 84, columns 76 to 85 counted from 1, are the ten minute slots, joined here for
    // comparison.
    auto minuteSlots = [](const QStringList& f) { return f.mid(75, 10).join(QLatin1Char(',')); };

    // Mode 3 without actual minutes: planned minuteSlots, but the actual days.
    QStringList f = RowFields(KoteiCopyBase(k, 1, 3, QString()));
    // Planned minutes 1, 2, 3 and 4 fill slots 1 to 4, and KEIKONAKADANH 5 fills slot 10. Field 10
    // holds their total, 1+2+3+4+5 = 15, and field 14 holds the actual days, NissuJ = 9.
    EXPECT_EQ(minuteSlots(f), QStringLiteral("1,2,3,4,0,0,0,0,0,5"));
    EXPECT_EQ(f[10], QStringLiteral("15"));
    EXPECT_EQ(f[14], QStringLiteral("9"));
    f = RowFields(KoteiCopyBase(k, 1, 1, QString()));
    // Mode 1 carries the planned days, NissuK = 7, instead.
    EXPECT_EQ(f[14], QStringLiteral("7"));

    k->MaedanJ = 10;
    k->YuujinJ = 20;
    k->MujinJ = 30;
    k->AtodanJ = 40;
    f = RowFields(KoteiCopyBase(k, 1, 2, QString()));
    // Mode 2 puts the actual minutes in slots 6 to 9 and totals them in field 10: 10+20+30+40 =
    // 100.
    EXPECT_EQ(minuteSlots(f), QStringLiteral("0,0,0,0,0,10,20,30,40,0"));
    EXPECT_EQ(f[10], QStringLiteral("100"));
    k->TADAISETKBN = 1;
    f = RowFields(KoteiCopyBase(k, 1, 3, QString()));
    // With actual minutes and TADAISETKBN both set, mode 3 puts the actual minutes in the first
    // four slots.
    EXPECT_EQ(minuteSlots(f), QStringLiteral("10,20,30,40,0,0,0,0,0,0"));
    f = RowFields(KoteiCopyBase(k, 1, 0, QString()));
    // Mode 0 writes 0 in every slot and 0 as the days.
    EXPECT_EQ(minuteSlots(f), QStringLiteral("0,0,0,0,0,0,0,0,0,0"));
    EXPECT_EQ(f[14], QStringLiteral("0"));
    EXPECT_EQ(f[11], QStringLiteral("1")) << "column 12 is always the planned value";
}

TEST_F(KoteiClipRowTest, AFullySetStepPastesOntoANewStep)
{
    HVSetUp().UserCode[14] = true;
    KoteiClipSwitches().CopyDateFlg = true;
    TKoutei* src = NewStep();
    src->KouteiRyaku = QStringLiteral("RY");
    src->KouteiName = QStringLiteral("name\r\nwith break");
    src->Torikbn = 2;
    src->BlockNisuu = 3;
    src->KEIMAEDANH = 11;
    src->KEIYUJINH = 12;
    src->NissuK = 4;
    src->FSiCode = QStringLiteral("S1");
    src->SiName = QStringLiteral("Supplier");
    src->FKikaiCode = QStringLiteral("M1");
    src->KikaiName = QStringLiteral("Machine");
    src->Bikou = QStringLiteral("remark");
    src->opt3 = QStringLiteral("o3");
    src->WakuSt = 45000;
    src->SaisouSt = 45001.5;
    src->HacyuSuu = 3;
    src->HacyuTanka = 120;
    src->HacyuKingaku = 360;
    src->Supply.Edit().TS_KIBOUNOUKI = 45010;
    src->TADAISETKBN = 1;
    src->GRSEQNO = 5;
    src->RenzokuKakou = 2;
    src->Groupkbn = 1;
    src->OptionFile4 = QStringLiteral("f4");
    src->Memo = QStringLiteral("a\tb\r\nc");
    src->Memo2 = QStringLiteral("m2");
    src->TACTTIME = 1.25;
    src->TORISUU = 4;
    src->WaritukeKotei = 1;
    src->KeikakuSt = 45020;
    src->KeikakuMd = 45021;
    src->KeikakuEd = 45022;
    src->SAVEYUJINH = 6;
    src->ALLOWMUJINH = false;
    src->CAMFLG = true;
    src->DEPLOYBUCD = QStringLiteral("DB");
    src->MAEGAP = 8;
    src->SagyoColor = 0x123456;
    src->OPTIONNUM2 = 0.5;
    src->KOTEICYAKUYMD = 45030;

    // The fourth argument lands in field 94, the same field that KoteiCopy uses for the
    // broken-link mark.
    const QString text = KoteiCopyBase(src, 1, 1, QStringLiteral("NotConnect"));
    // KoteiCopyBase rewrites the source step itself: TABs in Memo become blanks, and the CR LF
    // stays.
    EXPECT_EQ(src->Memo, QStringLiteral("a b\r\nc")) << "the copy rewrites the memo's TABs";
    const QStringList f = RowFields(text);
    ASSERT_EQ(f.size(), KoteiClipFieldCount);
    EXPECT_EQ(f[94], QStringLiteral("NotConnect"));
    // The memo column holds the coded memo, with a blank for the TAB and the mark for the CR LF.
    EXPECT_EQ(f[95], QStringLiteral("a b") + QChar(0xF8F3) + QStringLiteral("c"));
    EXPECT_EQ(f[57], QStringLiteral("3"));

    TKoutei* dst = NewStep();
    dst->Memo = QStringLiteral("old");
    dst->Memo2 = QStringLiteral("x");
    dst->GRSEQNO = 9;
    // With offset -1, column n is read from f[n - 1], which matches the layout KoteiCopyBase
    // writes.
    KoteiPasteBase(dst, f, -1, 0, 0);

    EXPECT_EQ(dst->KouteiRyaku, QStringLiteral("RY"));
    EXPECT_EQ(dst->KouteiName, QStringLiteral("name  with break")) << "a line break never splits the row";
    EXPECT_EQ(dst->Torikbn, 2);
    EXPECT_EQ(dst->BlockNisuu, 3);
    EXPECT_EQ(dst->KEIMAEDANH, 11);
    EXPECT_EQ(dst->KEIYUJINH, 12);
    EXPECT_EQ(dst->NissuK, 4);
    EXPECT_EQ(dst->SiCode(), QStringLiteral("S1"));
    EXPECT_EQ(dst->SiName, QStringLiteral("Supplier"));
    EXPECT_EQ(dst->KikaiCode(), QStringLiteral("M1"));
    EXPECT_EQ(dst->KikaiName, QStringLiteral("Machine"));
    EXPECT_EQ(dst->Bikou, QStringLiteral("remark"));
    EXPECT_EQ(dst->opt3, QStringLiteral("o3"));
    EXPECT_DOUBLE_EQ(dst->WakuSt, 45000);
    EXPECT_DOUBLE_EQ(dst->SaisouSt, 45001.5);
    EXPECT_DOUBLE_EQ(dst->HacyuSuu, 3);
    EXPECT_DOUBLE_EQ(dst->HacyuTanka, 120);
    EXPECT_DOUBLE_EQ(dst->HacyuKingaku, 360);
    EXPECT_DOUBLE_EQ(dst->Supply->TS_KIBOUNOUKI, 45010);
    EXPECT_EQ(dst->TADAISETKBN, 1);
    // GRSEQNO, RenzokuKakou and Groupkbn paste as 0, whatever the source or the old target held.
    EXPECT_EQ(dst->GRSEQNO, 0);
    EXPECT_EQ(dst->RenzokuKakou, 0);
    EXPECT_EQ(dst->Groupkbn, 0);
    EXPECT_EQ(dst->OptionFile4, QStringLiteral("f4"));
    // The memo column is decoded on paste, so the mark becomes CR LF again.
    EXPECT_EQ(dst->Memo, QStringLiteral("a b\r\nc"));
    // Memo2 is appended to the target's old value rather than replacing it: "x" + "m2".
    EXPECT_EQ(dst->Memo2, QStringLiteral("xm2"));
    EXPECT_DOUBLE_EQ(dst->TACTTIME, 1.25);
    EXPECT_EQ(dst->TORISUU, 4);
    EXPECT_EQ(dst->WaritukeKotei, 1);
    // JoutaiKubun and ALLOWMAEDANH were not set on the source, yet they come back as 1 and true.
    EXPECT_EQ(dst->JoutaiKubun, 1);
    EXPECT_DOUBLE_EQ(dst->KeikakuSt, 45020);
    EXPECT_DOUBLE_EQ(dst->KeikakuMd, 45021);
    EXPECT_DOUBLE_EQ(dst->KeikakuEd, 45022);
    EXPECT_EQ(dst->SAVEYUJINH, 6);
    EXPECT_FALSE(dst->ALLOWMUJINH);
    EXPECT_TRUE(dst->ALLOWMAEDANH);
    EXPECT_TRUE(dst->CAMFLG);
    EXPECT_EQ(dst->DEPLOYBUCD, QStringLiteral("DB"));
    EXPECT_EQ(dst->MAEGAP, 8);
    EXPECT_EQ(dst->SagyoColor, 0x123456);
    EXPECT_DOUBLE_EQ(dst->OPTIONNUM2, 0.5);
    EXPECT_DOUBLE_EQ(dst->KOTEICYAKUYMD, 45030);
}

TEST_F(KoteiClipRowTest, WithoutDateCopyTheDatesAreEmptyAndPasteAsZero)
{
    TKoutei* src = NewStep();
    src->WakuSt = 45000;
    src->WakuEd = 45001;
    src->KOTEINOUKIYMD = 45002;
    src->KOTEICYAKUYMD = 45003;
    src->WaritukeKotei = 1;
    const QStringList f = RowFields(KoteiCopyBase(src, 1, 1, QString()));
    // Column numbers count from 1, hence col - 1. Without CopyDateFlg, these columns are written
    // empty.
    for (int col : {46, 47, 198, 199, 200, 201, 202, 243})
        EXPECT_TRUE(f[col - 1].isEmpty()) << col;
    TKoutei* dst = NewStep();
    dst->WakuSt = 1;
    KoteiPasteBase(dst, f, -1, 0, 0);
    // An empty date column overwrites the target with 0 rather than leaving its value.
    EXPECT_EQ(dst->WakuSt, 0);
    EXPECT_EQ(dst->WakuEd, 0);
    EXPECT_EQ(dst->KOTEINOUKIYMD, 0);
    EXPECT_EQ(dst->KOTEICYAKUYMD, 0);
    // WaritukeKotei also ends at 0, although the source had 1.
    EXPECT_EQ(dst->WaritukeKotei, 0);
}

TEST_F(KoteiClipRowTest, AShortRowPastesItsMissingColumnsAsEmpty)
{
    // The part clipboard's offset, and a row that ends after column 5.
    QStringList f(100);
    // With offset 99, column n is read from f[99 + n]. Column 4 is f[103] = "ry" and column 5 is
    // f[104] = "nm".
    f << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("P") << QStringLiteral("ry")
      << QStringLiteral("nm");
    TKoutei* dst = NewStep();
    dst->Bikou = QStringLiteral("kept?");
    dst->SagyoColor = 0;
    KoteiPasteBase(dst, f, 99, 0, 0);
    EXPECT_EQ(dst->KouteiRyaku, QStringLiteral("ry"));
    EXPECT_EQ(dst->KouteiName, QStringLiteral("nm"));
    // Columns past the end of the row count as empty, so Bikou is cleared, SagyoColor becomes
    // clPlanWhite and no KeikakuSub is made.
    EXPECT_TRUE(dst->Bikou.isEmpty());
    EXPECT_EQ(dst->SagyoColor, clPlanWhite);
    EXPECT_FALSE(dst->KeikakuSub);
}

TEST_F(KoteiClipRowTest, SubOperationRowsFollowTheStepAndReadBack)
{
    HVSetUp().UserCode[13] = true;
    FEnv.RecreateModule();
    TKoutei* src = NewStep();
    TSagyoKotei* s = src->SagyoKAdd();
    ASSERT_TRUE(s);
    s->SagyoCd = QStringLiteral("W1");
    s->SagyoNm = QStringLiteral("Work");
    s->Maedanh = 1;
    s->Yujinh = 2;
    s->JMaedanh = 5;
    s->Bikou2 = QStringLiteral("b2");
    const QString text = KoteiCopyBase(src, 1, 1, QString());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The three pieces are the step row, the "@" sub-operation row, and the empty string after the
    // final CR LF.
    ASSERT_EQ(lines.size(), 3);
    const QStringList at = lines[1].split(QLatin1Char('\t'));
    // In the "@" row, the work code is at 176, Maedanh at 178, JMaedanh at 186, and the last
    // field, 190, is empty.
    ASSERT_EQ(at.size(), 191);
    EXPECT_EQ(at[0], QStringLiteral("@"));
    EXPECT_EQ(at[176], QStringLiteral("W1"));
    EXPECT_EQ(at[178], QStringLiteral("1"));
    EXPECT_EQ(at[186], QStringLiteral("5"));
    EXPECT_TRUE(at[190].isEmpty());
    // Mode 2 writes the actual minutes into the mode columns.
    EXPECT_EQ(SagyoKToText(src, 2).split(QLatin1Char('\t'))[178], QStringLiteral("5"));

    TKoutei* dst = NewStep();
    // The last index is 190 and the sub-operation fields run from 175 to 190. The one read back
    // becomes dst's first sub-operation, with SNo 1.
    SagyoKFromText(dst, at, static_cast<int>(at.size()) - 1, 175, 190);
    ASSERT_EQ(dst->SagyoKCount(), 1);
    EXPECT_EQ(dst->GetSKoutei(1)->SagyoNm, QStringLiteral("Work"));
    EXPECT_EQ(dst->GetSKoutei(1)->Yujinh, 2);
    EXPECT_EQ(dst->GetSKoutei(1)->Bikou2, QStringLiteral("b2"));
    EXPECT_EQ(dst->GetSKoutei(1)->SNo, 1);
    // A 100-field array whose last index is 99 ends before field 175, so nothing is added.
    SagyoKFromText(dst, at.mid(0, 100), 99, 175, 190);
    EXPECT_EQ(dst->SagyoKCount(), 1) << "a short array adds nothing";
}

} // namespace

#include "platform/clipboard.h"

namespace {

TEST_F(KoteiClipRowTest, CopyWritesTheRangeAndMarksBrokenLinksInsideIt)
{
    plat::ScopedMemoryClipboard clipboard;
    // One part has five chained steps. Removing links 1-2, 2-3 and 3-4 leaves only 4 -> 5.
    BuildChainedPlan(FPlan, 1, 5);
    TBuhin* part = FPlan.GetBuhin(1);
    part->GetKoutei(1)->UnlinkFrom(part->GetKoutei(2));
    part->GetKoutei(2)->UnlinkFrom(part->GetKoutei(3));
    part->GetKoutei(3)->UnlinkFrom(part->GetKoutei(4));
    FPlan.SetSelBuSeqNo(1);
    FPlan.SetSelKoStSeqNo(5);
    // Start 5 and end 3 are given in reverse, yet the copy covers steps 3, 4 and 5 in that order.
    FPlan.SetSelKoEdSeqNo(3);
    const QString text = KoteiCopy(&FPlan, 1);
    EXPECT_EQ(text, plat::ClipboardText());
    ASSERT_TRUE(text.startsWith(KoteiClipHeader()));
    // Rows follow the header directly, and SkipEmptyParts drops the empty piece after the last CR
    // LF.
    const QStringList lines = text.mid(KoteiClipHeader().size()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    QStringList marks, positions;
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        positions << f[0];
        // Field 0 is the step's position and field 94 is the broken-link mark.
        marks << f[94];
    }
    EXPECT_EQ(positions, (QStringList{"3", "4", "5"}));
    // Step 4 is marked because its link from step 3 was removed, and step 5 is unmarked because it
    // is still linked from 4.
    EXPECT_EQ(marks, (QStringList{"", "NotConnect", ""})) << "the first step of the range is never marked";

    FPlan.SetSelBuSeqNo(2);
    plat::SetClipboardText(QStringLiteral("kept"));
    // The plan has no part 2, so the copy returns empty text and leaves the clipboard as it was.
    EXPECT_TRUE(KoteiCopy(&FPlan, 1).isEmpty());
    EXPECT_EQ(plat::ClipboardText(), QStringLiteral("kept"));
}

} // namespace
