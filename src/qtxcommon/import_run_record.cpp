#include "qtxcommon/import_run_record.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/machine_identity.h"
#include "qtxcommon/import_run_io.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/orvel_identity.h"
#include "util/shared_clock.h"

// ---- The record's format ----------------------------------------------------------------------

namespace {

using importfiles::Decoded;
using importfiles::Encoded;
using importfiles::IsHexDigest;
using importfiles::kMaxSettings;
using importfiles::kRecordPrefix;
using importfiles::SettingsLines;
using importfiles::SystemError;
using importfiles::TRecordRead;

constexpr char kMagic[] = "qtx-run\t1";
// The entries a record may hold after its header, whatever its size.
constexpr qint64 kMaxRecordEntries = qint64(1) << 22;
// The sessions a record's reading keeps (see TRecordRead::Sessions).
constexpr std::size_t kMaxRecordSessions = 64;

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

// A moment as the record writes it: "yyyymmdd-hhnnss".
bool IsStampText(QByteArrayView Text)
{
    return Text.size() == 15 && Text[8] == '-' &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); }) &&
           Text.first(8).indexOf('-') < 0 && Text.sliced(9).indexOf('-') < 0;
}

// The PC's id as gloOrvelLib_GetMachineId gives it.
bool IsMachineId(QByteArrayView Text)
{
    return Text.size() == 32 &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

namespace importfiles {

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

bool IsHexDigest(const QByteArray& Text)
{
    return Text.size() == 64 &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Strict: a record that does not read as written is refused with the reason.
// LineCount, the lines of the import file as it is now, bounds every line
// the record names; below 0 the record is read only for what it says of its
// file, its owner, its locks and its end (its lines are checked for their
// form, not taken). Nothing the record claims sets what is allocated.
bool ParseRecord(const QByteArray& Bytes, TRecordRead& R, QString& Why, qint64 LineCount)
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
    QByteArrayView saveOrder;
    // The orders asked for and not given back, in the order asked (a
    // release frees every lock of the session); of the last lock entry,
    // whether it added its order (a refusal then takes it out again).
    std::vector<QByteArrayView> held;
    std::set<QByteArrayView> heldSet;
    bool lastLockAdded = false;
    QByteArrayView unreleased;
    // Milliseconds since the epoch before the year 10000.
    constexpr qint64 kMaxCallMs = 253402300800000LL;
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
        const bool header =
            kind == "owner" || kind == "digest" || kind == "setting" || kind == "moment" || kind == "title";
        if (!header)
            begun = true;
        if (kind == "unreleased" && fieldCount == 3 && !f[1].isEmpty()) {
            // A release tried and not confirmed, during the run or after
            // its end while the program tried again: the session called
            // the server at that time (server's clock, ms).
            const QByteArrayView t = f[2];
            if (t.isEmpty() || t.size() > 15 || t[0] == '0' ||
                !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return bad(i);
            const qint64 ms = t.toLongLong();
            if (ms > kMaxCallMs)
                return bad(i);
            unreleased = f[1];
            R.LastCallMs = std::max(R.LastCallMs, ms);
        } else if (kind == "release" && fieldCount == 2 && !f[1].isEmpty() && (R.Ended || R.Settled)) {
            // The release confirmed after the run ended.
            unreleased = QByteArrayView();
            held.clear();
            heldSet.clear();
        } else if (R.Ended || R.Settled) {
            // Only the end may follow the files' line.
            if (!(R.Settled && !R.Ended && kind == "end" && fieldCount == 1))
                return bad(i);
            R.Ended = true;
        } else if (kind == "lock" && fieldCount == 2 && !f[1].isEmpty()) {
            // An order whose release failed is held while the next is
            // asked for.
            lastLockAdded = heldSet.insert(f[1]).second;
            if (lastLockAdded)
                held.push_back(f[1]);
        } else if (kind == "refused" && fieldCount == 2 && !f[1].isEmpty()) {
            // The server refused the last lock asked for: an order held
            // before it (by an earlier session of the run) stays held.
            if (!held.empty() && lastLockAdded && held.back() == f[1]) {
                heldSet.erase(f[1]);
                held.pop_back();
            }
            lastLockAdded = false;
        } else if (kind == "release" && fieldCount == 2 && !f[1].isEmpty()) {
            unreleased = QByteArrayView();
            held.clear();
            heldSet.clear();
            lastLockAdded = false;
        } else if (kind == "session" && fieldCount == 2) {
            qint64 id = 0;
            if (!BoundedNumber(f[1], INT_MAX, id))
                return bad(i);
            // The newest sessions only: the one that holds a lock now is
            // among the last a run used.
            if (std::find(R.Sessions.begin(), R.Sessions.end(), id) == R.Sessions.end()) {
                if (R.Sessions.size() >= kMaxRecordSessions)
                    R.Sessions.erase(R.Sessions.begin());
                R.Sessions.push_back(id);
            }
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
        } else if (kind == "owner" &&
                   (fieldCount == 3 || (fieldCount >= 4 && fieldCount <= 5 && IsMachineId(f[3]))) && !R.HasOwner &&
                   !f[1].isEmpty() && !f[2].isEmpty()) {
            qint64 no = 0;
            if (fieldCount == 5 && (!BoundedNumber(f[4], INT_MAX, no) || no < 1))
                return bad(i);
            R.HasOwner = true;
            R.Machine = Decoded(f[1].toByteArray());
            R.OwnerFolder = Decoded(f[2].toByteArray());
            if (fieldCount >= 4)
                R.MachineId = QString::fromLatin1(f[3]);
            R.RunNo = static_cast<quint64>(no);
        } else if (kind == "setting" && fieldCount == 3 && !f[1].isEmpty() && R.Settings.size() < kMaxSettings) {
            R.Settings.emplace_back(Decoded(f[1].toByteArray()), Decoded(f[2].toByteArray()));
        } else if (kind == "moment" && (fieldCount == 4 || (fieldCount == 5 && IsMachineId(f[4]))) && !begun) {
            // A row read at a moment of its own: each line once, in order.
            qint64 line = 0;
            if (!BoundedNumber(f[1], lastLine, line) || line <= R.TitleLines || !IsStampText(f[2]) || f[3].isEmpty() ||
                (!R.Moments.empty() && R.Moments.rbegin()->first >= line))
                return bad(i);
            R.Moments.emplace(static_cast<int>(line),
                              TRowMoment{QString::fromLatin1(f[2]), Decoded(f[3].toByteArray()),
                                         fieldCount == 5 ? QString::fromLatin1(f[4]) : QString()});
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
    R.LockedOrder = held.empty() ? QString() : Decoded(held.front().toByteArray());
    R.HeldOrders.clear();
    for (const QByteArrayView order : held)
        R.HeldOrders << Decoded(order.toByteArray());
    R.SaveOrder = Decoded(saveOrder.toByteArray());
    R.UnreleasedOrder = Decoded(unreleased.toByteArray());
    if (R.UnreleasedOrder.isEmpty())
        R.LastCallMs = 0;
    return true;
}

} // namespace importfiles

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
    FRunNo = 0;
    FMachineId.clear();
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
    FFailure.clear();
    FFailed = false;
    FBytesWritten = 0;
    if (Folder.isEmpty())
        return true;
    // A record kept from an earlier run of this program in the same second
    // (one that left rows to a rest file) takes the plain name: "-2", "-3".
    // The PC in the name too: two PCs sharing the folder may start a run
    // in the same second under the same pid.
    const TRunOwner owner = TRunOwner::Here(QFileInfo(ImportPath).absolutePath());
    FMachineId = owner.MachineId;
    FRunNo = gloOrvelLib_NextRunNumber();
    const QString base = kRecordPrefix + Stamp + u'-' + QString::number(::getpid()) + QStringLiteral("-m") +
                         QString::fromLatin1(QCryptographicHash::hash((owner.Machine + owner.MachineId).toUtf8(),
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
    header += "owner\t" + Encoded(owner.Machine) + '\t' + Encoded(owner.ImportFolder);
    if (!owner.MachineId.isEmpty()) {
        header += '\t' + owner.MachineId.toLatin1();
        if (FRunNo > 0)
            header += '\t' + QByteArray::number(FRunNo);
    }
    if (!Identity.Digest.isEmpty())
        header += "\ndigest\t" + Identity.Digest.toHex();
    header += SettingsLines(FSettings, true);
    // The rows read at moments of their own, for the files a settling leaves.
    for (const auto& [line, moment] : FRowMoments)
        if (std::binary_search(DataLines.begin(), DataLines.end(), line) && !moment.Read.isEmpty() &&
            !moment.ReadMachine.isEmpty())
            header += "\nmoment\t" + QByteArray::number(line) + '\t' + moment.Read.toLatin1() + '\t' +
                      Encoded(moment.ReadMachine) +
                      (moment.ReadMachineId.isEmpty() ? QByteArray() : '\t' + moment.ReadMachineId.toLatin1());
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

bool TImportRunRecord::OrderLocked(const QString& Order, qint64 Session)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    // The session the lock is asked under, once for each new one: another
    // PC refused the order by the server finds the run by it.
    if (Session > 0 && Session <= INT_MAX && Session != FRecordedSession) {
        if (!Append("session\t" + QByteArray::number(Session), false))
            return false;
        FRecordedSession = Session;
    }
    if (!Append("lock\t" + Encoded(Order), false))
        return false;
    // An order whose release failed stays the one held: it is named at a
    // signal, not the next one asked for during the outage.
    FLockAddedByLast = FRecordedLock.isEmpty();
    if (FLockAddedByLast)
        FRecordedLock = Order;
    return true;
}

void TImportRunRecord::OrderRefused(const QString& Order)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    // Best effort: without it the next start names the order refused as
    // one that may stay locked, as it did before.
    if (Append("refused\t" + Encoded(Order), false) && FLockAddedByLast && FRecordedLock == Order)
        FRecordedLock.clear();
    FLockAddedByLast = false;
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
    FUnreleased.clear();
    // The run ended before: the record goes now as its end would have let
    // it go.
    if (FEnded && FHandle >= 0) {
        if (!FLeftFiles || !FFailure.isEmpty())
            ::unlink(QFile::encodeName(FPath).constData());
        ::close(FHandle);
        FHandle = -1;
    }
}

void TImportRunRecord::ReleaseTried(const QString& Order, qint64 ServerMs)
{
    const std::lock_guard<std::mutex> lock(FMutex);
    if (Order.isEmpty() || ServerMs <= 0)
        return;
    if (Append("unreleased\t" + Encoded(Order) + '\t' + QByteArray::number(ServerMs), false))
        FUnreleased = Order;
}

QString TImportRunRecord::UnreleasedOrder() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return FUnreleased;
}

bool TImportRunRecord::HoldsRelease() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return FEnded && FHandle >= 0;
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
    FEnded = true;
    // A release not confirmed is tried again after the run: the record
    // stays, open and locked, naming each try, so that a program killed
    // meanwhile leaves the order and its free time to the next start.
    if (!FUnreleased.isEmpty() && !FFailed)
        return;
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

QString TImportRunRecord::WriteFailure() const
{
    const std::lock_guard<std::mutex> lock(FMutex);
    return FFailure;
}

QString RunStamp()
{
    // On the clock the PCs share: stamps of two PCs are compared.
    return plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), SharedNow());
}

TRunOwner TRunOwner::Here(const QString& ImportFolder)
{
    TRunOwner owner;
    owner.Machine = plat::MachineIdentity().HostName();
    owner.MachineId = gloOrvelLib_GetMachineId();
    if (!ImportFolder.isEmpty())
        owner.ImportFolder = QDir::cleanPath(QFileInfo(ImportFolder).absoluteFilePath());
    return owner;
}
