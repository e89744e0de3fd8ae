#include "qtxcommon/import_run_settling.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exception.h"
#include "platform/file_ops.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_paths.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_io.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/shared_clock.h"

namespace {

using importfiles::Encoded;
using importfiles::kRecordPrefix;
using importfiles::ParseRecord;
using importfiles::RunFileName;
using importfiles::SystemError;
using importfiles::TRecordRead;

constexpr qint64 kMaxRecordBytes = qint64(64) << 20;
// The largest import file a settling reads.
constexpr qint64 kMaxImportBytes = qint64(1) << 30;

// The identity of the regular file at Path now (links not followed).
plat::TFileIdentity IdentityAt(const QString& Path)
{
    plat::TFileIdentity id;
    struct stat st{};
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return id;
    id.Known = true;
    id.Device = static_cast<quint64>(st.st_dev);
    id.Inode = static_cast<quint64>(st.st_ino);
    id.Size = static_cast<qint64>(st.st_size);
    id.ModifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ChangedNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return id;
}

bool SameFile(const plat::TFileIdentity& A, const plat::TFileIdentity& B)
{
    return A.Known && B.Known && A.Device == B.Device && A.Inode == B.Inode && A.Size == B.Size &&
           A.ModifiedNs == B.ModifiedNs;
}

// Whether two paths name one folder: as written, or once links are resolved.
bool SameFolder(const QString& A, const QString& B)
{
    if (A.isEmpty() || B.isEmpty())
        return false;
    if (QDir::cleanPath(A) == QDir::cleanPath(B))
        return true;
    const QString a = QFileInfo(A).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(B).canonicalFilePath();
}

} // namespace

