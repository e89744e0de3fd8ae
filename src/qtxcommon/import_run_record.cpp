#include "qtxcommon/import_run_record.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <set>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/json.h"
#include "platform/machine_identity.h"
#include "platform/exception.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_paths.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/orvel_identity.h"

namespace {

constexpr char kMagic[] = "qtx-run\t1";
constexpr qint64 kMaxRecordBytes = qint64(64) << 20;
// The entries a record may hold after its header, whatever its size.
constexpr qint64 kMaxRecordEntries = qint64(1) << 22;
// The largest import file a settling reads.
constexpr qint64 kMaxImportBytes = qint64(1) << 30;
const QString kRecordPrefix = QStringLiteral(".qtxrun-");
// The settings a run keeps, and the size of their note beside a rest file.
constexpr std::size_t kMaxSettings = 64;
constexpr qint64 kMaxSettingsNoteBytes = qint64(32) << 20;
constexpr std::size_t kMaxRankedRows = 4194304;
constexpr char kSettingsMagic[] = "qtx-settings\t1";

QByteArray Encoded(const QString& Text)
{
    return QUrl::toPercentEncoding(Text);
}

QString Decoded(const QByteArray& Text)
{
    return QUrl::fromPercentEncoding(Text);
}

// The settings as entries "setting<TAB><key><TAB><value>": each after a
// line break (Leading: the header's last line has none), else each with one.
QByteArray SettingsLines(const TRunSettings& Settings, bool Leading)
{
    QByteArray out;
    for (const auto& [key, value] : Settings) {
        const QByteArray entry = "setting\t" + Encoded(key) + '\t' + Encoded(value);
        out += Leading ? '\n' + entry : entry + '\n';
    }
    return out;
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
// Without Lines only the form is checked.
bool ParseRanges(QByteArrayView Text, int MaxLine, std::vector<int>* Lines)
{
    if (Lines)
        Lines->clear();
    if (Text.isEmpty())
        return true;
    int last = 0;
    qsizetype i = 0;
    const qsizetype n = Text.size();
    // One number of 1 to 10 digits, from 1 to MaxLine.
    const auto number = [&](int& Value) {
        const qsizetype from = i;
        qint64 v = 0;
        while (i < n && Text[i] >= '0' && Text[i] <= '9' && i - from < 10)
            v = v * 10 + (Text[i++] - '0');
        if (i == from || (i < n && Text[i] >= '0' && Text[i] <= '9') || v < 1 || v > MaxLine)
            return false;
        Value = static_cast<int>(v);
        return true;
    };
    while (true) {
        int bounds[2] = {0, 0};
        if (!number(bounds[0]))
            return false;
        bounds[1] = bounds[0];
        if (i < n && Text[i] == '-') {
            ++i;
            if (!number(bounds[1]))
                return false;
        }
        if (bounds[0] <= last || bounds[1] < bounds[0])
            return false;
        if (Lines)
            for (int l = bounds[0]; l <= bounds[1]; ++l)
                Lines->push_back(l);
        last = bounds[1];
        if (i == n)
            return true;
        if (Text[i] != ',')
            return false;
        ++i;
    }
}

} // namespace

namespace importfiles {

QString SystemError(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

} // namespace importfiles

namespace {

using importfiles::SystemError;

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
    std::vector<char> State; // as TImportRunRecord keeps it (a full reading only)
    std::vector<int> InFlight;
    // What decides the save in flight and each save settled as not known
    // (with its lines), from their "expect" entries.
    QByteArray InFlightExpect;
    std::vector<std::pair<std::vector<int>, QByteArray>> UnknownSaves;
    // The first order asked for and not given back since (a release frees
    // every lock of the session), and the last one asked for.
    QString LockedOrder;
    QString LastLockedOrder;
    QString SaveOrder;
    bool Settled = false; // a "files" line
    QString RestPath;
    QString CheckPath;
    bool Ended = false;
    bool HasOwner = false; // an "owner" line
    QString Machine;
    QString MachineId; // empty in a record of the previous form
    QString OwnerFolder;
    QByteArray Digest; // raw SHA-256 of the file read; empty when the record has none
    qint64 Pid = 0;    // the run's program
    TRunSettings Settings;
    // The title lines' bytes and the lines kept for the saves (key, bytes),
    // the latter taken in a full reading only (else counted).
    std::vector<QByteArray> Titles;
    std::map<int, std::pair<TRowKey, QByteArray>> Kept;
    qint64 KeptCount = 0;
};

// A line's bytes as the record keeps them: percent-encoded, nothing else
// (only unreserved characters and "%" with two hex digits), and one whole
// line. False when they are not so.
bool KeptLineBytes(QByteArrayView Text, QByteArray& Bytes)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '%') {
            if (i + 2 >= Text.size() || !hex(Text[i + 1]) || !hex(Text[i + 2]))
                return false;
            i += 2;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                     c == '.' || c == '_' || c == '~')) {
            return false;
        }
    }
    Bytes = QByteArray::fromPercentEncoding(Text.toByteArray());
    if (Bytes.isEmpty())
        return false;
    // One line: a break only at its end (CR LF, LF or a lone CR), or none.
    qsizetype end = Bytes.size();
    if (Bytes.endsWith("\r\n"))
        end -= 2;
    else if (Bytes.endsWith('\n') || Bytes.endsWith('\r'))
        end -= 1;
    const QByteArrayView body(Bytes.constData(), end);
    return !body.contains('\n') && !body.contains('\r');
}

