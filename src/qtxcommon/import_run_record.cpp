#include "qtxcommon/import_run_record.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"

namespace {

constexpr char kMagic[] = "qtx-run\t1";
constexpr qint64 kMaxRecordBytes = qint64(64) << 20;
const QString kRecordPrefix = QStringLiteral(".qtxrun-");

QByteArray Encoded(const QString& Text)
{
    return QUrl::toPercentEncoding(Text);
}

QString Decoded(const QByteArray& Text)
{
    return QUrl::fromPercentEncoding(Text);
}

QByteArray Ranges(const std::vector<int>& Lines)
{
    std::vector<int> sorted = Lines;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QByteArray out;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(sorted[i]);
        if (j > i)
            out += '-' + QByteArray::number(sorted[j]);
        i = j + 1;
    }
    return out;
}

// "2-40,45": ascending, each line from 1 to MaxLine. False when it is not so.
bool ParseRanges(const QByteArray& Text, int MaxLine, std::vector<int>& Lines)
{
    Lines.clear();
    if (Text.isEmpty())
        return true;
    int last = 0;
    for (const QByteArray& part : Text.split(',')) {
        const QList<QByteArray> ends = part.split('-');
        if (ends.isEmpty() || ends.size() > 2)
            return false;
        int bounds[2] = {0, 0};
        for (int k = 0; k < ends.size(); ++k) {
            const QByteArray& e = ends[k];
            if (e.isEmpty() || e.size() > 10 || !std::all_of(e.begin(), e.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            const qint64 v = e.toLongLong();
            if (v < 1 || v > MaxLine)
                return false;
            bounds[k] = static_cast<int>(v);
        }
        if (ends.size() == 1)
            bounds[1] = bounds[0];
        if (bounds[0] <= last || bounds[1] < bounds[0])
            return false;
        for (int l = bounds[0]; l <= bounds[1]; ++l)
            Lines.push_back(l);
        last = bounds[1];
    }
    return true;
}

QString SystemError(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

bool WriteAll(int Fd, const char* Data, qsizetype Size, QString* Error)
{
    while (Size > 0) {
        const ssize_t n = ::write(Fd, Data, static_cast<size_t>(Size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (Error)
                *Error = SystemError(n < 0 ? errno : ENOSPC);
            return false;
        }
        Data += n;
        Size -= n;
    }
    return true;
}

void SyncFolder(const QString& Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The folder's entries on the disk; false (errno set) when they are not.
bool SyncFolderChecked(const QString& Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int why = errno;
    ::close(fd);
    errno = why;
    return ok;
}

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

// A record as read back.
struct TRecordRead
{
    QString ImportPath;
    plat::TFileIdentity Identity;
    QString Stamp;
    int TitleLines = 0;
    std::vector<char> State; // as TImportRunRecord keeps it
    std::vector<int> InFlight;
    // What decides the save in flight and each save settled as not known
    // (with its lines), from their "expect" entries.
    QByteArray InFlightExpect;
    std::vector<std::pair<std::vector<int>, QByteArray>> UnknownSaves;
    QString LockedOrder;
    QString SaveOrder;
    bool Settled = false; // a "files" line
    QString RestPath;
    QString CheckPath;
    bool Ended = false;
};

// Strict: a record that does not read as written is refused with the reason.
bool ParseRecord(const QByteArray& Bytes, TRecordRead& R, QString& Why)
{
    // A last line without its break was torn by the kill: left out.
    const qsizetype end = Bytes.lastIndexOf('\n');
    if (end < 0) {
        Why = QStringLiteral("no header");
        return false;
    }
    const QList<QByteArray> lines = Bytes.left(end).split('\n');
    if (lines.size() < 7 || lines[0] != kMagic) {
        Why = QStringLiteral("no header");
        return false;
    }
    auto fields = [](const QByteArray& Line) { return Line.split('\t'); };
    auto bad = [&](int Index) {
        Why = QStringLiteral("line %1 cannot be read").arg(Index + 1);
        return false;
    };
    const QList<QByteArray> path = fields(lines[1]);
    const QList<QByteArray> ident = fields(lines[2]);
    const QList<QByteArray> start = fields(lines[3]);
    const QList<QByteArray> titles = fields(lines[4]);
    const QList<QByteArray> data = fields(lines[5]);
    if (path.size() != 2 || path[0] != "path" || path[1].isEmpty())
        return bad(1);
    R.ImportPath = Decoded(path[1]);
    if (ident.size() != 5 || ident[0] != "identity")
        return bad(2);
    bool ok[4] = {};
    R.Identity.Known = true;
    R.Identity.Device = ident[1].toULongLong(&ok[0]);
    R.Identity.Inode = ident[2].toULongLong(&ok[1]);
    R.Identity.Size = ident[3].toLongLong(&ok[2]);
    R.Identity.ModifiedNs = ident[4].toLongLong(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || R.Identity.Size < 0)
        return bad(2);
    static const QRegularExpression stampPattern(QStringLiteral("^[0-9]{8}-[0-9]{6}$"));
    if (start.size() != 2 || start[0] != "start" || !stampPattern.match(QString::fromLatin1(start[1])).hasMatch())
        return bad(3);
    R.Stamp = QString::fromLatin1(start[1]);
    bool titlesOk = false;
    if (titles.size() != 2 || titles[0] != "titles")
        return bad(4);
    R.TitleLines = titles[1].toInt(&titlesOk);
    // A line takes at least its break: no file has more lines than bytes.
    const qint64 maxLine = std::min<qint64>(R.Identity.Size + 1, 1 << 30);
    if (!titlesOk || R.TitleLines < 0 || R.TitleLines > maxLine)
        return bad(4);
    std::vector<int> list;
    if (data.size() != 2 || data[0] != "lines" || !ParseRanges(data[1], static_cast<int>(maxLine), list))
        return bad(5);
    R.State.assign(static_cast<std::size_t>(list.empty() ? 1 : list.back() + 1), 0);
    for (const int l : list)
        R.State[static_cast<std::size_t>(l)] = 1; // pending
    const int lastLine = static_cast<int>(R.State.size()) - 1;
    auto known = [&](const std::vector<int>& Lines) {
        return std::all_of(Lines.begin(), Lines.end(), [&](int l) { return l <= lastLine && R.State[l] != 0; });
    };
    const QList<QByteArray> pid = fields(lines[6]);
    if (pid.size() != 2 || pid[0] != "pid")
        return bad(6);
    bool saveOpen = false;
    QByteArray expect;
    for (int i = 7; i < lines.size(); ++i) {
        const QList<QByteArray> f = fields(lines[i]);
        const QByteArray& kind = f[0];
        if (R.Ended || R.Settled) {
            // Only the end may follow the files' line.
            if (!(R.Settled && !R.Ended && kind == "end" && f.size() == 1))
                return bad(i);
            R.Ended = true;
        } else if (kind == "lock" && f.size() == 2 && !f[1].isEmpty()) {
            R.LockedOrder = Decoded(f[1]);
        } else if (kind == "release" && f.size() == 2 && !f[1].isEmpty()) {
            if (R.LockedOrder == Decoded(f[1]))
                R.LockedOrder.clear();
        } else if (kind == "save" && f.size() == 3 && !saveOpen && !f[1].isEmpty()) {
            if (!ParseRanges(f[2], lastLine < 1 ? 1 : lastLine, list) || !known(list))
                return bad(i);
            R.SaveOrder = Decoded(f[1]);
            R.InFlight = list;
            R.InFlightExpect = expect;
            expect.clear();
            saveOpen = true;
        } else if (kind == "expect" && f.size() == 2 && !saveOpen && !f[1].isEmpty()) {
            expect = Decoded(f[1]).toUtf8();
        } else if ((kind == "saved" || kind == "notsaved" || kind == "unknown") && f.size() == 1 && saveOpen) {
            const char state = kind == "saved" ? 2 : kind == "unknown" ? 3 : 1;
            for (const int l : R.InFlight)
                R.State[static_cast<std::size_t>(l)] = state;
            if (kind == "unknown" && !R.InFlightExpect.isEmpty())
                R.UnknownSaves.emplace_back(R.InFlight, R.InFlightExpect);
            R.InFlightExpect.clear();
            R.InFlight.clear();
            R.SaveOrder.clear();
            saveOpen = false;
        } else if ((kind == "stored" || kind == "notstored") && f.size() == 2) {
            if (!ParseRanges(f[1], lastLine < 1 ? 1 : lastLine, list) || !known(list))
                return bad(i);
            for (const int l : list)
                R.State[static_cast<std::size_t>(l)] = kind == "stored" ? 2 : 1;
        } else if (kind == "files" && f.size() == 3) {
            R.Settled = true;
            R.RestPath = Decoded(f[1]);
            R.CheckPath = Decoded(f[2]);
        } else if (kind == "end" && f.size() == 1) {
            R.Ended = true;
        } else {
            return bad(i);
        }
    }
    return true;
}

// The name of a run's file: "<base>-<word>-<stamp>[-n].<ext>".
QString RunFileName(const QString& ImportPath, const QString& Word, const QString& Stamp, int N)
{
    const QFileInfo info(ImportPath);
    QString name = info.completeBaseName() + u'-' + Word + u'-' + Stamp;
    if (N > 1)
        name += u'-' + QString::number(N);
    if (!info.suffix().isEmpty())
        name += u'.' + info.suffix();
    return name;
}

QByteArray LinesBytes(const QByteArray& Bytes, const std::vector<std::pair<qsizetype, qsizetype>>& Spans,
                      int TitleLines, const std::vector<int>& Lines)
{
    QByteArray out;
    const auto add = [&](int Line) {
        if (Line >= 1 && static_cast<std::size_t>(Line) <= Spans.size()) {
            const auto& s = Spans[static_cast<std::size_t>(Line - 1)];
            out.append(Bytes.constData() + s.first, s.second);
        }
    };
    for (int l = 1; l <= TitleLines; ++l)
        add(l);
    for (const int l : Lines)
        add(l);
    return out;
}

// Whether Content is the first TitleLines lines of Bytes and then lines of
// it after them, in order, each whole: a file made from this import file.
bool MadeOfLines(const QByteArray& Content, const QByteArray& Bytes,
                 const std::vector<std::pair<qsizetype, qsizetype>>& Spans, int TitleLines)
{
    qsizetype at = 0;
    const auto matches = [&](std::size_t Line) {
        const auto& s = Spans[Line];
        return s.second <= Content.size() - at && std::memcmp(Content.constData() + at, Bytes.constData() + s.first,
                                                              static_cast<std::size_t>(s.second)) == 0;
    };
    std::size_t line = 0;
    for (; line < Spans.size() && line < static_cast<std::size_t>(std::max(0, TitleLines)); ++line) {
        if (!matches(line))
            return false;
        at += Spans[line].second;
    }
    bool any = false;
    for (; line < Spans.size() && at < Content.size(); ++line) {
        if (matches(line)) {
            at += Spans[line].second;
            any = true;
        }
    }
    return any && at == Content.size();
}

// A file of this run (Word, Stamp) already in Folder and made of Bytes'
// lines: its path, empty when there is none.
QString ExistingRunFile(const QString& Folder, const QString& ImportPath, const QString& Word, const QString& Stamp,
                        const QByteArray& Bytes, const std::vector<std::pair<qsizetype, qsizetype>>& Spans,
                        int TitleLines)
{
    for (int n = 1; n < 1000; ++n) {
        const QString path = QDir(Folder).filePath(RunFileName(ImportPath, Word, Stamp, n));
        struct stat st{};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return QString();
        if (!S_ISREG(st.st_mode) || st.st_size > Bytes.size())
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && MadeOfLines(f.read(Bytes.size() + 1), Bytes, Spans, TitleLines))
            return path;
    }
    return QString();
}

// Writes Content as a new file "<base>-<word>-<stamp>[-n].<ext>" in Folder:
// under a hidden name first, synced, then linked to the first free name, so
// that a file of that name is always whole. Where the folder's file system
// has no links, the file is created under its name and written there.
QString WriteLinesFile(const QString& Folder, const QString& ImportPath, const QString& Word, const QString& Stamp,
                       const QByteArray& Content, QString& Error)
{
    const auto fail = [&](const QString& Path, int Why) {
        Error = Path + QStringLiteral(": ") + SystemError(Why);
        return QString();
    };
    const auto writeSynced = [&](int Fd, const QString& Path) {
        int why = 0;
        if (!plat::WriteAllToFile(Fd, Content, Path, &why) || ::fsync(Fd) != 0)
            why = why ? why : errno;
        if (::close(Fd) != 0 && why == 0)
            why = errno;
        return why;
    };
    const QString hidden = QDir(Folder).filePath(u'.' + RunFileName(ImportPath, Word, Stamp, 1) + QStringLiteral(".") +
                                                 QString::number(::getpid()) + QStringLiteral(".part"));
    const QByteArray hiddenName = QFile::encodeName(hidden);
    ::unlink(hiddenName.constData());
    int fd = ::open(hiddenName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(hidden, errno);
    if (const int why = writeSynced(fd, hidden); why != 0) {
        // A cut copy would pass for the rest: none is left.
        ::unlink(hiddenName.constData());
        return fail(hidden, why);
    }
    QString path;
    bool linked = false;
    int why = EEXIST;
    for (int n = 1; n < 1000; ++n) {
        path = QDir(Folder).filePath(RunFileName(ImportPath, Word, Stamp, n));
        if (::link(hiddenName.constData(), QFile::encodeName(path).constData()) == 0) {
            linked = true;
            break;
        }
        why = errno;
        if (why != EEXIST)
            break;
    }
    ::unlink(hiddenName.constData());
    if (!linked && why != EPERM && why != EOPNOTSUPP && why != ENOSYS)
        return fail(path, why);
    if (!linked) {
        // No links here: created exclusively under its name and written.
        for (int n = 1; n < 1000; ++n) {
            path = QDir(Folder).filePath(RunFileName(ImportPath, Word, Stamp, n));
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0)
            return fail(path, errno);
        if (const int failed = writeSynced(fd, path); failed != 0) {
            ::unlink(QFile::encodeName(path).constData());
            return fail(path, failed);
        }
    }
    SyncFolder(Folder);
    return path;
}

} // namespace

// ---- The record of a run -----------------------------------------------------------------------

namespace {

std::mutex EntryHookMutex;
std::function<int(const QByteArray&)> EntryHook;

int EntryHookAnswer(const QByteArray& Entry)
{
    std::function<int(const QByteArray&)> hook;
    {
        const std::lock_guard<std::mutex> lock(EntryHookMutex);
        hook = EntryHook;
    }
    return hook ? hook(Entry) : 0;
}

} // namespace

void TImportRunRecord::SetEntryHookForTests(std::function<int(const QByteArray& Entry)> Hook)
{
    const std::lock_guard<std::mutex> lock(EntryHookMutex);
    EntryHook = std::move(Hook);
}

TImportRunRecord::~TImportRunRecord()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

bool TImportRunRecord::Begin(const QString& Folder, const QString& ImportPath, const plat::TFileIdentity& Identity,
                             const QString& Stamp, int TitleLines, const std::vector<int>& DataLines, QString* Error)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FImportPath = ImportPath;
    FStamp = Stamp;
    FTitleLines = TitleLines;
    const int last = DataLines.empty() ? 0 : *std::max_element(DataLines.begin(), DataLines.end());
    FState.assign(static_cast<std::size_t>(last) + 1, kNone);
    for (const int l : DataLines)
        if (l > 0)
            FState[static_cast<std::size_t>(l)] = kPending;
    FInFlight.clear();
    FFailure.clear();
    FFailed = false;
    FBytesWritten = 0;
    if (Folder.isEmpty())
        return true;
    FPath = QDir(Folder).filePath(kRecordPrefix + Stamp + u'-' + QString::number(::getpid()));
    FHandle = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FHandle < 0 || ::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        const QString why = SystemError(errno);
        FFailure = FPath + QStringLiteral(": ") + why;
        FFailed = true;
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = -1;
        FPath.clear();
        if (Error)
            *Error = why;
        return false;
    }
    QByteArray header = QByteArray(kMagic) + '\n';
    header += "path\t" + Encoded(ImportPath) + '\n';
    header += "identity\t" + QByteArray::number(Identity.Device) + '\t' + QByteArray::number(Identity.Inode) + '\t' +
              QByteArray::number(Identity.Size) + '\t' + QByteArray::number(Identity.ModifiedNs) + '\n';
    header += "start\t" + Stamp.toLatin1() + '\n';
    header += "titles\t" + QByteArray::number(TitleLines) + '\n';
    header += "lines\t" + Ranges(DataLines) + '\n';
    header += "pid\t" + QByteArray::number(::getpid());
    if (!Append(header, true) || !SyncFolderChecked(Folder)) {
        // No record to rely on: none is left behind either.
        if (FFailure.isEmpty())
            FFailure = Folder + QStringLiteral(": ") + SystemError(errno);
        FFailed = true;
        const QString prefix = FPath + QStringLiteral(": ");
        ::unlink(QFile::encodeName(FPath).constData());
        ::close(FHandle);
        FHandle = -1;
        FPath.clear();
        if (Error)
            *Error = FFailure.startsWith(prefix) ? FFailure.mid(prefix.size()) : FFailure;
        return false;
    }
    return true;
}

bool TImportRunRecord::Append(const QByteArray& Line, bool Sync)
{
    // Called under FMutex. One write per entry: a kill tears at most the last.
    // After a failure nothing more is written: a later entry after a torn
    // one would make the record unreadable.
    if (FHandle < 0)
        return FPath.isEmpty() && !FFailed;
    const int injected = EntryHookAnswer(Line);
    if (FFailed)
        return false;
    const QByteArray bytes = Line + '\n';
    int why = injected;
    if (injected != 0 || !plat::WriteAllToFile(FHandle, bytes, FPath, &why) ||
        (Sync && ::fdatasync(FHandle) != 0)) {
        FFailure = FPath + QStringLiteral(": ") + SystemError(why ? why : errno);
        FFailed = true;
        return false;
    }
    FBytesWritten += bytes.size();
    return true;
}

void TImportRunRecord::Stored(const std::vector<int>& Lines)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::vector<int> known;
    for (const int l : Lines)
        if (l > 0 && static_cast<std::size_t>(l) < FState.size() && FState[static_cast<std::size_t>(l)] != kNone) {
            FState[static_cast<std::size_t>(l)] = kStored;
            known.push_back(l);
        }
    if (!known.empty())
        Append("stored\t" + Ranges(known), false);
}

bool TImportRunRecord::OrderLocked(const QString& Order)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return Append("lock\t" + Encoded(Order), false);
}

