#include "qtxcommon/import_left_register.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine_identity.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_io.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_settling.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/orvel_identity.h"

namespace {

using importfiles::AppendSynced;
using importfiles::Decoded;
using importfiles::Encoded;
using importfiles::OpenLockedWhole;
using importfiles::OpenRegular;
using importfiles::ParseSettingsNote;
using importfiles::ReadNoteBytes;
using importfiles::ReadOpen;
using importfiles::SystemError;

const QString kLeftRegister = QStringLiteral(".qtxleft");
constexpr qint64 kMaxLeftRegisterBytes = qint64(16) << 20;

struct TLeftEntry
{
    QString Name;
    QByteArray Note;
    QString Stamp;   // the start of the run that wrote it
    QString Machine;   // its PC
    QString MachineId; // and that PC's install id (empty in an entry of an earlier version)
};

// The register's lines: "<name>\t<stamp>\t<machine>\t<note>[\t<install id>]",
// the name and the machine percent-encoded, the note's bytes too; the
// install id (32 lower-case hex digits) tells two PCs of one host name apart. A last line without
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
        static const QRegularExpression idPattern(QStringLiteral("^[0-9a-f]{32}$"));
        const bool withId = f.size() == 5 && idPattern.match(QString::fromLatin1(f[4])).hasMatch();
        if (f.size() == 4 || withId) {
            entry.Name = Decoded(f[0]);
            entry.Note = QByteArray::fromPercentEncoding(f[3]);
            entry.Stamp = QString::fromLatin1(f[1]);
            entry.Machine = Decoded(f[2]);
            if (withId)
                entry.MachineId = QString::fromLatin1(f[4]);
        }
        if ((f.size() != 4 && !withId) || !IsRestFileName(entry.Name) || entry.Name.contains(u'/') ||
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

} // namespace

namespace importfiles {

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
    const QString id = gloOrvelLib_GetMachineId();
    const QByteArray line = Encoded(Name) + '\t' + Stamp.toLatin1() + '\t' +
                            Encoded(plat::MachineIdentity().HostName()) + '\t' + Note.toPercentEncoding() +
                            (id.isEmpty() ? QByteArray() : '\t' + id.toLatin1());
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

bool RegisteredFilesOfRun(const QString& Folder, const QString& Stamp, const QString& Machine, QStringList& Names,
                          const QString& MachineId)
{
    Names.clear();
    std::vector<TLeftEntry> entries;
    QString error;
    if (!ReadLeftRegister(Folder, entries, error))
        return false;
    for (const TLeftEntry& e : entries)
        if (e.Stamp == Stamp && SamePC(e.Machine, e.MachineId, Machine, MachineId))
            Names << e.Name;
    return true;
}

} // namespace importfiles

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

bool RunFileWriter(const QString& Folder, const QString& Name, QString& Stamp, QString& Machine)
{
    QString id;
    return RunFileWriter(Folder, Name, Stamp, Machine, id);
}

bool RunFileWriter(const QString& Folder, const QString& Name, QString& Stamp, QString& Machine, QString& MachineId)
{
    Stamp = RunStampOfName(Name);
    Machine.clear();
    MachineId.clear();
    if (Stamp.isEmpty())
        return false;
    std::vector<TLeftEntry> entries;
    QString why;
    if (ReadLeftRegister(Folder, entries, why))
        for (const TLeftEntry& e : entries)
            if (e.Name == Name) {
                Stamp = e.Stamp;
                Machine = e.Machine;
                MachineId = e.MachineId;
            }
    return true;
}

TRunFileCarried RunFileCarriedOf(const QString& Folder, const QString& Name)
{
    TRunFileCarried carried;
    TRunSettings settings;
    TRowRanks ranks;
    QString why;
    std::vector<TLeftEntry> entries;
    if (ReadLeftRegister(Folder, entries, why))
        for (const TLeftEntry& e : entries)
            if (e.Name == Name) {
                if (!ParseSettingsNote(e.Note, settings, ranks, why, &carried))
                    carried = TRunFileCarried{};
                return carried;
            }
    QByteArray bytes;
    if (!ReadNoteBytes(RunSettingsNotePath(Folder, Name), bytes, why) ||
        !ParseSettingsNote(bytes, settings, ranks, why, &carried))
        carried = TRunFileCarried{};
    return carried;
}

bool RegisteredReadOfWhole(const QString& Folder, const QByteArray& Digest, QString& Stamp, QString& Machine)
{
    if (Digest.isEmpty())
        return false;
    std::vector<TLeftEntry> entries;
    QString why;
    if (!ReadLeftRegister(Folder, entries, why))
        return false;
    bool found = false;
    for (const TLeftEntry& e : entries) {
        TRunFileCarried carried;
        TRunSettings settings;
        TRowRanks ranks;
        if (!ParseSettingsNote(e.Note, settings, ranks, why, &carried) || carried.WholeDigest != Digest ||
            carried.ReadStamp.isEmpty())
            continue;
        if (!found || std::tie(carried.ReadStamp, carried.ReadMachine) < std::tie(Stamp, Machine)) {
            Stamp = carried.ReadStamp;
            Machine = carried.ReadMachine;
            found = true;
        }
    }
    return found;
}
