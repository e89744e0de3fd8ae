#include "qtxcommon/import_stored_rows.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/file_ops.h"
#include "platform/machine_identity.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_sent_saves.h"
#include "util/shared_clock.h"

const QString kStoredRowsName = QStringLiteral(".qtxstored");

namespace {

constexpr char kOldMagic[] = "qtx-stored\t1";
constexpr char kMagic[] = "qtx-stored\t2";
const QString kLockName = QStringLiteral(".qtxstored.lock");
const QString kMonthPrefix = kStoredRowsName + u'-';

std::atomic<qint64> gBytesRead{0};

struct TCloseFd
{
    int Fd;
    ~TCloseFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

bool IsStamp(QByteArrayView Text)
{
    if (Text.size() != 15 || Text[8] != '-')
        return false;
    for (int i = 0; i < Text.size(); ++i)
        if (i != 8 && (Text[i] < '0' || Text[i] > '9'))
            return false;
    return true;
}

// A stamp "yyyymmdd-hhnnss" as the number yyyymmddhhnnss: compared as times.
quint64 Packed(QByteArrayView Stamp)
{
    quint64 n = 0;
    for (const char c : Stamp)
        if (c != '-')
            n = n * 10 + static_cast<quint64>(c - '0');
    return n;
}

quint64 PackedTime(double When)
{
    return Packed(plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), When).toLatin1());
}

QByteArray StampOf(quint64 When)
{
    const QByteArray s = QByteArray::number(When).rightJustified(14, '0');
    return s.left(8) + '-' + s.mid(8);
}

QString ShownTime(quint64 When)
{
    const QString s = QString::fromLatin1(StampOf(When));
    return s.mid(0, 4) + u'/' + s.mid(4, 2) + u'/' + s.mid(6, 2) + u' ' + s.mid(9, 2) + u':' + s.mid(11, 2) + u':' +
           s.mid(13, 2);
}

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

TKey KeyOf(const TRowKey& Row)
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
};

struct TRunInfo
{
    QString File;
    QString Stamp;
    QString Machine;
};

constexpr qsizetype kTailBytes = 32;

// ---- The index of a file of the note ----------------------------------------
//
// Beside each file of the note its index, in parts: "<name>.idx" for its
// bytes from the start, "<name>.idx-<offset>" for the bytes from that offset
// on, each part covering the bytes up to where the next begins, with each
// key the lines of its bytes name once, with its standing by those lines
// alone, sorted by key, so that a look reads only the parts of it where its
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
//   header (kIndexHeader bytes): "qtx-stored-idx1\n", the file's version
//     (u32: 1 the old single file, 2 a month file), the length of Check
//     (u32), the bytes covered, the file's lines in them, the records, the
//     undecided records, the bytes of the runs and of the machines, the
//     newest entry (u64 each), Check (the last covered bytes, 32 at most),
//     the offset it covers from (u64), the bucket bits (u32), 4 zero bytes
//   records (56 bytes each, by digest then rank): digest (32), rank,
//     line, run (u32 each: the run's place in the runs), standing (u8: 0
//     none, 1 undecided, 2 stored), 3 zero bytes, stored (u64 yyyymmddhhnnss)
//   buckets: where the records of each bucket begin (u32 each) and their
//     end, the buckets by the digests' top bits (BucketBits of the records:
//     some 16 records a bucket)
//   fingerprints: each record's 8 digest bits after its bucket's, in the
//     records' order
//   undecided: the places of the undecided records (u32 each)
//   runs: for each, its run line's offset in the file (u64, 0 in the old
//     file), the length (u32) and bytes of "<file>\t<start>\t<machine>" as
//     the file writes them
//   machines: for each, the length (u32) and bytes of its name as the file
//     writes it, and its newest entry in the file up to the covered bytes
//     (u64)
//   part rows (64 bytes each, by part digest, then as the lines came): each
//     "row" or "sent" line of the covered bytes that names a part: part
//     (u64), digest (32), rank, line, run (u32 each), sent (u8), 3 zero
//     bytes, noted (u64), so that a look-up of a part's rows reads only its
//     bucket (see PartRowsIn)
//   part buckets: where the part rows of each bucket begin (u32 each) and
//     their end, the buckets by the part digests' top bits (PartBucketBits
//     of the part rows: about one a bucket)
//   run rows: for each run, where its places begin (u32 each) and their
//     end, then the places of the records whose standing is that run's (u32
//     each, by run), so that the rows an import noted are found without
//     reading the others (see RunKeysIn)
// The header goes on after the bucket bits with the part rows (u64), the
// part bucket bits (u32), 4 zero bytes and the run rows' places (u64). A part
// of an older version ("qtx-stored-idx1", without part rows and run rows)
// does not read as written: it is left aside as a damaged one is.
constexpr char kIndexMagic[] = "qtx-stored-idx2\n";
constexpr qint64 kIndexHeader = 160;
constexpr qint64 kRecordBytes = 56;
constexpr qint64 kPartRowBytes = 64;
// A record and its fingerprint (the buckets add some quarter byte).
static_assert(kRecordBytes + 1 == kStoredRowIndexBytes);
const QString kIndexSuffix = QStringLiteral(".idx");
// The bytes a file may grow past its index before the import appending to
// it writes a part of it: about 1,300 rows, which the first look of a
// program start reads as lines.
constexpr qint64 kIndexTailBytes = qint64(256) << 10;
constexpr qint64 kNever = std::numeric_limits<qint64>::max();
// Looks of fewer keys than a part's records / this read each key's bucket
// and fingerprints; more read them whole (some 1.25 bytes a row).
constexpr qint64 kWholeFingerprintsPerKey = 64;
// The parts of a file's index past which a run merges them as it writes.
constexpr std::size_t kMaxParts = 16;
// Spans of one prefix longer than this are searched record by record.
constexpr qint64 kSpanRecords = 64;
// What one process keeps of the keys it looked up in the indexes.
constexpr std::size_t kMaxProbed = 1000000;


quint32 U32At(const char* P)
{
    quint32 v = 0;
    std::memcpy(&v, P, 4);
    return qFromLittleEndian(v);
}

quint64 U64At(const char* P)
{
    quint64 v = 0;
    std::memcpy(&v, P, 8);
    return qFromLittleEndian(v);
}

void PutU32(QByteArray& To, quint32 V)
{
    const quint32 le = qToLittleEndian(V);
    To.append(reinterpret_cast<const char*>(&le), 4);
}

void PutU64(QByteArray& To, quint64 V)
{
    const quint64 le = qToLittleEndian(V);
    To.append(reinterpret_cast<const char*>(&le), 8);
}

// Reads Size bytes at At: false when they are not all there.
bool ReadAt(int Fd, char* To, qint64 Size, qint64 At)
{
    qint64 got = 0;
    while (got < Size) {
        const ssize_t n = ::pread(Fd, To + got, static_cast<size_t>(Size - got), At + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    gBytesRead += got;
    return got == Size;
}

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
};

TMemory& MemoryOf(const QString& Folder)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<TMemory>> memories;
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<TMemory>& memory = memories[QDir::cleanPath(QDir(Folder).absolutePath())];
    if (!memory)
        memory = std::make_unique<TMemory>();
    return *memory;
}

// A row's standing after one more line of its file: stored (by the first
// import that stored it) once any line says so; else undecided by the last
// save that carried it, until a line says that save did not store it.
void Fold(TSegment& Segment, const TKey& Key, TRowNote Kind, const TEntry& Entry)
{
    const auto [it, fresh] = Segment.Rows.try_emplace(Key);
    TEntry& now = it->second;
    if (Kind == TRowNote::NotStored) {
        if (now.Standing == TStanding::Undecided)
            now.Standing = TStanding::None;
    } else if (fresh || now.Standing != TStanding::Stored) {
        now = Entry;
    }
    Segment.Newest = std::max(Segment.Newest, Entry.When);
}

// A row's standing by one file (false: the file does not name it): its
// index's, then its lines' past the index. Lines that name the row decide
// it unless it stood stored already: from none and from undecided they lead
// to the same standing, for the first "row" or "sent" replaces either and a
// "notstored" before it ends both. The index must have been looked at for
// Key (see ProbeAll).
bool InSegment(const TSegment& Segment, const TKey& Key, TEntry& Entry)
{
    bool named = false;
    for (const TSegment::TChunk& chunk : Segment.Chunks)
        if (const auto it = chunk.Probed.find(Key); it != chunk.Probed.end() && it->second.Found) {
            if (named && Entry.Standing == TStanding::Stored)
                return true;
            Entry = it->second.Entry;
            named = true;
        }
    if (named && Entry.Standing == TStanding::Stored)
        return true;
    if (const auto it = Segment.Rows.find(Key); it != Segment.Rows.end()) {
        Entry = it->second;
        named = true;
    }
    return named;
}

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
        if (InSegment(segment, Key, entry))
            standing = entry;
    }
    return standing;
}

TEntry Standing(const TMemory& Memory, const TKey& Key)
{
    return Standing(Memory, Key, [](const QString&) { return false; });
}

TStoredBy ByOf(const TMemory& Memory, const TEntry& Entry)
{
    const TRunInfo& run = Memory.Runs[Entry.Run];
    return TStoredBy{run.File, Entry.Line, run.Stamp, run.Machine, ShownTime(Entry.When),
                     Entry.Standing == TStanding::Undecided};
}

// Splits Line at its tabs into F: the number of fields, Max + 1 when more.
int Fields(QByteArrayView Line, QByteArrayView* F, int Max)
{
    int n = 0;
    qsizetype pos = 0;
    for (;;) {
        if (n == Max)
            return Max + 1;
        const qsizetype tab = Line.indexOf('\t', pos);
        F[n++] = Line.sliced(pos, (tab < 0 ? Line.size() : tab) - pos);
        if (tab < 0)
            return n;
        pos = tab + 1;
    }
}

// A whole number written plainly (no sign, no leading zero), 1 and up.
bool Number(QByteArrayView Text, qint64& Value)
{
    if (Text.isEmpty() || Text.size() > 10 || Text[0] == '0')
        return false;
    Value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return false;
        Value = Value * 10 + (c - '0');
    }
    return Value <= std::numeric_limits<qint32>::max();
}