void TImportRunRecord::OrderReleased(const QString& Order)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    Append("release\t" + Encoded(Order), false);
}

bool TImportRunRecord::SaveSent(const QString& Order, const std::vector<int>& Lines, const QByteArray& Expect)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FInFlight.clear();
    std::vector<int> lines;
    for (const int l : Lines)
        if (l > 0 && static_cast<std::size_t>(l) < FState.size() && FState[static_cast<std::size_t>(l)] != kNone)
            lines.push_back(l);
    if (!Expect.isEmpty() && !Append("expect\t" + Encoded(QString::fromUtf8(Expect)), false))
        return false; // not sent: the lines stay pending
    if (!Append("save\t" + Encoded(Order) + '\t' + Ranges(lines), true))
        return false; // not sent: the lines stay pending
    FInFlight = std::move(lines);
    return true;
}

void TImportRunRecord::Decided(const std::vector<int>& Lines, bool Stored)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::vector<int> known;
    for (const int l : Lines)
        if (l > 0 && static_cast<std::size_t>(l) < FState.size() && FState[static_cast<std::size_t>(l)] == kUnknown) {
            FState[static_cast<std::size_t>(l)] = Stored ? kStored : kPending;
            known.push_back(l);
        }
    if (!known.empty())
        Append((Stored ? "stored\t" : "notstored\t") + Ranges(known), true);
}

