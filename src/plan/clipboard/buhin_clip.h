#pragma once

// The part clipboard: whole parts with their steps and the links between the
// copied parts, as the tab-separated text that the suite's plan editors
// exchange. A part row carries 122 fields and an empty one; each step row is
// the step clipboard row (koutei_clip_rows.h) after 100 empty fields; its
// "@" rows follow unshifted. After the rows comes, only when a link was
// recorded, the link marker (130 U+F8F3 at the start of a line) and one
// "%4d %4d %4d %4d" entry per link, each followed by a TAB.
//
// What the caller may rely on:
// - BuhinCopy changes nothing in the plan but KetugouData and the memo TABs
//   of the copied steps.
// - BuhinPaste asks the server for every id it needs (one block request for
//   the step ids, one request per new group id) before it changes anything;
//   a refused number raises EPatternInsertError with the plan as it was.
// - The clipboard is touched on the main thread only (plat::ClipboardText).

#include <QString>
#include <QStringList>

#include "plan/clipboard/koutei_clip_rows.h"

class QObject;
class TKeikaku;

// Number of labels of the part columns in the header line (the step labels
// follow them).
inline constexpr int BuhinClipLabelCount = 120;
// Fields of a part row before its trailing empty field.
inline constexpr int BuhinClipPartFieldCount = 122;
// Empty fields in front of a step row.
inline constexpr int BuhinClipStepShift = 100;
// Fields read from every line of the text.
inline constexpr int BuhinClipLineFieldCount = BuhinClipStepShift + KoteiClipFieldCount;
// Length of the link marker.
inline constexpr int BuhinClipLinkMarkerLength = 130;

// The header line: the 120 part labels and the 99 step labels, each
// followed by a TAB, then CR LF (1105 characters). A pasted text must start
// with it.
const QString& BuhinClipHeader();

// The part row of the plan's part at Position (1-based): 122 fields, each
// followed by a TAB, then CR LF.
QString BuhinClipPartRow(TKeikaku* Plan, int Position);

// The plan unit's list of the column-1 values of the part rows that the
// paste check skipped in the last paste.
QStringList& BuhinPasteSkipList();

// Copies the plan's selected parts (Selected set), with their steps and the
// links between steps of different copied parts when the selected parts form
// one unbroken run, to the clipboard. CopyMode goes to every step row.
// Answers the clipboard text as read back.
QString BuhinCopy(TKeikaku* Plan, int CopyMode);

// Pastes the clipboard's part rows as new parts: imAfter before the current
// part (SelBuSeqNo), imBefore after it (a current part below 1 pastes at the
// top). The text must start with the header line (not checked here). A text
// longer than ClipMaxTextLength raises before anything changes.
void BuhinPaste(TKeikaku* Plan, TInsMode InsMode);

// The editor's copy command: the step clipboard when the step grid is
// active, else the part clipboard, both in mode 1.
void CopyAction(TKeikaku* Plan, QObject* Sender);

// The editor's paste command: nothing unless the clipboard text starts with
// the header line of the active grid's clipboard. The sender's Tag (a kit
// control's own, else the object's "Tag" property; 0 without a sender)
// chooses imAfter when it is not 0, else imBefore.
void PasteAction(TKeikaku* Plan, QObject* Sender);