// A number of 1 to 10 digits from 1 to Max; false when it is not so.
bool BoundedNumber(QByteArrayView Text, qint64 Max, qint64& Value)
{
    if (Text.isEmpty() || Text.size() > 10 || Text[0] == '0' ||
        !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    Value = Text.toLongLong();
    return Value >= 1 && Value <= Max;
}

bool IsHexDigest(const QByteArray& Text)
{
    return Text.size() == 64 &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The PC's id as gloOrvelLib_GetMachineId gives it.
bool IsMachineId(QByteArrayView Text)
{
    return Text.size() == 32 &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Strict: a record that does not read as written is refused with the reason.
// LineCount, the lines of the import file as it is now, bounds every line
// the record names; below 0 the record is read only for what it says of its
// file, its owner, its locks and its end (its lines are checked for their
// form, not taken). Nothing the record claims sets what is allocated.
bool ParseRecord(const QByteArray& Bytes, TRecordRead& R, QString& Why, qint64 LineCount = -1)
{
    R = TRecordRead{};
    const bool full = LineCount >= 0;
    // A last line without its break was torn by the kill: left out.
    const qsizetype end = Bytes.lastIndexOf('\n');
    qsizetype pos = 0;
    int index = -1;
    QByteArray line;
    const auto next = [&] {
        if (pos > end)
            return false;
        const qsizetype stop = Bytes.indexOf('\n', pos);
        line = Bytes.mid(pos, stop - pos);
        pos = stop + 1;
        ++index;
        return true;
    };
    auto bad = [&](int Index) {
        Why = QStringLiteral("line %1 cannot be read").arg(Index + 1);
        return false;
    };
    QList<QByteArray> header[7];
    for (auto& h : header) {
        if (end < 0 || !next()) {
            Why = QStringLiteral("no header");
            return false;
        }
        h = line.split('\t');
    }
    if (header[0].join('\t') != kMagic) {
        Why = QStringLiteral("no header");
        return false;
    }
    const QList<QByteArray>& path = header[1];
    const QList<QByteArray>& ident = header[2];
    const QList<QByteArray>& start = header[3];
    const QList<QByteArray>& titles = header[4];
    const QList<QByteArray>& data = header[5];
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
    // Read whole, the file bounds the lines; else only their form is
    // looked at (a line takes at least its break: never more lines than
    // bytes).
    const qint64 maxLine = full ? std::min<qint64>(LineCount, 1 << 30)
                                : std::min<qint64>(R.Identity.Size + 1, 1 << 30);
    if (!titlesOk || R.TitleLines < 0 || R.TitleLines > maxLine)
        return bad(4);
    std::vector<int> list;
    std::vector<int>* take = full ? &list : nullptr;
    if (data.size() != 2 || data[0] != "lines" || !ParseRanges(data[1], static_cast<int>(maxLine), take))
        return bad(5);
    if (full) {
        R.State.assign(static_cast<std::size_t>(list.empty() ? 1 : list.back() + 1), 0);
        for (const int l : list)
            R.State[static_cast<std::size_t>(l)] = 1; // pending
    }
    const int lastLine = full ? static_cast<int>(R.State.size()) - 1 : static_cast<int>(maxLine);
    auto known = [&](const std::vector<int>& Lines) {
        return !full ||
               std::all_of(Lines.begin(), Lines.end(), [&](int l) { return l <= lastLine && R.State[l] != 0; });
    };
    const QList<QByteArray>& pid = header[6];
    if (pid.size() != 2 || pid[0] != "pid")
        return bad(6);
    R.Pid = pid[1].toLongLong(); // 0 when it is not a number
    bool saveOpen = false;
    bool begun = false; // an entry of the run was read
    QByteArray expect;
    qint64 entries = 0;
    // The entries are looked at in place: a record of many costs no more
    // than its bytes. An order is decoded once, at the end.
    QByteArrayView lockedOrder, lastLocked, saveOrder;
    const QByteArrayView all(Bytes);
    while (pos <= end) {
        const qsizetype stop = Bytes.indexOf('\n', pos);
        const QByteArrayView entry = all.sliced(pos, stop - pos);
        pos = stop + 1;
        const int i = ++index;
        if (++entries > kMaxRecordEntries) {
            Why = QStringLiteral("more than %1 entries").arg(kMaxRecordEntries);
            return false;
        }
        QByteArrayView f[5];
        int fieldCount = 0;
        for (qsizetype from = 0;;) {
            if (fieldCount == 5)
                return bad(i);
            const qsizetype tab = entry.indexOf('\t', from);
            f[fieldCount++] = tab < 0 ? entry.sliced(from) : entry.sliced(from, tab - from);
            if (tab < 0)
                break;
            from = tab + 1;
        }
        const QByteArrayView kind = f[0];
        // The title lines follow the header, before any entry of the run.
        const bool header = kind == "owner" || kind == "digest" || kind == "setting" || kind == "title";
        if (!header)
            begun = true;
        if (R.Ended || R.Settled) {
            // Only the end may follow the files' line.
            if (!(R.Settled && !R.Ended && kind == "end" && fieldCount == 1))
                return bad(i);
            R.Ended = true;
        } else if (kind == "lock" && fieldCount == 2 && !f[1].isEmpty()) {
            // An order whose release failed is held while the next is
            // asked for.
            if (lockedOrder.isEmpty())
                lockedOrder = f[1];
            lastLocked = f[1];
        } else if (kind == "release" && fieldCount == 2 && !f[1].isEmpty()) {
            lockedOrder = QByteArrayView();
            lastLocked = QByteArrayView();
        } else if (kind == "save" && fieldCount == 3 && !saveOpen && !f[1].isEmpty()) {
            if (!ParseRanges(f[2], lastLine < 1 ? 1 : lastLine, take) || !known(list))
                return bad(i);
            saveOrder = f[1];
            R.InFlight = list;
            R.InFlightExpect = expect;
            expect.clear();
            saveOpen = true;
        } else if (kind == "title" && fieldCount == 2 && !begun &&
                   static_cast<qint64>(R.Titles.size()) < R.TitleLines) {
            QByteArray title;
            if (!KeptLineBytes(f[1], title))
                return bad(i);
            R.Titles.push_back(std::move(title));
        } else if (kind == "keep" && fieldCount == 5 && !saveOpen) {
            qint64 line = 0, rank = 0;
            QByteArray kept;
            if (!BoundedNumber(f[1], lastLine, line) || line <= R.TitleLines || !IsHexDigest(f[2].toByteArray()) ||
                !BoundedNumber(f[3], INT_MAX, rank) || !KeptLineBytes(f[4], kept) ||
                (full && (R.State[static_cast<std::size_t>(line)] == 0 || R.Kept.count(static_cast<int>(line)))))
                return bad(i);
            ++R.KeptCount;
            if (full)
                R.Kept[static_cast<int>(line)] = {TRowKey{QByteArray::fromHex(f[2].toByteArray()), static_cast<int>(rank)},
                                                  std::move(kept)};
        } else if (kind == "expect" && fieldCount == 2 && !saveOpen && !f[1].isEmpty()) {
            expect = Decoded(f[1].toByteArray()).toUtf8();
        } else if ((kind == "saved" || kind == "notsaved" || kind == "unknown") && fieldCount == 1 && saveOpen) {
            const char state = kind == "saved" ? 2 : kind == "unknown" ? 3 : 1;
            for (const int l : R.InFlight)
                R.State[static_cast<std::size_t>(l)] = state;
            if (kind == "unknown" && !R.InFlightExpect.isEmpty())
                R.UnknownSaves.emplace_back(R.InFlight, R.InFlightExpect);
            R.InFlightExpect.clear();
            R.InFlight.clear();
            saveOrder = QByteArrayView();
            saveOpen = false;
        } else if ((kind == "stored" || kind == "notstored" || kind == "changed") && fieldCount == 2) {
            if (!ParseRanges(f[1], lastLine < 1 ? 1 : lastLine, take) || !known(list))
                return bad(i);
            for (const int l : list)
                R.State[static_cast<std::size_t>(l)] = kind == "notstored" ? 1 : 2;
        } else if (kind == "owner" && (fieldCount == 3 || (fieldCount == 4 && IsMachineId(f[3]))) && !R.HasOwner &&
                   !f[1].isEmpty() && !f[2].isEmpty()) {
            R.HasOwner = true;
            R.Machine = Decoded(f[1].toByteArray());
            R.OwnerFolder = Decoded(f[2].toByteArray());
            if (fieldCount == 4)
                R.MachineId = QString::fromLatin1(f[3]);
        } else if (kind == "setting" && fieldCount == 3 && !f[1].isEmpty() && R.Settings.size() < kMaxSettings) {
            R.Settings.emplace_back(Decoded(f[1].toByteArray()), Decoded(f[2].toByteArray()));
        } else if (kind == "digest" && fieldCount == 2 && R.Digest.isEmpty() && IsHexDigest(f[1].toByteArray())) {
            R.Digest = QByteArray::fromHex(f[1].toByteArray());
        } else if (kind == "files" && fieldCount == 3) {
            R.Settled = true;
            R.RestPath = Decoded(f[1].toByteArray());
            R.CheckPath = Decoded(f[2].toByteArray());
        } else if (kind == "end" && fieldCount == 1) {
            R.Ended = true;
        } else {
            return bad(i);
        }
    }
    R.LockedOrder = Decoded(lockedOrder.toByteArray());
    R.LastLockedOrder = Decoded(lastLocked.toByteArray());
    R.SaveOrder = Decoded(saveOrder.toByteArray());
    return true;
}

// The name of a run's file: "<base>-<word>-<stamp>[-n].<ext>"; the base is
// the import file's name without its extension and without the
// "-rest-<stamp>" or "-check-<stamp>" a rest or check file's name ends with.
QString RunFileName(const QString& ImportPath, const QString& Word, const QString& Stamp, int N)
{
    const QFileInfo info(ImportPath);
    // The rest of a rest or check file is named after the file they came
    // from: the name keeps its length, and a check file of a rest file's
    // import reads as a check file only.
    static const QRegularExpression madeHere(QStringLiteral("(-(rest|check)-[0-9]{8}-[0-9]{6}(-[0-9]+)?)+$"));
    QString base = info.completeBaseName();
    if (const QRegularExpressionMatch m = madeHere.match(base); m.hasMatch() && m.capturedStart() > 0)
        base.truncate(m.capturedStart());
    QString name = base + u'-' + Word + u'-' + Stamp;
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

std::set<QString> RegisteredNames(const QString& Folder);
bool RegisterLeftFile(const QString& Folder, const QString& Name, const QString& Stamp, const QByteArray& Note,
                      QString& Error);

// A file of this run (Word, Stamp) already in Folder and made of Bytes'
// lines: its path, empty when there is none.
QString ExistingRunFile(const QString& Folder, const QString& ImportPath, const QString& Word, const QString& Stamp,
                        const QByteArray& Bytes, const std::vector<std::pair<qsizetype, qsizetype>>& Spans,
                        int TitleLines)
{
    // Names the register held were passed over when the file was named.
    const std::set<QString> registered = RegisteredNames(Folder);
    for (int n = 1; n < 1000; ++n) {
        const QString name = RunFileName(ImportPath, Word, Stamp, n);
        const QString path = QDir(Folder).filePath(name);
        struct stat st{};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            if (registered.count(name))
                continue;
            return QString();
        }
        if (!S_ISREG(st.st_mode) || st.st_size > Bytes.size())
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && MadeOfLines(f.read(Bytes.size() + 1), Bytes, Spans, TitleLines))
            return path;
    }
    return QString();
}

// Writes Content as a new file "<base>-<word>-<stamp>[-n].<ext>" in Folder:
// under a hidden name first, synced, then linked to the first free name (one
// the register holds is not free: it may name a file since deleted), so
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
    const std::set<QString> registered = RegisteredNames(Folder);
    for (int n = 1; n < 1000; ++n) {
        if (registered.count(RunFileName(ImportPath, Word, Stamp, n)))
            continue;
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
            if (registered.count(RunFileName(ImportPath, Word, Stamp, n)))
                continue;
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

// Writes the settings note of the run file Name: synced under a hidden name,
// then renamed over the note (a note of that name is always whole), with
// the ranks Ranks carries. Written gets its content.
bool WriteSettingsNote(const QString& Folder, const QString& Name, const TRunSettings& Settings, QString& Error,
                       const TRowRanks& Ranks = {}, QByteArray* Written = nullptr)
{
    const QString path = RunSettingsNotePath(Folder, Name);
    const QString part = path + u'.' + QString::number(::getpid()) + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(part);
    QByteArray content = QByteArray(kSettingsMagic) + '\n' + SettingsLines(Settings, false);
    for (const auto& [digest, ranks] : Ranks) {
        content += "rank\t" + digest.toHex() + '\t';
        for (std::size_t i = 0; i < ranks.size(); ++i)
            content += (i ? "," : "") + QByteArray::number(ranks[i]);
        content += '\n';
    }
    if (Written)
        *Written = content;
    ::unlink(partName.constData());
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        Error = part + QStringLiteral(": ") + SystemError(errno);
        return false;
    }
    int why = 0;
    if (!plat::WriteAllToFile(fd, content, part, &why) || ::fsync(fd) != 0)
        why = why ? why : errno;
    if (::close(fd) != 0 && why == 0)
        why = errno;
    if (why == 0 && ::rename(partName.constData(), QFile::encodeName(path).constData()) != 0)
        why = errno;
    if (why != 0) {
        ::unlink(partName.constData());
        Error = path + QStringLiteral(": ") + SystemError(why);
        return false;
    }
    SyncFolder(Folder);
    return true;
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
                             const QString& Stamp, int TitleLines, const std::vector<int>& DataLines, QString* Error,
                             const TRunSettings& Settings, TLineSource Lines)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FLineSource = std::move(Lines);
    FKept.clear();
    FImportPath = ImportPath;
    FStamp = Stamp;
    FSettings = Settings;
    if (FSettings.size() > kMaxSettings)
        FSettings.resize(kMaxSettings);
    FTitleLines = TitleLines;
    const int last = DataLines.empty() ? 0 : *std::max_element(DataLines.begin(), DataLines.end());
    FState.assign(static_cast<std::size_t>(last) + 1, kNone);
    for (const int l : DataLines)
        if (l > 0)
            FState[static_cast<std::size_t>(l)] = kPending;
    FInFlight.clear();
    FInFlightExpect.clear();
    FUncertain.clear();
    FFailure.clear();
    FFailed = false;
    FBytesWritten = 0;
    if (Folder.isEmpty())
        return true;
    // A record kept from an earlier run of this program in the same second
    // (one that left rows to a rest file) takes the plain name: "-2", "-3".
    // The PC in the name too: two PCs sharing the folder may start a run
    // in the same second under the same pid.
    const QString base = kRecordPrefix + Stamp + u'-' + QString::number(::getpid()) + QStringLiteral("-m") +
                         QString::fromLatin1(QCryptographicHash::hash(plat::MachineIdentity().HostName().toUtf8(),
                                                                      QCryptographicHash::Sha256)
                                                 .toHex()
                                                 .left(8));
    for (int n = 1; n <= 99; ++n) {
        FPath = QDir(Folder).filePath(n == 1 ? base : base + u'-' + QString::number(n));
        FHandle = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FHandle >= 0 || errno != EEXIST)
            break;
    }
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
    header += "pid\t" + QByteArray::number(::getpid()) + '\n';
    // Whose run it is (only a program of this machine and import folder
    // settles it) and the content Open read.
    const TRunOwner owner = TRunOwner::Here(QFileInfo(ImportPath).absolutePath());
    header += "owner\t" + Encoded(owner.Machine) + '\t' + Encoded(owner.ImportFolder);
    if (!owner.MachineId.isEmpty())
        header += '\t' + owner.MachineId.toLatin1();
    if (!Identity.Digest.isEmpty())
        header += "\ndigest\t" + Identity.Digest.toHex();
    header += SettingsLines(FSettings, true);
    // The title lines as read: a check file written without the import file
    // begins with them.
    if (FLineSource) {
        for (int l = 1; l <= TitleLines; ++l) {
            QByteArray bytes;
            TRowKey unused;
            if (!FLineSource(l, bytes, unused))
                break;
            header += "\ntitle\t" + bytes.toPercentEncoding();
        }
    }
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

void TImportRunRecord::OnStored(TStoredHook Hook)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FStoredHook = std::move(Hook);
}

