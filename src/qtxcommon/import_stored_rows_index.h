#pragma once

// The index beside each file of the note of rows stored: its binary format,
// the reading of its parts (import_stored_rows_index.cpp), their writing and
// merging (import_stored_rows_index_write.cpp).

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "qtxcommon/import_stored_rows_memory.h"

namespace storedrows {

// ---- The index of a file of the note ----------------------------------------
//
// Beside each file of the note its index, in parts: "<name>.idx" for its
// bytes from the start, "<name>.idx-<offset>" for the bytes from that offset
// on, each part covering the bytes up to where the next begins, with each
// key the lines of its bytes name once, with its standing by those lines
// alone, and, when lines of more than one run name it, each of those runs'
// own standing by its own lines after it, sorted by key, so that a look reads only the parts of it where its
// keys fall and the lines appended after the last part, never the whole
// note. A part is written by an import that appends (see WriteIndex) of the
// lines it read past the last part, through a new file renamed into place,
// and two neighbours of like size are merged into one (so a file has a few
// parts, and a row is written again a few times, not at every part). It is
// only ever a shortcut: the lines past the bytes it covers are read as
// they stand, so a row appended after it (by this program or an older one
// that knows no index) is never hidden; a part whose covered bytes no
// longer end as the file's do (the file replaced or written over), or that
// does not read as below, is left aside with the parts after it, and the
// file read from there (whole, when a part does not read as written).
//
// Little-endian, fixed records:
//   header (kIndexHeader bytes): "qtx-stored-idx4\n", the file's version
//     (u32: 1 the old single file, 2 a month file), the length of Check
//     (u32), the bytes covered, the file's lines in them, the records, the
//     undecided records, the bytes of the runs and of the machines, the
//     newest entry (u64 each), Check (the last covered bytes, 32 at most),
//     the offset it covers from (u64), the bucket bits (u32), 4 zero bytes
//   records (56 bytes each, by digest then rank, a key's standing first):
//     digest (32), rank, line, run (u32 each: the run's place in the runs),
//     standing (u8: 0 none, 1 undecided, 2 stored), kind (u8: 0 the key's
//     standing, 1 a run's own of a key more than one run's lines name, one
//     such record a run, after the key's standing, as the runs came), read
//     (u8: 1 a standing none by a run's "read" line alone, which ends no
//     other run's standing; 0 else), a zero byte, stored (u64
//     yyyymmddhhnnss). A key one run's lines name
//     has its standing alone, the run's own: the records a row stay one
//     while a row is noted by one import, as nearly every row is
//   buckets: where the records of each bucket begin (u32 each) and their
//     end, the buckets by the digests' top bits (BucketBits of the records:
//     some 16 records a bucket)
//   fingerprints: each record's 8 digest bits after its bucket's, in the
//     records' order
//   undecided: the places of the keys' undecided standings (u32 each)
//   runs: for each, its run line's offset in the file (u64, 0 in the old
//     file), the length (u32) and bytes of "<file>\t<start>\t<machine>" as
//     the file writes them, and "\t<facts>" where its run line keeps them
//     (see import_stored_rows.h; a part written before they were kept has
//     none, and its runs read as their lines without them did)
//   machines: for each, the length (u32) and bytes of its name as the file
//     writes it, and its newest entry in the file up to the covered bytes
//     (u64)
//   part rows (64 bytes each, by part digest, then as the lines came): each
//     "row" or "sent" line of the covered bytes that names a part: part
//     (u64), digest (32), rank, line, run (u32 each), sent (u8), its own
//     moment (u24: its place in the moments from 1, 0 for its run's),
//     noted (u64), so that a look-up of a part's rows reads only its
//     bucket (see PartRowsIn)
//   part buckets: where the part rows of each bucket begin (u32 each) and
//     their end, the buckets by the part digests' top bits (PartBucketBits
//     of the part rows: about one a bucket)
//   run rows: for each run, where its places begin (u32 each) and their
//     end, then the places of the records of its own standing, stored or
//     undecided (a key's standing when one run names it, else that run's
//     record of it; u32 each, by run), so that every row an import noted,
//     those another noted first too, is found without reading the others
//     (see RunKeysIn)
//   moments: the moments part rows carry of their own (see
//     TPartRow::Moment), each the length (u32) and bytes of its text as the
//     row's line writes it
// The header goes on after the bucket bits with the part rows (u64), the
// part bucket bits (u32), 4 zero bytes, the run rows' places (u64) and the
// bytes of the moments (u64). A part
// of an older version ("qtx-stored-idx1", without part rows and run rows;
// "qtx-stored-idx2", one record a key, its first import's) does not read as
// written: it is left aside as a damaged one is, and its file read from its
// lines and indexed again (see kBuildIndexBytes).
inline constexpr char kIndexMagic[] = "qtx-stored-idx4\n";
// A part written before rows carried moments of their own: read as
// written, its part rows each of its run's moment (its lines carry none:
// a version that wrote it refuses a line that does), never as a part of
// the format above.
inline constexpr char kIndexMagicNoMoments[] = "qtx-stored-idx3\n";
inline constexpr qint64 kIndexHeader = 160;
inline constexpr qint64 kRecordBytes = 56;
inline constexpr qint64 kPartRowBytes = 64;
// A record and its fingerprint (the buckets add some quarter byte), a row
// one import noted.
static_assert(kRecordBytes + 1 == kStoredRowIndexBytes);
inline const QString kIndexSuffix = QStringLiteral(".idx");
// The bytes a file may grow past its index before the import appending to
// it writes a part of it: about 1,300 rows, which the first look of a
// program start reads as lines.
inline constexpr qint64 kIndexTailBytes = qint64(256) << 10;
inline constexpr qint64 kNever = std::numeric_limits<qint64>::max();
// A file read this much past its index at a look, none of it read before
// (the first look after an update whose index it cannot read), gets its
// index as it is read: a part every kBuildPieceBytes of lines (some
// 34,000 rows: what is held meanwhile is some 2.5 bytes a byte of them),
// merged with its neighbours of like size as they come.
inline constexpr qint64 kBuildIndexBytes = qint64(1) << 20;
inline constexpr qint64 kBuildPieceBytes = qint64(8) << 20;
// Looks of fewer keys than a part's records / this read each key's bucket
// and fingerprints; more read them whole (some 1.25 bytes a row).
inline constexpr qint64 kWholeFingerprintsPerKey = 64;
// The parts of a file's index past which a run merges them as it writes.
inline constexpr std::size_t kMaxParts = 16;
// Spans of one prefix longer than this are searched record by record.
inline constexpr qint64 kSpanRecords = 64;
// What one process keeps of the keys it looked up in the indexes.
inline constexpr std::size_t kMaxProbed = 1000000;

// Reading a part (import_stored_rows_index.cpp).
void PutU32(QByteArray& To, quint32 V);
void PutU64(QByteArray& To, quint64 V);
bool ReadAt(int Fd, char* To, qint64 Size, qint64 At);
quint32 BucketOf(const TKey& Key, int Bits);
quint8 FingerprintOf(const TKey& Key, int Bits);
int BucketBits(qint64 Count);
int PartBucketBits(qint64 Count);
quint32 PartBucketOf(quint64 Part, int Bits);
QString IndexPath(const QString& Folder, const QString& Name, qint64 From = 0);
std::shared_ptr<const TIndex> OpenIndex(TMemory& Memory, const QString& Folder, const QString& Name, bool OldFile,
                                        qint64 From);
bool RecordOf(const TIndex& Index, const char* Bytes, TKey& Key, TEntry& Entry, bool& OfRun);
bool KeyLess(const TKey& A, const TKey& B);
bool ProbeIndex(TSegment::TChunk& Segment, const std::vector<TKey>& Keys);
bool PartRowOf(const TIndex& Index, const char* Bytes, quint64& Part, TPartRow& Row);
bool PartRowsIn(TSegment::TChunk& Chunk, std::map<quint64, std::vector<TPartRow>>& Rows);
bool RunKeysIn(const TSegment::TChunk& Chunk, const std::unordered_set<quint32>& Runs, std::vector<TKey>& Keys);
bool UndecidedIn(const TSegment& Segment, std::vector<TKey>& Keys);

// The records of Index from From, Count of them, each with Each(key,
// entry, of a run: see RecordOf): false when they do not read as written.
template <typename TEach>
bool EachRecord(const TIndex& Index, qint64 From, qint64 Count, TEach Each)
{
    const TIndex& index = Index;
    constexpr qint64 kChunk = 4096;
    QByteArray bytes;
    for (qint64 first = From; first < From + Count; first += kChunk) {
        const qint64 n = std::min(kChunk, From + Count - first);
        bytes.resize(static_cast<qsizetype>(n * kRecordBytes));
        if (!ReadAt(index.Fd, bytes.data(), bytes.size(), kIndexHeader + first * kRecordBytes))
            return false;
        for (qint64 r = 0; r < n; ++r) {
            TKey key;
            TEntry entry;
            bool ofRun = false;
            if (!RecordOf(index, bytes.constData() + r * kRecordBytes, key, entry, ofRun))
                return false;
            Each(key, entry, ofRun);
        }
    }
    return true;
}

// The part rows of Index from First to Last, each with Each(part, row):
// false when they do not read as written.
template <typename TEach>
bool EachPartRow(const TIndex& Index, qint64 First, qint64 Last, TEach Each)
{
    constexpr qint64 kChunk = 4096;
    QByteArray bytes;
    for (qint64 first = First; first < Last; first += kChunk) {
        const qint64 n = std::min(kChunk, Last - first);
        bytes.resize(static_cast<qsizetype>(n * kPartRowBytes));
        if (!ReadAt(Index.Fd, bytes.data(), bytes.size(), Index.PartRowsAt + first * kPartRowBytes))
            return false;
        for (qint64 r = 0; r < n; ++r) {
            quint64 part = 0;
            TPartRow row;
            if (!PartRowOf(Index, bytes.constData() + r * kPartRowBytes, part, row))
                return false;
            Each(part, row);
        }
    }
    return true;
}

// Writing and merging parts (import_stored_rows_index_write.cpp).
bool WriteIndex(TMemory& Memory, const QString& Folder, const QString& Name, TSegment& Segment, bool Write,
                bool Merge, QString& Error);
void WriteIndexes(TMemory& Memory, const QString& Folder, const std::function<qint64(const QString&)>& Limit,
                  bool Merge);
// A file's index written at a look as it was read (Bytes of its lines, in
// Seconds), for the info log (see StoredRowsIndexBuiltNoticeDue).
void NoteIndexBuilt(qint64 Bytes, double Seconds);

} // namespace storedrows