void TImportRunRecord::SaveSettled(TOutcome Outcome)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FInFlight.empty() && FFailed)
        return; // no save was sent
    const TState state = Outcome == TOutcome::Stored ? kStored : Outcome == TOutcome::Unknown ? kUnknown : kPending;
    for (const int l : FInFlight)
        FState[static_cast<std::size_t>(l)] = state;
    FInFlight.clear();
    Append(Outcome == TOutcome::Stored ? "saved" : Outcome == TOutcome::Unknown ? "unknown" : "notsaved", true);
}

void TImportRunRecord::FilesWritten(const QString& RestPath, const QString& CheckPath)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    Append("files\t" + Encoded(RestPath) + '\t' + Encoded(CheckPath), true);
}

void TImportRunRecord::Leave()
{
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FHandle < 0)
        return;
    ::close(FHandle);
    FHandle = -1;
}

void TImportRunRecord::End()
{
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FHandle < 0)
        return;
    // Marked ended first: a record that cannot be removed is still no
    // unfinished run.
    Append("end", false);
    ::unlink(QFile::encodeName(FPath).constData());
    ::close(FHandle);
    FHandle = -1;
}

std::vector<int> TImportRunRecord::RestLines() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::vector<int> lines;
    for (std::size_t l = 1; l < FState.size(); ++l)
        if (FState[l] == kPending && std::find(FInFlight.begin(), FInFlight.end(), static_cast<int>(l)) == FInFlight.end())
            lines.push_back(static_cast<int>(l));
    return lines;
}