bool TImportRunRecord::TellStored(const std::vector<int>& Lines)
{
    if (!FStoredHook || Lines.empty() || FFailed)
        return !FFailed;
    QString error;
    if (FStoredHook(Lines, error))
        return true;
    FFailure = error;
    FFailed = true;
    return false;
}

void TImportRunRecord::OnSaveRows(TSaveRowsHook Hook)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FSaveRowsHook = std::move(Hook);
}

bool TImportRunRecord::TellSaveRows(TSaveRows Kind, const std::vector<int>& Lines)
{
    if (!FSaveRowsHook || Lines.empty() || FFailed)
        return !FFailed;
    QString error;
    if (FSaveRowsHook(Kind, Lines, error))
        return true;
    FFailure = error;
    FFailed = true;
    return false;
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
    if (!known.empty() && TellStored(known))
        Append("stored\t" + Ranges(known), false);
}

bool TImportRunRecord::OrderLocked(const QString& Order)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    if (!Append("lock\t" + Encoded(Order), false))
        return false;
    // An order whose release failed stays the one held: it is named at a
    // signal, not the next one asked for during the outage.
    if (FRecordedLock.isEmpty())
        FRecordedLock = Order;
    return true;
}

void TImportRunRecord::OrderReleased(const QString& Order)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    const QByteArray entry = "release\t" + Encoded(Order);
    // A record that fell behind would still name the lock as held, and the
    // next start would warn of it: the release alone is written after all,
    // over what the failed write left. A release frees every lock of the
    // session.
    if (Append(entry, false) || (FFailed && !FRecordedLock.isEmpty() && AppendAfterFailure(entry)))
        FRecordedLock.clear();
}

QString TImportRunRecord::HeldLock() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return FRecordedLock;
}

