#pragma once

// The tab-separated clipboard rows of process steps, which the suite's plan
// editors exchange: a header line of labels, then one 243-field row per step.

#include <QString>

// Number of fields of a step row.
inline constexpr int KoteiClipFieldCount = 243;
// Number of labelled columns of the header line.
inline constexpr int KoteiClipLabelCount = 99;

// The header line of the step clipboard: the 99 column labels, each followed
// by a TAB, then CR LF (464 characters). A pasted text must start with it.
const QString& KoteiClipHeader();

// A text column of a row: each TAB, CR and LF becomes a blank, so that a
// line break in a remark cannot shift the later columns or start a new row.
QString KoteiClipText(const QString& Value);
// A memo column: each TAB becomes a blank, each CR LF pair the marker
// U+F8F3, every other LF is dropped; all other characters stay.
QString KoteiClipMemoCode(const QString& Value);
// The memo back: each U+F8F3 becomes CR LF.
QString KoteiClipMemoDecode(const QString& Value);

// ---- Step rows ------------------------------------------------------------------------

#include <QStringList>

class TKoutei;

// The plan unit's switches the clipboard rows and the new-order copy read.
// Set once at start-up; tests change them through a guard that restores them.
struct TKoteiClipSwitches
{
    bool CopyDateFlg = false;
    bool CopyPlanResourceFlg = true;
    bool CopyResourceFlg = true;
    bool HacyuSuuFromBuhinFlg = true;
    bool ShowMessageFlg = true;
    // The part clipboard and the new order from a read one
    // (TKeikaku::NewSeizo): the parts' planned dates are kept, and the
    // part's own priority (else the site's default).
    bool CopyBuhinDateFlg = false;
    bool CopyYuusendoFlg = true;
    // The new order from a read one: the order's header and planned dates
    // are kept.
    bool CopySeizoDateFlg = false;
};
TKoteiClipSwitches& KoteiClipSwitches();

// The step's "@" rows (one per work sub-operation, joined by CR LF, no line
// end after the last); empty without sub-operations, a TAB and 175 TABs when
// sub-operations are not in use at all. CopyMode as for KoteiCopyBase.
QString SagyoKToText(const TKoutei* Koutei, int CopyMode);
// Appends one sub-operation from an "@" row read at FieldData[IndexS + n];
// nothing when IndexS < 1 or the array is shorter than IndexEd entries.
void SagyoKFromText(TKoutei* Koutei, const QStringList& FieldData, int High, int IndexS, int IndexEd);

// The step's row (243 fields, CR LF) and its "@" rows. CopyMode: 1 planned,
// 2 actual, 3 actual when the step has actual minutes; other values write
// zeros where the mode matters. The memos' TABs become blanks in the step too.
QString KoteiCopyBase(TKoutei* Koutei, int KSeqNo, int CopyMode, const QString& ConnectLine);
// The step's row alone (243 fields, no line end, no "@" rows); the step is
// not changed (its memos' TABs become blanks in the row only).
QString KoteiCopyRow(const TKoutei* Koutei, int KSeqNo, int CopyMode, const QString& ConnectLine);
// Applies one row to an existing step: column n is FieldData[IndexS + n];
// entries past the end read as empty. With HatubanKMSEQNO > 0 the step gets
// a new id, drawn before anything changes (a refused number raises
// EPatternInsertError, plan/model/keikaku.h, and leaves the step as it was).
// LastKNo is unused.
void KoteiPasteBase(TKoutei* Koutei, const QStringList& FieldData, int IndexS, int LastKNo, int HatubanKMSEQNO);
// The same with the step's new id drawn beforehand (DrawPlanNumber);
// NewKMSEQNO 0 keeps the step's number and id.
void KoteiPasteRow(TKoutei* Koutei, const QStringList& FieldData, int IndexS, int NewKMSEQNO);

class TKeikaku;

// A longer clipboard text is refused before it is read.
inline constexpr qsizetype ClipMaxTextLength = 64 * 1024 * 1024;
// The clipboard's text for a paste of step or part rows; a text longer than
// ClipMaxTextLength raises before anything is read from it.
QString ClipPasteText();

// Where pasted rows land relative to the current step or part.
enum TInsMode
{
    imBefore,
    imAfter,
};

// Copies the steps SelKoStSeqNo..SelKoEdSeqNo of the plan's selected part
// (a bound of 0 stands for SelKoSeqNo) to the clipboard: the header line, then
// each step's rows; a step not linked from the step before it in the range is
// marked "NotConnect". Nothing happens when SelBuSeqNo names no part. Answers
// the clipboard text as read back (empty when nothing was copied).
QString KoteiCopy(TKeikaku* Plan, int CopyMode);

// Pastes the clipboard's step rows into the plan's selected part next to its
// selected step: imBefore after it, imAfter before it (the selection then
// stays on it). The text must start with the header line (not checked here);
// blank lines and "@" rows before the first step row are skipped. Nothing
// happens when SelBuSeqNo names no part or the text holds no step row. A
// paste that would split a group of the current step ("MES_GROUPINSERROR")
// or leaves no room for the UserCode74 sequence codes ("MES_KOJUNAKINASHI")
// is refused with a message. Every step id is drawn (one block) before the
// first change: a refused number raises EPatternInsertError and the plan
// stays as it was. A row marked "NotConnect" loses the link from the step
// pasted before it.
void KoteiPaste(TKeikaku* Plan, TInsMode InsMode);