bool Digest(QByteArrayView Hex, TKey& Key)
{
    if (Hex.size() != 64)
        return false;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (int i = 0; i < 32; ++i) {
        const int hi = nibble(Hex[2 * i]);
        const int lo = nibble(Hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        Key.Digest[static_cast<std::size_t>(i)] = static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// A part's digest as a line writes it: 16 hex digits, not all zero.
bool PartOf(QByteArrayView Hex, quint64& Part)
{
    if (Hex.size() != 16)
        return false;
    Part = 0;
    for (const char c : Hex) {
        const int n = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (n < 0)
            return false;
        Part = Part << 4 | static_cast<quint64>(n);
    }
    return Part != 0;
}

bool KindOf(QByteArrayView Word, TRowNote& Kind)
{
    if (Word == "row")
        Kind = TRowNote::Stored;
    else if (Word == "sent")
        Kind = TRowNote::Sent;
    else if (Word == "notstored")
        Kind = TRowNote::NotStored;
    else
        return false;
    return true;
}

quint32 RunOf(TMemory& Memory, QByteArrayView File, QByteArrayView Stamp, QByteArrayView Machine)
{
    const QByteArray id = File.toByteArray() + '\t' + Stamp.toByteArray() + '\t' + Machine.toByteArray();
    const auto it = Memory.RunIndex.constFind(id);
    if (it != Memory.RunIndex.constEnd())
        return it.value();
    Memory.Runs.push_back(TRunInfo{QUrl::fromPercentEncoding(File.toByteArray()), QString::fromLatin1(Stamp),
                                   QUrl::fromPercentEncoding(Machine.toByteArray())});
    const auto index = static_cast<quint32>(Memory.Runs.size() - 1);
    Memory.RunIndex.insert(id, index);
    return index;
}

void NoteNewest(const TMemory& Memory, TSegment& Segment, const TEntry& Entry)
{
    quint64& newest = Segment.NewestBy[Memory.Runs[Entry.Run].Machine];
    newest = std::max(newest, Entry.When);
}

// One line of a file of the note, At its offset: false when it does not read
// as a line of that file.
bool ReadLine(TMemory& Memory, TSegment& Segment, bool OldFile, QByteArrayView Line, qint64 At)
{
    if (Segment.Lines == 1) {
        Segment.Version = OldFile && Line == QByteArrayView(kOldMagic) ? 1
                          : !OldFile && Line == QByteArrayView(kMagic) ? 2
                                                                       : 0;
        return Segment.Version != 0;
    }
    QByteArrayView f[9];
    const int n = Fields(Line, f, 8);
    TRowNote kind = TRowNote::Stored;
    TKey key;
    qint64 rank = 0;
    qint64 line = 0;
    quint64 part = 0;
    TEntry entry;
    if (Segment.Version == 1) {
        // row, digest, rank, line, stored, file, run start, machine
        if (n != 8 || !KindOf(f[0], kind) || !Digest(f[1], key) || !Number(f[2], rank) || !Number(f[3], line) ||
            !IsStamp(f[4]) || !IsStamp(f[6]))
            return false;
        entry.Run = RunOf(Memory, f[5], f[6], f[7]);
    } else if (f[0] == "run") {
        if (n != 4 || !IsStamp(f[2]))
            return false;
        Segment.RunAt[At] = RunOf(Memory, f[1], f[2], f[3]);
        return true;
    } else {
        // row, digest, rank, line, stored, offset of its run line[, part]
        qint64 runAt = 0;
        if ((n != 6 && n != 7) || !KindOf(f[0], kind) || !Digest(f[1], key) || !Number(f[2], rank) ||
            !Number(f[3], line) || !IsStamp(f[4]) || !Number(f[5], runAt) ||
            (n == 7 && (kind == TRowNote::NotStored || !PartOf(f[6], part))))
            return false;
        const auto run = Segment.RunAt.find(runAt);
        if (run == Segment.RunAt.end())
            return false;
        entry.Run = run->second;
    }
    key.Rank = static_cast<qint32>(rank);
    entry.Line = static_cast<qint32>(line);
    entry.When = Packed(f[4]);
    entry.Standing = kind == TRowNote::Stored ? TStanding::Stored : TStanding::Undecided;
    Fold(Segment, key, kind, entry);
    NoteNewest(Memory, Segment, entry);
    if (part != 0)
        Segment.Parts[part].push_back(TPartRow{key, entry.When, entry.Run, entry.Line, kind == TRowNote::Sent});
    return true;
}

// The top Bits bits of a digest (its bucket), and the 8 bits after them.
quint32 BucketOf(const TKey& Key, int Bits)
{
    return Bits == 0 ? 0 : qFromBigEndian<quint32>(Key.Digest.data()) >> (32 - Bits);
}

quint8 FingerprintOf(const TKey& Key, int Bits)
{
    return static_cast<quint8>(qFromBigEndian<quint32>(Key.Digest.data()) >> (24 - Bits));
}

// The bucket bits of a part of Count records: some 16 records a bucket.
int BucketBits(qint64 Count)
{
    int bits = 0;
    while (bits < 24 && (Count >> (bits + 4)) > 1)
        ++bits;
    return bits;
}

// The bucket bits of Count part rows: about a part row a bucket, so that a
// part's look-up reads little more than its own rows.
int PartBucketBits(qint64 Count)
{
    int bits = 0;
    while (bits < 24 && (qint64(1) << bits) < Count)
        ++bits;
    return bits;
}

// The top Bits bits of a part's digest (its bucket among the part rows).
quint32 PartBucketOf(quint64 Part, int Bits)
{
    return Bits == 0 ? 0 : static_cast<quint32>(Part >> (64 - Bits));
}

// The part of the index of the file Name that covers its bytes from From.
QString IndexPath(const QString& Folder, const QString& Name, qint64 From = 0)
{
    return QDir(Folder).filePath(Name + kIndexSuffix + (From == 0 ? QString() : u'-' + QString::number(From)));
}

// Opens the part of the index of the file Name (OldFile: the old single
// file) from From: null when there is none, or it cannot be used (then the
// file is read from there).
std::shared_ptr<const TIndex> OpenIndex(TMemory& Memory, const QString& Folder, const QString& Name, bool OldFile,
                                        qint64 From)
{
    struct stat st{};
    auto index = std::make_shared<TIndex>();
    index->Fd = importfiles::OpenRegular(IndexPath(Folder, Name, From), O_RDONLY, st);
    if (index->Fd < 0 || st.st_size < kIndexHeader)
        return nullptr;
    char h[kIndexHeader];
    if (!ReadAt(index->Fd, h, kIndexHeader, 0) || std::memcmp(h, kIndexMagic, 16) != 0)
        return nullptr;
    index->Version = static_cast<int>(U32At(h + 16));
    const quint32 checkSize = U32At(h + 20);
    const quint64 covered = U64At(h + 24), lines = U64At(h + 32), count = U64At(h + 40), undecided = U64At(h + 48),
                  runBytes = U64At(h + 56), machineBytes = U64At(h + 64);
    index->Newest = U64At(h + 72);
    index->From = static_cast<qint64>(U64At(h + 112));
    constexpr quint64 kMaxRecords = kStoredRowsMaxBytes / 64;
    if (index->Version != (OldFile ? 1 : 2) || index->From != From || checkSize > kTailBytes ||
        checkSize > covered - static_cast<quint64>(From) || covered <= static_cast<quint64>(From) ||
        covered > static_cast<quint64>(kStoredRowsMaxBytes) || lines == 0 || lines > covered ||
        count > kMaxRecords || undecided > count || runBytes > (quint64(16) << 20) || machineBytes > (quint64(1) << 20))
        return nullptr;
    const qint64 records = static_cast<qint64>(count);
    index->Covered = static_cast<qint64>(covered);
    index->Lines = static_cast<int>(lines);
    index->Count = records;
    index->Undecided = static_cast<qint64>(undecided);
    index->Bits = BucketBits(records);
    if (static_cast<int>(U32At(h + 120)) != index->Bits)
        return nullptr;
    index->BucketsAt = kIndexHeader + records * kRecordBytes;
    index->FingerprintsAt = index->BucketsAt + ((qint64(1) << index->Bits) + 1) * 4;
    index->UndecidedAt = index->FingerprintsAt + records;
    const qint64 runsAt = index->UndecidedAt + index->Undecided * 4;
    const qint64 machinesAt = runsAt + static_cast<qint64>(runBytes);
    const quint64 partRows = U64At(h + 128), places = U64At(h + 144);
    const quint32 partBits = U32At(h + 136);
    if (partRows > kMaxRecords || places > count || partBits != static_cast<quint32>(PartBucketBits(static_cast<qint64>(partRows))))
        return nullptr;
    index->PartRows = static_cast<qint64>(partRows);
    index->PartBits = static_cast<int>(partBits);
    index->Places = static_cast<qint64>(places);
    index->PartRowsAt = machinesAt + static_cast<qint64>(machineBytes);
    index->PartBucketsAt = index->PartRowsAt + index->PartRows * kPartRowBytes;
    index->RunRowsAt = index->PartBucketsAt + ((qint64(1) << index->PartBits) + 1) * 4;
    if (index->RunRowsAt + index->Places * 4 + 4 > st.st_size)
        return nullptr;
    index->Check = QByteArray(h + 80, static_cast<qsizetype>(checkSize));
    QByteArray tables(static_cast<qsizetype>(runBytes + machineBytes), Qt::Uninitialized);
    if (!ReadAt(index->Fd, tables.data(), tables.size(), runsAt))
        return nullptr;
    // The runs, then the machines: each length within what is left.
    const char* p = tables.constData();
    const char* const runsEnd = p + runBytes;
    while (p < runsEnd) {
        if (runsEnd - p < 12)
            return nullptr;
        const quint64 at = U64At(p);
        const quint32 size = U32At(p + 8);
        p += 12;
        if (size > static_cast<quint32>(runsEnd - p) || at >= covered)
            return nullptr;
        QByteArrayView f[4];
        if (Fields(QByteArrayView(p, size), f, 3) != 3 || !IsStamp(f[1]))
            return nullptr;
        index->Runs.push_back(RunOf(Memory, f[0], f[1], f[2]));
        index->NewestRun = std::max(index->NewestRun, Packed(f[1]));
        index->RunAt.push_back(static_cast<qint64>(at));
        p += size;
    }
    const char* const end = tables.constData() + tables.size();
    while (p < end) {
        if (end - p < 4)
            return nullptr;
        const quint32 size = U32At(p);
        p += 4;
        if (static_cast<qint64>(size) + 8 > end - p)
            return nullptr;
        index->NewestBy[QUrl::fromPercentEncoding(QByteArray(p, size))] = U64At(p + size);
        p += size + 8;
    }
    if (index->RunRowsAt + (static_cast<qint64>(index->Runs.size()) + 1 + index->Places) * 4 != st.st_size)
        return nullptr;
    return index;
}

// A record of Index at Bytes: false when it does not read as one.
bool RecordOf(const TIndex& Index, const char* Bytes, TKey& Key, TEntry& Entry)
{
    std::memcpy(Key.Digest.data(), Bytes, 32);
    const quint32 rank = U32At(Bytes + 32), line = U32At(Bytes + 36), run = U32At(Bytes + 40);
    const auto standing = static_cast<quint8>(Bytes[44]);
    Entry.When = U64At(Bytes + 48);
    if (rank == 0 || rank > static_cast<quint32>(std::numeric_limits<qint32>::max()) || standing > 2 ||
        line > static_cast<quint32>(std::numeric_limits<qint32>::max()) || Entry.When >= 100000000000000ULL)
        return false;
    Key.Rank = static_cast<qint32>(rank);
    Entry.Line = static_cast<qint32>(line);
    Entry.Standing = static_cast<TStanding>(standing);
    if (Entry.Standing == TStanding::None) {
        Entry.Run = 0;
        return true;
    }
    if (run >= Index.Runs.size() || line == 0)
        return false;
    Entry.Run = Index.Runs[run];
    return true;
}

bool KeyLess(const TKey& A, const TKey& B)
{
    const int c = std::memcmp(A.Digest.data(), B.Digest.data(), 32);
    return c != 0 ? c < 0 : A.Rank < B.Rank;
}

// Looks Keys (sorted by KeyLess) up in a part of an index, noting what it
// finds in Probed: false when the part does not read as written.
bool ProbeIndex(TSegment::TChunk& Segment, const std::vector<TKey>& Keys)
{
    if (Segment.Whole)
        return true;
    const TIndex& index = *Segment.Index;
    if (Segment.Probed.size() + Keys.size() > kMaxProbed)
        Segment.Probed.clear();
    std::vector<TKey> keys;
    for (const TKey& k : Keys)
        if (!Segment.Probed.count(k))
            keys.push_back(k);
    if (keys.empty())
        return true;
    const qint64 buckets = qint64(1) << index.Bits;
    // Many keys read the buckets and fingerprints whole; a few read theirs.
    const bool whole = static_cast<qint64>(keys.size()) * kWholeFingerprintsPerKey >= index.Count;
    std::vector<quint32> starts;
    QByteArray prints;
    if (whole) {
        starts.resize(static_cast<std::size_t>(buckets + 1));
        prints.resize(static_cast<qsizetype>(index.Count));
        if (!ReadAt(index.Fd, reinterpret_cast<char*>(starts.data()), (buckets + 1) * 4, index.BucketsAt) ||
            !ReadAt(index.Fd, prints.data(), index.Count, index.FingerprintsAt))
            return false;
        for (quint32& v : starts)
            v = qFromLittleEndian(v);
        if (starts.front() != 0 || starts.back() != index.Count || !std::is_sorted(starts.begin(), starts.end()))
            return false;
    }
    const auto recordAt = [&](qint64 R, TKey& Key, TEntry& Entry) {
        char bytes[kRecordBytes];
        return ReadAt(index.Fd, bytes, kRecordBytes, kIndexHeader + R * kRecordBytes) &&
               RecordOf(index, bytes, Key, Entry);
    };
    // Each key's candidates: the records of its bucket of its fingerprint.
    std::vector<std::pair<std::size_t, qint64>> candidates; // key, record
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const quint32 bucket = BucketOf(keys[i], index.Bits);
        qint64 first = 0, last = 0;
        if (whole) {
            first = starts[bucket];
            last = starts[bucket + 1];
        } else {
            quint32 pair[2];
            if (!ReadAt(index.Fd, reinterpret_cast<char*>(pair), 8, index.BucketsAt + qint64(bucket) * 4))
                return false;
            first = qFromLittleEndian(pair[0]);
            last = qFromLittleEndian(pair[1]);
            if (first > last || last > index.Count)
                return false;
        }
        TProbed found;
        if (last - first > kSpanRecords) {
            // A crowded bucket (digests that share their first bytes, as a
            // note written by hand or a tool may hold): by whole keys.
            while (first < last) {
                const qint64 mid = first + (last - first) / 2;
                TKey key;
                if (!recordAt(mid, key, found.Entry))
                    return false;
                (KeyLess(key, keys[i]) ? first = mid + 1 : last = mid);
            }
            TKey key;
            found.Found = first < index.Count && recordAt(first, key, found.Entry) && key == keys[i];
            Segment.Probed[keys[i]] = found;
            continue;
        }
        QByteArray own;
        if (!whole) {
            own.resize(static_cast<qsizetype>(last - first));
            if (!ReadAt(index.Fd, own.data(), own.size(), index.FingerprintsAt + first))
                return false;
        }
        const quint8 print = FingerprintOf(keys[i], index.Bits);
        Segment.Probed[keys[i]] = found;
        for (qint64 r = first; r < last; ++r)
            if (static_cast<quint8>(whole ? prints[static_cast<qsizetype>(r)] : own[static_cast<qsizetype>(r - first)]) ==
                print)
                candidates.emplace_back(i, r);
    }
    // The candidates' records, close neighbours read together.
    for (std::size_t c = 0; c < candidates.size();) {
        std::size_t d = c + 1;
        while (d < candidates.size() && candidates[d].second - candidates[d - 1].second <= 4 &&
               candidates[d].second >= candidates[d - 1].second)
            ++d;
        const qint64 first = candidates[c].second, last = candidates[d - 1].second + 1;
        QByteArray bytes(static_cast<qsizetype>((last - first) * kRecordBytes), Qt::Uninitialized);
        if (!ReadAt(index.Fd, bytes.data(), bytes.size(), kIndexHeader + first * kRecordBytes))
            return false;
        for (std::size_t e = c; e < d; ++e) {
            const auto [i, r] = candidates[e];
            TKey key;
            TEntry entry;
            if (!RecordOf(index, bytes.constData() + (r - first) * kRecordBytes, key, entry) ||
                BucketOf(key, index.Bits) != BucketOf(keys[i], index.Bits) ||
                FingerprintOf(key, index.Bits) != FingerprintOf(keys[i], index.Bits))
                return false;
            if (key == keys[i])
                Segment.Probed[keys[i]] = TProbed{true, entry};
        }
        c = d;
    }
    return true;
}

// Reads what was appended to the file Name since it was last read: from
// where its index ends when it is new to the cache, all of it when it has
// no usable index, was replaced or shrank. Gone: it is no longer there.
bool ReadSegment(TMemory& Memory, const QString& Folder, const QString& Name, TSegment& Segment, bool& Gone,
                 QString& Error)
{
    const QString path = QDir(Folder).filePath(Name);
    struct stat st{};
    errno = 0;
    const int fd = importfiles::OpenRegular(path, O_RDONLY, st);
    Gone = fd < 0 && errno == ENOENT;
    if (fd < 0) {
        Error = path + QStringLiteral(": ") +
                (errno != 0 ? importfiles::SystemError(errno) : QStringLiteral("not a regular file"));
        return Gone;
    }
    const TCloseFd closer{fd};
    if (::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &st) != 0) {
        Error = path + QStringLiteral(": ") + importfiles::SystemError(errno);
        return false;
    }
    if (st.st_size > kStoredRowsMaxBytes) {
        Error = path + QStringLiteral(": larger than %1 bytes").arg(kStoredRowsMaxBytes);
        return false;
    }
    const bool oldFile = Name == kStoredRowsName;
    const auto fresh = [&](bool IndexRefused) {
        Segment = TSegment{};
        Segment.Dev = static_cast<quint64>(st.st_dev);
        Segment.Ino = static_cast<quint64>(st.st_ino);
        Segment.IndexRefused = IndexRefused;
    };
    if (Segment.Dev != static_cast<quint64>(st.st_dev) || Segment.Ino != static_cast<quint64>(st.st_ino))
        fresh(false);
    else if (st.st_size < Segment.Offset)
        fresh(true);
    // New to the cache: the parts of its index stand for the bytes they
    // cover, each as long as the file ends those bytes as the part says.
    if (Segment.Offset == 0 && !Segment.IndexRefused)
        for (;;) {
            std::shared_ptr<const TIndex> index = OpenIndex(Memory, Folder, Name, oldFile, Segment.Offset);
            if (!index || index->Covered > st.st_size)
                break;
            QByteArray check(index->Check.size(), Qt::Uninitialized);
            if (!ReadAt(fd, check.data(), check.size(), index->Covered - check.size()) || check != index->Check)
                break;
            Segment.Offset = index->Covered;
            Segment.Lines = index->Lines;
            Segment.Version = index->Version;
            Segment.Tail = index->Check;
            Segment.Newest = index->Newest;
            Segment.NewestBy = index->NewestBy;
            for (std::size_t i = 0; i < index->Runs.size(); ++i)
                if (index->Version == 2)
                    Segment.RunAt[index->RunAt[i]] = index->Runs[i];
            Segment.Chunks.push_back(TSegment::TChunk{std::move(index), {}, false, {}});
        }
    // Written over in place rather than appended to (an editor), or another
    // file than its index was made of: its last bytes read are no longer there.
    if (!Segment.Tail.isEmpty()) {
        QByteArray tail(Segment.Tail.size(), Qt::Uninitialized);
        if (!ReadAt(fd, tail.data(), tail.size(), Segment.Offset - Segment.Tail.size()) || tail != Segment.Tail)
            fresh(true);
    }
    Segment.Mtime = static_cast<qint64>(st.st_mtime);
    if (st.st_size == Segment.Offset)
        return true;
    QByteArray bytes(static_cast<qsizetype>(st.st_size - Segment.Offset), Qt::Uninitialized);
    if (!ReadAt(fd, bytes.data(), bytes.size(), Segment.Offset)) {
        Error = path + QStringLiteral(": cannot be read");
        return false;
    }
    qsizetype pos = 0;
    for (;;) {
        const qsizetype stop = bytes.indexOf('\n', pos);
        if (stop < 0)
            break; // torn by a kill: never synced, so no row it named was stored
        ++Segment.Lines;
        if (!ReadLine(Memory, Segment, oldFile, QByteArrayView(bytes.constData() + pos, stop - pos),
                      Segment.Offset + pos)) {
            Error = path + QStringLiteral(": ") +
                    (Segment.Lines == 1 ? QStringLiteral("line 1 is not its header")
                                        : QStringLiteral("line %1 is damaged").arg(Segment.Lines));
            return false;
        }
        pos = stop + 1;
    }
    Segment.Offset += pos;
    Segment.Tail = pos >= kTailBytes ? bytes.mid(pos - kTailBytes, kTailBytes)
                                     : (Segment.Tail + bytes.left(pos)).right(kTailBytes);
    return true;
}

// The names of the note's files in Folder (none when it is missing), and
// of the indexes and their unfinished copies beside them.
bool SegmentNames(const QString& Folder, std::vector<QString>& Names, QString& Error,
                  std::vector<QString>* Indexes = nullptr)
{
    DIR* dir = ::opendir(QFile::encodeName(Folder).constData());
    if (!dir) {
        if (errno == ENOENT)
            return true;
        Error = Folder + QStringLiteral(": ") + importfiles::SystemError(errno);
        return false;
    }
    const QByteArray prefix = QFile::encodeName(kMonthPrefix);
    const QByteArray oldName = QFile::encodeName(kStoredRowsName);
    const QByteArray suffix = QFile::encodeName(kIndexSuffix);
    while (const dirent* e = ::readdir(dir)) {
        const QByteArrayView name(e->d_name);
        const qsizetype size = name.size() == oldName.size() || name.startsWith(prefix) ? name.size() : 0;
        // The file itself, or its index ("<name>.idx") or an index's copy
        // being written ("<name>.idx.<writer>").
        qsizetype base = size;
        if (const qsizetype at = name.indexOf(suffix); at > 0)
            base = at;
        bool month = base == prefix.size() + 6 && name.startsWith(prefix);
        for (qsizetype i = prefix.size(); month && i < base; ++i)
            month = name[i] >= '0' && name[i] <= '9';
        if (!month && !(base == oldName.size() && name.startsWith(oldName)))
            continue;
        if (base == size)
            Names.push_back(QFile::decodeName(name.toByteArray()));
        else if (Indexes)
            Indexes->push_back(QFile::decodeName(name.toByteArray()));
    }
    ::closedir(dir);
    return true;
}

// The folder's lock file opened and locked (How: LOCK_SH or LOCK_EX): -1 when
// it cannot be (a folder that cannot hold it has no note to drop either).
int LockFolder(const QString& Folder, int How)
{
    const QByteArray path = QFile::encodeName(QDir(Folder).filePath(kLockName));
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st{};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, How) != 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Brings Memory up to the folder's files: what was appended since, files
// new, replaced or gone. FolderLocked: the caller holds the folder's lock
// (a drop of old months, which holds it alone, is never seen half done).
bool Refresh(TMemory& Memory, const QString& Folder, bool FolderLocked, QString& Error)
{
    const TCloseFd lock{FolderLocked ? -1 : LockFolder(Folder, LOCK_SH)};
    std::vector<QString> names;
    if (!SegmentNames(Folder, names, Error))
        return false;
    for (auto it = Memory.Segments.begin(); it != Memory.Segments.end();)
        it = std::find(names.begin(), names.end(), it->first) == names.end() ? Memory.Segments.erase(it)
                                                                              : std::next(it);
    for (const QString& name : names) {
        bool gone = false;
        if (!ReadSegment(Memory, Folder, name, Memory.Segments[name], gone, Error) || gone) {
            Memory.Segments.erase(name);
            if (!gone)
                return false;
        }
    }
    if (Memory.Segments.empty()) {
        Memory.Runs.clear();
        Memory.RunIndex.clear();
    }
    return true;
}

// The file Name read again, whole, its index set aside (a part of it does
// not read as written): false (Error) when it cannot be read.
bool ReadWhole(TMemory& Memory, const QString& Folder, const QString& Name, TSegment& Segment, QString& Error)
{
    TSegment whole;
    whole.Dev = Segment.Dev;
    whole.Ino = Segment.Ino;
    whole.IndexRefused = true;
    Segment = std::move(whole);
    bool gone = false;
    return ReadSegment(Memory, Folder, Name, Segment, gone, Error);
}

// Looks Keys up in every index of Memory, so that Standing can tell them.
// An index that does not read as written is left aside, its file read
// whole instead: false (Error) when that cannot be.
bool ProbeAll(TMemory& Memory, const QString& Folder, std::vector<TKey> Keys, QString& Error)
{
    std::sort(Keys.begin(), Keys.end(), KeyLess);
    Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
    for (auto& [name, segment] : Memory.Segments)
        if (!std::all_of(segment.Chunks.begin(), segment.Chunks.end(),
                         [&](TSegment::TChunk& Chunk) { return ProbeIndex(Chunk, Keys); }) &&
            !ReadWhole(Memory, Folder, name, segment, Error))
            return false;
    return true;
}

template <typename TKeys>
std::vector<TKey> KeysOf(const TKeys& Keys)
{
    std::vector<TKey> keys;
    keys.reserve(Keys.size());
    for (const auto& [line, key] : Keys)
        keys.push_back(KeyOf(key));
    return keys;
}

// Every record of the segment's index noted in Probed (for ReadStoredRows
// and the rows a purge carries): false when it does not read as written.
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
            if (!RecordOf(index, bytes.constData() + r * kRecordBytes, key, entry))
                return false;
            Each(key, entry);
        }
    }
    return true;
}

