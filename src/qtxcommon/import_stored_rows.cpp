#include "qtxcommon/import_stored_rows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/machine_identity.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_run_record.h"

const QString kStoredRowsName = QStringLiteral(".qtxstored");

namespace {

constexpr char kMagic[] = "qtx-stored\t1";

QString NotePath(const QString& Folder)
{
    return QDir(Folder).filePath(kStoredRowsName);
}

bool IsStamp(const QByteArray& Text)
{
    if (Text.size() != 15 || Text[8] != '-')
        return false;
    for (int i = 0; i < Text.size(); ++i)
        if (i != 8 && (Text[i] < '0' || Text[i] > '9'))
            return false;
    return true;
}

QString ShownTime(const QByteArray& Stamp)
{
    const QString s = QString::fromLatin1(Stamp);
    return s.mid(0, 4) + u'/' + s.mid(4, 2) + u'/' + s.mid(6, 2) + u' ' + s.mid(9, 2) + u':' + s.mid(11, 2) + u':' +
           s.mid(13, 2);
}

struct TRowLine
{
    TRowNote Kind = TRowNote::Stored;
    TRowKey Key;
    QByteArray Stored; // yyyymmdd-hhnnss
    TStoredBy By;
};

// One line of the note ("row ..."); false when it does not read so.
bool ParseRow(QByteArrayView Line, TRowLine& Row)
{
    const QList<QByteArray> f = Line.toByteArray().split('\t');
    if (f.size() != 8 || f[1].size() != 64 || !IsStamp(f[4]) || !IsStamp(f[6]))
        return false;
    if (f[0] == "row")
        Row.Kind = TRowNote::Stored;
    else if (f[0] == "sent")
        Row.Kind = TRowNote::Sent;
    else if (f[0] == "notstored")
        Row.Kind = TRowNote::NotStored;
    else
        return false;
    const QByteArray digest = QByteArray::fromHex(f[1]);
    bool rankOk = false;
    bool lineOk = false;
    const int rank = f[2].toInt(&rankOk);
    const int line = f[3].toInt(&lineOk);
    if (digest.size() != 32 || digest.toHex() != f[1] || !rankOk || rank < 1 || !lineOk || line < 1)
        return false;
    Row.Key = TRowKey{digest, rank};
    Row.Stored = f[4];
    Row.By = TStoredBy{QUrl::fromPercentEncoding(f[5]), line, QString::fromLatin1(f[6]),
                       QUrl::fromPercentEncoding(f[7]), ShownTime(f[4]), Row.Kind == TRowNote::Sent};
    return true;
}

// A row's standing after one more line of the note: stored (by the first
// import that stored it) once any line says so; else undecided by the last
// save that carried it, until a line says that save did not store it.
void Apply(std::map<TRowKey, TStoredBy>& Rows, const TRowLine& Row)
{
    const auto it = Rows.find(Row.Key);
    switch (Row.Kind) {
    case TRowNote::Stored:
    case TRowNote::Sent:
        if (it == Rows.end())
            Rows.emplace(Row.Key, Row.By);
        else if (it->second.Undecided)
            it->second = Row.By;
        break;
    case TRowNote::NotStored:
        if (it != Rows.end() && it->second.Undecided)
            Rows.erase(it);
        break;
    }
}

// Walks the note's whole lines (a torn last line is left out): false, with
// Why, at the first one that does not read as a row.
template <typename TEach>
bool EachRow(const QByteArray& Bytes, QString& Why, TEach Each)
{
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < Bytes.size()) {
        const qsizetype stop = Bytes.indexOf('\n', pos);
        if (stop < 0)
            break; // torn by a kill: never synced, so no row it named was stored
        const QByteArrayView line(Bytes.constData() + pos, stop - pos);
        ++lineNo;
        pos = stop + 1;
        if (lineNo == 1) {
            if (line != QByteArrayView(kMagic)) {
                Why = QStringLiteral("line 1 is not its header");
                return false;
            }
            continue;
        }
        TRowLine row;
        if (!ParseRow(line, row)) {
            Why = QStringLiteral("line %1 is damaged").arg(lineNo);
            return false;
        }
        Each(row, line);
    }
    return true;
}

