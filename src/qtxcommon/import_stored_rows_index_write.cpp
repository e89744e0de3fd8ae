#include "qtxcommon/import_stored_rows_index.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <tuple>

#include <fcntl.h>

#include "platform/machine_identity.h"
#include "qtxcommon/import_folder_files.h"

namespace storedrows {

namespace {

QByteArray RunText(const TRunInfo& Run)
{
    // With the facts its run line keeps: the index holds them as the lines do.
    return QUrl::toPercentEncoding(Run.File) + '\t' + Run.Stamp.toLatin1() + '\t' + QUrl::toPercentEncoding(Run.Machine) +
           (Run.Facts.isEmpty() ? QByteArray() : '\t' + Run.Facts);
}

// A source of rows in key order, each with its standing and, when more than
// one run named it, each run's own (none: its standing is its one run's):
// false at its end (or when it cannot be read: Failed).
struct TSource
{
    std::function<bool(TKey&, TEntry&, std::vector<TEntry>&)> Next;
    std::shared_ptr<bool> Failed = std::make_shared<bool>(false);
};

// The rows of a part, in their order: its records a few thousand at a
// time, a row's runs' records with it.
TSource RecordsOf(const std::shared_ptr<const TIndex>& Index)
{
    struct TState
    {
        qint64 Next = 0;
        std::vector<std::tuple<TKey, TEntry, bool>> Buffer; // reversed
    };
    auto state = std::make_shared<TState>();
    TSource source;
    // The next record, or false at the end or when it cannot be read.
    const auto record = [Index, state, failed = source.Failed]() -> const std::tuple<TKey, TEntry, bool>* {
        TState& s = *state;
        if (s.Buffer.empty()) {
            const qint64 n = std::min<qint64>(4096, Index->Count - s.Next);
            if (n <= 0)
                return nullptr;
            if (!EachRecord(*Index, s.Next, n, [&](const TKey& K, const TEntry& E, bool OfRun) {
                    s.Buffer.emplace_back(K, E, OfRun);
                })) {
                *failed = true;
                return nullptr;
            }
            std::reverse(s.Buffer.begin(), s.Buffer.end());
            s.Next += n;
        }
        return &s.Buffer.back();
    };
    source.Next = [state, record, failed = source.Failed](TKey& Key, TEntry& Entry, std::vector<TEntry>& Runs) {
        Runs.clear();
        const auto* first = record();
        if (!first)
            return false;
        if (std::get<2>(*first)) { // a run's record without its row's
            *failed = true;
            return false;
        }
        Key = std::get<0>(*first);
        Entry = std::get<1>(*first);
        state->Buffer.pop_back();
        while (const auto* next = record()) {
            if (!(std::get<0>(*next) == Key) || !std::get<2>(*next))
                break;
            Runs.push_back(std::get<1>(*next));
            state->Buffer.pop_back();
        }
        return !*failed;
    };
    return source;
}

// A source of part rows in the order a part holds them (by part digest,
// then as the lines came): false at its end (or when it cannot be read:
// Failed).
struct TPartSource
{
    std::function<bool(quint64&, TPartRow&)> Next;
    std::shared_ptr<bool> Failed = std::make_shared<bool>(false);
};

TPartSource PartRowsOf(const TPartRows& Rows)
{
    TPartSource source;
    source.Next = [&Rows, next = std::size_t(0)](quint64& Part, TPartRow& Row) mutable {
        if (next == Rows.size())
            return false;
        Part = Rows[next].first;
        Row = Rows[next++].second;
        return true;
    };
    return source;
}

// The part rows of a part, read a few thousand at a time.
TPartSource PartRowsOf(const std::shared_ptr<const TIndex>& Index)
{
    auto state = std::make_shared<std::pair<qint64, TPartRows>>();
    TPartSource source;
    source.Next = [Index, state, failed = source.Failed](quint64& Part, TPartRow& Row) {
        auto& [next, buffer] = *state;
        if (buffer.empty()) {
            const qint64 n = std::min<qint64>(4096, Index->PartRows - next);
            if (n <= 0)
                return false;
            if (!EachPartRow(*Index, next, next + n, [&](quint64 P, const TPartRow& R) { buffer.emplace_back(P, R); })) {
                *failed = true;
                return false;
            }
            std::reverse(buffer.begin(), buffer.end());
            next += n;
        }
        Part = buffer.back().first;
        Row = buffer.back().second;
        buffer.pop_back();
        return true;
    };
    return source;
}

// The part rows of two neighbouring parts as one: by part digest, the older
// part's rows of a part before the newer's (the order their lines came).
TPartSource MergedPartRows(TPartSource Older, TPartSource Newer)
{
    struct TState
    {
        TPartSource Older, Newer;
        quint64 OlderPart = 0, NewerPart = 0;
        TPartRow OlderRow, NewerRow;
        bool OlderHas = false, NewerHas = false, Started = false;
    };
    auto state = std::make_shared<TState>();
    state->Older = std::move(Older);
    state->Newer = std::move(Newer);
    TPartSource source;
    source.Next = [state, failed = source.Failed](quint64& Part, TPartRow& Row) {
        TState& s = *state;
        if (!s.Started) {
            s.Started = true;
            s.OlderHas = s.Older.Next(s.OlderPart, s.OlderRow);
            s.NewerHas = s.Newer.Next(s.NewerPart, s.NewerRow);
        }
        *failed = *s.Older.Failed || *s.Newer.Failed;
        if (*failed || (!s.OlderHas && !s.NewerHas))
            return false;
        if (s.OlderHas && (!s.NewerHas || s.OlderPart <= s.NewerPart)) {
            Part = s.OlderPart;
            Row = s.OlderRow;
            s.OlderHas = s.Older.Next(s.OlderPart, s.OlderRow);
        } else {
            Part = s.NewerPart;
            Row = s.NewerRow;
            s.NewerHas = s.Newer.Next(s.NewerPart, s.NewerRow);
        }
        return true;
    };
    return source;
}

// Writes the part of the index of the file Name that covers its bytes from
// From to the segment's Offset (Upto: to where that part ends), of Older and
// then Newer (each key's standing by the first, then by the second where it
// names the key and the first did not store it; the runs of both, a run
// both name by the same rule), with the part rows
// PartRows gives and every run of Runs (those whose run lines it covers, so
// that a line appended later names a run the index knows), through a copy
// renamed into place: false (Error) when it cannot be written. What it
// keeps in memory meanwhile is some 9 bytes a record, so that the parts of
// a month merge in bounded memory.
bool WritePart(TMemory& Memory, const QString& Folder, const QString& Name, const TSegment& Segment, qint64 From,
               const TIndex* Upto, TSource& Older, TSource& Newer, TPartSource& PartRows,
               qint64 PartRowsCount, const std::vector<quint32>& Runs, QString& Error)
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
    for (const quint32 run : Runs)
        placeOf(run);
    // A row's standing, then, when more than one run named it, each run's
    // own: the run rows list each run's record of it.
    const auto record = [&](const TKey& Key, const TEntry& Entry, bool OfRun, bool Listed) {
        const auto index = static_cast<quint32>(prefixes.size() / 4);
        prefixes.insert(prefixes.end(), Key.Digest.data(), Key.Digest.data() + 4);
        if (Entry.Standing == TStanding::Undecided && !OfRun)
            undecided.push_back(qToLittleEndian(index));
        const quint32 run = placeOf(Entry.Run);
        if (Listed && Entry.Standing != TStanding::None) {
            if (placesOf.size() <= run)
                placesOf.resize(run + 1);
            placesOf[run].push_back(index);
        }
        out.append(Key.Digest.data(), 32);
        PutU32(out, static_cast<quint32>(Key.Rank));
        PutU32(out, static_cast<quint32>(Entry.Line));
        PutU32(out, run);
        out.append(static_cast<char>(Entry.Standing));
        out.append(OfRun ? '\1' : '\0');
        out.append(Entry.Read ? '\1' : '\0');
        out.append('\0');
        PutU64(out, Entry.When);
        flush(false);
    };
    const auto put = [&](const TKey& Key, const TEntry& Entry, const std::vector<TEntry>& Runs) {
        record(Key, Entry, false, Runs.size() < 2);
        if (Runs.size() >= 2)
            for (const TEntry& run : Runs)
                record(Key, run, true, true);
    };
    TKey olderKey, newerKey;
    TEntry olderEntry, newerEntry;
    std::vector<TEntry> olderRuns, newerRuns;
    bool olderHas = Older.Next(olderKey, olderEntry, olderRuns), newerHas = Newer.Next(newerKey, newerEntry, newerRuns);
    while (olderHas || newerHas) {
        if (olderHas && (!newerHas || KeyLess(olderKey, newerKey))) {
            put(olderKey, olderEntry, olderRuns);
            olderHas = Older.Next(olderKey, olderEntry, olderRuns);
        } else if (newerHas && (!olderHas || KeyLess(newerKey, olderKey))) {
            put(newerKey, newerEntry, newerRuns);
            newerHas = Newer.Next(newerKey, newerEntry, newerRuns);
        } else {
            // Both name it: its standing as within a file, and the runs of
            // both, a run both name by the same rule.
            std::vector<TEntry> runs = olderRuns.empty() ? std::vector<TEntry>{olderEntry} : olderRuns;
            for (const TEntry& run : newerRuns.empty() ? std::vector<TEntry>{newerEntry} : newerRuns)
                FoldRun(runs, run);
            put(olderKey, Replaces(olderEntry, newerEntry) ? newerEntry : olderEntry, runs);
            olderHas = Older.Next(olderKey, olderEntry, olderRuns);
            newerHas = Newer.Next(newerKey, newerEntry, newerRuns);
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
    // Two run lines of one name (two PCs of one host name that import files
    // of one name in one second): each line's offset is kept, a later entry
    // of the same run, so that the rows naming either line read on.
    {
        const qint64 to = Upto ? Upto->Covered : Segment.Offset;
        for (const auto& [at, run] : Segment.RunAt) {
            const auto placed = place.find(run);
            if (at < From || at >= to || placed == place.end() || runAts[placed->second] == at)
                continue;
            runTexts.push_back(runTexts[placed->second]);
            runAts.push_back(at);
        }
    }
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
    // The part rows and their buckets, then the run rows, then the moments
    // the part rows carry of their own (each numbered from 1 as it first came).
    QByteArray moments;
    std::unordered_map<quint32, quint32> momentPlace;
    const auto momentOf = [&](quint32 Moment) -> quint32 {
        if (Moment == 0 || Moment > Memory.Moments.size())
            return 0;
        const auto [it, fresh] = momentPlace.try_emplace(Moment, static_cast<quint32>(momentPlace.size() + 1));
        if (fresh) {
            const QByteArray& text = Memory.Moments[Moment - 1].Facts;
            PutU32(moments, static_cast<quint32>(text.size()));
            moments += text;
        }
        return it->second;
    };
    const qint64 partRows = PartRowsCount;
    const int partBits = PartBucketBits(partRows);
    {
        std::vector<quint32> starts(static_cast<std::size_t>((qint64(1) << partBits) + 1), 0);
        quint64 part = 0;
        TPartRow row;
        for (qint64 n = 0; n < partRows; ++n) {
            if (!PartRows.Next(part, row)) {
                *PartRows.Failed = true;
                break;
            }
            ++starts[PartBucketOf(part, partBits) + 1];
            PutU64(out, part);
            out.append(row.Key.Digest.data(), 32);
            PutU32(out, static_cast<quint32>(row.Key.Rank));
            PutU32(out, static_cast<quint32>(row.Line));
            PutU32(out, placeOf(row.Run));
            out.append(row.Sent ? '\1' : '\0');
            const quint32 moment = momentOf(row.Moment);
            out.append(static_cast<char>(moment & 0xff));
            out.append(static_cast<char>((moment >> 8) & 0xff));
            out.append(static_cast<char>((moment >> 16) & 0xff));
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
    out += moments;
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
    PutU64(header, static_cast<quint64>(moments.size()));
    header.append(kIndexHeader - header.size(), '\0');
    const bool read = !*Older.Failed && !*Newer.Failed && !*PartRows.Failed;
    ok = ok && read && ::pwrite(fd.Fd, header.constData(), kIndexHeader, 0) == kIndexHeader &&
         ::fdatasync(fd.Fd) == 0 && ::rename(copyPath.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        Error = path + QStringLiteral(": ") + (read ? importfiles::SystemError(errno) : QStringLiteral("cannot be read"));
        ::unlink(copyPath.constData());
    }
    return ok;
}

} // namespace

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
    TSource none{[](TKey&, TEntry&, std::vector<TEntry>&) { return false; }};
    std::size_t next = 0;
    TSource lines{[tail, &next, &Segment](TKey& Key, TEntry& Entry, std::vector<TEntry>& Runs) {
        if (next == tail->size())
            return false;
        Key = (*tail)[next].first;
        Entry = (*tail)[next++].second;
        const auto runs = Segment.RunsOf.find(Key);
        Runs = runs == Segment.RunsOf.end() ? std::vector<TEntry>{} : runs->second;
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
        std::vector<quint32> runs;
        for (const auto& [at, run] : Segment.RunAt)
            if (at >= from)
                runs.push_back(run);
        for (const auto& [part, row] : partRows)
            runs.push_back(row.Run);
        TPartSource rows = PartRowsOf(partRows);
        if (!WritePart(Memory, Folder, Name, Segment, from, nullptr, none, lines, rows,
                       static_cast<qint64>(partRows.size()), runs, Error))
            return false;
        std::shared_ptr<const TIndex> part = OpenIndex(Memory, Folder, Name, oldFile, from);
        if (!part || part->Covered != Segment.Offset)
            return true; // replaced meanwhile by another's: read as lines here
        // What it holds is what was read: no look needs to read it.
        TSegment::TChunk chunk{std::move(part), {}, std::move(Segment.RunsOf), true, std::move(Segment.Parts)};
        for (auto& [key, entry] : Segment.Rows)
            chunk.Probed.emplace(key, TProbed{true, entry});
        Segment.Chunks.push_back(std::move(chunk));
        Segment.Rows.clear();
        Segment.RunsOf.clear();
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
        // Both read as they are written, a few thousand records and part
        // rows at a time: a merge holds some bytes a record, never the
        // parts themselves.
        TSource a = RecordsOf(older), b = RecordsOf(newer);
        TPartSource rows = MergedPartRows(PartRowsOf(older), PartRowsOf(newer));
        std::vector<quint32> runs = older->Runs;
        runs.insert(runs.end(), newer->Runs.begin(), newer->Runs.end());
        if (!WritePart(Memory, Folder, Name, Segment, older->From, newer.get(), a, b, rows,
                       older->PartRows + newer->PartRows, runs, Error))
            return false;
        std::shared_ptr<const TIndex> merged = OpenIndex(Memory, Folder, Name, oldFile, older->From);
        if (!merged || merged->Covered != newer->Covered)
            return true;
        ::unlink(QFile::encodeName(IndexPath(Folder, Name, newer->From)).constData());
        Segment.Chunks.pop_back();
        Segment.Chunks.back() = TSegment::TChunk{std::move(merged), {}, {}, false, {}};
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

namespace {

std::mutex gBuiltMutex;
TStoredRowsIndexBuilt gBuilt;

} // namespace

void NoteIndexBuilt(qint64 Bytes, double Seconds)
{
    const std::lock_guard<std::mutex> lock(gBuiltMutex);
    ++gBuilt.Files;
    gBuilt.Bytes += Bytes;
    gBuilt.Seconds += Seconds;
}

} // namespace storedrows

bool StoredRowsIndexBuiltNoticeDue(TStoredRowsIndexBuilt& Built)
{
    const std::lock_guard<std::mutex> lock(storedrows::gBuiltMutex);
    Built = storedrows::gBuilt;
    storedrows::gBuilt = TStoredRowsIndexBuilt{};
    return Built.Files > 0;
}