std::vector<int> TImportRunRecord::CheckLines() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::vector<int> lines = FInFlight;
    for (std::size_t l = 1; l < FState.size(); ++l)
        if (FState[l] == kUnknown)
            lines.push_back(static_cast<int>(l));
    std::sort(lines.begin(), lines.end());
    return lines;
}

QString TImportRunRecord::WriteFailure() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return FFailure;
}

// ---- The rest and check files ------------------------------------------------------------------

std::vector<std::pair<qsizetype, qsizetype>> LineSpans(const QByteArray& Bytes)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    const char* p = Bytes.constData();
    const qsizetype n = Bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r') {
            if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            spans.emplace_back(start, i + 1 - start);
            start = i + 1;
        }
    }
    if (start < n)
        spans.emplace_back(start, n - start);
    return spans;
}

TRestFiles WriteRestFiles(const QString& Folder, const QString& ImportPath, const QString& Stamp,
                          const QByteArray& Bytes, int TitleLines, const std::vector<int>& RestLines,
                          const std::vector<int>& CheckLines, bool AdoptExisting)
{
    TRestFiles files;
    if (RestLines.empty() && CheckLines.empty())
        return files;
    QDir().mkpath(Folder);
    const auto spans = LineSpans(Bytes);
    const int last = std::max(RestLines.empty() ? 0 : RestLines.back(), CheckLines.empty() ? 0 : CheckLines.back());
    if (static_cast<std::size_t>(std::max(last, TitleLines)) > spans.size()) {
        files.Error = ImportPath + QStringLiteral(": ") + SystemError(ENODATA);
        return files;
    }
    // A rest file of the run tells that its end wrote its files: its check
    // file too, when it needed one.
    const QString adoptedRest =
        AdoptExisting ? ExistingRunFile(Folder, ImportPath, QStringLiteral("rest"), Stamp, Bytes, spans, TitleLines)
                      : QString();
    const QString adoptedCheck =
        AdoptExisting ? ExistingRunFile(Folder, ImportPath, QStringLiteral("check"), Stamp, Bytes, spans, TitleLines)
                      : QString();
    QString error;
    if (!adoptedRest.isEmpty() || !adoptedCheck.isEmpty()) {
        files.RestPath = adoptedRest;
        files.CheckPath = adoptedCheck;
        if (!adoptedRest.isEmpty())
            return files;
    } else if (!CheckLines.empty()) {
        files.CheckPath = WriteLinesFile(Folder, ImportPath, QStringLiteral("check"), Stamp,
                                         LinesBytes(Bytes, spans, TitleLines, CheckLines), error);
    }
    if (!RestLines.empty()) {
        QString restError;
        files.RestPath = WriteLinesFile(Folder, ImportPath, QStringLiteral("rest"), Stamp,
                                        LinesBytes(Bytes, spans, TitleLines, RestLines), restError);
        if (error.isEmpty())
            error = restError;
    }
    files.Error = error;
    return files;
}

