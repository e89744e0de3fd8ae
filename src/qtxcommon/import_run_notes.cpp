#include "qtxcommon/import_run_notes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "qtxcommon/import_run_io.h"
#include "util/shared_clock.h"

namespace {

using importfiles::AppendSynced;
using importfiles::Decoded;
using importfiles::Encoded;
using importfiles::IsHexDigest;
using importfiles::OpenLockedWhole;
using importfiles::OpenRegular;
using importfiles::ReadOpen;
using importfiles::SystemError;

constexpr qint64 kMaxSettingsNoteBytes = qint64(32) << 20;
constexpr std::size_t kMaxRankedRows = 4194304;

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

bool RestFileNameImportedBefore(const QString& Folder, const QString& Name, TImportLeft* Left)
{
    return ImportedUnderName(Folder, Name, QByteArray(), nullptr, nullptr, Left);
}

namespace {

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
        const QString when = plat::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), SharedNow());
        return Encoded(Name) + '\t' + Digest.toHex() + '\t' + Encoded(when);
    });
}

namespace importfiles {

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
bool ParseSettingsNote(const QByteArray& Bytes, TRunSettings& Settings, TRowRanks& Ranks, QString& Why,
                       TRunFileCarried* Carried)
{
    Settings.clear();
    Ranks.clear();
    TRunFileCarried carried;
    if (Carried)
        *Carried = carried;
    std::size_t ranked = 0;
    const auto fail = [&](const QString& What) {
        Settings.clear();
        Ranks.clear();
        Why = What;
        return false;
    };
    const auto isStamp = [](const QByteArray& S) {
        static const QRegularExpression stamp(QStringLiteral("^[0-9]{8}-[0-9]{6}$"));
        return stamp.match(QString::fromLatin1(S)).hasMatch();
    };
    const QList<QByteArray> lines = Bytes.split('\n');
    // Written whole under a hidden name: every line ends with its break.
    if (lines.isEmpty() || lines.first() != kSettingsMagic || !lines.last().isEmpty())
        return fail(QStringLiteral("no header"));
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        if ((f.size() == 3 || f.size() == 4) && f[0] == "read") {
            // The PC's install id after its host name (a note of an earlier
            // version names none).
            static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
            if (!carried.ReadStamp.isEmpty() || !isStamp(f[1]) || !Ranks.empty() ||
                (f.size() == 4 && !id.match(QString::fromLatin1(f[3])).hasMatch()))
                return fail(QStringLiteral("line %1 cannot be read").arg(i + 1));
            carried.ReadStamp = QString::fromLatin1(f[1]);
            carried.ReadMachine = Decoded(f[2]);
            if (f.size() == 4)
                carried.ReadMachineId = QString::fromLatin1(f[3]);
            continue;
        }
        if (f.size() == 3 && f[0] == "whole") {
            bool ok = false;
            const int rows = f[2].toInt(&ok);
            if (!carried.WholeDigest.isEmpty() || !IsHexDigest(f[1]) || !ok || rows < 0 ||
                QByteArray::number(rows) != f[2] || !Ranks.empty())
                return fail(QStringLiteral("line %1 cannot be read").arg(i + 1));
            carried.WholeDigest = QByteArray::fromHex(f[1]);
            carried.WholeRows = rows;
            continue;
        }
        if ((f.size() == 4 || f.size() == 5) && f[0] == "rowread") {
            // A row read at a moment of its own, by its line: each line
            // once, in order, after the file's own moment.
            static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
            bool ok = false;
            const int line = f[1].toInt(&ok);
            if (!ok || line < 1 || QByteArray::number(line) != f[1] || !isStamp(f[2]) || f[3].isEmpty() ||
                carried.ReadStamp.isEmpty() || !Ranks.empty() ||
                (!carried.Rows.empty() && carried.Rows.rbegin()->first >= line) ||
                (f.size() == 5 && !id.match(QString::fromLatin1(f[4])).hasMatch()))
                return fail(QStringLiteral("line %1 cannot be read").arg(i + 1));
            carried.Rows.emplace(line, TRowMoment{QString::fromLatin1(f[2]), Decoded(f[3]),
                                                  f.size() == 5 ? QString::fromLatin1(f[4]) : QString()});
            continue;
        }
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
    if (Carried)
        *Carried = carried;
    return true;
}

} // namespace importfiles

using importfiles::ParseSettingsNote;
using importfiles::ReadNoteBytes;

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

QString RunSettingsNotePath(const QString& Folder, const QString& Name)
{
    return QDir(Folder).filePath(u'.' + Name + QStringLiteral(".settings"));
}
