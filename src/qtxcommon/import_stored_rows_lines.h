#pragma once

// The files of the note of rows stored (see import_stored_rows.h): their
// lines' format, read into the cache and appended by a run.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/stat.h>

#include "qtxcommon/import_stored_rows_memory.h"

namespace storedrows {

inline constexpr char kMagic[] = "qtx-stored\t2";
extern const QString kMonthPrefix; // ".qtxstored-"

// A run's start and a row's time as the lines write them ("yyyymmdd-hhnnss").
bool IsStamp(QByteArrayView Text);
quint64 Packed(QByteArrayView Stamp);
quint64 PackedTime(double When);
QByteArray StampOf(quint64 When);
QString ShownTime(quint64 When);
// Reading a line into the cache.
int Fields(QByteArrayView Line, QByteArrayView* F, int Max);
bool ReadLine(TMemory& Memory, TSegment& Segment, bool OldFile, QByteArrayView Line, qint64 At);
// Appending to the month file of now.
int OpenMonthLocked(const QString& Folder, struct stat& St, QString& Path, QString& Error);
qint64 WholeEnd(int Fd, qint64 Size);
bool WriteAt(int Fd, qint64 Whole, qint64 Size, const QByteArray& Block);
QByteArray RunLine(const QString& File, const QString& Stamp, const QString& Machine,
                   const QByteArray& Facts = {});
// A run line's facts (see import_stored_rows.h) as written, and read back
// into Run (with Facts, the text): false when a known key does not read as
// written, or the text is longer than kMaxRunFactsBytes.
inline constexpr qsizetype kMaxRunFactsBytes = 64 << 10;
QByteArray RunFactsText(const TStoredRun& Run);
bool ParseRunFacts(QByteArrayView Text, TRunInfo& Run);
// A row's line; Moment (see MomentText) only with its Part.
QByteArray EntryLine(const QByteArray& Word, const TKey& Key, qint32 Line, const QByteArray& When, qint64 RunAt,
                     quint64 Part = 0, const QByteArray& Moment = {});
// A row's own moment as its line writes it: "read=<stamp>&by=<PC>" and
// "&byid=<install id>" where known (see MomentOf).
QByteArray MomentText(const QString& Read, const QString& ReadMachine, const QString& ReadMachineId);

} // namespace storedrows