bool IsRestFileName(const QString& Name)
{
    static const QRegularExpression named(
        QStringLiteral("^.+-(rest|check)-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.[^.]+$"));
    return named.match(Name).hasMatch();
}

QString RunStamp()
{
    return plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), plat::Now());
}

// ---- Runs that did not end ---------------------------------------------------------------------

namespace {

// The open record, locked; -1 when its program still runs or it is no file.
int OpenRecordLocked(const QString& Path)
{
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadRecord(int Fd, QByteArray& Bytes, QString& Why)
{
    struct stat st{};
    if (::fstat(Fd, &st) != 0) {
        Why = SystemError(errno);
        return false;
    }
    if (st.st_size > kMaxRecordBytes) {
        Why = QStringLiteral("larger than %1 bytes").arg(kMaxRecordBytes);
        return false;
    }
    Bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    while (got < Bytes.size()) {
        const ssize_t n = ::pread(Fd, Bytes.data() + got, static_cast<size_t>(Bytes.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    Bytes.truncate(got);
    return true;
}

// Appends after the record's last whole line (a torn line is cut away first).
bool AppendSynced(int Fd, const QByteArray& Bytes, const QByteArray& Line)
{
    const off_t whole = static_cast<off_t>(Bytes.lastIndexOf('\n') + 1);
    if ((whole < Bytes.size() && ::ftruncate(Fd, whole) != 0) || ::lseek(Fd, whole, SEEK_SET) < 0)
        return false;
    const QByteArray bytes = Line + '\n';
    return WriteAll(Fd, bytes.constData(), bytes.size(), nullptr) && ::fdatasync(Fd) == 0;
}

// The import file is still where the run read it, or is being put back by a
// start that finds it taken aside.
bool ImportFileMayReturn(const QString& ImportPath, const plat::TFileIdentity& Identity)
{
    if (IdentityAt(ImportPath).Known)
        return SameFile(IdentityAt(ImportPath), Identity);
    const QFileInfo info(ImportPath);
    return !QDir(info.absolutePath())
                .entryList({u'.' + info.fileName() + QStringLiteral(".taking-*")}, QDir::Files | QDir::Hidden)
                .isEmpty();
}

QStringList RecordsIn(const QString& Folder)
{
    return QDir(Folder).entryList({kRecordPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
        .filter(QRegularExpression(QStringLiteral("^\\.qtxrun-[0-9]{8}-[0-9]{6}-[0-9]+$")));
}

} // namespace

namespace {
TSaveDecider& SaveDecider()
{
    static TSaveDecider decider;
    return decider;
}

// The saves of a record whose outcome it does not know, decided now where
// the server tells: their lines become stored or pending (and not in
// flight); the others stay as they are.
void DecideUnknownSaves(TRecordRead& R)
{
    const TSaveDecider& decide = SaveDecider();
    if (!decide)
        return;
    const auto apply = [&](const std::vector<int>& Lines, const QByteArray& Expect) {
        QString why;
        const TImportRunRecord::TOutcome outcome = decide(Expect, why);
        if (outcome == TImportRunRecord::TOutcome::Unknown)
            return false;
        for (const int l : Lines)
            R.State[static_cast<std::size_t>(l)] = outcome == TImportRunRecord::TOutcome::Stored ? 2 : 1;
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
} // namespace

void SetSaveDecider(TSaveDecider Decider)
{
    SaveDecider() = std::move(Decider);
}

std::vector<TSettledRun> SettleUnfinishedRuns(const QString& Folder)
{
    std::vector<TSettledRun> settled;
    if (Folder.isEmpty())
        return settled;
    for (const QString& name : RecordsIn(Folder)) {
        const QString path = QDir(Folder).filePath(name);
        const int fd = OpenRecordLocked(path);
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
        if (!ReadRecord(fd, bytes, why) || !ParseRecord(bytes, r, why)) {
            keepAside();
            run.Problem = why;
            settled.push_back(run);
            continue;
        }
        run.ImportPath = r.ImportPath;
        if (r.Ended) {
            ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        if (r.Settled) {
            // Kept while it keeps the unchanged file from a second import.
            if (!ImportFileMayReturn(r.ImportPath, r.Identity))
                ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        // A save whose outcome is not known is read back first.
        DecideUnknownSaves(r);
        std::vector<int> rest, check = r.InFlight;
        for (std::size_t l = 1; l < r.State.size(); ++l) {
            if (r.State[l] == 1 && std::find(r.InFlight.begin(), r.InFlight.end(), static_cast<int>(l)) == r.InFlight.end())
                rest.push_back(static_cast<int>(l));
            else if (r.State[l] == 3)
                check.push_back(static_cast<int>(l));
        }
        std::sort(check.begin(), check.end());
        run.LockedOrder = !r.SaveOrder.isEmpty() ? r.SaveOrder : r.LockedOrder;
        if (!rest.empty() || !check.empty()) {
            // The lines are taken from the file itself, while it is still the
            // file the run read.
            QByteArray fileBytes;
            bool same = SameFile(IdentityAt(r.ImportPath), r.Identity);
            if (same) {
                QFile f(r.ImportPath);
                same = f.open(QIODevice::ReadOnly) && (fileBytes = f.read(r.Identity.Size)).size() == r.Identity.Size &&
                       SameFile(IdentityAt(r.ImportPath), r.Identity);
            }
            if (!same) {
                // Taken aside by a kill during its move: settled once it is back.
                if (!IdentityAt(r.ImportPath).Known && ImportFileMayReturn(r.ImportPath, r.Identity))
                    continue;
                keepAside();
                run.FileChanged = true;
                settled.push_back(run);
                continue;
            }
            // The run's own files, when its end wrote them, are taken as
            // they are: the record may have fallen behind the run.
            const TRestFiles files =
                WriteRestFiles(Folder, r.ImportPath, r.Stamp, fileBytes, r.TitleLines, rest, check, true);
            if (!files.Error.isEmpty()) {
                run.Problem = files.Error;
                settled.push_back(run);
                continue;
            }
            run.RestPath = files.RestPath;
            run.CheckPath = files.CheckPath;
        }
        // Once: the record now says where the rest went.
        if (!run.FileChanged && !AppendSynced(fd, bytes, "files\t" + Encoded(run.RestPath) + '\t' + Encoded(run.CheckPath))) {
            run.Problem = path + QStringLiteral(": ") + SystemError(errno);
        }
        settled.push_back(run);
    }
    return settled;
}

bool UnfinishedRunOf(const QString& Folder, const QString& ImportPath, const plat::TFileIdentity& Identity,
                     QString* RestPath)
{
    if (Folder.isEmpty() || !Identity.Known)
        return false;
    for (const QString& name : RecordsIn(Folder)) {
        QFile f(QDir(Folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxRecordBytes)
            continue;
        TRecordRead r;
        QString why;
        if (!ParseRecord(f.readAll(), r, why) || r.Ended || !r.Settled)
            continue;
        if (QFileInfo(r.ImportPath).absoluteFilePath() == QFileInfo(ImportPath).absoluteFilePath() &&
            SameFile(r.Identity, Identity)) {
            if (RestPath)
                *RestPath = r.RestPath;
            return true;
        }
    }
    return false;
}

bool UnfinishedRunOf(const QString& Folder, const QString& ImportPath, QString* RestPath)
{
    return UnfinishedRunOf(Folder, ImportPath, IdentityAt(ImportPath), RestPath);
}