// The note opened and locked (shared or exclusive), Bytes its content: the
// file at the path once locked (a compaction by another program renames a
// new file into place). -1 with Error when it cannot be.
int OpenLocked(const QString& Folder, bool Exclusive, QByteArray& Bytes, QString& Error)
{
    const QString path = NotePath(Folder);
    for (int attempt = 0; attempt < 20; ++attempt) {
        errno = 0;
        if (Exclusive) {
            const int made =
                ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (made >= 0)
                ::close(made);
        }
        struct stat st{};
        const int fd = importfiles::OpenRegular(path, Exclusive ? O_RDWR : O_RDONLY, st);
        if (fd < 0) {
            Error = path + QStringLiteral(": ") +
                    (errno != 0 ? importfiles::SystemError(errno) : QStringLiteral("not a regular file"));
            return -1;
        }
        struct stat now{};
        if (::flock(fd, Exclusive ? LOCK_EX : LOCK_SH) != 0 || ::fstat(fd, &st) != 0) {
            Error = path + QStringLiteral(": ") + importfiles::SystemError(errno);
            ::close(fd);
            return -1;
        }
        if (::lstat(QFile::encodeName(path).constData(), &now) != 0 || now.st_ino != st.st_ino ||
            now.st_dev != st.st_dev) {
            ::close(fd); // replaced while the lock was waited for
            continue;
        }
        if (st.st_size > kStoredRowsMaxBytes) {
            Error = path + QStringLiteral(": larger than %1 bytes").arg(kStoredRowsMaxBytes);
            ::close(fd);
            return -1;
        }
        if (!importfiles::ReadOpen(fd, st.st_size, Bytes)) {
            Error = path + QStringLiteral(": cannot be read");
            ::close(fd);
            return -1;
        }
        return fd;
    }
    Error = path + QStringLiteral(": replaced again and again while it was read");
    return -1;
}

struct TCloseFd
{
    int Fd;
    ~TCloseFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// The note without the rows older than the days kept, and without the
// oldest beyond the compaction size; empty when nothing is dropped.
QByteArray Compacted(const QByteArray& Bytes)
{
    const QByteArray cutoff =
        plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), plat::Now() - kStoredRowsKeepDays).toLatin1();
    std::vector<QByteArray> kept;
    qint64 size = 0;
    bool dropped = false;
    QString why;
    const bool whole = EachRow(Bytes, why, [&](const TRowLine& Row, QByteArrayView Line) {
        if (Row.Stored < cutoff) {
            dropped = true;
            return;
        }
        kept.emplace_back(Line.toByteArray());
        size += Line.size() + 1;
    });
    if (!whole)
        return {}; // a damaged note is the user's to move aside, never cut here
    std::size_t first = 0;
    while (size > kStoredRowsCompactBytes / 2 && first < kept.size()) {
        size -= kept[first].size() + 1;
        ++first;
        dropped = true;
    }
    if (!dropped)
        return {};
    QByteArray out = QByteArray(kMagic) + '\n';
    for (std::size_t i = first; i < kept.size(); ++i)
        out += kept[i] + '\n';
    return out;
}

// Writes Content under a hidden name, synced, and renames it over the note
// (the caller holds the old note's lock).
bool ReplaceNote(const QString& Folder, const QByteArray& Content, QString& Error)
{
    const QString path = NotePath(Folder);
    const QString part = QDir(Folder).filePath(kStoredRowsName + QStringLiteral(".%1.part").arg(::getpid()));
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    int why = 0;
    const bool written = fd >= 0 && plat::WriteAllToFile(fd, Content, part, &why) && ::fsync(fd) == 0;
    if (!written && why == 0)
        why = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        Error = path + QStringLiteral(": ") + importfiles::SystemError(why ? why : errno);
        ::unlink(QFile::encodeName(part).constData());
        return false;
    }
    return true;
}

} // namespace

std::map<int, TRowKey> RowKeysOf(const std::map<int, QString>& Texts, const TRowRanks& Carried)
{
    std::map<int, TRowKey> keys;
    std::map<QByteArray, int> seen;
    for (const auto& [line, text] : Texts) {
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
        const int n = ++seen[digest];
        int rank = n;
        if (const auto it = Carried.find(digest); it != Carried.end() && !it->second.empty()) {
            const std::vector<int>& ranks = it->second;
            const int listed = static_cast<int>(ranks.size());
            rank = n <= listed ? ranks[static_cast<std::size_t>(n - 1)] : ranks.back() + (n - listed);
        }
        keys[line] = TRowKey{digest, rank};
    }
    return keys;
}

TRowRanks RanksToCarry(const std::map<int, TRowKey>& Keys, const std::vector<int>& Lines)
{
    std::vector<int> lines = Lines;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    TRowRanks ranks;
    for (const int l : lines)
        if (const auto it = Keys.find(l); it != Keys.end())
            ranks[it->second.Digest].push_back(it->second.Rank);
    // Only what the new file's own order would not give.
    for (auto it = ranks.begin(); it != ranks.end();) {
        bool own = true;
        for (std::size_t i = 0; i < it->second.size() && own; ++i)
            own = it->second[i] == static_cast<int>(i) + 1;
        it = own ? ranks.erase(it) : std::next(it);
    }
    return ranks;
}