namespace {

using importfiles::OpenRegular;
using importfiles::ReadOpen;

// The open record, locked; -1 when its program still runs or it is no
// regular file.
int OpenRecordLocked(const QString& Path, struct stat& St)
{
    const int fd = OpenRegular(Path, O_RDWR, St);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadRecord(int Fd, const struct stat& St, QByteArray& Bytes, QString& Why)
{
    if (St.st_size > kMaxRecordBytes) {
        Why = QStringLiteral("larger than %1 bytes").arg(kMaxRecordBytes);
        return false;
    }
    if (!ReadOpen(Fd, St.st_size, Bytes)) {
        Why = QStringLiteral("changed while it was read");
        return false;
    }
    return true;
}

} // namespace

namespace {

using importfiles::AppendSynced;

// An import file as it is now: its bytes (when asked for) and its content's
// digest. Read once per settling, whatever number of records name it.
struct TImportNow
{
    bool Read = false; // a regular file that could be read
    qint64 Size = -1;
    QByteArray Digest;
    qint64 Lines = 0;
};

class TImportFiles
{
public:
    // The file at Path as it is now; Bytes (when given) gets its bytes.
    const TImportNow& At(const QString& Path, QByteArray* Bytes = nullptr)
    {
        auto found = FFiles.find(Path);
        if (found != FFiles.end() && !Bytes)
            return found->second;
        TImportNow now;
        QByteArray bytes;
        struct stat st{};
        const int fd = OpenRegular(Path, O_RDONLY, st);
        if (fd >= 0) {
            now.Read = st.st_size <= kMaxImportBytes && ReadOpen(fd, st.st_size, bytes);
            ::close(fd);
        }
        if (now.Read) {
            now.Size = bytes.size();
            now.Digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
            now.Lines = static_cast<qint64>(LineSpans(bytes).size());
        }
        if (Bytes)
            *Bytes = now.Read ? bytes : QByteArray();
        return FFiles[Path] = now;
    }

private:
    std::map<QString, TImportNow> FFiles;
};

// Whether the file now at the record's path is the file its run read: by
// its content where the record holds the digest Open took (a file only
// touched, or written again with the same bytes, is the same file), else
// by where it lives, its size and its modification time.
bool SameContent(const TRecordRead& R, const TImportNow& Now)
{
    if (!Now.Read)
        return false;
    if (!R.Digest.isEmpty())
        return Now.Size == R.Identity.Size && Now.Digest == R.Digest;
    return SameFile(IdentityAt(R.ImportPath), R.Identity);
}

// A file a killed move or delete set aside (".<name>.taking-<pid>"), which
// the next start puts back.
bool SetAsideExists(const QString& ImportPath)
{
    const QFileInfo info(ImportPath);
    return !QDir(info.absolutePath())
                .entryList({u'.' + info.fileName() + QStringLiteral(".taking-*")}, QDir::Files | QDir::Hidden)
                .isEmpty();
}

QStringList RecordsIn(const QString& Folder)
{
    return QDir(Folder).entryList({kRecordPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
        .filter(QRegularExpression(QStringLiteral("^\\.qtxrun-[0-9]{8}-[0-9]{6}-[0-9]+(-m[0-9a-f]{8})?(-[0-9]+)?$")));
}

// Whether the record is one this program settles: written by a program of
// this machine and import folder, for a file of that folder.
// A record naming its PC's id is this PC's only under the same id: another
// PC given the same host name and import folder leaves it alone.
bool SameMachine(const TRecordRead& R, const TRunOwner& Owner)
{
    return R.HasOwner && !Owner.Machine.isEmpty() && R.Machine == Owner.Machine &&
           (R.MachineId.isEmpty() || R.MachineId == Owner.MachineId);
}

bool OwnedBy(const TRecordRead& R, const TRunOwner& Owner)
{
    return SameMachine(R, Owner) && SameFolder(R.OwnerFolder, Owner.ImportFolder);
}

bool InFolder(const QString& ImportPath, const QString& Folder)
{
    const QFileInfo info(ImportPath);
    return info.isAbsolute() && IsPlainImportName(info.fileName()) && SameFolder(info.absolutePath(), Folder);
}

} // namespace

namespace {
TSaveDecider& SaveDecider()
{
    static TSaveDecider decider;
    return decider;
}

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The saves of a record whose outcome it does not know, decided now where
// the server tells: their lines become stored or pending (and not in
// flight); the others stay as they are. ReadMsLeft (null: no bound) is the
// time the decisions may take, lessened by what they took: a save with too
// little of it left is not asked about.
// Lines found not stored whose part someone changed since go to Changed
// (and count as stored: they are offered again in no file).
void DecideUnknownSaves(TRecordRead& R, qint64* ReadMsLeft, std::vector<int>& Changed)
{
    const TSaveDecider& decide = SaveDecider();
    if (!decide)
        return;
    const auto apply = [&](const std::vector<int>& Lines, const QByteArray& Expect) {
        if (ReadMsLeft && *ReadMsLeft < kMinSettleReadMs)
            return false;
        const int ceiling = ReadMsLeft ? static_cast<int>(std::min<qint64>(*ReadMsLeft, INT_MAX)) : INT_MAX;
        QString why;
        std::vector<int> changed;
        const qint64 began = SteadyMs();
        const TImportRunRecord::TOutcome outcome = decide(Expect, ceiling, why, changed);
        if (ReadMsLeft)
            *ReadMsLeft = std::max<qint64>(0, *ReadMsLeft - (SteadyMs() - began));
        if (outcome == TImportRunRecord::TOutcome::Unknown)
            return false;
        for (const int l : Lines) {
            const bool left = outcome == TImportRunRecord::TOutcome::NotStored &&
                              std::find(changed.begin(), changed.end(), l) != changed.end();
            R.State[static_cast<std::size_t>(l)] = outcome == TImportRunRecord::TOutcome::Stored || left ? 2 : 1;
            if (left)
                Changed.push_back(l);
        }
        return true;
    };
    if (!R.InFlight.empty() && !R.InFlightExpect.isEmpty() && apply(R.InFlight, R.InFlightExpect)) {
        R.InFlight.clear();
        R.SaveOrder.clear();
    }
    for (const auto& [lines, expect] : R.UnknownSaves)
        if (std::all_of(lines.begin(), lines.end(), [&](int l) { return R.State[static_cast<std::size_t>(l)] == 3; }))
            apply(lines, expect);
}

// The hidden files in Folder that a rest or check file's write leaves when
// it is killed before the file gets its name (see WriteLinesFile), read
// once per settling.
class TPartialFiles
{
public:
    explicit TPartialFiles(const QString& Folder) : FFolder(Folder) {}

    // Removes those of the run R (its stamp and import file in the name),
    // whose record is Record: not one whose writer's pid is a live process
    // other than the run's own (a program writing it now), and none at all
    // while another record of the folder is of the same second (its run's
    // files may bear the same name).
    void RemoveOfRun(const QString& Record, const QStringList& Records, const TRecordRead& R)
    {
        const QString sameSecond = kRecordPrefix + R.Stamp + u'-';
        for (const QString& other : Records)
            if (other != Record && other.startsWith(sameSecond))
                return;
        if (!FRead) {
            FNames = QDir(FFolder).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System);
            FRead = true;
        }
        for (const QString& word : {QStringLiteral("rest"), QStringLiteral("check")}) {
            const QString prefix = u'.' + RunFileName(R.ImportPath, word, R.Stamp, 1) + u'.';
            for (const QString& name : FNames) {
                if (!name.startsWith(prefix) || !name.endsWith(QStringLiteral(".part")))
                    continue;
                const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - 5);
                if (digits.isEmpty() || digits.size() > 10 ||
                    !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                    continue;
                const qint64 pid = digits.toLongLong();
                if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
                    continue;
                if (pid != R.Pid && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
                    continue;
                const QByteArray path = QFile::encodeName(QDir(FFolder).filePath(name));
                struct stat st{};
                if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
                    ::unlink(path.constData());
            }
        }
    }

private:
    QString FFolder;
    QStringList FNames;
    bool FRead = false;
};

} // namespace

namespace {

// The run's file as far as its record keeps it: each title and kept line at
// its place, every other line a filler of its own (" " and a line break,
// which joins no neighbour and goes into no file). Empty when the kept
// lines do not make whole lines (a line without its break before others).
// When the values of a settled run's file were read, as its run took it at
// its click (see ValuesReadOf); its own start where the memory cannot be read.
TRunFileCarried SettledValuesRead(const QString& Folder, const TRecordRead& R)
{
    TRunFileCarried read;
    if (!ValuesReadOf(Folder, QFileInfo(R.ImportPath).fileName(), R.Digest, R.Stamp, R.Machine, read, nullptr,
                      R.MachineId)) {
        read = TRunFileCarried{};
        read.ReadStamp = R.Stamp;
        read.ReadMachine = R.Machine;
        read.ReadMachineId = R.MachineId;
    }
    return read;
}

int SettledRows(const TRecordRead& R)
{
    return static_cast<int>(std::count_if(R.State.begin(), R.State.end(), [](char C) { return C != 0; }));
}

// What the memory keeps beside a settled run's rows, as the run itself
// keeps it (TFrmBaseImport's run).
TStoredRun SettledRunFacts(const QString& Folder, const TRecordRead& R, const TRunFileCarried& Read)
{
    TStoredRun facts;
    // Named as the run named itself: its run lines and the settling's are one run.
    facts.MachineId = R.MachineId;
    facts.RunNo = R.RunNo;
    facts.Read = Read.ReadStamp;
    facts.ReadMachine = Read.ReadMachine;
    facts.ReadMachineId = Read.ReadMachineId;
    facts.Digest = R.Digest;
    facts.Rows = SettledRows(R);
    facts.HasSettings = !R.Settings.empty();
    facts.Settings = R.Settings;
    if (RunFileWriter(Folder, QFileInfo(R.ImportPath).fileName(), facts.WriterStamp, facts.WriterMachine,
                      facts.WriterMachineId)) {
        facts.WriterDigest = Read.WholeDigest;
        facts.WriterRows = Read.WholeRows;
    }
    return facts;
}

// What the rest and check files of a settled run carry of it.
TRunFileCarried SettledCarriedOut(const TRecordRead& R, const TRunFileCarried& Read)
{
    TRunFileCarried carried;
    carried.ReadStamp = Read.ReadStamp;
    carried.ReadMachine = Read.ReadMachine;
    carried.ReadMachineId = Read.ReadMachineId;
    carried.Rows = R.Moments;
    // A run of a rest or check file read a part of the whole file that one
    // carries, at any depth.
    if (!Read.WholeDigest.isEmpty() && Read.WholeRows >= 0) {
        carried.WholeDigest = Read.WholeDigest;
        carried.WholeRows = Read.WholeRows;
    } else if (!R.Digest.isEmpty()) {
        carried.WholeDigest = R.Digest;
        carried.WholeRows = SettledRows(R);
    }
    return carried;
}

QByteArray KeptFileBytes(const TRecordRead& R, int LastLine)
{
    QByteArray bytes;
    for (int l = 1; l <= LastLine; ++l) {
        if (!bytes.isEmpty() && !bytes.endsWith('\n') && !bytes.endsWith('\r'))
            return QByteArray();
        if (l <= R.TitleLines)
            bytes += R.Titles[static_cast<std::size_t>(l - 1)];
        else if (const auto it = R.Kept.find(l); it != R.Kept.end())
            bytes += it->second.second;
        else
            bytes += " \n";
    }
    return bytes;
}

// Settles the run of a record whose import file is no longer the one it
// read, from what the record keeps (Bytes: the record, read in full): its
// saves not known are read back, the rows found stored noted so, the rows
// noted sent by a save never sent noted not stored, and the rows of the
// saves still not known written into a check file from the kept lines.
// No rest file: the run's other rows are in the file as it is now, whose
// import decides them by the rows stored. A record of the earlier form
// (without its title lines, or a save's lines not kept) is left as it was.
bool SettleSetAside(const QString& Folder, const QByteArray& Bytes, const TRecordRead& Header, qint64* ReadMsLeft,
                    TSettledRun& Run)
{
    if (Header.KeptCount == 0 || static_cast<qint64>(Header.Titles.size()) != Header.TitleLines)
        return true;
    // Its lines are those of the file it read (bounded as that file was:
    // a settling reads no larger import file).
    TRecordRead r;
    QString why;
    if (!ParseRecord(Bytes, r, why, std::min<qint64>(Header.Identity.Size + 1, kMaxImportBytes))) {
        Run.Problem = why;
        return true;
    }
    const auto allKept = [&](const std::vector<int>& Lines) {
        return std::all_of(Lines.begin(), Lines.end(), [&](int l) { return r.Kept.count(l) > 0; });
    };
    if (!allKept(r.InFlight) ||
        !std::all_of(r.UnknownSaves.begin(), r.UnknownSaves.end(), [&](const auto& S) { return allKept(S.first); }))
        return true;
    const std::vector<char> before = r.State;
    DecideUnknownSaves(r, ReadMsLeft, Run.ChangedLines);
    std::sort(Run.ChangedLines.begin(), Run.ChangedLines.end());
    // Every line a save carried is kept: the found stored, the still not
    // known, and those of saves not stored (or never sent, the kill before
    // their "save" entry), which no save of this run may have stored.
    std::map<int, TRowKey> keys;
    std::vector<int> foundStored, check = r.InFlight, notStored;
    for (const auto& [line, kept] : r.Kept) {
        keys[line] = kept.first;
        const char state = r.State[static_cast<std::size_t>(line)];
        const bool inFlight = std::find(r.InFlight.begin(), r.InFlight.end(), line) != r.InFlight.end();
        if (state == 2 && before[static_cast<std::size_t>(line)] != 2)
            foundStored.push_back(line);
        else if (state == 3)
            check.push_back(line);
        else if (state == 1 && !inFlight)
            notStored.push_back(line);
    }
    std::sort(check.begin(), check.end());
    check.erase(std::unique(check.begin(), check.end()), check.end());
    // A check file's run leaves its rows not stored undecided, as its
    // settling does: its check file's import decides them.
    const TRunFileCarried read = SettledValuesRead(Folder, r);
    const TRunFileCarried carried = SettledCarriedOut(r, read);
    {
        TStoredRowsNote note;
        note.Begin(Folder, r.ImportPath, r.Stamp, keys);
        note.NoteRun(SettledRunFacts(Folder, r, read));
        QString error;
        if (!note.Note(foundStored, error) || !note.Note(check, error, TRowNote::Sent, true) ||
            (!IsCheckFileName(QFileInfo(r.ImportPath).fileName()) &&
             (!note.Note(notStored, error, TRowNote::NotStored, true) ||
              !note.Note(notStored, error, TRowNote::Read)))) {
            Run.Problem = error;
            return false;
        }
    }
    if (check.empty())
        return true;
    const QByteArray kept = KeptFileBytes(r, check.back());
    if (kept.isEmpty()) {
        Run.Problem = QStringLiteral("its kept lines are not whole lines");
        return true;
    }
    // A check file this settling wrote before a kill is taken as it is.
    const TRestFiles written =
        WriteRestFiles(Folder, r.ImportPath, r.Stamp, kept, r.TitleLines, {}, check, true, r.Settings, &keys, carried);
    if (!written.Error.isEmpty()) {
        Run.Problem = written.Error;
        return false;
    }
    Run.CheckPath = written.CheckPath;
    if (const QString name = QFileInfo(r.ImportPath).fileName(); IsRestFileName(name))
        NoteRestFileLeft(Folder, name, r.Digest, QString(), Run.CheckPath);
    return true;
}

// Reads and parses the record at Path: false when it is not a regular file
// or does not read as a record. St, when given, gets its status; Live
// whether a running program holds it (its advisory lock).
bool ReadRecordAt(const QString& Path, TRecordRead& R, struct stat* St = nullptr, bool* Live = nullptr);

// Whether the settled record Name (R, its status St) still has to stay: see
// SettleUnfinishedRuns.
bool SettledRecordNeeded(const QString& Folder, const QString& Name, const TRecordRead& R, const struct stat& St,
                         const QStringList& Records)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 last = St.st_mtim.tv_sec;
    // Old by the server's clock (the shared clock's now) as well as by this
    // PC's: a PC whose clock runs ahead does not take away a record whose
    // files wait.
    const qint64 sharedNow = plat::ToQDateTime(SharedNow()).toSecsSinceEpoch();
    if (now - last > qint64(kRunRecordKeepDays) * 24 * 3600 && sharedNow - last > qint64(kRunRecordKeepDays) * 24 * 3600)
        return false;
    if (now < last + qint64(kServerSessionMinutes) * 60)
        return true;
    QStringList names;
    if (!importfiles::RegisteredFilesOfRun(Folder, R.Stamp, R.Machine, names, R.MachineId))
        return true;
    for (const QString& path : {R.RestPath, R.CheckPath})
        if (!path.isEmpty())
            names << QFileInfo(path).fileName();
    names.removeDuplicates();
    for (const QString& name : std::as_const(names))
        if (QFileInfo::exists(QDir(Folder).filePath(name)) && !RestFileNameImportedBefore(Folder, name))
            return true;
    for (const QString& other : Records) {
        TRecordRead o;
        if (other == Name || !ReadRecordAt(QDir(Folder).filePath(other), o) || o.Ended || o.Settled)
            continue;
        if (names.contains(QFileInfo(o.ImportPath).fileName()))
            return true;
    }
    return false;
}

} // namespace

QString ServerTimeOfPcSecs(qint64 PcSecs)
{
    const auto offset = static_cast<qint64>(std::llround(SharedClockState().Offset));
    return QDateTime::fromSecsSinceEpoch(PcSecs + offset).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString LockFreeByText(qint64 LastCallSecs)
{
    return ServerTimeOfPcSecs(LastCallSecs + qint64(kServerSessionMinutes) * 60);
}

qint64 ServerNowMsLatest()
{
    const auto within = static_cast<qint64>(std::ceil(std::max(0.0, SharedClockState().Within) * 1000));
    return plat::ToQDateTime(SharedNow()).toMSecsSinceEpoch() + within;
}

qint64 LockFreeFromSecs(qint64 LastCallMs)
{
    // The server keeps a session whose last call fell in second s while
    // s is no more than the time-out behind its now: free at the next.
    return LastCallMs / 1000 + qint64(kServerSessionMinutes) * 60 + 1;
}

QString ServerSecsText(qint64 ServerSecs)
{
    return QDateTime::fromSecsSinceEpoch(ServerSecs).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

void SetSaveDecider(TSaveDecider Decider)
{
    SaveDecider() = std::move(Decider);
}

std::vector<TSettledRun> SettleUnfinishedRuns(const QString& Folder, const TRunOwner& Owner,
                                              const std::function<bool()>& Stop, bool* Left, qint64* ReadMsLeft)
{
    std::vector<TSettledRun> settled;
    if (Left)
        *Left = false;
    if (Folder.isEmpty() || Owner.ImportFolder.isEmpty())
        return settled;
    TImportFiles files;
    TPartialFiles partials(Folder);
    const QStringList records = RecordsIn(Folder);
    for (const QString& name : records) {
        if (Stop && Stop()) {
            if (Left)
                *Left = true;
            break;
        }
        const QString path = QDir(Folder).filePath(name);
        struct stat st{};
        const int fd = OpenRecordLocked(path, st);
        if (fd < 0)
            continue;
        struct TClose
        {
            int Fd;
            ~TClose() { ::close(Fd); }
        } closer{fd};
        TSettledRun run;
        run.RecordPath = path;
        QByteArray bytes;
        TRecordRead r;
        QString why;
        // A record that cannot be trusted is kept aside, never read again.
        const auto keepAside = [&] {
            run.RecordPath = path + QStringLiteral(".bad");
            QFile::rename(path, run.RecordPath);
        };
        if (!ReadRecord(fd, st, bytes, why) || !ParseRecord(bytes, r, why)) {
            keepAside();
            run.Problem = why;
            settled.push_back(run);
            continue;
        }
        // Another program's run (another machine, another import folder):
        // left to that program.
        if (!OwnedBy(r, Owner))
            continue;
        // A record of this folder naming a file elsewhere was not written
        // by this program: nothing is read for it.
        if (!InFolder(r.ImportPath, Owner.ImportFolder)) {
            keepAside();
            run.Problem = QStringLiteral("it names a file outside the import folder %1").arg(Owner.ImportFolder);
            settled.push_back(run);
            continue;
        }
        run.ImportPath = r.ImportPath;
        // The run is over (its record's lock is ours): what a killed write
        // of its files left hidden goes.
        partials.RemoveOfRun(name, records, r);
        // A run that ended with its release not confirmed, whose program
        // ended before one was: its session holds the order until the
        // server drops it, counted from the session's last call the record
        // names. Told at each start until then; the record stays so long,
        // for the rows that meet the order held (see OrderHeldByRun).
        if (r.Ended && !r.UnreleasedOrder.isEmpty()) {
            const qint64 freeFrom = LockFreeFromSecs(r.LastCallMs);
            if (plat::ToQDateTime(SharedNow()).toSecsSinceEpoch() < freeFrom) {
                run.EndedHolding = true;
                // Every lock of the session: each order asked for since
                // the last release confirmed.
                run.LockedOrder = r.HeldOrders.isEmpty() ? r.UnreleasedOrder : r.HeldOrders.join(QStringLiteral(", "));
                run.FreeBy = ServerSecsText(freeFrom);
                run.RestPath = r.RestPath;
                run.CheckPath = r.CheckPath;
                settled.push_back(run);
                continue;
            }
        }
        if (r.Ended && !r.Settled) {
            ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        if (r.Settled) {
            // Kept while it keeps the unchanged file from a second import,
            // and that only while anything else refers to it.
            if ((!SameContent(r, files.At(r.ImportPath)) && !SetAsideExists(r.ImportPath)) ||
                !SettledRecordNeeded(Folder, name, r, st, records))
                ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        QByteArray fileBytes;
        const TImportNow& now = files.At(r.ImportPath, &fileBytes);
        if (!SameContent(r, now)) {
            // Taken aside by a kill during its move: settled once it is back.
            if (!IdentityAt(r.ImportPath).Known && SetAsideExists(r.ImportPath))
                continue;
            // Its locks are told, and its saves in doubt settled from the
            // lines it kept; then it is set aside.
            run.LockedOrder = !r.SaveOrder.isEmpty() ? r.SaveOrder : r.LockedOrder;
            if (!run.LockedOrder.isEmpty())
                run.FreeBy = LockFreeByText(st.st_mtim.tv_sec);
            if (SettleSetAside(Folder, bytes, r, ReadMsLeft, run))
                keepAside();
            run.FileChanged = true;
            settled.push_back(run);
            continue;
        }
        // The lines it names are lines of the file as it is.
        if (!ParseRecord(bytes, r, why, now.Lines)) {
            keepAside();
            run.ImportPath.clear();
            run.Problem = why;
            settled.push_back(run);
            continue;
        }
        // A save whose outcome is not known is read back first; the rows
        // found stored are noted with the rows stored before.
        const std::vector<char> before = r.State;
        DecideUnknownSaves(r, ReadMsLeft, run.ChangedLines);
        std::sort(run.ChangedLines.begin(), run.ChangedLines.end());
        std::vector<int> dataLines, foundStored;
        for (std::size_t l = 1; l < r.State.size(); ++l) {
            if (r.State[l] != 0)
                dataLines.push_back(static_cast<int>(l));
            if (r.State[l] == 2 && before[l] != 2)
                foundStored.push_back(static_cast<int>(l));
        }
        std::vector<int> rest, check = r.InFlight;
        for (std::size_t l = 1; l < r.State.size(); ++l) {
            if (r.State[l] == 1 && std::find(r.InFlight.begin(), r.InFlight.end(), static_cast<int>(l)) == r.InFlight.end())
                rest.push_back(static_cast<int>(l));
            else if (r.State[l] == 3)
                check.push_back(static_cast<int>(l));
        }
        std::sort(check.begin(), check.end());
        // The keys are those the run had: its file (the content it read)
        // under its settings, with the ranks its note carries.
        std::map<int, TRowKey> keys;
        try {
            TRowRanks carried;
            QString error;
            if (!ReadRunRanks(Folder, QFileInfo(r.ImportPath).fileName(), carried, &error))
                throw EInOutError(error);
            TCsvFile csv(r.ImportPath);
            keys = RowKeysOfFile(csv, dataLines, r.Settings, carried);
        } catch (const Exception& E) {
            run.Problem = E.Message();
            settled.push_back(run);
            continue;
        }
        // The rows found stored are noted with the rows stored before; the
        // check file's stay undecided for every other import (a kill may
        // have come before the run noted its save), and the rest's are not
        // (a save found not stored, or one the kill kept from being sent)
        // and are noted as what the run read (see TStoredRowsNote::NoteRead),
        // but for a check file's run: its rest joins its check file, whose
        // import decides them by the saves they came from.
        const TRunFileCarried read = SettledValuesRead(Folder, r);
        const TRunFileCarried carried = SettledCarriedOut(r, read);
        {
            TStoredRowsNote note;
            note.Begin(Folder, r.ImportPath, r.Stamp, keys);
            note.NoteRun(SettledRunFacts(Folder, r, read));
            QString error;
            if (!note.Note(foundStored, error) || !note.Note(check, error, TRowNote::Sent, true) ||
                (!IsCheckFileName(QFileInfo(r.ImportPath).fileName()) &&
                 (!note.Note(rest, error, TRowNote::NotStored, true) || !note.Note(rest, error, TRowNote::Read)))) {
                run.Problem = error;
                settled.push_back(run);
                continue;
            }
        }
        run.LockedOrder = !r.SaveOrder.isEmpty() ? r.SaveOrder : r.LockedOrder;
        // The record's last entry is the run's last call it knows; this
        // settling's own entries come after it.
        if (!run.LockedOrder.isEmpty())
            run.FreeBy = LockFreeByText(st.st_mtim.tv_sec);
        if (!rest.empty() || !check.empty()) {
            // The lines are cut from the very bytes whose content was judged.
            // The run's own files, when its end wrote them, are taken as
            // they are: the record may have fallen behind the run.
            const TRestFiles written =
                WriteRestFiles(Folder, r.ImportPath, r.Stamp, fileBytes, r.TitleLines, rest, check, true, r.Settings,
                               &keys, carried);
            if (!written.Error.isEmpty()) {
                run.Problem = written.Error;
                settled.push_back(run);
                continue;
            }
            run.RestPath = written.RestPath;
            run.CheckPath = written.CheckPath;
        }
        // Once: the record now says where the rest went.
        if (!AppendSynced(fd, bytes, "files\t" + Encoded(run.RestPath) + '\t' + Encoded(run.CheckPath)))
            run.Problem = path + QStringLiteral(": ") + SystemError(errno);
        else if (const QString name = QFileInfo(r.ImportPath).fileName(); IsRestFileName(name))
            NoteRestFileLeft(Folder, name, r.Digest, run.RestPath, run.CheckPath);
        settled.push_back(run);
    }
    return settled;
}

namespace {

// The record at Path, read (without its lock) and parsed: false when it
// cannot be.
bool ReadRecordAt(const QString& Path, TRecordRead& R, struct stat* St, bool* Live)
{
    struct stat st{};
    const int fd = OpenRegular(Path, O_RDONLY, st);
    if (fd < 0)
        return false;
    QByteArray bytes;
    QString why;
    const bool read = ReadRecord(fd, st, bytes, why);
    if (Live)
        *Live = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    if (St)
        *St = st;
    return read && ParseRecord(bytes, R, why);
}

// The kept run of the file at ImportPath whose content Now() tells (asked
// only when a record names that path).
bool FindKeptRun(const QString& Folder, const QString& ImportPath, const std::function<plat::TFileIdentity()>& Now,
                 TKeptRun* Run)
{
    if (Folder.isEmpty())
        return false;
    const QString wanted = QDir::cleanPath(QFileInfo(ImportPath).absoluteFilePath());
    std::optional<plat::TFileIdentity> identity;
    for (const QString& name : RecordsIn(Folder)) {
        TRecordRead r;
        if (!ReadRecordAt(QDir(Folder).filePath(name), r) || !r.Settled)
            continue;
        if (QDir::cleanPath(QFileInfo(r.ImportPath).absoluteFilePath()) != wanted)
            continue;
        if (!identity)
            identity = Now();
        if (!identity->Known)
            return false;
        // By content where both know it; else by identity.
        const bool same = !r.Digest.isEmpty() && !identity->Digest.isEmpty()
                              ? r.Identity.Size == identity->Size && r.Digest == identity->Digest
                              : SameFile(r.Identity, *identity);
        if (same) {
            if (Run) {
                Run->RestPath = r.RestPath;
                Run->CheckPath = r.CheckPath;
                Run->Ended = r.Ended;
            }
            return true;
        }
    }
    return false;
}

} // namespace

bool UnfinishedRunOf(const QString& Folder, const QString& ImportPath, const plat::TFileIdentity& Identity,
                     TKeptRun* Run)
{
    return FindKeptRun(Folder, ImportPath, [&Identity] { return Identity; }, Run);
}

bool UnfinishedRunOf(const QString& Folder, const QString& ImportPath, TKeptRun* Run)
{
    return FindKeptRun(
        Folder, ImportPath,
        [&ImportPath] {
            plat::TFileIdentity now = IdentityAt(ImportPath);
            if (now.Known)
                now.Digest = plat::DigestOfFile(ImportPath);
            return now;
        },
        Run);
}

bool RunSettingsFromRecord(const QString& Folder, const QString& Name, TRunSettings& Settings)
{
    Settings.clear();
    if (Folder.isEmpty() || Name.isEmpty())
        return false;
    for (const QString& record : RecordsIn(Folder)) {
        TRecordRead r;
        if (!ReadRecordAt(QDir(Folder).filePath(record), r) || !r.Settled || r.Settings.empty())
            continue;
        for (const QString& file : {r.RestPath, r.CheckPath})
            if (!file.isEmpty() && QFileInfo(file).fileName() == Name) {
                Settings = r.Settings;
                return true;
            }
    }
    return false;
}

bool OrderHeldByRun(const QString& Folder, const QString& Order, TOrderHolder& Holder, const QString& Except,
                    const TLockHolderSaid& Said)
{
    if (Folder.isEmpty() || Order.isEmpty())
        return false;
    bool found = false;
    for (const QString& name : RecordsIn(Folder)) {
        const QString path = QDir(Folder).filePath(name);
        if (!Except.isEmpty() && SameFolder(path, Except))
            continue;
        struct stat st{};
        bool live = false;
        TRecordRead r;
        if (!ReadRecordAt(path, r, &st, &live))
            continue;
        if (r.Ended) {
            // A run that ended with its release not confirmed and whose
            // program ended before one was (this PC's or another's): its
            // dead session holds the order until the server drops it.
            if (live || r.UnreleasedOrder.isEmpty() || (found && !Said.LogId))
                continue;
            const bool bySession = Said.LogId > 0 && !r.Sessions.empty() &&
                                   std::find(r.Sessions.begin(), r.Sessions.end(), Said.LogId) != r.Sessions.end();
            if (Said.LogId > 0 && !r.Sessions.empty() ? !bySession
                                                      : r.UnreleasedOrder != Order && !r.HeldOrders.contains(Order))
                continue;
            // On the clock the program says times in, counted from the last
            // call the record names (the server's refusal, naming the
            // session, tells that it still holds it).
            const qint64 freeFrom = LockFreeFromSecs(r.LastCallMs);
            if (!bySession && plat::ToQDateTime(SharedNow()).toSecsSinceEpoch() >= freeFrom)
                continue;
            Holder = TOrderHolder{};
            Holder.ImportPath = r.ImportPath;
            Holder.Stamp = r.Stamp;
            Holder.Machine = r.Machine;
            Holder.FreeBy = ServerSecsText(freeFrom);
            Holder.Ended = true;
            Holder.RestPath = r.RestPath;
            return true;
        }
        const bool names = r.SaveOrder.isEmpty() ? r.HeldOrders.contains(Order) : r.SaveOrder == Order;
        qint64 freeBy = st.st_mtim.tv_sec + kServerSessionMinutes * 60;
        bool saidByServer = false; // freeBy on the server's clock already
        if (Said.LogId > 0 && !r.Sessions.empty()) {
            // The server named the session: the run that used it holds the
            // order, settled or not; of two such records, one that names
            // the order. (A record without sessions, of an older program, is
            // judged as below.)
            if (std::find(r.Sessions.begin(), r.Sessions.end(), Said.LogId) == r.Sessions.end() || (found && !names))
                continue;
            if (Said.DropAt.isValid()) {
                freeBy = Said.DropAt.toSecsSinceEpoch();
                saidByServer = true;
            }
        } else {
            if (r.Settled || !names || found)
                continue;
            // A record of this PC whose program is gone: its lock is told by
            // the settling at the next start.
            if (!live && SameMachine(r, TRunOwner::Here(QString())))
                continue;
            // Past the time-out the server has dropped that session's lock
            // (a program that runs keeps its session alive).
            if (!live && freeBy < QDateTime::currentSecsSinceEpoch())
                continue;
        }
        Holder.Running = live;
        Holder.Ended = false;
        Holder.RestPath.clear();
        Holder.ImportPath = r.ImportPath;
        Holder.Stamp = r.Stamp;
        Holder.Machine = r.Machine;
        Holder.FreeBy = saidByServer ? QDateTime::fromSecsSinceEpoch(freeBy).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                            : ServerTimeOfPcSecs(freeBy);
        found = true;
        if (names)
            return true;
    }
    return found;
}

bool RunFileFacts(const QString& Folder, const QString& File, const QString& Stamp, const QString& Machine,
                  TRunFileFacts& Facts, const QString& MachineId, quint64 RunNo)
{
    // Of one host name, the run of that install and number where both sides
    // name them (two PCs of one host name, one second).
    const auto sameRun = [&](const QString& Id, quint64 No) {
        return (Id.isEmpty() || MachineId.isEmpty() || Id == MachineId) && (No == 0 || RunNo == 0 || No == RunNo);
    };
    // A record's lines are bounded by its file's bytes, and these here: no
    // claim of a record sets more than this much to be allocated.
    constexpr qint64 kMaxLines = qint64(4) << 20;
    if (Folder.isEmpty() || Stamp.isEmpty())
        return false;
    for (const QString& name : RecordsIn(Folder)) {
        if (!name.startsWith(kRecordPrefix + Stamp + u'-'))
            continue;
        const QString path = QDir(Folder).filePath(name);
        struct stat st{};
        const int fd = OpenRegular(path, O_RDONLY, st);
        if (fd < 0)
            continue;
        QByteArray bytes;
        QString why;
        TRecordRead head;
        const bool read = ReadRecord(fd, st, bytes, why) && ParseRecord(bytes, head, why);
        // Its program holds its lock while it runs; a killed one's goes
        // with it.
        const bool live = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        if (!read || head.Stamp != Stamp ||
            (head.HasOwner && (head.Machine != Machine || !sameRun(head.MachineId, head.RunNo))) ||
            (!File.isEmpty() && QFileInfo(head.ImportPath).fileName() != File))
            continue;
        TRecordRead r;
        if (!ParseRecord(bytes, r, why, std::min<qint64>(head.Identity.Size + 1, kMaxLines)))
            return false;
        Facts.Rows = static_cast<int>(std::count_if(r.State.begin(), r.State.end(), [](char C) { return C != 0; }));
        Facts.Digest = r.Digest;
        Facts.Ended = r.Ended;
        Facts.Live = live && !r.Ended;
        Facts.Settings = r.Settings;
        return true;
    }
    // The record gone (a settled record goes once its file changed, a kept
    // one once its files are imported): the memory of rows stored keeps
    // what it said beside the run's rows, for as long as it keeps them. A
    // run whose record went has ended. A run that stored nothing itself is
    // known by the imports of the rest and check files it wrote.
    std::vector<TStoredRun> runs;
    if (!StoredRuns(Folder, runs))
        return false;
    for (const TStoredRun& run : runs)
        if (run.Stamp == Stamp && run.Machine == Machine && sameRun(run.MachineId, run.RunNo) &&
            (File.isEmpty() || run.File == File) &&
            !run.Digest.isEmpty() && run.Rows >= 0) {
            Facts.Rows = run.Rows;
            Facts.Digest = run.Digest;
            Facts.Ended = true;
            Facts.Settings = run.Settings;
            return true;
        }
    if (!File.isEmpty())
        return false;
    for (const TStoredRun& run : runs)
        if (run.WriterStamp == Stamp && run.WriterMachine == Machine && !run.WriterDigest.isEmpty() &&
            run.WriterRows >= 0) {
            Facts.Rows = run.WriterRows;
            Facts.Digest = run.WriterDigest;
            Facts.Ended = true;
            Facts.Settings = run.Settings;
            return true;
        }
    return false;
}
