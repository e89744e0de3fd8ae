#include "qtxcommon/import_stored_rows_lines.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "qtxcommon/import_folder_files.h"
#include "util/shared_clock.h"

const QString kStoredRowsName = QStringLiteral(".qtxstored");

namespace storedrows {

// Made of kStoredRowsName: in its unit, so that it is made after it.
const QString kMonthPrefix = kStoredRowsName + u'-';

namespace {

constexpr char kOldMagic[] = "qtx-stored\t1";

} // namespace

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

namespace {

// A row's standing after one more line of its file: stored (by the first
// import that stored it) once any line says so; else undecided by the last
// save that carried it, until a line says that save did not store it. Each
// run's own standing by its own lines alike, kept apart once a second run
// names the row (until then the row's standing is its run's).
void Fold(TSegment& Segment, const TKey& Key, TRowNote Kind, const TEntry& Entry)
{
    const auto [it, fresh] = Segment.Rows.try_emplace(Key);
    TEntry& now = it->second;
    if (Kind == TRowNote::Read) {
        // What a run read and noted nothing else of: its own standing none,
        // changing no other's.
        TEntry read = Entry;
        read.Standing = TStanding::None;
        read.Read = true;
        auto runs = Segment.RunsOf.find(Key);
        if (runs == Segment.RunsOf.end() && !fresh && now.Run != Entry.Run)
            runs = Segment.RunsOf.emplace(Key, std::vector<TEntry>{now}).first;
        if (runs != Segment.RunsOf.end() &&
            std::none_of(runs->second.begin(), runs->second.end(), [&](const TEntry& E) { return E.Run == Entry.Run; }))
            runs->second.push_back(read);
        if (fresh)
            now = read;
        Segment.Newest = std::max(Segment.Newest, Entry.When);
        return;
    }
    auto runs = Segment.RunsOf.find(Key);
    if (runs == Segment.RunsOf.end() && !fresh && now.Run != Entry.Run)
        runs = Segment.RunsOf.emplace(Key, std::vector<TEntry>{now}).first;
    if (runs != Segment.RunsOf.end()) {
        std::vector<TEntry>& list = runs->second;
        const auto own = std::find_if(list.begin(), list.end(), [&](const TEntry& E) { return E.Run == Entry.Run; });
        if (own == list.end()) {
            list.push_back(Entry);
            if (Kind == TRowNote::NotStored)
                list.back().Standing = TStanding::None;
        } else if (Kind == TRowNote::NotStored) {
            if (own->Standing == TStanding::Undecided)
                own->Standing = TStanding::None;
        } else if (own->Standing != TStanding::Stored) {
            *own = Entry;
        }
    }
    if (Kind == TRowNote::NotStored) {
        if (fresh || now.Read) {
            // Its run kept: the run's own standing, none (after another
            // run's "read": an earlier file or part may hold it undecided).
            now = Entry;
            now.Standing = TStanding::None;
        } else if (now.Standing == TStanding::Undecided) {
            now.Standing = TStanding::None;
        }
    } else if (fresh || now.Standing != TStanding::Stored) {
        now = Entry;
    }
    Segment.Newest = std::max(Segment.Newest, Entry.When);
}

} // namespace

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

namespace {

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
    else if (Word == "read")
        Kind = TRowNote::Read;
    else
        return false;
    return true;
}

void NoteNewest(const TMemory& Memory, TSegment& Segment, const TEntry& Entry)
{
    quint64& newest = Segment.NewestBy[Memory.Runs[Entry.Run].Machine];
    newest = std::max(newest, Entry.When);
}

} // namespace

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
    quint32 moment = 0;
    TEntry entry;
    if (Segment.Version == 1) {
        // row, digest, rank, line, stored, file, run start, machine
        if (n != 8 || !KindOf(f[0], kind) || kind == TRowNote::Read || !Digest(f[1], key) || !Number(f[2], rank) ||
            !Number(f[3], line) || !IsStamp(f[4]) || !IsStamp(f[6]))
            return false;
        entry.Run = RunOf(Memory, f[5], f[6], f[7]);
    } else if (f[0] == "run") {
        // Its facts, when there (a line of an earlier version keeps none).
        TRunInfo facts;
        if ((n != 4 && n != 5) || !IsStamp(f[2]) || (n == 5 && !ParseRunFacts(f[4], facts)))
            return false;
        Segment.RunAt[At] = RunOf(Memory, f[1], f[2], f[3], n == 5 ? f[4] : QByteArrayView());
        return true;
    } else {
        // row, digest, rank, line, stored, offset of its run line[, part
        // [, its own moment]]
        qint64 runAt = 0;
        if (n < 6 || n > 8 || !KindOf(f[0], kind) || !Digest(f[1], key) || !Number(f[2], rank) ||
            !Number(f[3], line) || !IsStamp(f[4]) || !Number(f[5], runAt) ||
            (n >= 7 && (kind == TRowNote::NotStored || kind == TRowNote::Read || !PartOf(f[6], part))) ||
            (n == 8 && (moment = MomentOf(Memory, f[7])) == 0))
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
        Segment.Parts[part].push_back(
            TPartRow{key, entry.When, entry.Run, entry.Line, kind == TRowNote::Sent, moment});
    return true;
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

QByteArray RunLine(const QString& File, const QString& Stamp, const QString& Machine, const QByteArray& Facts)
{
    return "run\t" + QUrl::toPercentEncoding(File) + '\t' + Stamp.toLatin1() + '\t' + QUrl::toPercentEncoding(Machine) +
           (Facts.isEmpty() ? QByteArray() : '\t' + Facts) + '\n';
}

namespace {

// A count as the facts write it: 0, or a whole number without leading zero.
bool Count(QByteArrayView Text, int& Value)
{
    qint64 n = 0;
    if (Text == "0") {
        Value = 0;
        return true;
    }
    if (!Number(Text, n))
        return false;
    Value = static_cast<int>(n);
    return true;
}

// An install id as gloOrvelLib_GetMachineId gives it: 32 lower-case hex digits.
bool InstallId(QByteArrayView Text, QString& Out)
{
    if (Text.size() != 32 || !std::all_of(Text.begin(), Text.end(), [](char C) {
            return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f');
        }))
        return false;
    Out = QString::fromLatin1(Text);
    return true;
}

bool HexDigest(QByteArrayView Text, QByteArray& Out)
{
    TKey key;
    if (!Digest(Text, key))
        return false;
    Out = QByteArray(key.Digest.data(), 32);
    return true;
}

// One family of a "kin" fact: "<file>:<start>:<host>:<install id>", the
// file and host percent-encoded, the install id empty where not known.
bool KinEntry(QByteArrayView Text, TImportId& Kin)
{
    const QByteArrayList f = Text.toByteArray().split(':');
    Kin = TImportId{};
    if (f.size() != 4 || f[0].isEmpty() || !IsStamp(f[1]) || (!f[3].isEmpty() && !InstallId(f[3], Kin.MachineId)))
        return false;
    Kin.File = QUrl::fromPercentEncoding(f[0]);
    Kin.Stamp = QString::fromLatin1(f[1]);
    Kin.Machine = QUrl::fromPercentEncoding(f[2]);
    return true;
}

} // namespace

QByteArray RunFactsText(const TStoredRun& Run)
{
    QByteArrayList parts;
    const auto add = [&](const char* Key, const QByteArray& Value) { parts << QByteArray(Key) + '=' + Value; };
    if (!Run.MachineId.isEmpty())
        add("pc", Run.MachineId.toLatin1());
    if (Run.RunNo > 0)
        add("no", QByteArray::number(Run.RunNo));
    if (!Run.Read.isEmpty()) {
        add("read", Run.Read.toLatin1());
        add("by", QUrl::toPercentEncoding(Run.ReadMachine));
        if (!Run.ReadMachineId.isEmpty())
            add("byid", Run.ReadMachineId.toLatin1());
    }
    if (!Run.Digest.isEmpty())
        add("digest", Run.Digest.toHex());
    if (Run.Rows >= 0)
        add("rows", QByteArray::number(Run.Rows));
    if (Run.HasSettings)
        for (const auto& [key, value] : Run.Settings)
            add("set", QUrl::toPercentEncoding(
                           QString::fromLatin1(QUrl::toPercentEncoding(key) + ':' + QUrl::toPercentEncoding(value))));
    if (!Run.WriterStamp.isEmpty()) {
        add("wstart", Run.WriterStamp.toLatin1());
        add("wby", QUrl::toPercentEncoding(Run.WriterMachine));
        if (!Run.WriterMachineId.isEmpty())
            add("wbyid", Run.WriterMachineId.toLatin1());
    }
    if (!Run.WriterDigest.isEmpty())
        add("wdigest", Run.WriterDigest.toHex());
    if (Run.WriterRows >= 0)
        add("wrows", QByteArray::number(Run.WriterRows));
    if (!Run.Kin.empty()) {
        QByteArrayList families;
        qsizetype bytes = 0;
        // Only what reads back as written (a family named otherwise is left
        // out, never a line that would damage the file), and within a
        // quarter of what a run line's facts may hold once encoded again
        // below (a byte at most three).
        for (const TImportId& family : Run.Kin) {
            const QByteArray entry = QUrl::toPercentEncoding(family.File) + ':' + family.Stamp.toLatin1() + ':' +
                                     QUrl::toPercentEncoding(family.Machine) + ':' + family.MachineId.toLatin1();
            TImportId read;
            if (families.size() < kStoredRunKinMax && bytes + entry.size() < kMaxRunFactsBytes / 12 &&
                KinEntry(entry, read)) {
                families << entry;
                bytes += entry.size() + 1;
            }
        }
        if (!families.isEmpty())
            add("kin", QUrl::toPercentEncoding(QString::fromLatin1(families.join(','))));
    }
    // One key at least: a run line with an empty fifth field is none.
    if (parts.isEmpty())
        add("rows", "-1");
    return parts.join('&');
}

bool ParseRunFacts(QByteArrayView Text, TRunInfo& Run)
{
    Run = TRunInfo{};
    if (Text.isEmpty() || Text.size() > kMaxRunFactsBytes)
        return false;
    std::set<QByteArray> seen;
    for (const QByteArray& part : Text.toByteArray().split('&')) {
        const qsizetype eq = part.indexOf('=');
        if (eq <= 0)
            return false;
        const QByteArray key = part.left(eq);
        const QByteArray value = part.mid(eq + 1);
        if (key != "set" && !seen.insert(key).second)
            return false;
        if (key == "read" || key == "wstart") {
            if (!IsStamp(value))
                return false;
            (key == "read" ? Run.Read : Run.WriterStamp) = QString::fromLatin1(value);
        } else if (key == "by" || key == "wby") {
            (key == "by" ? Run.ReadMachine : Run.WriterMachine) = QUrl::fromPercentEncoding(value);
        } else if (key == "digest" || key == "wdigest") {
            if (!HexDigest(value, key == "digest" ? Run.Digest : Run.WriterDigest))
                return false;
        } else if (key == "rows" || key == "wrows") {
            int& count = key == "rows" ? Run.Rows : Run.WriterRows;
            if (value != "-1" && !Count(value, count))
                return false;
        } else if (key == "pc" || key == "byid" || key == "wbyid") {
            if (!InstallId(value, key == "pc" ? Run.MachineId : key == "byid" ? Run.ReadMachineId : Run.WriterMachineId))
                return false;
        } else if (key == "no") {
            qint64 n = 0;
            if (!Number(value, n))
                return false;
            Run.RunNo = static_cast<quint64>(n);
        } else if (key == "kin") {
            // The families its run took for its own file's: each a file name,
            // a start, a host name and an install id (either may be empty).
            const QByteArray list = QByteArray::fromPercentEncoding(value);
            const QByteArrayList families = list.split(',');
            if (list.isEmpty() || families.size() > kStoredRunKinMax)
                return false;
            for (const QByteArray& family : families) {
                TImportId kin;
                if (!KinEntry(family, kin))
                    return false;
                Run.Kin.push_back(std::move(kin));
            }
        } else if (key == "set") {
            const QByteArray both = QByteArray::fromPercentEncoding(value);
            const qsizetype colon = both.indexOf(':');
            if (colon <= 0 || both.indexOf(':', colon + 1) >= 0 || Run.Settings.size() >= 64)
                return false;
            Run.HasSettings = true;
            Run.Settings.emplace_back(QUrl::fromPercentEncoding(both.left(colon)),
                                      QUrl::fromPercentEncoding(both.mid(colon + 1)));
        }
        // Another key: a later version's fact, passed over.
    }
    // A moment and its PC go together, as do a writer's start and its PC.
    if (Run.Read.isEmpty() != !seen.count("by") || Run.WriterStamp.isEmpty() != !seen.count("wby") ||
        (seen.count("byid") && !seen.count("by")) || (seen.count("wbyid") && !seen.count("wby")))
        return false;
    Run.Facts = Text.toByteArray();
    return true;
}

QByteArray EntryLine(const QByteArray& Word, const TKey& Key, qint32 Line, const QByteArray& When, qint64 RunAt,
                     quint64 Part, const QByteArray& Moment)
{
    return Word + QByteArray(Key.Digest.data(), 32).toHex() + '\t' + QByteArray::number(Key.Rank) + '\t' +
           QByteArray::number(Line) + '\t' + When + '\t' + QByteArray::number(RunAt) +
           (Part != 0 ? '\t' + QByteArray::number(Part, 16).rightJustified(16, '0') : QByteArray()) +
           (Part != 0 && !Moment.isEmpty() ? '\t' + Moment : QByteArray()) + '\n';
}

QByteArray MomentText(const QString& Read, const QString& ReadMachine, const QString& ReadMachineId)
{
    TStoredRun moment;
    moment.Read = Read;
    moment.ReadMachine = ReadMachine;
    moment.ReadMachineId = ReadMachineId;
    return RunFactsText(moment);
}

} // namespace storedrows

QString StoredRowsMonthName(double When)
{
    return storedrows::kMonthPrefix + plat::FormatDateTime(QStringLiteral("yyyymm"), When);
}