// A part row of Index at Bytes: false when it does not read as one.
bool PartRowOf(const TIndex& Index, const char* Bytes, quint64& Part, TPartRow& Row)
{
    Part = U64At(Bytes);
    std::memcpy(Row.Key.Digest.data(), Bytes + 8, 32);
    const quint32 rank = U32At(Bytes + 40), line = U32At(Bytes + 44), run = U32At(Bytes + 48);
    const auto sent = static_cast<quint8>(Bytes[52]);
    Row.When = U64At(Bytes + 56);
    if (Part == 0 || rank == 0 || rank > static_cast<quint32>(std::numeric_limits<qint32>::max()) || line == 0 ||
        line > static_cast<quint32>(std::numeric_limits<qint32>::max()) || sent > 1 || run >= Index.Runs.size() ||
        Row.When >= 100000000000000ULL)
        return false;
    Row.Key.Rank = static_cast<qint32>(rank);
    Row.Line = static_cast<qint32>(line);
    Row.Run = Index.Runs[run];
    Row.Sent = sent == 1;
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

// The rows of the part Chunk covers that name each of Rows' parts, added to
// them: only those parts' buckets read (their starts as well, or the whole
// table of starts when many are looked up). false when the part does not
// read as written.
bool PartRowsIn(TSegment::TChunk& Chunk, std::map<quint64, std::vector<TPartRow>>& Rows)
{
    std::map<quint64, std::vector<TPartRow>> wanted;
    for (auto& [part, rows] : Rows)
        if (const auto it = Chunk.Parts.find(part); it != Chunk.Parts.end())
            rows.insert(rows.end(), it->second.begin(), it->second.end());
        else if (!Chunk.Whole)
            wanted.emplace(part, std::vector<TPartRow>{});
    const TIndex& index = *Chunk.Index;
    if (wanted.empty() || index.PartRows == 0)
        return true;
    if (Chunk.Parts.size() + wanted.size() > kMaxProbed)
        Chunk.Parts.clear();
    const qint64 buckets = qint64(1) << index.PartBits;
    std::vector<quint32> starts;
    if (static_cast<qint64>(wanted.size()) * 16 >= buckets) {
        starts.resize(static_cast<std::size_t>(buckets + 1));
        if (!ReadAt(index.Fd, reinterpret_cast<char*>(starts.data()), (buckets + 1) * 4, index.PartBucketsAt))
            return false;
        for (quint32& v : starts)
            v = qFromLittleEndian(v);
        if (starts.front() != 0 || starts.back() != index.PartRows || !std::is_sorted(starts.begin(), starts.end()))
            return false;
    }
    for (auto& [part, rows] : wanted) {
        const quint32 bucket = PartBucketOf(part, index.PartBits);
        qint64 first = 0, last = 0;
        if (!starts.empty()) {
            first = starts[bucket];
            last = starts[bucket + 1];
        } else {
            quint32 pair[2];
            if (!ReadAt(index.Fd, reinterpret_cast<char*>(pair), 8, index.PartBucketsAt + qint64(bucket) * 4))
                return false;
            first = qFromLittleEndian(pair[0]);
            last = qFromLittleEndian(pair[1]);
            if (first > last || last > index.PartRows)
                return false;
        }
        bool sorted = true;
        quint64 previous = 0;
        const bool read = EachPartRow(index, first, last, [&](quint64 P, const TPartRow& Row) {
            sorted = sorted && P >= previous && PartBucketOf(P, index.PartBits) == bucket;
            previous = P;
            if (P == part)
                rows.push_back(Row);
        });
        if (!read || !sorted)
            return false;
    }
    for (auto& [part, rows] : wanted) {
        Rows[part].insert(Rows[part].end(), rows.begin(), rows.end());
        Chunk.Parts[part] = std::move(rows);
    }
    return true;
}

// The keys of the rows of the part Chunk covers whose standing there is one
// of Runs' (of TMemory::Runs), added to Keys: only those runs' places and
// records read. false when the part does not read as written.
bool RunKeysIn(const TSegment::TChunk& Chunk, const std::unordered_set<quint32>& Runs, std::vector<TKey>& Keys)
{
    if (Chunk.Whole) {
        for (const auto& [key, probed] : Chunk.Probed)
            if (probed.Found && probed.Entry.Standing != TStanding::None && Runs.count(probed.Entry.Run))
                Keys.push_back(key);
        return true;
    }
    const TIndex& index = *Chunk.Index;
    std::vector<quint32> starts;
    for (std::size_t r = 0; r < index.Runs.size(); ++r) {
        if (!Runs.count(index.Runs[r]))
            continue;
        if (starts.empty()) {
            starts.resize(index.Runs.size() + 1);
            if (!ReadAt(index.Fd, reinterpret_cast<char*>(starts.data()), static_cast<qint64>(starts.size()) * 4,
                        index.RunRowsAt))
                return false;
            for (quint32& v : starts)
                v = qFromLittleEndian(v);
            if (starts.front() != 0 || starts.back() != index.Places || !std::is_sorted(starts.begin(), starts.end()))
                return false;
        }
        std::vector<quint32> places(starts[r + 1] - starts[r]);
        if (!ReadAt(index.Fd, reinterpret_cast<char*>(places.data()), static_cast<qint64>(places.size()) * 4,
                    index.RunRowsAt + (static_cast<qint64>(starts.size()) + starts[r]) * 4))
            return false;
        for (quint32 place : places) {
            place = qFromLittleEndian(place);
            if (place >= index.Count ||
                !EachRecord(index, place, 1, [&](const TKey& Key, const TEntry& Entry) {
                    if (Entry.Standing != TStanding::None && Entry.Run == index.Runs[r])
                        Keys.push_back(Key);
                    else
                        place = std::numeric_limits<quint32>::max();
                }) ||
                place == std::numeric_limits<quint32>::max())
                return false;
        }
    }
    return true;
}

// The keys of the rows the file Segment leaves undecided by its own lines.
bool UndecidedIn(const TSegment& Segment, std::vector<TKey>& Keys)
{
    for (const TSegment::TChunk& chunk : Segment.Chunks) {
        const TIndex& index = *chunk.Index;
        std::vector<quint32> places(static_cast<std::size_t>(index.Undecided));
        if (!ReadAt(index.Fd, reinterpret_cast<char*>(places.data()), index.Undecided * 4, index.UndecidedAt))
            return false;
        for (const quint32 place : places) {
            if (qFromLittleEndian(place) >= index.Count)
                return false;
            if (!EachRecord(index, qFromLittleEndian(place), 1, [&](const TKey& Key, const TEntry&) {
                    Keys.push_back(Key);
                }))
                return false;
        }
    }
    for (const auto& [key, entry] : Segment.Rows)
        if (entry.Standing == TStanding::Undecided)
            Keys.push_back(key);
    return true;
}

QByteArray RunText(const TRunInfo& Run)
{
    return QUrl::toPercentEncoding(Run.File) + '\t' + Run.Stamp.toLatin1() + '\t' + QUrl::toPercentEncoding(Run.Machine);
}

// A source of (key, entry) in key order: false at its end (or when it
// cannot be read: Failed).
struct TSource
{
    std::function<bool(TKey&, TEntry&)> Next;
    std::shared_ptr<bool> Failed = std::make_shared<bool>(false);
};

// The records of a part, in their order.
TSource RecordsOf(const std::shared_ptr<const TIndex>& Index)
{
    auto state = std::make_shared<std::pair<qint64, std::vector<std::pair<TKey, TEntry>>>>();
    TSource source;
    source.Next = [Index, state, failed = source.Failed](TKey& Key, TEntry& Entry) {
        auto& [next, buffer] = *state;
        if (buffer.empty()) {
            const qint64 n = std::min<qint64>(4096, Index->Count - next);
            if (n <= 0)
                return false;
            if (!EachRecord(*Index, next, n, [&](const TKey& K, const TEntry& E) { buffer.emplace_back(K, E); })) {
                *failed = true;
                return false;
            }
            std::reverse(buffer.begin(), buffer.end());
            next += n;
        }
        Key = buffer.back().first;
        Entry = buffer.back().second;
        buffer.pop_back();
        return true;
    };
    return source;
}

// Writes the part of the index of the file Name that covers its bytes from
// From to the segment's Offset (Upto: to where that part ends), of Older and
// then Newer (each key's standing by the first, then by the second where it
// names the key and the first did not store it), through a copy renamed
// into place: false (Error) when it cannot be written.
bool WritePart(TMemory& Memory, const QString& Folder, const QString& Name, const TSegment& Segment, qint64 From,
               const TIndex* Upto, TSource& Older, TSource& Newer, const TPartRows& PartRows, QString& Error)
{
    std::vector<QByteArray> runTexts;
    std::vector<qint64> runAts;
    std::unordered_map<quint32, quint32> place; // TMemory::Runs → the part's runs
    std::unordered_map<quint32, qint64> lineOf;
    for (const auto& [at, run] : Segment.RunAt)
        if (const auto [it, fresh] = lineOf.emplace(run, at); !fresh)
            it->second = std::min(it->second, at);
    const auto placeOf = [&](quint32 Run) {
        const auto [it, fresh] = place.emplace(Run, static_cast<quint32>(runTexts.size()));
        if (fresh) {
            runTexts.push_back(RunText(Memory.Runs[Run]));
            const auto at = lineOf.find(Run);
            runAts.push_back(at == lineOf.end() ? 0 : at->second);
        }
        return it->second;
    };
    const QString path = IndexPath(Folder, Name, From);
    const QString copy = IndexPath(Folder, Name) + QStringLiteral(".tmp-") +
                         QString::fromLatin1(QCryptographicHash::hash(plat::MachineIdentity().HostName().toUtf8(),
                                                                      QCryptographicHash::Sha256)
                                                 .toHex()
                                                 .left(12)) +
                         u'-' + QString::number(::getpid());
    const QByteArray copyPath = QFile::encodeName(copy);
    ::unlink(copyPath.constData());
    const TCloseFd fd{::open(copyPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    QByteArray out;
    qint64 written = 0;
    bool ok = fd.Fd >= 0;
    const auto flush = [&](bool All) {
        if (!ok || (!All && out.size() < (1 << 20)))
            return;
        for (qsizetype done = 0; ok && done < out.size();) {
            const ssize_t n = ::pwrite(fd.Fd, out.constData() + done, static_cast<size_t>(out.size() - done),
                                       written + done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += std::max<ssize_t>(n, 0);
        }
        written += out.size();
        out.clear();
    };
    out.append(QByteArray(kIndexHeader, '\0'));
    std::vector<char> prefixes;
    std::vector<quint32> undecided;
    std::vector<std::vector<quint32>> placesOf; // by the part's run
    for (const auto& [part, row] : PartRows)
        placeOf(row.Run);
    const auto put = [&](const TKey& Key, const TEntry& Entry) {
        const auto index = static_cast<quint32>(prefixes.size() / 4);
        prefixes.insert(prefixes.end(), Key.Digest.data(), Key.Digest.data() + 4);
        if (Entry.Standing == TStanding::Undecided)
            undecided.push_back(qToLittleEndian(index));
        if (Entry.Standing != TStanding::None) {
            const quint32 run = placeOf(Entry.Run);
            if (placesOf.size() <= run)
                placesOf.resize(run + 1);
            placesOf[run].push_back(index);
        }
        out.append(Key.Digest.data(), 32);
        PutU32(out, static_cast<quint32>(Key.Rank));
        PutU32(out, static_cast<quint32>(Entry.Line));
        PutU32(out, Entry.Standing == TStanding::None ? 0 : placeOf(Entry.Run));
        out.append(static_cast<char>(Entry.Standing));
        out.append(3, '\0');
        PutU64(out, Entry.When);
        flush(false);
    };
    TKey olderKey, newerKey;
    TEntry olderEntry, newerEntry;
    bool olderHas = Older.Next(olderKey, olderEntry), newerHas = Newer.Next(newerKey, newerEntry);
    while (olderHas || newerHas) {
        if (olderHas && (!newerHas || KeyLess(olderKey, newerKey))) {
            put(olderKey, olderEntry);
            olderHas = Older.Next(olderKey, olderEntry);
        } else if (newerHas && (!olderHas || KeyLess(newerKey, olderKey))) {
            put(newerKey, newerEntry);
            newerHas = Newer.Next(newerKey, newerEntry);
        } else {
            put(olderKey, olderEntry.Standing == TStanding::Stored ? olderEntry : newerEntry);
            olderHas = Older.Next(olderKey, olderEntry);
            newerHas = Newer.Next(newerKey, newerEntry);
        }
    }
    // The buckets (where each begins, and the end) and the fingerprints.
    const qint64 count = static_cast<qint64>(prefixes.size() / 4);
    const int bits = BucketBits(count);
    {
        std::vector<quint32> starts(static_cast<std::size_t>((qint64(1) << bits) + 1), 0);
        QByteArray prints(static_cast<qsizetype>(count), Qt::Uninitialized);
        for (qint64 r = 0; r < count; ++r) {
            TKey key;
            std::memcpy(key.Digest.data(), prefixes.data() + r * 4, 4);
            ++starts[BucketOf(key, bits) + 1];
            prints[static_cast<qsizetype>(r)] = static_cast<char>(FingerprintOf(key, bits));
        }
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        for (quint32& v : starts)
            v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(starts.data()), static_cast<qsizetype>(starts.size() * 4));
        out.append(prints);
    }
    out.append(reinterpret_cast<const char*>(undecided.data()), static_cast<qsizetype>(undecided.size() * 4));
    QByteArray runs;
    for (std::size_t i = 0; i < runTexts.size(); ++i) {
        PutU64(runs, static_cast<quint64>(runAts[i]));
        PutU32(runs, static_cast<quint32>(runTexts[i].size()));
        runs += runTexts[i];
    }
    QByteArray machines;
    for (const auto& [machine, newest] : Upto ? Upto->NewestBy : Segment.NewestBy) {
        const QByteArray name = QUrl::toPercentEncoding(machine);
        PutU32(machines, static_cast<quint32>(name.size()));
        machines += name;
        PutU64(machines, newest);
    }
    out += runs + machines;
    // The part rows and their buckets, then the run rows.
    const qint64 partRows = static_cast<qint64>(PartRows.size());
    const int partBits = PartBucketBits(partRows);
    {
        std::vector<quint32> starts(static_cast<std::size_t>((qint64(1) << partBits) + 1), 0);
        for (const auto& [part, row] : PartRows) {
            ++starts[PartBucketOf(part, partBits) + 1];
            PutU64(out, part);
            out.append(row.Key.Digest.data(), 32);
            PutU32(out, static_cast<quint32>(row.Key.Rank));
            PutU32(out, static_cast<quint32>(row.Line));
            PutU32(out, placeOf(row.Run));
            out.append(row.Sent ? '\1' : '\0');
            out.append(3, '\0');
            PutU64(out, row.When);
            flush(false);
        }
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        for (const quint32 v : starts)
            PutU32(out, v);
    }
    placesOf.resize(runTexts.size());
    qint64 places = 0;
    PutU32(out, 0);
    for (const auto& run : placesOf)
        PutU32(out, static_cast<quint32>(places += static_cast<qint64>(run.size())));
    for (const auto& run : placesOf)
        for (const quint32 place : run) {
            PutU32(out, place);
            flush(false);
        }
    flush(true);
    QByteArray header(kIndexMagic, 16);
    PutU32(header, static_cast<quint32>(Segment.Version));
    const QByteArray& check = Upto ? Upto->Check : Segment.Tail;
    PutU32(header, static_cast<quint32>(check.size()));
    for (const quint64 v : {static_cast<quint64>(Upto ? Upto->Covered : Segment.Offset),
                            static_cast<quint64>(Upto ? Upto->Lines : Segment.Lines),
                            static_cast<quint64>(prefixes.size() / 4), static_cast<quint64>(undecided.size()),
                            static_cast<quint64>(runs.size()), static_cast<quint64>(machines.size()),
                            Upto ? Upto->Newest : Segment.Newest})
        PutU64(header, v);
    header += check;
    header.append(112 - header.size(), '\0');
    PutU64(header, static_cast<quint64>(From));
    PutU32(header, static_cast<quint32>(bits));
    PutU32(header, 0);
    PutU64(header, static_cast<quint64>(partRows));
    PutU32(header, static_cast<quint32>(partBits));
    PutU32(header, 0);
    PutU64(header, static_cast<quint64>(places));
    header.append(kIndexHeader - header.size(), '\0');
    const bool read = !*Older.Failed && !*Newer.Failed;
    ok = ok && read && ::pwrite(fd.Fd, header.constData(), kIndexHeader, 0) == kIndexHeader &&
         ::fdatasync(fd.Fd) == 0 && ::rename(copyPath.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        Error = path + QStringLiteral(": ") + (read ? importfiles::SystemError(errno) : QStringLiteral("cannot be read"));
        ::unlink(copyPath.constData());
    }
    return ok;
}

// Writes the part of the index of the file Name for the lines the segment
// read past its last part (if any), and takes it for the segment; then, when
// Merge or the file has more than kMaxParts parts, merges the last two parts
// while the one before holds at most twice the records of the last: false
// (Error) when a part cannot be written (the lines are read meanwhile).
bool WriteIndex(TMemory& Memory, const QString& Folder, const QString& Name, TSegment& Segment, bool Write,
                bool Merge, QString& Error)
{
    if (Segment.Offset == 0 || Segment.Version == 0)
        return true;
    const bool oldFile = Name == kStoredRowsName;
    auto tail = std::make_shared<std::vector<std::pair<TKey, TEntry>>>(Segment.Rows.begin(), Segment.Rows.end());
    std::sort(tail->begin(), tail->end(), [](const auto& A, const auto& B) { return KeyLess(A.first, B.first); });
    TSource none{[](TKey&, TEntry&) { return false; }};
    std::size_t next = 0;
    TSource lines{[tail, &next](TKey& Key, TEntry& Entry) {
        if (next == tail->size())
            return false;
        Key = (*tail)[next].first;
        Entry = (*tail)[next++].second;
        return true;
    }};
    const qint64 from = Segment.Indexed();
    if (Write && Segment.Offset > from) {
        TPartRows partRows;
        for (const auto& [part, rows] : Segment.Parts)
            for (const TPartRow& row : rows)
                partRows.emplace_back(part, row);
        std::stable_sort(partRows.begin(), partRows.end(),
                         [](const auto& A, const auto& B) { return A.first < B.first; });
        if (!WritePart(Memory, Folder, Name, Segment, from, nullptr, none, lines, partRows, Error))
            return false;
        std::shared_ptr<const TIndex> part = OpenIndex(Memory, Folder, Name, oldFile, from);
        if (!part || part->Covered != Segment.Offset)
            return true; // replaced meanwhile by another's: read as lines here
        // What it holds is what was read: no look needs to read it.
        TSegment::TChunk chunk{std::move(part), {}, true, std::move(Segment.Parts)};
        for (auto& [key, entry] : Segment.Rows)
            chunk.Probed.emplace(key, TProbed{true, entry});
        Segment.Chunks.push_back(std::move(chunk));
        Segment.Rows.clear();
        Segment.Parts.clear();
    }
    // Two neighbours of like size as one: a file keeps a few parts. Within
    // a run only when they grow many (the run's first note merges the parts
    // the runs before wrote).
    if (!Merge && Segment.Chunks.size() <= kMaxParts)
        return true;
    while (Segment.Chunks.size() >= 2) {
        const std::shared_ptr<const TIndex> older = Segment.Chunks[Segment.Chunks.size() - 2].Index;
        const std::shared_ptr<const TIndex> newer = Segment.Chunks.back().Index;
        if (older->Count > 2 * newer->Count)
            break;
        TSource a = RecordsOf(older), b = RecordsOf(newer);
        TPartRows partRows;
        const auto add = [&](quint64 Part, const TPartRow& Row) { partRows.emplace_back(Part, Row); };
        if (!EachPartRow(*older, 0, older->PartRows, add) || !EachPartRow(*newer, 0, newer->PartRows, add)) {
            Error = IndexPath(Folder, Name, older->From) + QStringLiteral(": cannot be read");
            return false;
        }
        std::stable_sort(partRows.begin(), partRows.end(),
                         [](const auto& A, const auto& B) { return A.first < B.first; });
        if (!WritePart(Memory, Folder, Name, Segment, older->From, newer.get(), a, b, partRows, Error))
            return false;
        std::shared_ptr<const TIndex> merged = OpenIndex(Memory, Folder, Name, oldFile, older->From);
        if (!merged || merged->Covered != newer->Covered)
            return true;
        ::unlink(QFile::encodeName(IndexPath(Folder, Name, newer->From)).constData());
        Segment.Chunks.pop_back();
        Segment.Chunks.back() = TSegment::TChunk{std::move(merged), {}, false, {}};
    }
    return true;
}

// Writes a part of the index of each file read Limit bytes or more past its
// index (Merge: see WriteIndex).
void WriteIndexes(TMemory& Memory, const QString& Folder, const std::function<qint64(const QString&)>& Limit,
                  bool Merge)
{
    for (auto& [name, segment] : Memory.Segments) {
        const qint64 past = segment.Offset - segment.Indexed();
        QString error;
        const bool write = past > 0 && past >= Limit(name);
        if (write || (Merge && segment.Chunks.size() >= 2))
            (void)WriteIndex(Memory, Folder, name, segment, write, Merge, error); // read as lines meanwhile
    }
}

// The month file of now opened and locked exclusive (created when missing),
// Path its path: -1 with Error when it cannot be.
int OpenMonthLocked(const QString& Folder, struct stat& St, QString& Path, QString& Error)
{
    Path = QDir(Folder).filePath(StoredRowsMonthName(SharedNow()));
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int made = ::open(QFile::encodeName(Path).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (made >= 0)
            ::close(made);
        errno = 0;
        const int fd = importfiles::OpenRegular(Path, O_RDWR, St);
        if (fd < 0) {
            Error = Path + QStringLiteral(": ") +
                    (errno != 0 ? importfiles::SystemError(errno) : QStringLiteral("not a regular file"));
            return -1;
        }
        struct stat now{};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &St) != 0) {
            Error = Path + QStringLiteral(": ") + importfiles::SystemError(errno);
            ::close(fd);
            return -1;
        }
        if (::lstat(QFile::encodeName(Path).constData(), &now) != 0 || now.st_ino != St.st_ino ||
            now.st_dev != St.st_dev) {
            ::close(fd); // removed while the lock was waited for
            continue;
        }
        if (St.st_size > kStoredRowsMaxBytes) {
            Error = Path + QStringLiteral(": larger than %1 bytes").arg(kStoredRowsMaxBytes);
            ::close(fd);
            return -1;
        }
        return fd;
    }
    Error = Path + QStringLiteral(": removed again and again while it was opened");
    return -1;
}

// Where the file's whole lines end (a torn last line is left out): -1 when it
// cannot be read.
qint64 WholeEnd(int Fd, qint64 Size)
{
    char last = 0;
    if (Size == 0 || (::pread(Fd, &last, 1, Size - 1) == 1 && last == '\n'))
        return Size;
    constexpr qint64 kChunk = 64 << 10;
    std::vector<char> buffer(kChunk);
    for (qint64 end = Size; end > 0;) {
        const qint64 from = std::max<qint64>(0, end - kChunk);
        const ssize_t n = ::pread(Fd, buffer.data(), static_cast<size_t>(end - from), from);
        if (n != end - from)
            return -1;
        gBytesRead += n;
        for (qint64 i = n - 1; i >= 0; --i)
            if (buffer[i] == '\n')
                return from + i + 1;
        end = from;
    }
    return 0;
}

// Writes Block at Whole (a torn line beyond it cut away first), synced.
bool WriteAt(int Fd, qint64 Whole, qint64 Size, const QByteArray& Block)
{
    if ((Whole < Size && ::ftruncate(Fd, Whole) != 0) || ::lseek(Fd, Whole, SEEK_SET) < 0)
        return false;
    for (qsizetype done = 0; done < Block.size();) {
        const ssize_t n = ::write(Fd, Block.constData() + done, static_cast<size_t>(Block.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::fdatasync(Fd) == 0;
}

QByteArray RunLine(const QString& File, const QString& Stamp, const QString& Machine)
{
    return "run\t" + QUrl::toPercentEncoding(File) + '\t' + Stamp.toLatin1() + '\t' + QUrl::toPercentEncoding(Machine) +
           '\n';
}

QByteArray EntryLine(const QByteArray& Word, const TKey& Key, qint32 Line, const QByteArray& When, qint64 RunAt,
                     quint64 Part = 0)
{
    return Word + QByteArray(Key.Digest.data(), 32).toHex() + '\t' + QByteArray::number(Key.Rank) + '\t' +
           QByteArray::number(Line) + '\t' + When + '\t' + QByteArray::number(RunAt) +
           (Part != 0 ? '\t' + QByteArray::number(Part, 16).rightJustified(16, '0') : QByteArray()) + '\n';
}

// A stamp (as the number yyyymmddhhnnss) as a time.
plat::TDateTime TimeOfPacked(quint64 When)
{
    const QByteArray s = StampOf(When);
    plat::TDateTime t = 0;
    if (!plat::TryEncodeDateTime(s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt(), s.mid(9, 2).toInt(),
                                 s.mid(11, 2).toInt(), s.mid(13, 2).toInt(), 0, t))
        return 0;
    return t;
}

quint64 DaysLater(quint64 When, double Days)
{
    return PackedTime(TimeOfPacked(When) + Days);
}

// The newest entry of each machine over the whole note.
std::map<QString, quint64> NewestByMachine(const TMemory& Memory)
{
    std::map<QString, quint64> newest;
    for (const auto& [name, segment] : Memory.Segments)
        for (const auto& [machine, when] : segment.NewestBy)
            newest[machine] = std::max(newest[machine], when);
    return newest;
}

// How this PC's clock (Now) stands against the rows the other PCs noted.
TStoredRowsClock ClockAgainst(const std::map<QString, quint64>& NewestBy, const QString& Machine, quint64 Now)
{
    TStoredRowsClock clock;
    quint64 mine = 0, later = 0;
    for (const auto& [machine, when] : NewestBy)
        if (machine == Machine)
            mine = when;
        else if (when > later) {
            later = when;
            clock.Machine = machine;
        }
    if (later == 0)
        return TStoredRowsClock{};
    clock.When = ShownTime(later);
    const double apart = SharedNow() - TimeOfPacked(later);
    clock.Days = static_cast<int>(apart >= 0 ? apart : -apart);
    // Behind: another PC noted a row later than this PC's now. Ahead: this
    // PC's first rows since another PC's, far later than those.
    if (later > DaysLater(Now, kStoredRowsClockBehindDays))
        clock.Behind = true;
    else if (later > mine && Now > DaysLater(later, kStoredRowsClockAheadDays))
        clock.Ahead = true;
    return clock;
}

// Whether the file of Segment holds only rows past keeping (see the header):
// its newest entry older than the days kept by this PC's clock (Cutoff),
// and each PC's rows in it older than that PC's own newest entry by the
// days kept, or nothing appended to it for the days kept by the folder's
// clock (its last change before FolderCutoff).
bool Expired(const QString& Name, const TSegment& Segment, quint64 Cutoff, const std::map<QString, quint64>& NewestBy,
             qint64 FolderCutoff)
{
    if (Name == StoredRowsMonthName(SharedNow()) || Segment.NewestBy.empty() || Segment.Newest >= Cutoff)
        return false;
    if (Segment.Mtime < FolderCutoff)
        return true;
    for (const auto& [machine, when] : Segment.NewestBy)
        if (when >= DaysLater(NewestBy.at(machine), -kStoredRowsKeepDays))
            return false;
    return true;
}

// Removes the files whose rows are all past keeping, under the folder's
// lock, after carrying the rows they leave undecided into the month file of
// now with their times: nothing undecided is ever dropped. Clock: how this
// PC's clock stands against the other PCs' rows; one that disagrees
// deletes nothing.
bool DropExpired(const QString& Folder, TStoredRowsClock& Clock, QString& Error)
{
    TMemory& memory = MemoryOf(Folder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    if (!Refresh(memory, Folder, false, Error))
        return false;
    // Files past their index's bytes by more than the lines a look reads
    // gladly, and the months no longer written, get their index now.
    const QString current = StoredRowsMonthName(SharedNow());
    WriteIndexes(
        memory, Folder, [&](const QString& Name) { return Name == current ? kIndexTailBytes : 1; }, true);
    const quint64 now = PackedTime(SharedNow());
    const std::map<QString, quint64> newestBy = NewestByMachine(memory);
    Clock = ClockAgainst(newestBy, plat::MachineIdentity().HostName(), now);
    if (Clock.Ahead || Clock.Behind)
        return true;
    const quint64 cutoff = PackedTime(SharedNow() - kStoredRowsKeepDays);
    qint64 newestChange = 0;
    for (const auto& [name, segment] : memory.Segments)
        newestChange = std::max(newestChange, segment.Mtime);
    const qint64 folderCutoff = newestChange - qint64(kStoredRowsKeepDays) * 86400;
    const auto expired = [&] {
        std::set<QString> names;
        for (const auto& [name, segment] : memory.Segments)
            if (Expired(name, segment, cutoff, newestBy, folderCutoff))
                names.insert(name);
        return names;
    };
    // A save's expectation goes by both clocks as well.
    const double sentCutoff =
        std::min(SharedNow(), plat::FromQDateTime(QDateTime::fromSecsSinceEpoch(newestChange))) - kStoredRowsKeepDays;
    std::vector<QString> indexes;
    {
        std::vector<QString> names;
        if (!SegmentNames(Folder, names, Error, &indexes))
            return false;
    }
    const auto strayIndex = [&](const QString& Name) {
        return !memory.Segments.count(Name.left(Name.indexOf(kIndexSuffix))) || Name.contains(QStringLiteral(".tmp-"));
    };
    if (expired().empty() && OldSentSaves(Folder, sentCutoff).empty() &&
        std::none_of(indexes.begin(), indexes.end(), strayIndex))
        return true;
    const TCloseFd lock{LockFolder(Folder, LOCK_EX)};
    if (lock.Fd < 0)
        return true; // another time
    if (!Refresh(memory, Folder, true, Error))
        return false;
    // Indexes of files gone, and copies of indexes left by a writer that
    // ended while it wrote them (a day later: one may be writing now).
    for (const QString& name : indexes) {
        const QByteArray path = QFile::encodeName(QDir(Folder).filePath(name));
        struct stat st{};
        const QString file = name.left(name.indexOf(kIndexSuffix));
        if (!memory.Segments.count(file) || (name.contains(QStringLiteral(".tmp-")) && ::lstat(path.constData(), &st) == 0 &&
                                             st.st_mtime < ::time(nullptr) - 86400))
            ::unlink(path.constData());
    }
    // The saves' expectations of runs past keeping go once no row of theirs
    // is undecided: until then they decide those rows' check files.
    if (const std::vector<QString> old = OldSentSaves(Folder, sentCutoff); !old.empty()) {
        std::vector<TKey> undecided;
        for (const auto& [name, segment] : memory.Segments)
            if (!UndecidedIn(segment, undecided)) {
                Error = IndexPath(Folder, name) + QStringLiteral(": cannot be read");
                return false;
            }
        if (!ProbeAll(memory, Folder, undecided, Error))
            return false;
        std::set<quint32> undecidedRuns;
        for (const TKey& key : undecided)
            if (const TEntry all = Standing(memory, key); all.Standing == TStanding::Undecided)
                undecidedRuns.insert(all.Run);
        std::vector<QString> keep;
        for (const quint32 r : undecidedRuns)
            keep.push_back(SentSavesName(memory.Runs[r].File, memory.Runs[r].Stamp, memory.Runs[r].Machine));
        for (const QString& name : old)
            if (std::find(keep.begin(), keep.end(), name) == keep.end())
                ::unlink(QFile::encodeName(QDir(Folder).filePath(name)).constData());
    }
    const std::set<QString> names = expired();
    if (names.empty())
        return true;
    const auto leftOut = [&](const QString& Name) { return names.count(Name) > 0; };
    std::vector<TKey> undecided;
    for (const QString& name : names)
        if (!UndecidedIn(memory.Segments.at(name), undecided)) {
            Error = IndexPath(Folder, name) + QStringLiteral(": cannot be read");
            return false;
        }
    if (!ProbeAll(memory, Folder, undecided, Error))
        return false;
    std::vector<std::pair<TKey, TEntry>> carried;
    std::unordered_set<TKey, TKeyHash> seen;
    for (const TKey& key : undecided) {
        if (!seen.insert(key).second)
            continue;
        const TEntry all = Standing(memory, key);
        const TEntry kept = Standing(memory, key, leftOut);
        if (all.Standing == TStanding::Undecided &&
            (kept.Standing != TStanding::Undecided || kept.When != all.When || kept.Run != all.Run ||
             kept.Line != all.Line))
            carried.emplace_back(key, all);
    }
    if (!carried.empty()) {
        struct stat st{};
        QString path;
        const TCloseFd fd{OpenMonthLocked(Folder, st, path, Error)};
        if (fd.Fd < 0)
            return false;
        const qint64 whole = WholeEnd(fd.Fd, st.st_size);
        QByteArray block = whole == 0 ? QByteArray(kMagic) + '\n' : QByteArray();
        std::map<quint32, qint64> runAt;
        for (const auto& [key, entry] : carried)
            if (!runAt.count(entry.Run)) {
                runAt[entry.Run] = whole + block.size();
                const TRunInfo& run = memory.Runs[entry.Run];
                block += RunLine(run.File, run.Stamp, run.Machine);
            }
        for (const auto& [key, entry] : carried)
            block += EntryLine("sent\t", key, entry.Line, StampOf(entry.When), runAt.at(entry.Run));
        if (whole < 0 || !WriteAt(fd.Fd, whole, st.st_size, block)) {
            Error = path + QStringLiteral(": ") + importfiles::SystemError(errno);
            return false;
        }
    }
    // Each under its own lock, unless it grew since it was read (a PC whose
    // month it still is appended to it): then it stays a while longer.
    for (const QString& name : names) {
        const QString path = QDir(Folder).filePath(name);
        struct stat st{};
        const TCloseFd fd{importfiles::OpenRegular(path, O_RDONLY, st)};
        const TSegment& segment = memory.Segments.at(name);
        if (fd.Fd < 0 || ::flock(fd.Fd, LOCK_EX) != 0 || ::fstat(fd.Fd, &st) != 0 ||
            static_cast<quint64>(st.st_ino) != segment.Ino || st.st_size != segment.Offset)
            continue;
        ::unlink(QFile::encodeName(path).constData());
        for (const QString& index : indexes)
            if (index.startsWith(name + kIndexSuffix))
                ::unlink(QFile::encodeName(QDir(Folder).filePath(index)).constData());
    }
    return true;
}

} // namespace

QString StoredRowsMonthName(double When)
{
    return kMonthPrefix + plat::FormatDateTime(QStringLiteral("yyyymm"), When);
}

qint64 StoredRowsBytesRead()
{
    return gBytesRead.load();
}

std::map<int, TRowKey> RowKeysOf(const std::map<int, QString>& Texts, const TRowRanks& Carried)
{
    std::map<int, TRowKey> keys;
    std::map<QByteArray, int> seen;
    for (const auto& [line, text] : Texts) {
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
        const int n = ++seen[digest];
        int rank = n;
        if (const auto it = Carried.find(digest); it != Carried.end() && !it->second.empty()) {
            const std::vector<int>& ranks = it->second;
            const int listed = static_cast<int>(ranks.size());
            rank = n <= listed ? ranks[static_cast<std::size_t>(n - 1)] : ranks.back() + (n - listed);
        }
        keys[line] = TRowKey{digest, rank};
    }
    return keys;
}

TRowRanks RanksToCarry(const std::map<int, TRowKey>& Keys, const std::vector<int>& Lines)
{
    std::vector<int> lines = Lines;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    TRowRanks ranks;
    for (const int l : lines)
        if (const auto it = Keys.find(l); it != Keys.end())
            ranks[it->second.Digest].push_back(it->second.Rank);
    // Only what the new file's own order would not give.
    for (auto it = ranks.begin(); it != ranks.end();) {
        bool own = true;
        for (std::size_t i = 0; i < it->second.size() && own; ++i)
            own = it->second[i] == static_cast<int>(i) + 1;
        it = own ? ranks.erase(it) : std::next(it);
    }
    return ranks;
}

QString FieldsKeyText(const TCsvFile& Line)
{
    QStringList fields;
    for (int i = 0; i < Line.FieldCount(); ++i)
        fields << Line.GetFields(i).AsString().trimmed();
    while (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    QString text;
    for (const QString& f : fields)
        text += f + u'\n';
    return text;
}

namespace {

std::mutex KeyTextMutex;
TRowKeyText ProgramKeyText;

} // namespace

void SetRowKeyText(TRowKeyText Text)
{
    const std::lock_guard<std::mutex> lock(KeyTextMutex);
    ProgramKeyText = std::move(Text);
}

namespace {

// Text(Csv) of each of DataLines, the reader standing on it (from its
// first line).
template <typename TText>
std::map<int, QString> LineTexts(TCsvFile& Csv, const std::vector<int>& DataLines, TText Text)
{
    std::vector<int> lines = DataLines;
    std::sort(lines.begin(), lines.end());
    std::map<int, QString> texts;
    auto next = lines.begin();
    for (int lineNo = 1; !Csv.Eof() && next != lines.end(); Csv.Next(), ++lineNo) {
        while (next != lines.end() && *next < lineNo)
            ++next;
        if (next == lines.end() || *next != lineNo)
            continue;
        texts[lineNo] = Text(Csv);
    }
    return texts;
}

} // namespace

std::map<int, TRowKey> RowKeysOfFile(TCsvFile& Csv, const std::vector<int>& DataLines, const TRunSettings& Settings,
                                     const TRowRanks& Carried, const TRowKeyText& Text)
{
    TRowKeyText text = Text;
    if (!text) {
        const std::lock_guard<std::mutex> lock(KeyTextMutex);
        text = ProgramKeyText;
    }
    return RowKeysOf(LineTexts(Csv, DataLines,
                               [&](const TCsvFile& Line) { return text ? text(Line, Settings) : FieldsKeyText(Line); }),
                     Carried);
}

quint64 PartDigestOf(const QString& Text)
{
    if (Text.isEmpty())
        return 0;
    const QByteArray digest = QCryptographicHash::hash(Text.toUtf8(), QCryptographicHash::Sha256);
    quint64 part = 0;
    for (int i = 0; i < 8; ++i)
        part = part << 8 | static_cast<quint8>(digest[i]);
    return part != 0 ? part : 1;
}

std::map<int, quint64> RowPartsOfFile(TCsvFile& Csv, const std::vector<int>& DataLines, const TRunSettings& Settings,
                                      const TRowPartText& Text)
{
    std::map<int, quint64> parts;
    if (!Text)
        return parts;
    for (const auto& [line, text] :
         LineTexts(Csv, DataLines, [&](const TCsvFile& Line) { return Text(Line, Settings); }))
        if (const quint64 part = PartDigestOf(text); part != 0)
            parts[line] = part;
    return parts;
}

namespace {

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

} // namespace

bool ReadStoredRows(const QString& Folder, std::map<TRowKey, TStoredBy>& Rows, QString* Error)
{
    Rows.clear();
    if (Folder.isEmpty())
        return true;
    return WithMemoryOf(Folder, Error, [&](TMemory& memory, QString& Why) {
        // Every index read whole: each key it names is then known.
        std::vector<TKey> keys;
        for (auto& [name, segment] : memory.Segments) {
            for (TSegment::TChunk& chunk : segment.Chunks)
                if (!EachRecord(*chunk.Index, 0, chunk.Index->Count, [&](const TKey& Key, const TEntry& Entry) {
                        chunk.Probed[Key] = TProbed{true, Entry};
                        keys.push_back(Key);
                    })) {
                    Why = IndexPath(Folder, name, chunk.Index->From) + QStringLiteral(": cannot be read");
                    return false;
                }
            for (const auto& [key, entry] : segment.Rows)
                keys.push_back(key);
        }
        if (!ProbeAll(memory, Folder, keys, Why))
            return false;
        for (const TKey& key : keys) {
            const TRowKey row{QByteArray(key.Digest.data(), 32), key.Rank};
            if (Rows.count(row))
                continue;
            if (const TEntry standing = Standing(memory, key); standing.Standing != TStanding::None)
                Rows.emplace(row, ByOf(memory, standing));
        }
        return true;
    });
}

bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys, std::map<int, TStoredBy>& Found,
                      QString* Error)
{
    return LookUpStoredRows(Folder, Keys, {}, Found, Error);
}

bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys,
                      const std::map<int, TRowKey>& Former, std::map<int, TStoredBy>& Found, QString* Error)
{
    Found.clear();
    if (Folder.isEmpty())
        return true;
    return WithMemoryOf(Folder, Error, [&](TMemory& memory, QString& Why) {
        // Both sets in one probe: many keys read an index part's buckets
        // and fingerprints whole, once for all of them.
        std::vector<TKey> keys = KeysOf(Keys);
        const std::vector<TKey> former = KeysOf(Former);
        keys.insert(keys.end(), former.begin(), former.end());
        if (!ProbeAll(memory, Folder, std::move(keys), Why))
            return false;
        for (const auto* set : {&Keys, &Former})
            for (const auto& [line, key] : *set)
                if (const TEntry standing = Standing(memory, KeyOf(key)); standing.Standing != TStanding::None)
                    Found.emplace(line, ByOf(memory, standing));
        return true;
    });
}

bool LookUpNewerParts(const QString& Folder, const std::map<int, quint64>& Parts, const QString& Since,
                      const TRunIsOwn& Own, std::map<int, TStoredBy>& Found, bool Refresh, QString* Error)
{
    Found.clear();
    if (Folder.isEmpty() || Parts.empty() || !IsStamp(Since.toLatin1()))
        return true;
    const quint64 since = Packed(Since.toLatin1());
    const auto look = [&](TMemory& memory, QString& Why) {
        // Each part's rows in each file: its index parts' (only the parts'
        // buckets read) and the lines read past them.
        std::map<quint64, std::vector<TPartRow>> rowsOf;
        for (const auto& [line, part] : Parts)
            rowsOf.emplace(part, std::vector<TPartRow>{});
        for (auto& [name, segment] : memory.Segments) {
            std::map<quint64, std::vector<TPartRow>> found;
            const auto gather = [&] {
                for (auto& [part, rows] : found)
                    rows.clear();
                // A part whose rows and runs are all before the moment's
                // second holds no row that counts: not read at all (the
                // first look of a new file reads none of them).
                for (TSegment::TChunk& chunk : segment.Chunks)
                    if ((chunk.Index->Newest >= since || chunk.Index->NewestRun >= since) && !PartRowsIn(chunk, found))
                        return false;
                for (auto& [part, rows] : found)
                    if (const auto it = segment.Parts.find(part); it != segment.Parts.end())
                        rows.insert(rows.end(), it->second.begin(), it->second.end());
                return true;
            };
            for (const auto& [part, rows] : rowsOf)
                found.emplace(part, std::vector<TPartRow>{});
            if (!gather() && (!ReadWhole(memory, Folder, name, segment, Why) || !gather()))
                return false;
            for (auto& [part, rows] : found)
                rowsOf[part].insert(rowsOf[part].end(), rows.begin(), rows.end());
        }
        // Per run of the memory: 1 whose rows count, 2 not, 0 not known yet.
        std::vector<quint8> counts(memory.Runs.size(), 0);
        const auto runCounts = [&](quint32 Run) {
            if (counts[Run] == 0) {
                const TRunInfo& run = memory.Runs[Run];
                counts[Run] = Own && Own(run.File, run.Stamp, run.Machine) ? 2 : 1;
            }
            return counts[Run] == 1;
        };
        // Within the moment's own second Own decides (the rule for values
        // read within one second is the caller's).
        const auto counted = [&](const TPartRow& Row) {
            return !(Row.When < since && Packed(memory.Runs[Row.Run].Stamp.toLatin1()) < since) && runCounts(Row.Run);
        };
        // A save's row counts until it is found not stored: its standing.
        std::vector<TKey> sent;
        for (const auto& [part, rows] : rowsOf)
            for (const TPartRow& row : rows)
                if (row.Sent && counted(row))
                    sent.push_back(row.Key);
        if (!sent.empty() && !ProbeAll(memory, Folder, sent, Why))
            return false;
        for (const auto& [line, part] : Parts) {
            const TPartRow* newest = nullptr;
            TStanding standing = TStanding::None;
            for (const TPartRow& row : rowsOf[part]) {
                if ((newest && row.When <= newest->When) || !counted(row))
                    continue;
                const TStanding now = row.Sent ? Standing(memory, row.Key).Standing : TStanding::Stored;
                if (now == TStanding::None)
                    continue;
                newest = &row;
                standing = now;
            }
            if (newest)
                Found.emplace(line, ByOf(memory, TEntry{newest->When, newest->Run, newest->Line, standing}));
        }
        return true;
    };
    if (Refresh)
        return WithMemoryOf(Folder, Error, look);
    TMemory& memory = MemoryOf(Folder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    QString error;
    if (!look(memory, error)) {
        if (Error)
            *Error = error;
        return false;
    }
    return true;
}

bool CountRowsNoted(const QString& Folder, std::map<TImportId, int>& Noted, QString* Error)
{
    for (auto& [import, count] : Noted)
        count = 0;
    if (Folder.isEmpty() || Noted.empty())
        return true;
    return WithMemoryOf(Folder, Error, [&](TMemory& memory, QString& Why) {
        std::unordered_map<quint32, int*> wanted;
        std::unordered_set<quint32> runs;
        for (quint32 r = 0; r < memory.Runs.size(); ++r) {
            const TRunInfo& run = memory.Runs[r];
            if (const auto it = Noted.find(TImportId{run.File, run.Stamp, run.Machine}); it != Noted.end()) {
                wanted[r] = &it->second;
                runs.insert(r);
            }
        }
        if (wanted.empty())
            return true;
        // The rows a file (its index parts' run rows, and the lines read past
        // them) gives as noted by one of them; each is then counted for the
        // import its standing over all files names, once.
        std::vector<TKey> keys;
        for (auto& [name, segment] : memory.Segments) {
            const std::size_t before = keys.size();
            const auto gather = [&] {
                keys.resize(before);
                for (const TSegment::TChunk& chunk : segment.Chunks)
                    if (!RunKeysIn(chunk, runs, keys))
                        return false;
                for (const auto& [key, entry] : segment.Rows)
                    if (entry.Standing != TStanding::None && runs.count(entry.Run))
                        keys.push_back(key);
                return true;
            };
            if (!gather() && (!ReadWhole(memory, Folder, name, segment, Why) || !gather()))
                return false;
        }
        if (!ProbeAll(memory, Folder, keys, Why))
            return false;
        std::unordered_set<TKey, TKeyHash> counted;
        for (const TKey& key : keys) {
            if (!counted.insert(key).second)
                continue;
            const TEntry standing = Standing(memory, key);
            if (standing.Standing == TStanding::None)
                continue;
            if (const auto it = wanted.find(standing.Run); it != wanted.end())
                ++*it->second;
        }
        return true;
    });
}

bool StoredRowsWritable(const QString& Folder, QString* Error)
{
    QString error;
    QDir().mkpath(Folder);
    if (!WithMemoryOf(Folder, Error, [](TMemory&, QString&) { return true; }))
        return false;
    struct stat st{};
    QString path;
    // Opened for writing and locked is enough: the first append writes the
    // header (a full disk is the run record's to report, with its remedy).
    const TCloseFd fd{OpenMonthLocked(Folder, st, path, error)};
    if (fd.Fd >= 0)
        return true;
    if (Error)
        *Error = error;
    return false;
}

void TStoredRowsNote::Begin(const QString& Folder, const QString& ImportPath, const QString& Stamp,
                            const std::map<int, TRowKey>& Keys, const std::vector<int>& PassedOver)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FFolder = Folder;
    FFile = QFileInfo(ImportPath).fileName();
    FStamp = Stamp;
    FMachine = plat::MachineIdentity().HostName();
    FKeys = Folder.isEmpty() ? std::map<int, TRowKey>{} : Keys;
    for (const int l : PassedOver)
        FKeys.erase(l);
    FParts.clear();
    FPurged = false;
    FClock = TStoredRowsClock{};
    FRunLines.clear();
}

TStoredRowsClock TStoredRowsNote::Clock() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return FClock;
}

void TStoredRowsNote::NoteParts(const std::map<int, quint64>& Parts)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FParts = Parts;
}

bool TStoredRowsNote::Note(const std::vector<int>& Lines, QString& Error, TRowNote Kind, bool OnlyNeeded)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::vector<int> lines;
    for (const int l : Lines)
        if (FKeys.count(l))
            lines.push_back(l);
    if (lines.empty())
        return true;
    // Once a run: the months past keeping go.
    if (!FPurged) {
        FPurged = true;
        if (!DropExpired(FFolder, FClock, Error))
            return false;
    }
    if (OnlyNeeded) {
        TMemory& memory = MemoryOf(FFolder);
        const std::lock_guard<std::mutex> guard(memory.Mutex);
        std::vector<TKey> keys;
        for (const int l : lines)
            keys.push_back(KeyOf(FKeys.at(l)));
        if (!Refresh(memory, FFolder, false, Error) || !ProbeAll(memory, FFolder, keys, Error))
            return false;
        const auto needed = [&](int Line) {
            const TEntry noted = Standing(memory, KeyOf(FKeys.at(Line)));
            bool ours = false;
            if (noted.Standing == TStanding::Undecided) {
                const TRunInfo& run = memory.Runs[noted.Run];
                ours = run.File == FFile && run.Stamp == FStamp && run.Machine == FMachine;
            }
            if (Kind == TRowNote::NotStored)
                return ours;
            if (Kind == TRowNote::Sent)
                return noted.Standing == TStanding::None || (noted.Standing == TStanding::Undecided && !ours);
            return true;
        };
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](int l) { return !needed(l); }), lines.end());
        if (lines.empty())
            return true;
    }
    if (!Append(lines, Kind, Error))
        return false;
    // The file appended to gets its index again once it grew past it by
    // more than a look reads gladly as lines.
    const auto [name, size] = FAppended;
    TMemory& memory = MemoryOf(FFolder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    const auto segment = memory.Segments.find(name);
    const qint64 indexed = segment == memory.Segments.end() ? 0 : segment->second.Indexed();
    if (size - indexed < kIndexTailBytes)
        return true;
    QString error;
    if (Refresh(memory, FFolder, false, error))
        WriteIndexes(
            memory, FFolder, [&](const QString& Name) { return Name == name ? kIndexTailBytes : kNever; }, false);
    return true; // an index not written is written by a later note: its lines are read meanwhile
}

