#include "qtxcommon/import_stored_rows.h"

#include <QCryptographicHash>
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

// A row that names a part, as the look-up of a part's rows finds it.
struct TPartRow
{
    TKey Key;
    quint64 When = 0;
    quint32 Run = 0;
    qint32 Line = 0;
    bool Sent = false; // carried by a save: counts while not found not stored
};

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
    // Each row's standing by this file's lines alone, from none: the files
    // read in order give its standing (see Standing).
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

// A row's standing over the files in order (Skip: files left out). A file
// that names the row decides it unless it stood stored already: from none
// and from undecided its lines lead to the same standing, for its first
// "row" or "sent" replaces either and a "notstored" before it ends both.
template <typename TSkip>
TEntry Standing(const TMemory& Memory, const TKey& Key, TSkip Skip)
{
    TEntry standing;
    for (const auto& [name, segment] : Memory.Segments) {
        if (standing.Standing == TStanding::Stored)
            break;
        if (Skip(name))
            continue;
        if (const auto it = segment.Rows.find(Key); it != segment.Rows.end())
            standing = it->second;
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
    if (part != 0)
        Segment.Parts[part].push_back(TPartRow{key, entry.When, entry.Run, entry.Line, kind == TRowNote::Sent});
    return true;
}

// Reads what was appended to the file Name since it was last read (all of
// it when it is new to the cache, was replaced or shrank). Gone: it is no
// longer there.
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
    // Written over in place rather than appended to (an editor): its last
    // bytes read are no longer there.
    bool rewritten = false;
    if (!Segment.Tail.isEmpty() && st.st_size >= Segment.Offset) {
        QByteArray tail(Segment.Tail.size(), Qt::Uninitialized);
        const ssize_t n =
            ::pread(fd, tail.data(), static_cast<size_t>(tail.size()), Segment.Offset - Segment.Tail.size());
        gBytesRead += std::max<ssize_t>(n, 0);
        rewritten = n != tail.size() || tail != Segment.Tail;
    }
    if (Segment.Dev != static_cast<quint64>(st.st_dev) || Segment.Ino != static_cast<quint64>(st.st_ino) ||
        st.st_size < Segment.Offset || rewritten) {
        Segment = TSegment{};
        Segment.Dev = static_cast<quint64>(st.st_dev);
        Segment.Ino = static_cast<quint64>(st.st_ino);
    }
    if (st.st_size == Segment.Offset)
        return true;
    QByteArray bytes(static_cast<qsizetype>(st.st_size - Segment.Offset), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), Segment.Offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    gBytesRead += got;
    if (got != bytes.size()) {
        Error = path + QStringLiteral(": cannot be read");
        return false;
    }
    const bool oldFile = Name == kStoredRowsName;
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

// The names of the note's files in Folder (none when it is missing).
bool SegmentNames(const QString& Folder, std::vector<QString>& Names, QString& Error)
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
    while (const dirent* e = ::readdir(dir)) {
        const QByteArrayView name(e->d_name);
        bool month = name.size() == prefix.size() + 6 && name.startsWith(prefix);
        for (qsizetype i = prefix.size(); month && i < name.size(); ++i)
            month = name[i] >= '0' && name[i] <= '9';
        if (month || name == QByteArrayView(oldName))
            Names.push_back(QFile::decodeName(name.toByteArray()));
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

// The month file of now opened and locked exclusive (created when missing),
// Path its path: -1 with Error when it cannot be.
int OpenMonthLocked(const QString& Folder, struct stat& St, QString& Path, QString& Error)
{
    Path = QDir(Folder).filePath(StoredRowsMonthName(plat::Now()));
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

// Whether the file Name (a month, or the old single file) holds only rows
// older than the days kept.
bool Expired(const QString& Name, const TSegment& Segment, quint64 Cutoff)
{
    if (Name == kStoredRowsName)
        return Segment.Newest < Cutoff;
    const int year = Name.mid(kMonthPrefix.size(), 4).toInt();
    const int month = Name.mid(kMonthPrefix.size() + 4, 2).toInt();
    plat::TDateTime first = 0;
    if (!plat::TryEncodeDate(year, month, 1, first))
        return false;
    return PackedTime(plat::IncMonth(first, 1)) <= Cutoff;
}

// Removes the files whose rows are all older than the days kept, under the
// folder's lock, after carrying the rows they leave undecided into the
// month file of now with their times: nothing undecided is ever dropped.
bool DropExpired(const QString& Folder, QString& Error)
{
    TMemory& memory = MemoryOf(Folder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    const quint64 cutoff = PackedTime(plat::Now() - kStoredRowsKeepDays);
    const auto expired = [&] {
        std::set<QString> names;
        for (const auto& [name, segment] : memory.Segments)
            if (Expired(name, segment, cutoff))
                names.insert(name);
        return names;
    };
    if (!Refresh(memory, Folder, false, Error))
        return false;
    const double sentCutoff = plat::Now() - kStoredRowsKeepDays;
    if (expired().empty() && OldSentSaves(Folder, sentCutoff).empty())
        return true;
    const TCloseFd lock{LockFolder(Folder, LOCK_EX)};
    if (lock.Fd < 0)
        return true; // another time
    if (!Refresh(memory, Folder, true, Error))
        return false;
    // The saves' expectations of runs past keeping go once no row of theirs
    // is undecided: until then they decide those rows' check files.
    if (const std::vector<QString> old = OldSentSaves(Folder, sentCutoff); !old.empty()) {
        std::set<quint32> undecidedRuns;
        std::unordered_set<TKey, TKeyHash> looked;
        for (const auto& [name, segment] : memory.Segments)
            for (const auto& [key, entry] : segment.Rows)
                if (entry.Standing == TStanding::Undecided && looked.insert(key).second)
                    if (const TEntry all = Standing(memory, key); all.Standing == TStanding::Undecided)
                        undecidedRuns.insert(all.Run);
        std::vector<QString> keep;
        for (const quint32 r : undecidedRuns)
            keep.push_back(SentSavesName(memory.Runs[r].File, memory.Runs[r].Stamp, memory.Runs[r].Machine));
        for (const QString& name : old)
            if (std::find(keep.begin(), keep.end(), name) == keep.end())
                ::unlink(QFile::encodeName(QDir(Folder).filePath(name)).constData());
    }
    if (expired().empty())
        return true;
    const std::set<QString> names = expired();
    const auto leftOut = [&](const QString& Name) { return names.count(Name) > 0; };
    std::vector<std::pair<TKey, TEntry>> carried;
    std::unordered_set<TKey, TKeyHash> seen;
    for (const QString& name : names)
        for (const auto& [key, entry] : memory.Segments.at(name).Rows) {
            if (entry.Standing != TStanding::Undecided || !seen.insert(key).second)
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
    for (const QString& name : names)
        ::unlink(QFile::encodeName(QDir(Folder).filePath(name)).constData()); // one left stays a while longer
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
    Each(memory);
    return true;
}

} // namespace

bool ReadStoredRows(const QString& Folder, std::map<TRowKey, TStoredBy>& Rows, QString* Error)
{
    Rows.clear();
    if (Folder.isEmpty())
        return true;
    return WithMemoryOf(Folder, Error, [&](const TMemory& memory) {
        for (const auto& [name, segment] : memory.Segments)
            for (const auto& [key, entry] : segment.Rows) {
                const TRowKey row{QByteArray(key.Digest.data(), 32), key.Rank};
                if (Rows.count(row))
                    continue;
                if (const TEntry standing = Standing(memory, key); standing.Standing != TStanding::None)
                    Rows.emplace(row, ByOf(memory, standing));
            }
    });
}

bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys, std::map<int, TStoredBy>& Found,
                      QString* Error)
{
    Found.clear();
    if (Folder.isEmpty())
        return true;
    return WithMemoryOf(Folder, Error, [&](const TMemory& memory) {
        for (const auto& [line, key] : Keys)
            if (const TEntry standing = Standing(memory, KeyOf(key)); standing.Standing != TStanding::None)
                Found.emplace(line, ByOf(memory, standing));
    });
}

bool LookUpNewerParts(const QString& Folder, const std::map<int, quint64>& Parts, const QString& Since,
                      const TRunIsOwn& Own, std::map<int, TStoredBy>& Found, bool Refresh, QString* Error)
{
    Found.clear();
    if (Folder.isEmpty() || Parts.empty() || !IsStamp(Since.toLatin1()))
        return true;
    const quint64 since = Packed(Since.toLatin1());
    const auto look = [&](const TMemory& memory) {
        // Per run of the memory: 1 whose rows count, 2 not, 0 not known yet.
        std::vector<quint8> counts(memory.Runs.size(), 0);
        const auto runCounts = [&](quint32 Run) {
            if (counts[Run] == 0) {
                const TRunInfo& run = memory.Runs[Run];
                counts[Run] = Own && Own(run.File, run.Stamp, run.Machine) ? 2 : 1;
            }
            return counts[Run] == 1;
        };
        for (const auto& [line, part] : Parts) {
            const TPartRow* newest = nullptr;
            TStanding standing = TStanding::None;
            for (const auto& [name, segment] : memory.Segments) {
                const auto rows = segment.Parts.find(part);
                if (rows == segment.Parts.end())
                    continue;
                for (const TPartRow& row : rows->second) {
                    if (newest && row.When <= newest->When)
                        continue;
                    // Within the moment's own second: not known to be after it.
                    if ((row.When <= since && Packed(memory.Runs[row.Run].Stamp.toLatin1()) <= since) ||
                        !runCounts(row.Run))
                        continue;
                    // A save's row counts until it is found not stored.
                    const TStanding now = row.Sent ? Standing(memory, row.Key).Standing : TStanding::Stored;
                    if (now == TStanding::None)
                        continue;
                    newest = &row;
                    standing = now;
                }
            }
            if (newest)
                Found.emplace(line, ByOf(memory, TEntry{newest->When, newest->Run, newest->Line, standing}));
        }
    };
    if (Refresh)
        return WithMemoryOf(Folder, Error, look);
    TMemory& memory = MemoryOf(Folder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    look(memory);
    return true;
}

bool CountRowsNoted(const QString& Folder, std::map<TImportId, int>& Noted, QString* Error)
{
    for (auto& [import, count] : Noted)
        count = 0;
    if (Folder.isEmpty() || Noted.empty())
        return true;
    return WithMemoryOf(Folder, Error, [&](const TMemory& memory) {
        std::unordered_map<quint32, int*> wanted;
        for (quint32 r = 0; r < memory.Runs.size(); ++r) {
            const TRunInfo& run = memory.Runs[r];
            if (const auto it = Noted.find(TImportId{run.File, run.Stamp, run.Machine}); it != Noted.end())
                wanted[r] = &it->second;
        }
        if (wanted.empty())
            return;
        // A row counts for the import its standing names, once.
        std::unordered_set<TKey, TKeyHash> counted;
        for (const auto& [name, segment] : memory.Segments)
            for (const auto& [key, entry] : segment.Rows) {
                if (entry.Standing == TStanding::None || !wanted.count(entry.Run) || counted.count(key))
                    continue;
                const TEntry standing = Standing(memory, key);
                if (standing.Standing == TStanding::None)
                    continue;
                counted.insert(key);
                if (const auto it = wanted.find(standing.Run); it != wanted.end())
                    ++*it->second;
            }
    });
}

bool StoredRowsWritable(const QString& Folder, QString* Error)
{
    QString error;
    QDir().mkpath(Folder);
    if (!WithMemoryOf(Folder, Error, [](const TMemory&) {}))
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
    FRunLines.clear();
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
        if (!DropExpired(FFolder, Error))
            return false;
    }
    if (OnlyNeeded) {
        TMemory& memory = MemoryOf(FFolder);
        const std::lock_guard<std::mutex> guard(memory.Mutex);
        if (!Refresh(memory, FFolder, false, Error))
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
    if (ReadFirst && !Refresh(memory, FFolder, false, Error))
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