bool TImportRunRecord::AppendAfterFailure(const QByteArray& Line)
{
    // Called under FMutex. Cut back to the last whole entry written, then
    // the entry, synced; cut back again when that fails too.
    if (FHandle < 0)
        return false;
    const QByteArray bytes = Line + '\n';
    int why = EntryHookAnswer(Line);
    if (why != 0 || ::ftruncate(FHandle, static_cast<off_t>(FBytesWritten)) != 0 ||
        ::lseek(FHandle, static_cast<off_t>(FBytesWritten), SEEK_SET) < 0 ||
        !plat::WriteAllToFile(FHandle, bytes, FPath, &why) || ::fdatasync(FHandle) != 0) {
        if (::ftruncate(FHandle, static_cast<off_t>(FBytesWritten)) == 0)
            ::fdatasync(FHandle);
        return false;
    }
    FBytesWritten += bytes.size();
    return true;
}

bool TImportRunRecord::SaveSent(const QString& Order, const std::vector<int>& Lines, const QByteArray& Expect)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    FInFlight.clear();
    std::vector<int> lines;
    for (const int l : Lines)
        if (l > 0 && static_cast<std::size_t>(l) < FState.size() && FState[static_cast<std::size_t>(l)] != kNone)
            lines.push_back(l);
    // Each line's key and bytes, once: what a settling writes its check file
    // from when the import file is gone. On the disk before the rows are
    // told, so that a kill after that finds their keys.
    std::vector<int> kept;
    for (const int l : lines) {
        QByteArray bytes;
        TRowKey key;
        if (!FLineSource || (static_cast<std::size_t>(l) < FKept.size() && FKept[static_cast<std::size_t>(l)]) ||
            !FLineSource(l, bytes, key) || bytes.isEmpty() || key.Digest.size() != 32 || key.Rank < 1)
            continue;
        if (!Append("keep\t" + QByteArray::number(l) + '\t' + key.Digest.toHex() + '\t' +
                        QByteArray::number(key.Rank) + '\t' + bytes.toPercentEncoding(),
                    false))
            return false; // not sent: the lines stay pending
        kept.push_back(l);
    }
    if (!Expect.isEmpty() && !Append("expect\t" + Encoded(QString::fromUtf8(Expect)), !kept.empty()))
        return false; // not sent: the lines stay pending
    if (Expect.isEmpty() && !kept.empty() && FHandle >= 0 && ::fdatasync(FHandle) != 0) {
        FFailure = FPath + QStringLiteral(": ") + SystemError(errno);
        FFailed = true;
        return false;
    }
    for (const int l : kept) {
        if (static_cast<std::size_t>(l) >= FKept.size())
            FKept.resize(static_cast<std::size_t>(l) + 1, false);
        FKept[static_cast<std::size_t>(l)] = true;
    }
    // Undecided for every other import from now until its outcome is known.
    if (!TellSaveRows(TSaveRows::Sent, lines))
        return false;
    if (!Append("save\t" + Encoded(Order) + '\t' + Ranges(lines), true)) {
        // Not sent after all (the run stops): the lines stay pending, and
        // are no longer undecided.
        if (FSaveRowsHook) {
            QString error;
            FSaveRowsHook(TSaveRows::NotStored, lines, error);
        }
        return false;
    }
    FInFlight = std::move(lines);
    FInFlightExpect = Expect;
    return true;
}

void TImportRunRecord::Decided(const std::vector<int>& Lines, bool Stored, const std::vector<int>& Changed)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::vector<int> known, changed;
    for (const int l : Lines)
        if (l > 0 && static_cast<std::size_t>(l) < FState.size() && FState[static_cast<std::size_t>(l)] == kUnknown) {
            const bool left = !Stored && std::find(Changed.begin(), Changed.end(), l) != Changed.end();
            // A line left as its part is now counts as stored: it is offered
            // again in no file.
            FState[static_cast<std::size_t>(l)] = Stored || left ? kStored : kPending;
            (left ? changed : known).push_back(l);
        }
    for (auto it = FUncertain.begin(); it != FUncertain.end();)
        it = std::any_of(it->Lines.begin(), it->Lines.end(),
                         [&](int l) { return FState[static_cast<std::size_t>(l)] == kUnknown; })
                 ? it + 1
                 : FUncertain.erase(it);
    if (!known.empty() && (Stored ? TellStored(known) : TellSaveRows(TSaveRows::NotStored, known)))
        Append((Stored ? "stored\t" : "notstored\t") + Ranges(known), true);
    // Left as their part is now: offered again by no file, not even
    // another copy of this one.
    if (!changed.empty() && TellStored(changed))
        Append("changed\t" + Ranges(changed), true);
}

void TImportRunRecord::SaveSettled(TOutcome Outcome, const std::vector<int>& Changed)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FInFlight.empty() && FFailed)
        return; // no save was sent
    const TState state = Outcome == TOutcome::Stored ? kStored : Outcome == TOutcome::Unknown ? kUnknown : kPending;
    std::vector<int> changed;
    for (const int l : FInFlight) {
        // A line left as its part is now counts as stored: it is offered
        // again in no file.
        const bool left = Outcome == TOutcome::NotStored &&
                          std::find(Changed.begin(), Changed.end(), l) != Changed.end();
        FState[static_cast<std::size_t>(l)] = left ? kStored : state;
        if (left)
            changed.push_back(l);
    }
    if (Outcome == TOutcome::Unknown && !FInFlight.empty() && !FInFlightExpect.isEmpty())
        FUncertain.push_back({FInFlight, FInFlightExpect});
    FInFlightExpect.clear();
    const std::vector<int> settled = std::exchange(FInFlight, {});
    if (Outcome == TOutcome::Stored && !TellStored(settled))
        return;
    if (Outcome == TOutcome::NotStored) {
        // The lines left as their part is now count as stored (offered
        // again by no file); the others are withdrawn from the undecided.
        std::vector<int> notStored;
        for (const int l : settled)
            if (std::find(changed.begin(), changed.end(), l) == changed.end())
                notStored.push_back(l);
        if (!TellSaveRows(TSaveRows::NotStored, notStored) || !TellStored(changed))
            return;
    }
    if (Append(Outcome == TOutcome::Stored ? "saved" : Outcome == TOutcome::Unknown ? "unknown" : "notsaved", true) &&
        !changed.empty())
        Append("changed\t" + Ranges(changed), true);
}

void TImportRunRecord::FilesWritten(const QString& RestPath, const QString& CheckPath)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    Append("files\t" + Encoded(RestPath) + '\t' + Encoded(CheckPath), true);
    FLeftFiles = !RestPath.isEmpty() || !CheckPath.isEmpty();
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
    // A run that left rows to a rest or check file keeps its record: it
    // keeps the unchanged file from a second import as a whole.
    if (!FLeftFiles || !FFailure.isEmpty())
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