bool TStoredRowsNote::Append(const std::vector<int>& Lines, TRowNote Kind, QString& Error)
{
    const std::vector<int>& lines = Lines;
    struct stat st{};
    QString path;
    const TCloseFd fd{OpenMonthLocked(FFolder, st, path, Error)};
    if (fd.Fd < 0)
        return false;
    const qint64 whole = WholeEnd(fd.Fd, st.st_size);
    if (whole < 0) {
        Error = path + QStringLiteral(": cannot be read");
        return false;
    }
    QByteArray block = whole == 0 ? QByteArray(kMagic) + '\n' : QByteArray();
    // The run's line once per month file; its rows name its offset.
    const auto id = std::make_pair(static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino));
    const auto known = FRunLines.find(id);
    const bool runLine = known == FRunLines.end() || known->second >= whole;
    const qint64 runAt = runLine ? whole + block.size() : known->second;
    if (runLine)
        block += RunLine(FFile, FStamp, FMachine);
    const QByteArray now = RunStamp().toLatin1();
    const QByteArray word = Kind == TRowNote::Sent ? "sent\t" : Kind == TRowNote::NotStored ? "notstored\t" : "row\t";
    for (const int l : lines) {
        const auto part = Kind == TRowNote::NotStored ? FParts.end() : FParts.find(l);
        block += EntryLine(word, KeyOf(FKeys.at(l)), l, now, runAt, part == FParts.end() ? 0 : part->second);
    }
    if (!WriteAt(fd.Fd, whole, st.st_size, block)) {
        Error = path + QStringLiteral(": ") + importfiles::SystemError(errno);
        return false;
    }
    FRunLines[id] = runAt;
    FAppended = {QFileInfo(path).fileName(), whole + block.size()};
    return true;
}

bool TStoredRowsNote::NotedNow(int Line, bool ReadFirst, bool& Noted, TStoredBy& By, QString& Error)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    Noted = false;
    const auto key = FKeys.find(Line);
    if (key == FKeys.end())
        return true;
    TMemory& memory = MemoryOf(FFolder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    if ((ReadFirst && !Refresh(memory, FFolder, false, Error)) ||
        !ProbeAll(memory, FFolder, {KeyOf(key->second)}, Error))
        return false;
    const TEntry noted = Standing(memory, KeyOf(key->second));
    if (noted.Standing == TStanding::None)
        return true;
    // A line of this run is looked at once, before it joins a save: any note
    // of it is another import's.
    Noted = true;
    By = ByOf(memory, noted);
    return true;
}

void TStoredRowsNote::Forget(int Line)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FKeys.erase(Line);
}
