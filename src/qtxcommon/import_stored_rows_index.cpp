#include "qtxcommon/import_stored_rows_index.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_stored_rows_lines.h"

namespace storedrows {

namespace {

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

} // namespace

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
QString IndexPath(const QString& Folder, const QString& Name, qint64 From)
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
    if (!ReadAt(index->Fd, h, kIndexHeader, 0))
        return nullptr;
    // A part of the format before moments (its header ends at the places)
    // reads as written, its rows of their runs' moments.
    const bool moments = std::memcmp(h, kIndexMagic, 16) == 0;
    if (!moments && std::memcmp(h, kIndexMagicNoMoments, 16) != 0)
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
        // "<file>\t<start>\t<machine>", and the facts its run line keeps.
        QByteArrayView f[5];
        TRunInfo facts;
        const int n = Fields(QByteArrayView(p, size), f, 4);
        if ((n != 3 && n != 4) || !IsStamp(f[1]) || (n == 4 && !ParseRunFacts(f[3], facts)))
            return nullptr;
        index->Runs.push_back(RunOf(Memory, f[0], f[1], f[2], n == 4 ? f[3] : QByteArrayView()));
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
    const qint64 momentsAt = index->RunRowsAt + (static_cast<qint64>(index->Runs.size()) + 1 + index->Places) * 4;
    const quint64 momentBytes = moments ? U64At(h + 152) : 0;
    if (momentBytes > (quint64(16) << 20) || momentsAt + static_cast<qint64>(momentBytes) != st.st_size)
        return nullptr;
    QByteArray texts(static_cast<qsizetype>(momentBytes), Qt::Uninitialized);
    if (momentBytes > 0 && !ReadAt(index->Fd, texts.data(), texts.size(), momentsAt))
        return nullptr;
    for (const char *q = texts.constData(), *const qEnd = q + texts.size(); q < qEnd;) {
        if (qEnd - q < 4 || U32At(q) > static_cast<quint32>(qEnd - q - 4))
            return nullptr;
        const quint32 size = U32At(q);
        const quint32 moment = MomentOf(Memory, QByteArrayView(q + 4, size));
        if (moment == 0 || index->Moments.size() >= 0xffffff)
            return nullptr;
        index->Moments.push_back(moment);
        q += 4 + size;
    }
    return index;
}

// A record of Index at Bytes (OfRun: a run's own standing of a row more
// than one run named, else the row's standing in the bytes covered): false
// when it does not read as one.
bool RecordOf(const TIndex& Index, const char* Bytes, TKey& Key, TEntry& Entry, bool& OfRun)
{
    std::memcpy(Key.Digest.data(), Bytes, 32);
    const quint32 rank = U32At(Bytes + 32), line = U32At(Bytes + 36), run = U32At(Bytes + 40);
    const auto standing = static_cast<quint8>(Bytes[44]);
    const auto kind = static_cast<quint8>(Bytes[45]);
    Entry.When = U64At(Bytes + 48);
    const auto read = static_cast<quint8>(Bytes[46]);
    if (rank == 0 || rank > static_cast<quint32>(std::numeric_limits<qint32>::max()) || standing > 2 || kind > 1 ||
        read > 1 || (read == 1 && standing != 0) || Bytes[47] != 0 || line > static_cast<quint32>(std::numeric_limits<qint32>::max()) ||
        Entry.When >= 100000000000000ULL || run >= Index.Runs.size())
        return false;
    Key.Rank = static_cast<qint32>(rank);
    Entry.Line = static_cast<qint32>(line);
    Entry.Standing = static_cast<TStanding>(standing);
    Entry.Read = read == 1;
    Entry.Run = Index.Runs[run];
    OfRun = kind == 1;
    return Entry.Standing == TStanding::None || line != 0;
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
    if (Segment.Probed.size() + Keys.size() > kMaxProbed) {
        Segment.Probed.clear();
        Segment.Runs.clear();
    }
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
    const auto recordAt = [&](qint64 R, TKey& Key, TEntry& Entry, bool& OfRun) {
        char bytes[kRecordBytes];
        return ReadAt(index.Fd, bytes, kRecordBytes, kIndexHeader + R * kRecordBytes) &&
               RecordOf(index, bytes, Key, Entry, OfRun);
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
                bool ofRun = false;
                if (!recordAt(mid, key, found.Entry, ofRun))
                    return false;
                (KeyLess(key, keys[i]) ? first = mid + 1 : last = mid);
            }
            // The row's standing first, then its runs' records, if any.
            TKey key;
            bool ofRun = false;
            found.Found = first < index.Count && recordAt(first, key, found.Entry, ofRun) && key == keys[i] && !ofRun;
            Segment.Probed[keys[i]] = found;
            if (!found.Found)
                continue;
            std::vector<TEntry> runs;
            TEntry entry;
            for (qint64 r = first + 1; r < index.Count; ++r) {
                if (!recordAt(r, key, entry, ofRun))
                    return false;
                if (!(key == keys[i]) || !ofRun)
                    break;
                runs.push_back(entry);
            }
            if (!runs.empty())
                Segment.Runs[keys[i]] = std::move(runs);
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
            bool ofRun = false;
            if (!RecordOf(index, bytes.constData() + (r - first) * kRecordBytes, key, entry, ofRun) ||
                BucketOf(key, index.Bits) != BucketOf(keys[i], index.Bits) ||
                FingerprintOf(key, index.Bits) != FingerprintOf(keys[i], index.Bits))
                return false;
            // The candidates come in the records' order: the row's standing,
            // then its runs'.
            if (!(key == keys[i]))
                continue;
            if (ofRun)
                Segment.Runs[keys[i]].push_back(entry);
            else
                Segment.Probed[keys[i]] = TProbed{true, entry};
        }
        c = d;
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
    const quint32 moment = static_cast<quint8>(Bytes[53]) | static_cast<quint32>(static_cast<quint8>(Bytes[54])) << 8 |
                           static_cast<quint32>(static_cast<quint8>(Bytes[55])) << 16;
    Row.When = U64At(Bytes + 56);
    if (moment > Index.Moments.size())
        return false;
    Row.Moment = moment == 0 ? 0 : Index.Moments[moment - 1];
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
        const auto counts = [&](const TEntry& Entry) {
            return Entry.Standing != TStanding::None && Runs.count(Entry.Run) > 0;
        };
        for (const auto& [key, probed] : Chunk.Probed) {
            const auto runs = Chunk.Runs.find(key);
            if (runs == Chunk.Runs.end() ? probed.Found && counts(probed.Entry)
                                         : std::any_of(runs->second.begin(), runs->second.end(), counts))
                Keys.push_back(key);
        }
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
                !EachRecord(index, place, 1, [&](const TKey& Key, const TEntry& Entry, bool) {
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
            bool row = true;
            if (!EachRecord(index, qFromLittleEndian(place), 1, [&](const TKey& Key, const TEntry&, bool OfRun) {
                    Keys.push_back(Key);
                    row = !OfRun;
                }) ||
                !row)
                return false;
        }
    }
    for (const auto& [key, entry] : Segment.Rows)
        if (entry.Standing == TStanding::Undecided)
            Keys.push_back(key);
    return true;
}

} // namespace storedrows
