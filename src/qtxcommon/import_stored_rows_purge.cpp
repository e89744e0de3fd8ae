#include "qtxcommon/import_stored_rows_purge.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <unordered_set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/machine_identity.h"
#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_sent_saves.h"
#include "qtxcommon/import_stored_rows_index.h"
#include "qtxcommon/import_stored_rows_lines.h"
#include "qtxcommon/import_stored_rows_memory.h"
#include "util/shared_clock.h"

namespace storedrows {

namespace {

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

} // namespace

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
            keep.push_back(SentSavesName(memory.Runs[r].File, memory.Runs[r].Stamp, memory.Runs[r].Machine,
                                         memory.Runs[r].MachineId, memory.Runs[r].RunNo));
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
                block += RunLine(run.File, run.Stamp, run.Machine, run.Facts);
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

} // namespace storedrows