QString FieldsKeyText(const TCsvFile& Line)
{
    QStringList fields;
    for (int i = 0; i < Line.FieldCount(); ++i)
        fields << Line.GetFields(i).AsString().trimmed();
    while (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    QString text;
    for (const QString& f : fields)
        text += f + u'\n';
    return text;
}

namespace {

std::mutex KeyTextMutex;
TRowKeyText ProgramKeyText;

} // namespace

void SetRowKeyText(TRowKeyText Text)
{
    const std::lock_guard<std::mutex> lock(KeyTextMutex);
    ProgramKeyText = std::move(Text);
}

std::map<int, TRowKey> RowKeysOfFile(TCsvFile& Csv, const std::vector<int>& DataLines, const TRunSettings& Settings,
                                     const TRowRanks& Carried, const TRowKeyText& Text)
{
    TRowKeyText text = Text;
    if (!text) {
        const std::lock_guard<std::mutex> lock(KeyTextMutex);
        text = ProgramKeyText;
    }
    std::vector<int> lines = DataLines;
    std::sort(lines.begin(), lines.end());
    std::map<int, QString> texts;
    auto next = lines.begin();
    for (int lineNo = 1; !Csv.Eof() && next != lines.end(); Csv.Next(), ++lineNo) {
        while (next != lines.end() && *next < lineNo)
            ++next;
        if (next == lines.end() || *next != lineNo)
            continue;
        texts[lineNo] = text ? text(Csv, Settings) : FieldsKeyText(Csv);
    }
    return RowKeysOf(texts, Carried);
}

bool ReadStoredRows(const QString& Folder, std::map<TRowKey, TStoredBy>& Rows, QString* Error)
{
    Rows.clear();
    if (Folder.isEmpty() || plat::PathKindAt(NotePath(Folder)) == plat::TPathKind::Missing)
        return true;
    QByteArray bytes;
    QString error;
    const TCloseFd fd{OpenLocked(Folder, false, bytes, error)};
    QString why;
    if (fd.Fd < 0 || !EachRow(bytes, why, [&](const TRowLine& Row, QByteArrayView) { Apply(Rows, Row); })) {
        if (Error)
            *Error = fd.Fd < 0 ? error : NotePath(Folder) + QStringLiteral(": ") + why;
        Rows.clear();
        return false;
    }
    return true;
}

bool StoredRowsWritable(const QString& Folder, QString* Error)
{
    QByteArray bytes;
    QString error;
    QDir().mkpath(Folder);
    const TCloseFd fd{OpenLocked(Folder, true, bytes, error)};
    if (fd.Fd < 0 && Error)
        *Error = error;
    return fd.Fd >= 0;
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
    FCompacted = false;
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
    QByteArray bytes;
    const TCloseFd fd{OpenLocked(FFolder, true, bytes, Error)};
    if (fd.Fd < 0)
        return false;
    if (OnlyNeeded) {
        std::map<TRowKey, TStoredBy> noted;
        QString why;
        if (!EachRow(bytes, why, [&](const TRowLine& Row, QByteArrayView) { Apply(noted, Row); })) {
            Error = NotePath(FFolder) + QStringLiteral(": ") + why;
            return false;
        }
        const auto needed = [&](int Line) {
            const auto it = noted.find(FKeys.at(Line));
            const bool ours = it != noted.end() && it->second.Undecided && it->second.File == FFile &&
                              it->second.Stamp == FStamp && it->second.Machine == FMachine;
            if (Kind == TRowNote::NotStored)
                return ours;
            if (Kind == TRowNote::Sent)
                return it == noted.end() || (it->second.Undecided && !ours);
            return true;
        };
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](int l) { return !needed(l); }), lines.end());
        if (lines.empty())
            return true;
    }
    QByteArray rows;
    const QByteArray now = RunStamp().toLatin1();
    const QByteArray tail = '\t' + QUrl::toPercentEncoding(FFile) + '\t' + FStamp.toLatin1() + '\t' +
                            QUrl::toPercentEncoding(FMachine);
    const QByteArray word = Kind == TRowNote::Sent ? "sent\t" : Kind == TRowNote::NotStored ? "notstored\t" : "row\t";
    for (const int l : lines) {
        const TRowKey& key = FKeys.at(l);
        rows += word + key.Digest.toHex() + '\t' + QByteArray::number(key.Rank) + '\t' + QByteArray::number(l) + '\t' +
                now + tail + '\n';
    }
    rows.chop(1);
    if (bytes.isEmpty())
        rows = QByteArray(kMagic) + '\n' + rows;
    // Once a run, or whenever it grew past its bound: the old rows go.
    if (!FCompacted || bytes.size() > kStoredRowsCompactBytes) {
        FCompacted = true;
        if (const QByteArray kept = Compacted(bytes); !kept.isEmpty())
            return ReplaceNote(FFolder, kept + rows + '\n', Error);
    }
    if (!importfiles::AppendSynced(fd.Fd, bytes, rows)) {
        Error = NotePath(FFolder) + QStringLiteral(": ") + importfiles::SystemError(errno);
        return false;
    }
    return true;
}