std::vector<TUncertainSave> TImportRunRecord::UncertainSaves() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    std::vector<TUncertainSave> saves = FUncertain;
    if (!FInFlight.empty() && !FInFlightExpect.isEmpty())
        saves.push_back({FInFlight, FInFlightExpect});
    return saves;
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
                          const std::vector<int>& CheckLines, bool AdoptExisting, const TRunSettings& Settings,
                          const std::vector<TUncertainSave>& /*CheckSaves*/, const std::map<int, TRowKey>* Keys)
{
    TRestFiles files;
    if (RestLines.empty() && CheckLines.empty())
        return files;
    // A check file's rows may be stored already: one its import did not
    // store (its order could not be locked or read, the import stopped) is
    // still not known, and goes into a check file again, never into a rest
    // file, whose import would store it a second time.
    if (IsCheckFileName(QFileInfo(ImportPath).fileName()) && !RestLines.empty()) {
        std::vector<int> merged;
        std::merge(RestLines.begin(), RestLines.end(), CheckLines.begin(), CheckLines.end(), std::back_inserter(merged));
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        return WriteRestFiles(Folder, ImportPath, Stamp, Bytes, TitleLines, {}, merged, AdoptExisting, Settings, {},
                              Keys);
    }
    QDir().mkpath(Folder);
    const auto spans = LineSpans(Bytes);
    const int last = std::max(RestLines.empty() ? 0 : RestLines.back(), CheckLines.empty() ? 0 : CheckLines.back());
    if (static_cast<std::size_t>(std::max(last, TitleLines)) > spans.size()) {
        files.Error = ImportPath + QStringLiteral(": ") + SystemError(ENODATA);
        return files;
    }
    // Each file gets the settings it is imported with and the ranks its rows
    // had here (an adopted file keeps those its note has: its lines are its
    // own), beside it and in the register, which keeps them when the note
    // goes or is edited.
    const auto withNotes = [&](TRestFiles& Files, const QString& AdoptedRest, const QString& AdoptedCheck) {
        if (Settings.empty() && !Keys)
            return;
        const std::pair<QString, const std::vector<int>*> made[] = {{Files.CheckPath, &CheckLines},
                                                                    {Files.RestPath, &RestLines}};
        for (const auto& [path, lines] : made) {
            if (path.isEmpty())
                continue;
            const QString name = QFileInfo(path).fileName();
            TRowRanks ranks;
            if (path == AdoptedRest || path == AdoptedCheck)
                ReadRunRanks(Folder, name, ranks);
            else if (Keys)
                ranks = RanksToCarry(*Keys, *lines);
            if (Settings.empty() && ranks.empty())
                continue;
            QString noteError;
            QByteArray note;
            if ((!WriteSettingsNote(Folder, name, Settings, noteError, ranks, &note) ||
                 !RegisterLeftFile(Folder, name, Stamp, note, noteError)) &&
                Files.Error.isEmpty())
                Files.Error = noteError;
        }
    };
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
        if (!adoptedRest.isEmpty()) {
            withNotes(files, adoptedRest, adoptedCheck);
            return files;
        }
    } else if (!CheckLines.empty()) {
        const QByteArray content = LinesBytes(Bytes, spans, TitleLines, CheckLines);
        // What decides its rows was kept with the memory of rows as each
        // save went (import_sent_saves.h).
        files.CheckPath = WriteLinesFile(Folder, ImportPath, QStringLiteral("check"), Stamp, content, error);
    }
    if (!RestLines.empty()) {
        QString restError;
        files.RestPath = WriteLinesFile(Folder, ImportPath, QStringLiteral("rest"), Stamp,
                                        LinesBytes(Bytes, spans, TitleLines, RestLines), restError);
        if (error.isEmpty())
            error = restError;
    }
    files.Error = error;
    withNotes(files, adoptedRest, adoptedCheck);
    return files;
}

QString RunSettingsNotePath(const QString& Folder, const QString& Name)
{
    return QDir(Folder).filePath(u'.' + Name + QStringLiteral(".settings"));
}

bool IsRestFileName(const QString& Name)
{
    static const QRegularExpression named(
        QStringLiteral("^.+-(rest|check)-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.[^.]+$"));
    return named.match(Name).hasMatch();
}

bool IsCheckFileName(const QString& Name)
{
    return IsRestFileName(Name) && Name.contains(QRegularExpression(QStringLiteral("-check-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.[^.]+$")));
}

QString RunStamp()
{
    return plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), plat::Now());
}

// ---- Runs that did not end ---------------------------------------------------------------------

TRunOwner TRunOwner::Here(const QString& ImportFolder)
{
    TRunOwner owner;
    owner.Machine = plat::MachineIdentity().HostName();
    owner.MachineId = gloOrvelLib_GetMachineId();
    if (!ImportFolder.isEmpty())
        owner.ImportFolder = QDir::cleanPath(QFileInfo(ImportFolder).absoluteFilePath());
    return owner;
}

