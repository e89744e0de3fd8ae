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
