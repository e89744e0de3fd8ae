#include "qtxcommon/import_stored_rows_memory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <dirent.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_stored_rows_index.h"
#include "qtxcommon/import_stored_rows_lines.h"

namespace storedrows {

namespace {

const QString kLockName = QStringLiteral(".qtxstored.lock");

} // namespace

std::atomic<qint64> gBytesRead{0};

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

// A row's standing by one file (false: the file does not name it): its
// index's, then its lines' past the index. Lines that name the row decide
// it unless it stood stored already: from none and from undecided they lead
// to the same standing, for the first "row" or "sent" replaces either and a
// "notstored" before it ends both; a run's "read" ends no other run's
// standing (see Replaces). The index must have been looked at for Key (see
// ProbeAll).
bool InSegment(const TSegment& Segment, const TKey& Key, TEntry& Entry)
{
    bool named = false;
    for (const TSegment::TChunk& chunk : Segment.Chunks)
        if (const auto it = chunk.Probed.find(Key); it != chunk.Probed.end() && it->second.Found) {
            if (!named || Replaces(Entry, it->second.Entry))
                Entry = it->second.Entry;
            named = true;
        }
    if (const auto it = Segment.Rows.find(Key); it != Segment.Rows.end()) {
        if (!named || Replaces(Entry, it->second))
            Entry = it->second;
        named = true;
    }
    return named;
}

void FoldRun(std::vector<TEntry>& Runs, const TEntry& Entry)
{
    const auto it = std::find_if(Runs.begin(), Runs.end(), [&](const TEntry& E) { return E.Run == Entry.Run; });
    if (it == Runs.end())
        Runs.push_back(Entry);
    else if (it->Standing != TStanding::Stored)
        *it = Entry;
}

std::vector<TEntry> RunsOfKey(const TMemory& Memory, const TKey& Key)
{
    std::vector<TEntry> runs;
    const auto fold = [&](const auto& Side, const TEntry& One) {
        if (const auto it = Side.find(Key); it != Side.end())
            for (const TEntry& entry : it->second)
                FoldRun(runs, entry);
        else
            FoldRun(runs, One);
    };
    for (const auto& [name, segment] : Memory.Segments) {
        for (const TSegment::TChunk& chunk : segment.Chunks)
            if (const auto it = chunk.Probed.find(Key); it != chunk.Probed.end() && it->second.Found)
                fold(chunk.Runs, it->second.Entry);
        if (const auto it = segment.Rows.find(Key); it != segment.Rows.end())
            fold(segment.RunsOf, it->second);
    }
    return runs;
}

TEntry Standing(const TMemory& Memory, const TKey& Key)
{
    return Standing(Memory, Key, [](const QString&) { return false; });
}

TStoredBy ByOf(const TMemory& Memory, const TEntry& Entry)
{
    const TRunInfo& run = Memory.Runs[Entry.Run];
    return TStoredBy{run.File,           Entry.Line,   run.Stamp,
                     run.Machine,        ShownTime(Entry.When),
                     Entry.Standing == TStanding::Undecided, run.MachineId, run.RunNo};
}

quint32 MomentOf(TMemory& Memory, QByteArrayView Text)
{
    const QByteArray text = Text.toByteArray();
    if (const auto it = Memory.MomentIndex.constFind(text); it != Memory.MomentIndex.constEnd())
        return it.value();
    // Only the moment and its PC: a fact of a run does not belong here.
    TRunInfo moment;
    if (!ParseRunFacts(Text, moment) || moment.Read.isEmpty() || !moment.MachineId.isEmpty() || moment.RunNo != 0 ||
        !moment.Digest.isEmpty() || moment.Rows >= 0 || moment.HasSettings || !moment.WriterStamp.isEmpty() ||
        !moment.WriterDigest.isEmpty() || moment.WriterRows >= 0 || !moment.Kin.empty())
        return 0;
    Memory.Moments.push_back(std::move(moment));
    const auto index = static_cast<quint32>(Memory.Moments.size());
    Memory.MomentIndex.insert(text, index);
    return index;
}

TStoredRun RunOfRow(const TMemory& Memory, const TPartRow& Row)
{
    TStoredRun run = Memory.Runs[Row.Run];
    if (Row.Moment != 0 && Row.Moment <= Memory.Moments.size()) {
        const TRunInfo& moment = Memory.Moments[Row.Moment - 1];
        run.Read = moment.Read;
        run.ReadMachine = moment.ReadMachine;
        run.ReadMachineId = moment.ReadMachineId;
    }
    return run;
}

quint32 RunOf(TMemory& Memory, QByteArrayView File, QByteArrayView Stamp, QByteArrayView Machine,
              QByteArrayView Facts)
{
    // The run's name: its file, start and host, and where the line keeps
    // them its PC's install id and number (two PCs of one host name, one
    // file name and one second are two runs).
    TRunInfo parsed;
    const bool hasFacts = !Facts.isEmpty() && ParseRunFacts(Facts, parsed);
    QByteArray id = File.toByteArray() + '\t' + Stamp.toByteArray() + '\t' + Machine.toByteArray();
    if (hasFacts && (!parsed.MachineId.isEmpty() || parsed.RunNo > 0))
        id += '\t' + parsed.MachineId.toLatin1() + '\t' + QByteArray::number(parsed.RunNo);
    const auto it = Memory.RunIndex.constFind(id);
    if (it != Memory.RunIndex.constEnd()) {
        // A line of an earlier version, then one with facts: the facts.
        TRunInfo& run = Memory.Runs[it.value()];
        if (run.Facts.isEmpty() && hasFacts) {
            parsed.File = run.File;
            parsed.Stamp = run.Stamp;
            parsed.Machine = run.Machine;
            run = std::move(parsed);
        }
        return it.value();
    }
    // Read as written before (ReadLine, OpenIndex).
    TRunInfo run = hasFacts ? std::move(parsed) : TRunInfo{};
    run.File = QUrl::fromPercentEncoding(File.toByteArray());
    run.Stamp = QString::fromLatin1(Stamp);
    run.Machine = QUrl::fromPercentEncoding(Machine.toByteArray());
    Memory.Runs.push_back(std::move(run));
    const auto index = static_cast<quint32>(Memory.Runs.size() - 1);
    Memory.RunIndex.insert(id, index);
    return index;
}

namespace {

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
            Segment.Chunks.push_back(TSegment::TChunk{std::move(index), {}, {}, false, {}});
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
    // Many bytes past its index, none read yet (the first look after an
    // update of the program whose index it cannot read, or of a note an
    // older version kept without one): its index is written as it is read,
    // a part every kBuildPieceBytes, so that what is kept of it is its
    // index, not its lines, and a month is let go before the next.
    const bool build = !Segment.IndexRefused && Segment.Rows.empty() && Segment.Parts.empty() &&
                       st.st_size - Segment.Offset >= kBuildIndexBytes;
    QElapsedTimer timer;
    timer.start();
    const qint64 buildFrom = Segment.Offset;
    bool writable = build;
    const auto writePart = [&](qint64 AtLeast) {
        if (!writable || Segment.Offset - Segment.Indexed() < AtLeast)
            return;
        QString error;
        // Not written (a folder this PC may only read): its lines are kept
        // as without an index, and the next note writes it.
        writable = WriteIndex(Memory, Folder, Name, Segment, true, true, error);
        for (TSegment::TChunk& chunk : Segment.Chunks) {
            chunk.Probed.clear();
            chunk.Runs.clear();
            chunk.Parts.clear();
            chunk.Whole = false;
        }
    };
    // Read a piece at a time: whole lines, a torn last one left out (never
    // synced, so no row it named was stored).
    constexpr qint64 kReadBytes = qint64(1) << 20;
    QByteArray bytes;
    qint64 at = Segment.Offset; // where bytes begins in the file
    while (at < st.st_size) {
        const qsizetype carried = bytes.size();
        const qint64 n = std::min(kReadBytes, st.st_size - at - carried);
        bytes.resize(carried + static_cast<qsizetype>(n));
        if (!ReadAt(fd, bytes.data() + carried, n, at + carried)) {
            Error = path + QStringLiteral(": cannot be read");
            return false;
        }
        qsizetype pos = 0;
        for (;;) {
            const qsizetype stop = bytes.indexOf('\n', pos);
            if (stop < 0)
                break;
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
        bytes.remove(0, pos);
        at = Segment.Offset;
        if (at + bytes.size() >= st.st_size)
            break; // what is left is torn
        writePart(kBuildPieceBytes);
    }
    // The rest of it too, but for what a look reads gladly as lines.
    writePart(kIndexTailBytes);
    if (build && Segment.Indexed() > buildFrom)
        NoteIndexBuilt(Segment.Offset - buildFrom, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    return true;
}

} // namespace

// The names of the note's files in Folder (none when it is missing), and
// of the indexes and their unfinished copies beside them.
bool SegmentNames(const QString& Folder, std::vector<QString>& Names, QString& Error,
                  std::vector<QString>* Indexes)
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

} // namespace storedrows