namespace {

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

namespace importfiles {

// Opens Path when it is a regular file (a link, a FIFO, a device or a socket
// is never opened, and no open waits), with St its status.
int OpenRegular(const QString& Path, int Flags, struct stat& St)
{
    const QByteArray name = QFile::encodeName(Path);
    struct stat before{};
    if (::lstat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return -1;
    const int fd = ::open(name.constData(), Flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &St) != 0 || !S_ISREG(St.st_mode) || St.st_dev != before.st_dev || St.st_ino != before.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads an open regular file of Size bytes from its start; false when it
// holds another number of bytes now.
bool ReadOpen(int Fd, qint64 Size, QByteArray& Bytes)
{
    Bytes.resize(static_cast<qsizetype>(Size));
    qsizetype got = 0;
    while (got < Bytes.size()) {
        const ssize_t n = ::pread(Fd, Bytes.data() + got, static_cast<size_t>(Bytes.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    char extra = 0;
    return got == Bytes.size() && ::pread(Fd, &extra, 1, got) == 0;
}

} // namespace importfiles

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

namespace importfiles {

// Appends after the record's last whole line (a torn line is cut away first).
bool AppendSynced(int Fd, const QByteArray& Bytes, const QByteArray& Line)
{
    const off_t whole = static_cast<off_t>(Bytes.lastIndexOf('\n') + 1);
    if ((whole < Bytes.size() && ::ftruncate(Fd, whole) != 0) || ::lseek(Fd, whole, SEEK_SET) < 0)
        return false;
    const QByteArray bytes = Line + '\n';
    return WriteAll(Fd, bytes.constData(), bytes.size(), nullptr) && ::fdatasync(Fd) == 0;
}

} // namespace importfiles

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
    std::vector<TUncertainSave> uncertain;
    if (!r.InFlight.empty() && !r.InFlightExpect.isEmpty())
        uncertain.push_back({r.InFlight, r.InFlightExpect});
    for (const auto& [lines, expect] : r.UnknownSaves)
        if (std::all_of(lines.begin(), lines.end(), [&](int l) { return r.State[static_cast<std::size_t>(l)] == 3; }))
            uncertain.push_back({lines, expect});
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
    {
        TStoredRowsNote note;
        note.Begin(Folder, r.ImportPath, r.Stamp, keys);
        QString error;
        if (!note.Note(foundStored, error) || !note.Note(check, error, TRowNote::Sent, true) ||
            (!IsCheckFileName(QFileInfo(r.ImportPath).fileName()) &&
             !note.Note(notStored, error, TRowNote::NotStored, true))) {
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
        WriteRestFiles(Folder, r.ImportPath, r.Stamp, kept, r.TitleLines, {}, check, true, r.Settings, uncertain, &keys);
    if (!written.Error.isEmpty()) {
        Run.Problem = written.Error;
        return false;
    }
    Run.CheckPath = written.CheckPath;
    if (const QString name = QFileInfo(r.ImportPath).fileName(); IsRestFileName(name))
        NoteRestFileLeft(Folder, name, r.Digest, QString(), Run.CheckPath);
    return true;
}

} // namespace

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
        if (r.Ended && !r.Settled) {
            ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        if (r.Settled) {
            // Kept while it keeps the unchanged file from a second import.
            if (!SameContent(r, files.At(r.ImportPath)) && !SetAsideExists(r.ImportPath))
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
        // What decides the check file's rows: the saves still not known.
        std::vector<TUncertainSave> uncertain;
        if (!r.InFlight.empty() && !r.InFlightExpect.isEmpty())
            uncertain.push_back({r.InFlight, r.InFlightExpect});
        for (const auto& [lines, expect] : r.UnknownSaves)
            if (std::all_of(lines.begin(), lines.end(), [&](int l) { return r.State[static_cast<std::size_t>(l)] == 3; }))
                uncertain.push_back({lines, expect});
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
        // (a save found not stored, or one the kill kept from being sent),
        // but for a check file's run: its rest joins its check file, whose
        // import decides them by the saves they came from.
        {
            TStoredRowsNote note;
            note.Begin(Folder, r.ImportPath, r.Stamp, keys);
            QString error;
            if (!note.Note(foundStored, error) || !note.Note(check, error, TRowNote::Sent, true) ||
                (!IsCheckFileName(QFileInfo(r.ImportPath).fileName()) &&
                 !note.Note(rest, error, TRowNote::NotStored, true))) {
                run.Problem = error;
                settled.push_back(run);
                continue;
            }
        }
        run.LockedOrder = !r.SaveOrder.isEmpty() ? r.SaveOrder : r.LockedOrder;
        if (!rest.empty() || !check.empty()) {
            // The lines are cut from the very bytes whose content was judged.
            // The run's own files, when its end wrote them, are taken as
            // they are: the record may have fallen behind the run.
            const TRestFiles written =
                WriteRestFiles(Folder, r.ImportPath, r.Stamp, fileBytes, r.TitleLines, rest, check, true, r.Settings,
                               uncertain, &keys);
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
bool ReadRecordAt(const QString& Path, TRecordRead& R)
{
    struct stat st{};
    const int fd = OpenRegular(Path, O_RDONLY, st);
    if (fd < 0)
        return false;
    QByteArray bytes;
    QString why;
    const bool read = ReadRecord(fd, st, bytes, why);
    ::close(fd);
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

bool OrderHeldByRun(const QString& Folder, const QString& Order, TOrderHolder& Holder, const QString& Except)
{
    if (Folder.isEmpty() || Order.isEmpty())
        return false;
    for (const QString& name : RecordsIn(Folder)) {
        const QString path = QDir(Folder).filePath(name);
        if (!Except.isEmpty() && SameFolder(path, Except))
            continue;
        struct stat st{};
        const int fd = OpenRegular(path, O_RDONLY, st);
        if (fd < 0)
            continue;
        QByteArray bytes;
        QString why;
        TRecordRead r;
        const bool read = ReadRecord(fd, st, bytes, why) && ParseRecord(bytes, r, why);
        // A record of this PC whose program is gone: its lock is told by the
        // settling at the next start.
        const bool live = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        if (!read || r.Ended || r.Settled ||
            (r.SaveOrder.isEmpty() ? r.LockedOrder != Order && r.LastLockedOrder != Order : r.SaveOrder != Order))
            continue;
        if (!live && SameMachine(r, TRunOwner::Here(QString())))
            continue;
        // Past the time-out the server has dropped that session's lock (a
        // program that runs keeps its session alive).
        const qint64 freeBy = st.st_mtim.tv_sec + kServerSessionMinutes * 60;
        if (!live && freeBy < QDateTime::currentSecsSinceEpoch())
            continue;
        Holder.Running = live;
        Holder.ImportPath = r.ImportPath;
        Holder.Stamp = r.Stamp;
        Holder.Machine = r.Machine;
        Holder.FreeBy = QDateTime::fromSecsSinceEpoch(freeBy).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        return true;
    }
    return false;
}

// ---- Rest and check files imported ------------------------------------------------------------

namespace {

const QString kImportedNote = QStringLiteral(".qtximported");
constexpr qint64 kMaxImportedNoteBytes = qint64(16) << 20;

// The note's lines: "<name>\t<digest>\t<when>", name and time percent-encoded,
// noted when the file's import begins; and, when that import has written
// its rest and check files (at its end, or when it is settled after a
// kill), "<name>\t<digest>\t<when>\t<rest>\t<check>" (the paths, empty for
// none). A note of older programs holds the first kind only.
// A last line without its break was torn by a kill: left out (and cut away
// by the next note). Any other line that does not read so makes the note
// damaged (Why: which line): it is not trusted either way.
// Digest empty: a file of that name, whatever its content.
bool FindImport(const QByteArray& Bytes, const QString& Name, const QByteArray& Digest, QString* When, QString& Why,
                TImportLeft* Left = nullptr)
{
    const QByteArray name = Encoded(Name);
    const QByteArray digest = Digest.toHex();
    qsizetype pos = 0;
    bool found = false;
    for (int line = 1; pos < Bytes.size(); ++line) {
        const qsizetype stop = Bytes.indexOf('\n', pos);
        if (stop < 0)
            break; // torn
        const QList<QByteArray> f = Bytes.mid(pos, stop - pos).split('\t');
        pos = stop + 1;
        if ((f.size() != 3 && f.size() != 5) || f[0].isEmpty() || !IsHexDigest(f[1]) || f[2].isEmpty()) {
            Why = QStringLiteral("line %1 cannot be read").arg(line);
            return false;
        }
        if (f[0] != name || !(Digest.isEmpty() || f[1] == digest))
            continue;
        if (!found && When)
            *When = Decoded(f[2]);
        found = true;
        if (f.size() == 5 && Left)
            *Left = TImportLeft{true, Decoded(f[3]), Decoded(f[4])};
    }
    return found;
}

// The note of imported rest files opened to be read (-1 when there is none,
// with Error when something else is in its place).
int OpenNote(const QString& Folder, struct stat& St, QString* Error)
{
    const QString path = QDir(Folder).filePath(kImportedNote);
    const int fd = OpenRegular(path, O_RDONLY, St);
    if (fd < 0 && Error && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        *Error = path + QStringLiteral(": ") + (errno != 0 ? SystemError(errno) : QStringLiteral("not a regular file"));
    return fd;
}

bool ImportedUnderName(const QString& Folder, const QString& Name, const QByteArray& Digest, QString* When,
                       QString* Error, TImportLeft* Left = nullptr)
{
    if (Folder.isEmpty())
        return false;
    struct stat st{};
    errno = 0;
    const int fd = OpenNote(Folder, st, Error);
    if (fd < 0)
        return false;
    QByteArray bytes;
    const bool read = st.st_size <= kMaxImportedNoteBytes && ::flock(fd, LOCK_SH) == 0 && ReadOpen(fd, st.st_size, bytes);
    ::close(fd);
    QString why;
    if (!read)
        why = st.st_size > kMaxImportedNoteBytes ? QStringLiteral("larger than %1 bytes").arg(kMaxImportedNoteBytes)
                                                 : QStringLiteral("cannot be read");
    else if (FindImport(bytes, Name, Digest, When, why, Left))
        return true;
    if (!why.isEmpty() && Error)
        *Error = QDir(Folder).filePath(kImportedNote) + QStringLiteral(": ") + why;
    return false;
}

} // namespace

bool RestFileImportedBefore(const QString& Folder, const QString& Name, const QByteArray& Digest, QString* When,
                            QString* Error, TImportLeft* Left)
{
    if (Digest.isEmpty())
        return false;
    return ImportedUnderName(Folder, Name, Digest, When, Error, Left);
}

bool RestFileNameImportedBefore(const QString& Folder, const QString& Name)
{
    return ImportedUnderName(Folder, Name, QByteArray(), nullptr, nullptr);
}

namespace {

// The file Name of Folder (created when missing; a regular file only)
// opened for appending, locked exclusively and read whole into Bytes (at
// most MaxBytes): -1, with Error naming it and why, when it cannot be.
int OpenLockedWhole(const QString& Folder, const QString& Name, qint64 MaxBytes, QByteArray& Bytes, QString& Error)
{
    QDir().mkpath(Folder);
    const QString path = QDir(Folder).filePath(Name);
    const int made =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (made >= 0) {
        ::close(made);
        SyncFolder(Folder);
    }
    struct stat st{};
    errno = 0;
    const int fd = OpenRegular(path, O_RDWR, st);
    if (fd < 0) {
        Error = path + QStringLiteral(": ") + (errno != 0 ? SystemError(errno) : QStringLiteral("not a regular file"));
        return -1;
    }
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_size > MaxBytes ||
        !ReadOpen(fd, st.st_size, Bytes)) {
        Error = path + (st.st_size > MaxBytes ? QStringLiteral(": larger than %1 bytes").arg(MaxBytes)
                                              : QStringLiteral(": cannot be read"));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Under the note's lock: Line appended when Noted (given what the note
// holds) says so.
bool AppendToImportedNote(const QString& Folder, QString* Error,
                          const std::function<QByteArray(const QByteArray& Bytes, QString& Why)>& Line)
{
    const QString path = QDir(Folder).filePath(kImportedNote);
    QByteArray bytes;
    QString error;
    const int fd = OpenLockedWhole(Folder, kImportedNote, kMaxImportedNoteBytes, bytes, error);
    if (fd < 0) {
        if (Error)
            *Error = error;
        return false;
    }
    struct TClose
    {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closer{fd};
    QString why;
    const QByteArray line = Line(bytes, why);
    if (line.isEmpty()) {
        if (!why.isEmpty() && Error)
            *Error = path + QStringLiteral(": ") + why;
        return false;
    }
    if (!AppendSynced(fd, bytes, line)) {
        if (Error)
            *Error = path + QStringLiteral(": ") + SystemError(errno);
        return false;
    }
    return true;
}

} // namespace

bool NoteRestFileLeft(const QString& Folder, const QString& Name, const QByteArray& Digest, const QString& RestPath,
                      const QString& CheckPath, QString* Error)
{
    if (Digest.isEmpty())
        return false;
    return AppendToImportedNote(Folder, Error, [&](const QByteArray& Bytes, QString& Why) {
        QString when;
        // Only a file whose import was noted (its time is kept).
        if (!FindImport(Bytes, Name, Digest, &when, Why))
            return QByteArray();
        return Encoded(Name) + '\t' + Digest.toHex() + '\t' + Encoded(when) + '\t' + Encoded(RestPath) + '\t' +
               Encoded(CheckPath);
    });
}

bool NoteRestFileImport(const QString& Folder, const QString& Name, const QByteArray& Digest, QString* When,
                        QString* Error)
{
    return AppendToImportedNote(Folder, Error, [&](const QByteArray& Bytes, QString& Why) {
        // Looked up and noted under one lock: of two programs, one imports it.
        if (FindImport(Bytes, Name, Digest, When, Why) || !Why.isEmpty())
            return QByteArray();
        const QString when = plat::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), plat::Now());
        return Encoded(Name) + '\t' + Digest.toHex() + '\t' + Encoded(when);
    });
}

namespace {

// The bytes of the note at Path: false without Why when there is none,
// false with Why when it cannot be read.
bool ReadNoteBytes(const QString& Path, QByteArray& Bytes, QString& Why)
{
    Bytes.clear();
    struct stat st{};
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0) {
        if (errno != ENOENT)
            Why = SystemError(errno);
        return false;
    }
    errno = 0;
    const int fd = OpenRegular(Path, O_RDONLY, st);
    if (fd < 0) {
        Why = errno != 0 ? SystemError(errno) : QStringLiteral("not a regular file");
        return false;
    }
    const bool read = st.st_size <= kMaxSettingsNoteBytes && ReadOpen(fd, st.st_size, Bytes);
    ::close(fd);
    if (!read)
        Why = st.st_size > kMaxSettingsNoteBytes ? QStringLiteral("larger than %1 bytes").arg(kMaxSettingsNoteBytes)
                                                 : QStringLiteral("cannot be read");
    return read;
}

// The settings and the carried ranks of a note's content; false (Why) when
// it does not read as written.
bool ParseSettingsNote(const QByteArray& Bytes, TRunSettings& Settings, TRowRanks& Ranks, QString& Why)
{
    Settings.clear();
    Ranks.clear();
    std::size_t ranked = 0;
    const auto fail = [&](const QString& What) {
        Settings.clear();
        Ranks.clear();
        Why = What;
        return false;
    };
    const QList<QByteArray> lines = Bytes.split('\n');
    // Written whole under a hidden name: every line ends with its break.
    if (lines.isEmpty() || lines.first() != kSettingsMagic || !lines.last().isEmpty())
        return fail(QStringLiteral("no header"));
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        if (f.size() == 3 && f[0] == "rank") {
            const QByteArray digest = QByteArray::fromHex(f[1]);
            std::vector<int> ranks;
            for (const QByteArray& r : f[2].split(',')) {
                bool ok = false;
                const int rank = r.toInt(&ok);
                if (!ok || rank < 1 || ++ranked > kMaxRankedRows)
                    return fail(QStringLiteral("line %1 cannot be read").arg(i + 1));
                ranks.push_back(rank);
            }
            if (digest.size() != 32 || digest.toHex() != f[1] || !Ranks.emplace(digest, std::move(ranks)).second)
                return fail(QStringLiteral("line %1 cannot be read").arg(i + 1));
            continue;
        }
        if (f.size() != 3 || f[0] != "setting" || f[1].isEmpty() || Settings.size() >= kMaxSettings ||
            !Ranks.empty())
            return fail(QStringLiteral("line %1 cannot be read").arg(i + 1));
        Settings.emplace_back(Decoded(f[1]), Decoded(f[2]));
    }
    return true;
}

} // namespace

bool ReadRunSettings(const QString& Folder, const QString& Name, TRunSettings& Settings, QString* Error)
{
    Settings.clear();
    const QString path = RunSettingsNotePath(Folder, Name);
    QByteArray bytes;
    QString why;
    TRowRanks ranks;
    if (ReadNoteBytes(path, bytes, why) && ParseSettingsNote(bytes, Settings, ranks, why))
        return true;
    if (!why.isEmpty() && Error)
        *Error = path + QStringLiteral(": ") + why;
    return false;
}

// ---- The register of the rest and check files written ------------------------------------------

namespace {

const QString kLeftRegister = QStringLiteral(".qtxleft");
constexpr qint64 kMaxLeftRegisterBytes = qint64(16) << 20;

struct TLeftEntry
{
    QString Name;
    QByteArray Note;
};

// The register's lines: "<name>\t<stamp>\t<machine>\t<note>", the name and
// the machine percent-encoded, the note's bytes too. A last line without
// its break was torn by a kill: left out (and cut away by the next entry).
// Any other line that does not read so damages the register (Why: which
// line): no entry of it is trusted.
bool ParseLeftRegister(const QByteArray& Bytes, std::vector<TLeftEntry>& Entries, QString& Why)
{
    static const QRegularExpression stampPattern(QStringLiteral("^[0-9]{8}-[0-9]{6}$"));
    Entries.clear();
    qsizetype pos = 0;
    for (int line = 1; pos < Bytes.size(); ++line) {
        const qsizetype stop = Bytes.indexOf('\n', pos);
        if (stop < 0)
            break; // torn
        const QList<QByteArray> f = Bytes.mid(pos, stop - pos).split('\t');
        pos = stop + 1;
        TLeftEntry entry;
        if (f.size() == 4) {
            entry.Name = Decoded(f[0]);
            entry.Note = QByteArray::fromPercentEncoding(f[3]);
        }
        if (f.size() != 4 || !IsRestFileName(entry.Name) || entry.Name.contains(u'/') ||
            !stampPattern.match(QString::fromLatin1(f[1])).hasMatch() || entry.Note.isEmpty()) {
            Entries.clear();
            Why = QStringLiteral("line %1 cannot be read").arg(line);
            return false;
        }
        Entries.push_back(std::move(entry));
    }
    return true;
}

// The register read whole under its lock (shared): false (Error: its path
// and why) when it cannot be read or is damaged; true without entries when
// there is none.
bool ReadLeftRegister(const QString& Folder, std::vector<TLeftEntry>& Entries, QString& Error)
{
    Entries.clear();
    const QString path = QDir(Folder).filePath(kLeftRegister);
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        Error = path + QStringLiteral(": ") + SystemError(errno);
        return false;
    }
    errno = 0;
    const int fd = OpenRegular(path, O_RDONLY, st);
    if (fd < 0) {
        Error = path + QStringLiteral(": ") + (errno != 0 ? SystemError(errno) : QStringLiteral("not a regular file"));
        return false;
    }
    QByteArray bytes;
    const bool read = st.st_size <= kMaxLeftRegisterBytes && ::flock(fd, LOCK_SH) == 0 && ::fstat(fd, &st) == 0 &&
                      st.st_size <= kMaxLeftRegisterBytes && ReadOpen(fd, st.st_size, bytes);
    ::close(fd);
    QString why;
    if (!read)
        why = st.st_size > kMaxLeftRegisterBytes ? QStringLiteral("larger than %1 bytes").arg(kMaxLeftRegisterBytes)
                                                 : QStringLiteral("cannot be read");
    else if (ParseLeftRegister(bytes, Entries, why))
        return true;
    Error = path + QStringLiteral(": ") + why;
    return false;
}

// The names the register holds, so that no new file takes one (a file
// since deleted keeps its name); empty when it cannot be read.
std::set<QString> RegisteredNames(const QString& Folder)
{
    std::vector<TLeftEntry> entries;
    QString error;
    std::set<QString> names;
    if (ReadLeftRegister(Folder, entries, error))
        for (const TLeftEntry& e : entries)
            names.insert(e.Name);
    return names;
}

// Registers the rest or check file Name of the run started at Stamp, with
// the note written beside it (Note, its whole content), under the
// register's lock and synced. A file already registered with that note
// (the run's own file, adopted by its settling) is not registered again;
// with another note it is an Error, as is a register that cannot be read.
bool RegisterLeftFile(const QString& Folder, const QString& Name, const QString& Stamp, const QByteArray& Note,
                      QString& Error)
{
    const QString path = QDir(Folder).filePath(kLeftRegister);
    QByteArray bytes;
    const int fd = OpenLockedWhole(Folder, kLeftRegister, kMaxLeftRegisterBytes, bytes, Error);
    if (fd < 0)
        return false;
    struct TClose
    {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closer{fd};
    std::vector<TLeftEntry> entries;
    QString why;
    if (!ParseLeftRegister(bytes, entries, why)) {
        Error = path + QStringLiteral(": ") + why;
        return false;
    }
    for (const TLeftEntry& e : entries) {
        if (e.Name != Name)
            continue;
        if (e.Note == Note)
            return true;
        Error = path + QStringLiteral(": %1 is registered with other settings").arg(Name);
        return false;
    }
    const QByteArray line = Encoded(Name) + '\t' + Stamp.toLatin1() + '\t' +
                            Encoded(plat::MachineIdentity().HostName()) + '\t' + Note.toPercentEncoding();
    if (bytes.lastIndexOf('\n') + 1 + line.size() + 1 > kMaxLeftRegisterBytes) {
        Error = path + QStringLiteral(": larger than %1 bytes").arg(kMaxLeftRegisterBytes);
        return false;
    }
    if (!AppendSynced(fd, bytes, line)) {
        Error = path + QStringLiteral(": ") + SystemError(errno);
        return false;
    }
    return true;
}

} // namespace

TRunSettingsFrom FindRunSettings(const QString& Folder, const QString& Name, TRunSettings& Settings, QString& Why)
{
    Settings.clear();
    Why.clear();
    std::vector<TLeftEntry> entries;
    if (!ReadLeftRegister(Folder, entries, Why))
        return TRunSettingsFrom::RegisterBad;
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&Name](const TLeftEntry& e) { return e.Name == Name; });
    if (entry != entries.end()) {
        // The register decides; a note beside the file says the same or is
        // an edited one.
        TRowRanks ranks;
        if (!ParseSettingsNote(entry->Note, Settings, ranks, Why)) {
            Why = QDir(Folder).filePath(kLeftRegister) + QStringLiteral(": ") + Name + QStringLiteral(": ") + Why;
            return TRunSettingsFrom::RegisterBad;
        }
        const QString notePath = RunSettingsNotePath(Folder, Name);
        QByteArray note;
        QString noteWhy;
        if (ReadNoteBytes(notePath, note, noteWhy) ? note != entry->Note : !noteWhy.isEmpty()) {
            Settings.clear();
            Why = notePath;
            return TRunSettingsFrom::NoteEdited;
        }
        return TRunSettingsFrom::Register;
    }
    // Without an entry (a file of an earlier program, or one whose entry a
    // kill kept from being written): its note, then its run's record.
    if (ReadRunSettings(Folder, Name, Settings, &Why))
        return TRunSettingsFrom::Note;
    if (!Why.isEmpty())
        return TRunSettingsFrom::NoteBad;
    if (RunSettingsFromRecord(Folder, Name, Settings))
        return TRunSettingsFrom::Record;
    return TRunSettingsFrom::None;
}

bool ReadRunRanks(const QString& Folder, const QString& Name, TRowRanks& Ranks, QString* Error)
{
    Ranks.clear();
    // The register's copy of the note first: the ranks stay with the run
    // when the note beside the file goes.
    std::vector<TLeftEntry> entries;
    QString why;
    if (!ReadLeftRegister(Folder, entries, why)) {
        if (Error)
            *Error = why;
        return false;
    }
    TRunSettings settings;
    for (const TLeftEntry& e : entries) {
        if (e.Name != Name)
            continue;
        if (ParseSettingsNote(e.Note, settings, Ranks, why))
            return true;
        if (Error)
            *Error = QDir(Folder).filePath(kLeftRegister) + QStringLiteral(": ") + Name + QStringLiteral(": ") + why;
        return false;
    }
    const QString path = RunSettingsNotePath(Folder, Name);
    QByteArray bytes;
    if (ReadNoteBytes(path, bytes, why) && ParseSettingsNote(bytes, settings, Ranks, why))
        return true;
    if (Error && !why.isEmpty())
        *Error = path + QStringLiteral(": ") + why;
    // No note: the file's own order.
    return why.isEmpty();
}

QString CheckFileBeforeRest(const QString& Folder, const QString& Name)
{
    static const QRegularExpression restName(
        QStringLiteral("^(.+)-rest-([0-9]{8}-[0-9]{6})(-[0-9]+)?(\\.[^.]+)$"));
    const QRegularExpressionMatch m = restName.match(Name);
    if (!m.hasMatch() || Folder.isEmpty())
        return QString();
    const QString pattern = QRegularExpression::escape(m.captured(1) + QStringLiteral("-check-") + m.captured(2)) +
                            QStringLiteral("(-[0-9]+)?") + QRegularExpression::escape(m.captured(4));
    const QRegularExpression checkName(QRegularExpression::anchoredPattern(pattern));
    const QDir folder(Folder);
    for (const QString& check : folder.entryList(QDir::Files, QDir::Name)) {
        if (!checkName.match(check).hasMatch())
            continue;
        const QString path = folder.filePath(check);
        if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink())
            continue;
        const QByteArray digest = plat::DigestOfFile(path);
        if (!RestFileImportedBefore(Folder, check, digest))
            return path;
    }
    return QString();
}

QString CheckFileOfRun(const QString& Folder, const QString& Name, const QString& Stamp)
{
    if (Folder.isEmpty() || Name.isEmpty())
        return QString();
    // "<base>-check-<stamp>[-n].<ext>", as RunFileName names it.
    const QString sample = RunFileName(Name, QStringLiteral("check"), Stamp, 1);
    const qsizetype at = sample.lastIndexOf(QStringLiteral("-check-") + Stamp);
    const QString suffix = QFileInfo(Name).suffix();
    const QRegularExpression checkName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(sample.left(at)) + QStringLiteral("-check-([0-9]{8}-[0-9]{6})(-[0-9]+)?") +
        (suffix.isEmpty() ? QString() : QRegularExpression::escape(u'.' + suffix))));
    const QDir folder(Folder);
    for (const QString& check : folder.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = checkName.match(check);
        if (!m.hasMatch() || m.captured(1) < Stamp)
            continue;
        const QString path = folder.filePath(check);
        if (QFileInfo(path).isSymLink())
            continue;
        if (!RestFileImportedBefore(Folder, check, plat::DigestOfFile(path)))
            return path;
    }
    return QString();
}
