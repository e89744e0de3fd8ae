#include "qtxcommon/import_run_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.h"
#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_run_io.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_stored_rows.h"

namespace importfiles {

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

} // namespace importfiles

namespace {

using importfiles::Encoded;
using importfiles::kSettingsMagic;
using importfiles::RegisteredNames;
using importfiles::RegisterLeftFile;
using importfiles::RunFileName;
using importfiles::SettingsLines;
using importfiles::SyncFolder;
using importfiles::SystemError;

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
                       const TRowRanks& Ranks = {}, QByteArray* Written = nullptr, const TRunFileCarried& Carried = {})
{
    const QString path = RunSettingsNotePath(Folder, Name);
    const QString part = path + u'.' + QString::number(::getpid()) + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(part);
    QByteArray content = QByteArray(kSettingsMagic) + '\n' + SettingsLines(Settings, false);
    // When its values were read, and the whole file its run read.
    if (!Carried.ReadStamp.isEmpty())
        content += "read\t" + Carried.ReadStamp.toLatin1() + '\t' + Encoded(Carried.ReadMachine) +
                   (Carried.ReadMachineId.isEmpty() ? QByteArray() : '\t' + Carried.ReadMachineId.toLatin1()) + '\n';
    if (!Carried.WholeDigest.isEmpty() && Carried.WholeRows >= 0)
        content += "whole\t" + Carried.WholeDigest.toHex() + '\t' + QByteArray::number(Carried.WholeRows) + '\n';
    // Each row read at another moment than the file's, by its line here.
    for (const auto& [line, moment] : Carried.Rows)
        if (!moment.Read.isEmpty())
            content += "rowread\t" + QByteArray::number(line) + '\t' + moment.Read.toLatin1() + '\t' +
                       Encoded(moment.ReadMachine) +
                       (moment.ReadMachineId.isEmpty() ? QByteArray() : '\t' + moment.ReadMachineId.toLatin1()) + '\n';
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
                          const std::map<int, TRowKey>* Keys, const TRunFileCarried& Carried)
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
        return WriteRestFiles(Folder, ImportPath, Stamp, Bytes, TitleLines, {}, merged, AdoptExisting, Settings, Keys,
                              Carried);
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
            // The rows read at moments of their own, by their lines here:
            // the title lines, then the run's lines named, in order (an
            // adopted file keeps those its note has: a settling knows only
            // the run's moment).
            TRunFileCarried carried = Carried;
            carried.Rows.clear();
            if (path == AdoptedRest || path == AdoptedCheck) {
                ReadRunRanks(Folder, name, ranks);
                carried.Rows = RunFileCarriedOf(Folder, name).Rows;
            } else {
                if (Keys)
                    ranks = RanksToCarry(*Keys, *lines);
                for (std::size_t i = 0; i < lines->size(); ++i)
                    if (const auto it = Carried.Rows.find((*lines)[i]); it != Carried.Rows.end())
                        carried.Rows.emplace(TitleLines + 1 + static_cast<int>(i), it->second);
            }
            // What it carries rides with a note written for its settings
            // or ranks: a file that needs none opens as it always did.
            if (Settings.empty() && ranks.empty() && carried.Rows.empty())
                continue;
            QString noteError;
            QByteArray note;
            if ((!WriteSettingsNote(Folder, name, Settings, noteError, ranks, &note, carried) ||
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

bool IsRestFileName(const QString& Name)
{
    static const QRegularExpression named(
        QStringLiteral("^.+-(rest|check)-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.[^.]+$"));
    return named.match(Name).hasMatch();
}

QString RunStampOfName(const QString& Name)
{
    static const QRegularExpression named(
        QStringLiteral("^.+-(?:rest|check)-([0-9]{8}-[0-9]{6})(?:-[0-9]+)?\\.[^.]+$"));
    const QRegularExpressionMatch m = named.match(Name);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool IsCheckFileName(const QString& Name)
{
    return IsRestFileName(Name) && Name.contains(QRegularExpression(QStringLiteral("-check-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.[^.]+$")));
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
        // By its name, whatever bytes it was imported with: a copy re-saved
        // by an editor is that check file, and is gone to the move folder.
        if (!RestFileNameImportedBefore(Folder, check))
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
        if (!RestFileNameImportedBefore(Folder, check))
            return path;
    }
    return QString();
}

QString RunFileBase(const QString& Name)
{
    static const QRegularExpression made(QStringLiteral("^(.+)-(?:rest|check)-[0-9]{8}-[0-9]{6}(?:-[0-9]+)?\\.[^.]+$"));
    const QRegularExpressionMatch m = made.match(Name);
    return m.hasMatch() ? m.captured(1) : QString();
}

namespace {

// When the values an import stored were read: a rest or check file's import
// stores what the run that wrote it read as it began (the time in the
// file's name), any other import what it read at its click (its stamp).
QString ValuesReadAt(const QString& File, const QString& Stamp)
{
    const QString written = RunFileBase(File).isEmpty() ? QString() : RunStampOfName(File);
    return written.isEmpty() ? Stamp : written;
}

} // namespace

bool ValuesOlder(const QString& File, const QString& Stamp, const QString& Machine, const QString& Since,
                 const QString& SinceMachine)
{
    const QString read = ValuesReadAt(File, Stamp);
    return read < Since || (read == Since && Machine <= SinceMachine);
}

bool ValuesOlder(const QString& File, const QString& Stamp, const QString& Machine, const QString& Read,
                 const QString& ReadMachine, const QString& Since, const QString& SinceMachine)
{
    if (Read.isEmpty())
        return ValuesOlder(File, Stamp, Machine, Since, SinceMachine);
    return Read < Since || (Read == Since && ReadMachine <= SinceMachine);
}

bool ValuesOlder(const TStoredRun& Run, const QString& Since, const QString& SinceMachine,
                 const QString& SinceMachineId)
{
    const bool kept = !Run.Read.isEmpty();
    const QString read = kept ? Run.Read : ValuesReadAt(Run.File, Run.Stamp);
    const QString& machine = kept ? Run.ReadMachine : Run.Machine;
    const QString& id = kept ? Run.ReadMachineId : Run.MachineId;
    if (read != Since)
        return read < Since;
    if (machine != SinceMachine)
        return machine < SinceMachine;
    // One host name: two installs (cloned PCs) by their ids, the later id
    // the newer; one PC, or a side of an earlier version naming none:
    // neither is newer.
    return id.isEmpty() || SinceMachineId.isEmpty() || id <= SinceMachineId;
}

bool ValuesReadOf(const QString& Folder, const QString& Name, const QByteArray& Digest, const QString& Stamp,
                  const QString& Machine, TRunFileCarried& Read, QString* Error, const QString& MachineId)
{
    Read = TRunFileCarried{};
    Read.ReadStamp = Stamp;
    Read.ReadMachine = Machine;
    Read.ReadMachineId = MachineId;
    QString writer, writerMachine, writerId;
    if (RunFileWriter(Folder, Name, writer, writerMachine, writerId)) {
        // A rest or check file: what it carries, else its writer's start.
        const TRunFileCarried carried = RunFileCarriedOf(Folder, Name);
        Read.WholeDigest = carried.WholeDigest;
        Read.WholeRows = carried.WholeRows;
        Read.Rows = carried.Rows;
        if (!carried.ReadStamp.isEmpty()) {
            Read.ReadStamp = carried.ReadStamp;
            Read.ReadMachine = carried.ReadMachine;
            Read.ReadMachineId = carried.ReadMachineId;
        } else {
            Read.ReadStamp = writer;
            Read.ReadMachine = writerMachine.isEmpty() ? Machine : writerMachine;
            Read.ReadMachineId = writerMachine.isEmpty() ? MachineId : writerId;
        }
        return true;
    }
    if (Digest.isEmpty())
        return true;
    // An earlier moment, or the same one whose install id is known and
    // sorts first (an entry that names no id never hides one that does).
    const auto earlier = [&Read](const QString& Stamp, const QString& Machine, const QString& Id) {
        const bool same = Stamp == Read.ReadStamp && Machine == Read.ReadMachine;
        if (!Stamp.isEmpty() &&
            (std::tie(Stamp, Machine) < std::tie(Read.ReadStamp, Read.ReadMachine) ||
             (same && !Id.isEmpty() && (Read.ReadMachineId.isEmpty() || Id < Read.ReadMachineId)))) {
            Read.ReadStamp = Stamp;
            Read.ReadMachine = Machine;
            Read.ReadMachineId = Id;
        }
    };
    // The same bytes read by an import the memory holds, or by the run that
    // wrote a rest or check file another import of it stored from, or that
    // a file left registered carries: their values were read then (the
    // kept file opened again, its record gone or not).
    std::vector<TStoredRun> runs;
    if (!StoredRuns(Folder, runs, Error))
        return false;
    for (const TStoredRun& run : runs)
        if (run.Digest == Digest || run.WriterDigest == Digest)
            earlier(run.Read, run.ReadMachine, run.ReadMachineId);
    QString stamp, machine;
    if (RegisteredReadOfWhole(Folder, Digest, stamp, machine))
        earlier(stamp, machine, QString());
    return true;
}

bool OfRunFilesRun(const QString& File, const QString& Stamp, const QString& Machine, const QString& Since,
                   const QString& WriterMachine, const QString& Base)
{
    return (Stamp == Since && (WriterMachine.isEmpty() || Machine == WriterMachine)) ||
           (RunStampOfName(File) == Since && RunFileBase(File) == Base);
}
