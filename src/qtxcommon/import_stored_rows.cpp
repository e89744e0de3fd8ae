#include "qtxcommon/import_stored_rows.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "platform/machine_identity.h"
#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_stored_rows_index.h"
#include "qtxcommon/import_stored_rows_lines.h"
#include "qtxcommon/import_stored_rows_memory.h"
#include "qtxcommon/import_stored_rows_purge.h"

using namespace storedrows;

namespace {

template <typename TKeys>
std::vector<TKey> KeysOf(const TKeys& Keys)
{
    std::vector<TKey> keys;
    keys.reserve(Keys.size());
    for (const auto& [line, key] : Keys)
        keys.push_back(KeyOf(key));
    return keys;
}

} // namespace

qint64 StoredRowsBytesRead()
{
    return gBytesRead.load();
}

bool ReadStoredRows(const QString& Folder, std::map<TRowKey, TStoredBy>& Rows, QString* Error)
{
    Rows.clear();
    if (Folder.isEmpty())
        return true;
    return WithMemoryOf(Folder, Error, [&](TMemory& memory, QString& Why) {
        // Every index read whole: each key it names is then known.
        std::vector<TKey> keys;
        for (auto& [name, segment] : memory.Segments) {
            for (TSegment::TChunk& chunk : segment.Chunks) {
                std::unordered_map<TKey, TProbed, TKeyHash> probed;
                std::unordered_map<TKey, std::vector<TEntry>, TKeyHash> runs;
                if (!EachRecord(*chunk.Index, 0, chunk.Index->Count,
                                [&](const TKey& Key, const TEntry& Entry, bool OfRun) {
                                    if (OfRun) {
                                        runs[Key].push_back(Entry);
                                        return;
                                    }
                                    probed[Key] = TProbed{true, Entry};
                                    keys.push_back(Key);
                                })) {
                    Why = IndexPath(Folder, name, chunk.Index->From) + QStringLiteral(": cannot be read");
                    return false;
                }
                chunk.Probed = std::move(probed);
                chunk.Runs = std::move(runs);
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

namespace {

// Each(memory, line, key) for each line of Keys, then of Former, under the
// memory's lock once both sets were probed together: many keys read an
// index part's buckets and fingerprints whole, once for all of them.
template <typename TEach>
bool EachLineProbed(const QString& Folder, const std::map<int, TRowKey>& Keys, const std::map<int, TRowKey>& Former,
                    QString* Error, TEach Each)
{
    return WithMemoryOf(Folder, Error, [&](TMemory& memory, QString& Why) {
        std::vector<TKey> keys = KeysOf(Keys);
        const std::vector<TKey> former = KeysOf(Former);
        keys.insert(keys.end(), former.begin(), former.end());
        if (!ProbeAll(memory, Folder, std::move(keys), Why))
            return false;
        for (const auto* set : {&Keys, &Former})
            for (const auto& [line, key] : *set)
                Each(memory, line, KeyOf(key));
        return true;
    });
}

} // namespace

bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys,
                      const std::map<int, TRowKey>& Former, std::map<int, TStoredBy>& Found, QString* Error)
{
    Found.clear();
    if (Folder.isEmpty())
        return true;
    // A line is found by its key, else by its former key.
    return EachLineProbed(Folder, Keys, Former, Error, [&](const TMemory& Memory, int Line, const TKey& Key) {
        if (const TEntry standing = Standing(Memory, Key); standing.Standing != TStanding::None)
            Found.emplace(Line, ByOf(Memory, standing));
    });
}

bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys,
                      const std::map<int, TRowKey>& Former, std::map<int, std::vector<TStoredBy>>& Found,
                      QString* Error)
{
    Found.clear();
    if (Folder.isEmpty())
        return true;
    return EachLineProbed(Folder, Keys, Former, Error, [&](const TMemory& Memory, int Line, const TKey& Key) {
        if (Found.count(Line))
            return;
        std::vector<TStoredBy> noted;
        for (const TEntry& run : RunsOfKey(Memory, Key))
            if (run.Standing != TStanding::None)
                noted.push_back(ByOf(Memory, run));
        if (!noted.empty())
            Found.emplace(Line, std::move(noted));
    });
}

bool LookUpRowsRead(const QString& Folder, const std::map<int, TRowKey>& Keys,
                    std::map<int, std::vector<std::size_t>>& ReadBy, std::vector<TStoredRun>& Runs, QString* Error)
{
    ReadBy.clear();
    Runs.clear();
    if (Folder.isEmpty() || Keys.empty())
        return true;
    std::unordered_map<quint32, std::size_t> placed;
    return EachLineProbed(Folder, Keys, {}, Error, [&](const TMemory& Memory, int Line, const TKey& Key) {
        for (const TEntry& run : RunsOfKey(Memory, Key)) {
            const auto [it, fresh] = placed.try_emplace(run.Run, Runs.size());
            if (fresh)
                Runs.push_back(Memory.Runs[run.Run]);
            std::vector<std::size_t>& by = ReadBy[Line];
            if (std::find(by.begin(), by.end(), it->second) == by.end())
                by.push_back(it->second);
        }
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
        // Per run of the memory: 1 whose rows count, 2 not, 0 not known yet;
        // a row that carries its own moment is judged as read then.
        std::vector<quint8> counts(memory.Runs.size(), 0);
        std::map<std::pair<quint32, quint32>, bool> ofMoment;
        const auto runCounts = [&](const TPartRow& Row) {
            if (Row.Moment != 0) {
                const auto [it, fresh] = ofMoment.try_emplace({Row.Run, Row.Moment}, false);
                if (fresh)
                    it->second = !(Own && Own(RunOfRow(memory, Row)));
                return it->second;
            }
            if (counts[Row.Run] == 0) {
                const TRunInfo& run = memory.Runs[Row.Run];
                counts[Row.Run] = Own && Own(run) ? 2 : 1;
            }
            return counts[Row.Run] == 1;
        };
        // Within the moment's own second Own decides (the rule for values
        // read within one second is the caller's).
        const auto counted = [&](const TPartRow& Row) {
            return !(Row.When < since && Packed(memory.Runs[Row.Run].Stamp.toLatin1()) < since) && runCounts(Row);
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

namespace {
std::atomic<bool> gOtherInstallNoticed{false};
} // namespace

bool OtherInstallOfHost(const std::vector<TStoredRun>& Runs, const QString& Machine, const QString& MachineId)
{
    if (MachineId.isEmpty())
        return false;
    QString ownFirst;
    for (const TStoredRun& run : Runs)
        if (run.Machine == Machine && run.MachineId == MachineId && (ownFirst.isEmpty() || run.Stamp < ownFirst))
            ownFirst = run.Stamp;
    // Only a run since this installation's first: the runs of an earlier
    // installation of this PC (the program installed anew) all lie before it.
    return !ownFirst.isEmpty() && std::any_of(Runs.begin(), Runs.end(), [&](const TStoredRun& Run) {
        return Run.Machine == Machine && !Run.MachineId.isEmpty() && Run.MachineId != MachineId &&
               Run.Stamp >= ownFirst;
    });
}

bool OtherInstallNoticeDue(const QString& Folder, const QString& Machine, const QString& MachineId)
{
    if (gOtherInstallNoticed.load())
        return false;
    std::vector<TStoredRun> runs;
    if (!StoredRuns(Folder, runs) || !OtherInstallOfHost(runs, Machine, MachineId))
        return false;
    return !gOtherInstallNoticed.exchange(true);
}

void ResetOtherInstallNoticeForTesting()
{
    gOtherInstallNoticed = false;
}

bool StoredRuns(const QString& Folder, std::vector<TStoredRun>& Runs, QString* Error)
{
    Runs.clear();
    if (Folder.isEmpty())
        return true;
    return WithMemoryOf(Folder, Error, [&](TMemory& memory, QString&) {
        // Only the runs a file read now names: the memory of a file gone
        // keeps its runs until the next file is read from its start.
        std::unordered_set<quint32> named;
        for (const auto& [name, segment] : memory.Segments) {
            for (const auto& [at, run] : segment.RunAt)
                named.insert(run);
            for (const TSegment::TChunk& chunk : segment.Chunks)
                named.insert(chunk.Index->Runs.begin(), chunk.Index->Runs.end());
        }
        for (const quint32 r : named)
            Runs.push_back(memory.Runs[r]);
        std::sort(Runs.begin(), Runs.end(), [](const TStoredRun& A, const TStoredRun& B) {
            return std::tie(A.Stamp, A.Machine, A.File) < std::tie(B.Stamp, B.Machine, B.File);
        });
        return true;
    });
}

bool StoredRowsNewest(const QString& Folder, QString& Newest, QString* Error)
{
    Newest.clear();
    return WithMemoryOf(Folder, Error, [&](TMemory& Memory, QString&) {
        quint64 newest = 0;
        for (const auto& [name, segment] : Memory.Segments)
            newest = std::max(newest, segment.Newest);
        for (const TRunInfo& run : Memory.Runs)
            if (IsStamp(QByteArrayView(run.Stamp.toLatin1())))
                newest = std::max(newest, Packed(QByteArrayView(run.Stamp.toLatin1())));
        if (newest != 0)
            Newest = QString::fromLatin1(StampOf(newest));
        return true;
    });
}

namespace {

// The rows that files (their index parts' run rows, and the lines read past
// them) give as noted by one of Runs (stored, sent, not stored; and read,
// with Read), probed so that every run of each is known.
bool KeysOfRuns(TMemory& Memory, const QString& Folder, const std::unordered_set<quint32>& Runs, bool Read,
                std::vector<TKey>& Keys, QString& Why)
{
    const auto counts = [&](const TEntry& Entry) {
        return (Entry.Standing != TStanding::None || (Read && Entry.Read)) && Runs.count(Entry.Run) > 0;
    };
    for (auto& [name, segment] : Memory.Segments) {
        const std::size_t before = Keys.size();
        const auto gather = [&] {
            Keys.resize(before);
            for (const TSegment::TChunk& chunk : segment.Chunks)
                if (!RunKeysIn(chunk, Runs, Keys))
                    return false;
            for (const auto& [key, entry] : segment.Rows) {
                const auto all = segment.RunsOf.find(key);
                if (all == segment.RunsOf.end() ? counts(entry)
                                                : std::any_of(all->second.begin(), all->second.end(), counts))
                    Keys.push_back(key);
            }
            return true;
        };
        if (!gather() && (!ReadWhole(Memory, Folder, name, segment, Why) || !gather()))
            return false;
    }
    return ProbeAll(Memory, Folder, Keys, Why);
}

} // namespace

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
            if (const auto it = Noted.find(TImportId{run.File, run.Stamp, run.Machine, run.MachineId, run.RunNo});
                it != Noted.end()) {
                wanted[r] = &it->second;
                runs.insert(r);
            }
        }
        if (wanted.empty())
            return true;
        // Each row noted by one of them is counted for each of them that
        // noted it over all files, once a row.
        std::vector<TKey> keys;
        if (!KeysOfRuns(memory, Folder, runs, false, keys, Why))
            return false;
        std::unordered_set<TKey, TKeyHash> counted;
        for (const TKey& key : keys) {
            if (!counted.insert(key).second)
                continue;
            for (const TEntry& run : RunsOfKey(memory, key))
                if (run.Standing != TStanding::None)
                    if (const auto it = wanted.find(run.Run); it != wanted.end())
                        ++*it->second;
        }
        return true;
    });
}

bool LastRowNoted(const QString& Folder, const QString& Stamp, const QString& Machine, const QString& MachineId,
                  QString& Last, QString* Error)
{
    Last.clear();
    if (Folder.isEmpty() || Stamp.isEmpty())
        return true;
    return WithMemoryOf(Folder, Error, [&](TMemory& memory, QString& Why) {
        std::unordered_set<quint32> runs;
        for (quint32 r = 0; r < memory.Runs.size(); ++r)
            if (memory.Runs[r].Stamp == Stamp && memory.Runs[r].Machine == Machine &&
                (MachineId.isEmpty() || memory.Runs[r].MachineId.isEmpty() || memory.Runs[r].MachineId == MachineId))
                runs.insert(r);
        if (runs.empty())
            return true;
        std::vector<TKey> keys;
        if (!KeysOfRuns(memory, Folder, runs, true, keys, Why))
            return false;
        quint64 last = 0;
        for (const TKey& key : keys)
            for (const TEntry& run : RunsOfKey(memory, key))
                if ((run.Standing != TStanding::None || run.Read) && runs.count(run.Run))
                    last = std::max(last, run.When);
        if (last != 0)
            Last = QString::fromLatin1(StampOf(last));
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
    FMachineId.clear();
    FRunNo = 0;
    FParts.clear();
    FFacts.clear();
    FPurged = false;
    FClock = TStoredRowsClock{};
    FRunLines.clear();
    FNoted.clear();
}

TStoredRowsClock TStoredRowsNote::Clock() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return FClock;
}

void TStoredRowsNote::NoteRun(const TStoredRun& Facts)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FFacts = RunFactsText(Facts);
    // What names this run in the memory beside its file, start and host.
    FMachineId = Facts.MachineId;
    FRunNo = Facts.RunNo;
}

void TStoredRowsNote::NoteParts(const std::map<int, quint64>& Parts)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FParts = Parts;
}

void TStoredRowsNote::NoteMoments(const std::map<int, TRowMoment>& Moments)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FMoments.clear();
    for (const auto& [line, moment] : Moments)
        if (!moment.Read.isEmpty())
            FMoments.emplace(line, MomentText(moment.Read, moment.ReadMachine, moment.ReadMachineId));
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
        // Of one host name, by the install id and number where both lines
        // name them (a run of an earlier version named none).
        const auto ofThisRun = [&](const TEntry& Entry) {
            const TRunInfo& run = memory.Runs[Entry.Run];
            return run.File == FFile && run.Stamp == FStamp && run.Machine == FMachine &&
                   (run.MachineId.isEmpty() || FMachineId.isEmpty() ||
                    (run.MachineId == FMachineId && run.RunNo == FRunNo));
        };
        const auto needed = [&](int Line) {
            const TKey key = KeyOf(FKeys.at(Line));
            const TEntry noted = Standing(memory, key);
            const bool ours = noted.Standing == TStanding::Undecided && ofThisRun(noted);
            // This run's own undecided row ends whichever run's standing is
            // the newest: another file's import may have stored an equal row
            // since (a standard part), and every import that noted the row
            // is looked at, this run's save too.
            if (Kind == TRowNote::NotStored) {
                const std::vector<TEntry> runs = RunsOfKey(memory, key);
                return std::any_of(runs.begin(), runs.end(), [&](const TEntry& Entry) {
                    return Entry.Standing == TStanding::Undecided && ofThisRun(Entry);
                });
            }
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
        block += RunLine(FFile, FStamp, FMachine, FFacts);
    // Never before its run's start: a run's moment may stand past a server
    // clock set back (see JudgeClickMoment).
    const QByteArray now = std::max(RunStamp(), FStamp).toLatin1();
    const QByteArray word = Kind == TRowNote::Sent        ? "sent\t"
                            : Kind == TRowNote::NotStored ? "notstored\t"
                            : Kind == TRowNote::Read      ? "read\t"
                                                          : "row\t";
    for (const int l : lines) {
        const auto part = Kind == TRowNote::NotStored || Kind == TRowNote::Read ? FParts.end() : FParts.find(l);
        const auto moment = FMoments.find(l);
        block += EntryLine(word, KeyOf(FKeys.at(l)), l, now, runAt, part == FParts.end() ? 0 : part->second,
                           moment == FMoments.end() ? QByteArray() : moment->second);
    }
    if (!WriteAt(fd.Fd, whole, st.st_size, block)) {
        Error = path + QStringLiteral(": ") + importfiles::SystemError(errno);
        return false;
    }
    FRunLines[id] = runAt;
    FAppended = {QFileInfo(path).fileName(), whole + block.size()};
    FNoted.insert(lines.begin(), lines.end());
    return true;
}

bool TStoredRowsNote::NoteRead(QString& Error)
{
    std::vector<int> lines;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        for (const auto& [line, key] : FKeys)
            if (!FNoted.count(line))
                lines.push_back(line);
    }
    return Note(lines, Error, TRowNote::Read);
}

bool TStoredRowsNote::NotedNow(int Line, bool ReadFirst, std::vector<TStoredBy>& By, QString& Error)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    By.clear();
    const auto key = FKeys.find(Line);
    if (key == FKeys.end())
        return true;
    TMemory& memory = MemoryOf(FFolder);
    const std::lock_guard<std::mutex> guard(memory.Mutex);
    if ((ReadFirst && !Refresh(memory, FFolder, false, Error)) ||
        !ProbeAll(memory, FFolder, {KeyOf(key->second)}, Error))
        return false;
    // A line of this run is looked at once, before it joins a save: any
    // note of it is another import's (one of the same file, start and PC
    // too: another program on this PC).
    for (const TEntry& run : RunsOfKey(memory, KeyOf(key->second)))
        if (run.Standing != TStanding::None)
            By.push_back(ByOf(memory, run));
    return true;
}

void TStoredRowsNote::Forget(int Line)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FKeys.erase(Line);
}
