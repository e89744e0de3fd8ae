#pragma once

// What a process keeps of a folder's note of rows stored (see
// import_stored_rows.h), shared by the note's units: the files' lines
// (import_stored_rows_lines), their index (import_stored_rows_index, its
// writing in import_stored_rows_index_write), the purge by age
// (import_stored_rows_purge) and the look-ups (import_stored_rows.cpp).

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "qtxcommon/import_stored_rows.h"

namespace storedrows {

// The bytes this process has read of notes of rows stored (see
// StoredRowsBytesRead).
extern std::atomic<qint64> gBytesRead;

struct TCloseFd
{
    int Fd;
    ~TCloseFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// A row as the cache holds it: a few hundred thousand of them stay small.
struct TKey
{
    std::array<char, 32> Digest{};
    qint32 Rank = 0;
    bool operator==(const TKey&) const = default;
};

struct TKeyHash
{
    std::size_t operator()(const TKey& Key) const noexcept
    {
        // All of it: a digest is not always a SHA-256 spread evenly.
        return qHashBits(Key.Digest.data(), Key.Digest.size(), static_cast<std::size_t>(Key.Rank));
    }
};

inline TKey KeyOf(const TRowKey& Row)
{
    TKey key;
    std::memcpy(key.Digest.data(), Row.Digest.constData(), std::min<std::size_t>(32, Row.Digest.size()));
    key.Rank = Row.Rank;
    return key;
}

enum class TStanding : quint8 { None, Undecided, Stored };

struct TEntry
{
    quint64 When = 0; // yyyymmddhhnnss
    quint32 Run = 0;  // in TMemory::Runs
    qint32 Line = 0;
    TStanding Standing = TStanding::None;
    // None by a run's "read" alone: what that run read, which ends no other
    // run's standing (see Replaces).
    bool Read = false;
};

// Whether a row's standing Now gives way to Next, a later one (a later line,
// index part or file): never once stored; a run's "read" ends no other
// run's standing (a save not decided yet stays undecided).
inline bool Replaces(const TEntry& Now, const TEntry& Next)
{
    return Now.Standing != TStanding::Stored &&
           !(Next.Read && Now.Standing != TStanding::None && Next.Run != Now.Run);
}

// A run as its run line names it, with the facts the line keeps (Facts:
// as written, for the index; empty in a line of an earlier version).
struct TRunInfo : TStoredRun
{
    QByteArray Facts;
};

inline constexpr qsizetype kTailBytes = 32;

// A part of a file's index, opened (its format: import_stored_rows_index.h).
struct TIndex
{
    int Fd = -1;
    ~TIndex()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Version = 0;
    qint64 From = 0;
    qint64 Covered = 0;
    int Lines = 0;
    qint64 Count = 0;
    qint64 Undecided = 0;
    int Bits = 0; // of a bucket
    qint64 BucketsAt = 0;
    qint64 FingerprintsAt = 0;
    qint64 UndecidedAt = 0;
    quint64 Newest = 0;
    // The latest start of its runs: with Newest, whether any of its rows
    // can be later than a moment (see LookUpNewerParts).
    quint64 NewestRun = 0;
    QByteArray Check;
    // The index's runs: in TMemory::Runs, and their run lines' offsets.
    std::vector<quint32> Runs;
    std::vector<qint64> RunAt;
    std::map<QString, quint64> NewestBy;
    qint64 PartRows = 0;
    int PartBits = 0;
    qint64 PartRowsAt = 0;
    qint64 PartBucketsAt = 0;
    qint64 RunRowsAt = 0; // the runs' starts, then the places
    qint64 Places = 0;
    // The moments its part rows carry of their own: in TMemory::Moments
    // (plus 1), by their place in the part (from 1).
    std::vector<quint32> Moments;
};

struct TProbed
{
    bool Found = false;
    TEntry Entry;
};

// A row that names a part, as the look-up of a part's rows finds it.
struct TPartRow
{
    TKey Key;
    quint64 When = 0;
    quint32 Run = 0;
    qint32 Line = 0;
    bool Sent = false; // carried by a save: counts while not found not stored
    // When its values were read where that is not its run's moment (a row
    // of the kept file corrected, left as an earlier import read it): its
    // place in TMemory::Moments plus 1; 0 for its run's.
    quint32 Moment = 0;
};
// Part rows with their parts' digests, by digest (then as the lines came).
using TPartRows = std::vector<std::pair<quint64, TPartRow>>;

// What was read of one file of the note.
struct TSegment
{
    quint64 Dev = 0;
    quint64 Ino = 0;
    qint64 Offset = 0; // read to here: whole lines
    int Lines = 0;
    int Version = 0; // 1: the old single file, 2: a month file
    QByteArray Tail; // the last bytes read, looked at again before reading on
    quint64 Newest = 0;
    qint64 Mtime = 0; // its last change, by the folder's clock
    // The newest entry of each machine (its host name) in this file.
    std::map<QString, quint64> NewestBy;
    // The parts of the file's index, in order from its start (none: read
    // from its start), and what looks found in each so far, by key.
    struct TChunk
    {
        std::shared_ptr<const TIndex> Index;
        std::unordered_map<TKey, TProbed, TKeyHash> Probed;
        // Of the keys found that more than one run noted: each run's
        // standing by its own lines, in the order the runs came (a key
        // noted by one run has that run's standing in Probed alone).
        std::unordered_map<TKey, std::vector<TEntry>, TKeyHash> Runs;
        bool Whole = false; // Probed holds every key of it (this process wrote it)
        // Of a part this process wrote: its part rows, by part digest; of
        // another: those looked up so far.
        std::unordered_map<quint64, std::vector<TPartRow>> Parts;
    };
    std::vector<TChunk> Chunks;
    bool IndexRefused = false; // read whole until the file is replaced
    qint64 Indexed() const { return Chunks.empty() ? 0 : Chunks.back().Index->Covered; }
    // Each row's standing by this file's lines past its index alone, from
    // none: the index and then these give its standing in the file, the
    // files read in order its standing in the note (see Standing).
    std::unordered_map<TKey, TEntry, TKeyHash> Rows;
    // Of the keys of Rows that lines of more than one run name: each run's
    // standing by its own lines, in the order the runs came (as
    // TChunk::Runs; a key of one run has its standing in Rows alone).
    std::unordered_map<TKey, std::vector<TEntry>, TKeyHash> RunsOf;
    std::unordered_map<qint64, quint32> RunAt; // a month file's run lines by offset
    // The rows naming a part, by its digest (see LookUpNewerParts).
    std::unordered_map<quint64, std::vector<TPartRow>> Parts;
};

struct TMemory
{
    std::mutex Mutex;
    // By name: the old single file first, then the months in order.
    std::map<QString, TSegment> Segments;
    std::vector<TRunInfo> Runs;
    QHash<QByteArray, quint32> RunIndex;
    // The moments rows carry of their own (TPartRow::Moment): Read,
    // ReadMachine and ReadMachineId, and Facts as the lines write them.
    std::vector<TRunInfo> Moments;
    QHash<QByteArray, quint32> MomentIndex;
};

// The cache (import_stored_rows_memory.cpp).
TMemory& MemoryOf(const QString& Folder);
bool InSegment(const TSegment& Segment, const TKey& Key, TEntry& Entry);

// A row's standing over the files in order (Skip: files left out), the
// same rule from file to file as within one.
template <typename TSkip>
TEntry Standing(const TMemory& Memory, const TKey& Key, TSkip Skip)
{
    TEntry standing;
    for (const auto& [name, segment] : Memory.Segments) {
        if (standing.Standing == TStanding::Stored)
            break;
        if (Skip(name))
            continue;
        TEntry entry;
        if (InSegment(segment, Key, entry) && Replaces(standing, entry))
            standing = entry;
    }
    return standing;
}

TEntry Standing(const TMemory& Memory, const TKey& Key);
// A run's standing after more of the note (Entry: its standing by lines,
// a part or a file that come later), among Runs: stored stays stored, else
// the later standing replaces the earlier, the rule within a file; a run
// not among them joins them at their end.
void FoldRun(std::vector<TEntry>& Runs, const TEntry& Entry);
// Every run that names Key over the files in order, each with its own
// standing (none too), in the order the runs came: the index must have
// been looked at for Key (see ProbeAll).
std::vector<TEntry> RunsOfKey(const TMemory& Memory, const TKey& Key);
TStoredBy ByOf(const TMemory& Memory, const TEntry& Entry);
// The run of a run line (Facts: its facts as written, see ParseRunFacts):
// one run however many lines name it; the first line with facts gives them.
quint32 RunOf(TMemory& Memory, QByteArrayView File, QByteArrayView Stamp, QByteArrayView Machine,
              QByteArrayView Facts = {});
// The moment of a row's line (its text: "read=...&by=...[&byid=...]", see
// import_stored_rows.h), its TPartRow::Moment: 0 when it does not read as one.
quint32 MomentOf(TMemory& Memory, QByteArrayView Text);
// The run of Row as it judges the row's values: its run with the row's own
// moment where it carries one.
TStoredRun RunOfRow(const TMemory& Memory, const TPartRow& Row);
bool SegmentNames(const QString& Folder, std::vector<QString>& Names, QString& Error,
                  std::vector<QString>* Indexes = nullptr);
int LockFolder(const QString& Folder, int How);
bool Refresh(TMemory& Memory, const QString& Folder, bool FolderLocked, QString& Error);
bool ReadWhole(TMemory& Memory, const QString& Folder, const QString& Name, TSegment& Segment, QString& Error);
bool ProbeAll(TMemory& Memory, const QString& Folder, std::vector<TKey> Keys, QString& Error);

// Each(memory) under the memory's lock, once it holds what Folder's note
// holds now: false (Error) when the note cannot be read.
template <typename TEach>
bool WithMemoryOf(const QString& Folder, QString* Error, TEach Each)
{
    TMemory& memory = MemoryOf(Folder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    QString error;
    if (!Refresh(memory, Folder, false, error)) {
        if (Error)
            *Error = error;
        return false;
    }
    if (!Each(memory, error)) {
        if (Error)
            *Error = error;
        return false;
    }
    return true;
}

} // namespace storedrows
