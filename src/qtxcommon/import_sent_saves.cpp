/*
 * Keeps, for each import run, a hidden file of the saves it sends. The file holds a header line,
 * then one "save\t" JSON line per save with its order number, its rows as [line, digest hex,
 * rank], and its expectation, whose parts name rows by key rather than by line.
 * TSentSavesFile::Begin names the file from the run, Stage holds the next save's order and
 * expectation, and Append writes them under an exclusive flock, cutting away a torn tail first.
 * Readers take a shared flock and look for the latest save that carried a row: FindCheckSavesIn
 * turns that save's keys back into lines of another file, and RowsSentAgain finds rows stored
 * earlier that a run carried again. OldSentSaves lists aged files, and EqualRowsNotedSince counts
 * equal rows that other imports noted after a writer.
 */
#include "qtxcommon/import_sent_saves.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/datetime.h"
#include "platform/json.h"
#include "platform/machine_identity.h"
#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_rows_before.h"

namespace {

// Header that must be the whole first line: ReadSentSaves rejects a file whose first line differs,
// and Append writes it when the file has no whole line yet.
constexpr char kMagic[] = "qtx-sent\t1";
// The leading dot hides the files; SentSavesName, the name filter in RowsSentAgain and
// OldSentSaves all rely on this prefix.
const QString kPrefix = QStringLiteral(".qtxsent-");

// Owns a descriptor for one scope and closes it on every return path; a negative value means there
// is nothing to close.
struct TFd
{
    int Fd;
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Accepts exactly 64 lowercase hex characters (a 32-byte SHA-256 digest). Uppercase or any other
// length fails, so only the form KeyJson writes reads back.
bool HexDigest(const std::string& Hex, QByteArray& Digest)
{
    if (Hex.size() != 64)
        return false;
    for (const char c : Hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    Digest = QByteArray::fromHex(QByteArray::fromStdString(Hex));
    return true;
}

// [digest hex, rank] at Json: false when it is not that.
bool KeyOf(const plat::Json& Json, TRowKey& Key)
{
    std::int64_t rank = 0;
    // The rank is read as a 64-bit integer first, so a value past INT_MAX fails here instead of
    // wrapping in the cast below.
    if (!Json.is_array() || Json.size() != 2 || !Json[0].is_string() ||
        !HexDigest(Json[0].get<std::string>(), Key.Digest) || !plat::JsonTryInteger(Json[1], rank) || rank < 1 ||
        rank > INT_MAX)
        return false;
    Key.Rank = static_cast<int>(rank);
    return true;
}

// Inverse of KeyOf: toHex gives the lowercase hex that HexDigest requires.
plat::Json KeyJson(const TRowKey& Key)
{
    return plat::Json::array({Key.Digest.toHex().toStdString(), Key.Rank});
}

// One "save" line's JSON: false with Why when it does not read as written.
bool ReadSave(QByteArrayView Text, TSentSave& Save, QString& Why)
{
    plat::Json all;
    QString error;
    if (!plat::JsonTryParse(std::string_view(Text.data(), static_cast<std::size_t>(Text.size())), all, &error) ||
        !all.is_object()) {
        Why = QStringLiteral("is no JSON object ") + error;
        return false;
    }
    const plat::Json* seizono = plat::JsonMember(all, "seizono");
    const plat::Json* rows = plat::JsonMember(all, "rows");
    const plat::Json* expect = plat::JsonMember(all, "expect");
    // All three members are required; nothing else in the object is looked at.
    if (!seizono || !seizono->is_string() || !rows || !rows->is_array() || !expect || !expect->is_object()) {
        Why = QStringLiteral("has no \"seizono\" text, \"rows\" array or \"expect\" object");
        return false;
    }
    Save.SeizoNo = plat::JsonText(*seizono);
    for (const plat::Json& r : *rows) {
        std::int64_t line = 0;
        TRowKey key;
        // A row must be [line, digest, rank]; the digest and rank are checked by passing them to
        // KeyOf as a two-element array.
        if (!r.is_array() || r.size() != 3 || !plat::JsonTryInteger(r[0], line) || line < 1 || line > INT_MAX ||
            !KeyOf(plat::Json::array({r[1], r[2]}), key)) {
            Why = QStringLiteral("has a row that is not [line, digest, rank]");
            return false;
        }
        Save.Rows.emplace_back(static_cast<int>(line), key);
    }
    // The expectation is kept as dumped JSON bytes and not checked further here; FindCheckSavesIn
    // parses it again.
    Save.Expect = plat::JsonDumpBytes(*expect);
    return true;
}

} // namespace

QString SentSavesName(const QString& File, const QString& Stamp, const QString& Machine, const QString& MachineId,
                      quint64 RunNo)
{
    // Tab-joined identity of the run. File and machine are percent-encoded, which turns any tab in
    // them into %09, so they cannot shift the fields.
    QByteArray run = QUrl::toPercentEncoding(File) + '\t' + Stamp.toLatin1() + '\t' + QUrl::toPercentEncoding(Machine);
    // Install id and run number are appended only when either is set, so a run without them hashes
    // the same as a run that never had them.
    if (!MachineId.isEmpty() || RunNo > 0)
        run += '\t' + MachineId.toLatin1() + '\t' + QByteArray::number(RunNo);
    // The name is the prefix, the stamp and the first 16 hex digits of the identity's SHA-256,
    // e.g. .qtxsent-yyyymmdd-hhnnss-<16 hex>. RowsSentAgain finds files by their stamp.
    return kPrefix + Stamp + u'-' +
           QString::fromLatin1(QCryptographicHash::hash(run, QCryptographicHash::Sha256).toHex().left(16));
}

// Reads every save of a sent-saves file. On any failure Saves ends empty and Error gives the path
// and the reason.
bool ReadSentSaves(const QString& Path, std::vector<TSentSave>& Saves, QString& Error)
{
    Saves.clear();
    struct stat st{};
    errno = 0;
    const TFd fd{importfiles::OpenRegular(Path, O_RDONLY, st)};
    if (fd.Fd < 0) {
        Error = Path + QStringLiteral(": ") +
                (errno == ENOENT ? QStringLiteral("is not there")
                 : errno != 0    ? importfiles::SystemError(errno)
                                 : QStringLiteral("not a regular file"));
        return false;
    }
    // The shared lock waits for an Append in progress. The size is taken again after locking, so a
    // line appended since the open is read whole.
    if (::flock(fd.Fd, LOCK_SH) != 0 || ::fstat(fd.Fd, &st) != 0) {
        Error = Path + QStringLiteral(": ") + importfiles::SystemError(errno);
        return false;
    }
    if (st.st_size > kSentSavesMaxBytes) {
        Error = Path + QStringLiteral(": larger than %1 bytes").arg(kSentSavesMaxBytes);
        return false;
    }
    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // pread runs until the size fstat gave. A short read, for example from a file that shrank,
    // fails rather than parse a partial buffer.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd.Fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (got != bytes.size()) {
        Error = Path + QStringLiteral(": cannot be read");
        return false;
    }
    int lineNo = 0;
    for (qsizetype pos = 0;;) {
        const qsizetype stop = bytes.indexOf('\n', pos);
        if (stop < 0)
            break; // torn by a kill: its save was never sent
        const QByteArrayView line(bytes.constData() + pos, stop - pos);
        pos = stop + 1;
        ++lineNo;
        QString why;
        if (lineNo == 1) {
            if (line == QByteArrayView(kMagic))
                continue;
            why = QStringLiteral("line 1 is not its header");
        } else if (line.startsWith("save\t")) {
            TSentSave save;
            if (ReadSave(line.sliced(5), save, why)) {
                Saves.push_back(std::move(save));
                continue;
            }
            why = QStringLiteral("line %1 ").arg(lineNo) + why;
        } else {
            why = QStringLiteral("line %1 is damaged").arg(lineNo);
        }
        Error = Path + QStringLiteral(": ") + why;
        Saves.clear();
        return false;
    }
    // A file with no complete line, even a header cut short, counts as lacking its header.
    if (lineNo == 0) {
        Error = Path + QStringLiteral(": line 1 is not its header");
        return false;
    }
    return true;
}

void TSentSavesFile::Begin(const QString& Folder, const QString& ImportPath, const QString& Stamp,
                           const std::map<int, TRowKey>& Keys, const QString& MachineId, quint64 RunNo)
{
    // An empty Folder leaves FPath empty, which makes every Append succeed without writing
    // anything.
    FPath = Folder.isEmpty() ? QString()
                             : QDir(Folder).filePath(SentSavesName(QFileInfo(ImportPath).fileName(), Stamp,
                                                                   plat::MachineIdentity().HostName(), MachineId,
                                                                   RunNo));
    // Keys maps the import file's lines to row keys; Append notes only lines found here.
    FKeys = Keys;
    FSeizoNo.clear();
    FExpect.clear();
}

// Holds the order number and expectation for the next Append only.
void TSentSavesFile::Stage(const QString& SeizoNo, const QByteArray& Expect)
{
    FSeizoNo = SeizoNo;
    FExpect = Expect;
}

bool TSentSavesFile::Append(const std::vector<int>& Lines, QString& Error)
{
    // The staged values are taken first, so a save that writes nothing or fails does not pass them
    // on to the next Append.
    const QString seizoNo = std::exchange(FSeizoNo, QString());
    const QByteArray expectText = std::exchange(FExpect, QByteArray());
    if (FPath.isEmpty())
        return true;
    plat::Json rows = plat::Json::array();
    for (const int l : Lines)
        if (const auto it = FKeys.find(l); it != FKeys.end())
            rows.push_back(plat::Json::array({l, it->second.Digest.toHex().toStdString(), it->second.Rank}));
    if (rows.empty())
        return true; // no row of it is noted either
    plat::Json expect = plat::Json::object();
    // An empty expectation becomes an empty object. One that does not parse fails before the file
    // is opened.
    if (!expectText.isEmpty() && !plat::JsonTryParse(expectText.toStdString(), expect)) {
        Error = FPath + QStringLiteral(": the save's expectation is no JSON");
        return false;
    }
    // Each part's rows by key, beside their lines: a check file holding them
    // has lines of its own.
    if (plat::Json* parts = expect.is_object() && expect.contains("parts") ? &expect["parts"] : nullptr;
        parts && parts->is_array())
        for (plat::Json& part : *parts) {
            const plat::Json* lines = part.is_object() ? plat::JsonMember(part, "lines") : nullptr;
            if (!lines || !lines->is_array())
                continue;
            plat::Json keys = plat::Json::array();
            for (const plat::Json& n : *lines) {
                std::int64_t line = 0;
                if (plat::JsonTryInteger(n, line) && line >= 1 && line <= INT_MAX)
                    if (const auto it = FKeys.find(static_cast<int>(line)); it != FKeys.end())
                        keys.push_back(KeyJson(it->second));
            }
            part["keys"] = std::move(keys);
            // Its lines here say nothing to a check file: its reader makes
            // them of the keys (as every version did).
            part.erase("lines");
        }
    plat::Json save = plat::Json::object();
    save["seizono"] = plat::ToUtf8(seizoNo);
    save["rows"] = std::move(rows);
    save["expect"] = std::move(expect);
    const QByteArray line = "save\t" + plat::JsonDumpBytes(save) + '\n';

    // O_NOFOLLOW refuses a symlink at the path, and O_CREAT makes the file on its first save. The
    // exclusive flock excludes readers holding the shared one.
    const QByteArray path = QFile::encodeName(FPath);
    const TFd fd{::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)};
    struct stat st{};
    const auto fail = [&](const QString& Why) {
        Error = FPath + QStringLiteral(": ") + Why;
        return false;
    };
    if (fd.Fd < 0 || ::flock(fd.Fd, LOCK_EX) != 0 || ::fstat(fd.Fd, &st) != 0)
        return fail(importfiles::SystemError(errno));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    // A line that would take the file past kSentSavesMaxBytes is refused, and nothing is written.
    if (st.st_size + line.size() > kSentSavesMaxBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kSentSavesMaxBytes));
    // A torn last line (a kill while it was written) is cut away first.
    qint64 whole = st.st_size;
    // The last byte defaults to a newline, so an empty file needs no read.
    char last = '\n';
    if (st.st_size > 0 && (::pread(fd.Fd, &last, 1, st.st_size - 1) != 1))
        return fail(QStringLiteral("cannot be read"));
    if (last != '\n') {
        QByteArray all(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        if (::pread(fd.Fd, all.data(), static_cast<size_t>(all.size()), 0) != all.size())
            return fail(QStringLiteral("cannot be read"));
        // Example: a 120-byte file whose last newline is at index 99 gives whole 100; the 20 torn
        // bytes are truncated and the new line is written at offset 100. With no newline at all,
        // whole is 0.
        whole = all.lastIndexOf('\n') + 1;
    }
    // Only a file with no whole line gets the header, in the same write as the save line.
    const QByteArray block = whole == 0 ? QByteArray(kMagic) + '\n' + line : line;
    if ((whole < st.st_size && ::ftruncate(fd.Fd, whole) != 0) || ::lseek(fd.Fd, whole, SEEK_SET) < 0)
        return fail(importfiles::SystemError(errno));
    for (qsizetype done = 0; done < block.size();) {
        const ssize_t n = ::write(fd.Fd, block.constData() + done, static_cast<size_t>(block.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(importfiles::SystemError(n < 0 ? errno : ENOSPC));
        done += n;
    }
    // The line is flushed to disk before success is reported.
    if (::fdatasync(fd.Fd) != 0)
        return fail(importfiles::SystemError(errno));
    return true;
}

namespace {

// The index of the latest of Saves that carried Key (Saves.size(): none).
std::size_t LatestCarrying(const std::vector<TSentSave>& Saves, const TRowKey& Key)
{
    // Scans from the last save backwards, so a row carried by several saves yields the latest. Two
    // keys are equal when neither orders before the other.
    for (std::size_t i = Saves.size(); i-- > 0;)
        for (const auto& [l, k] : Saves[i].Rows)
            if (!(k < Key) && !(Key < k))
                return i;
    return Saves.size();
}

} // namespace

// For lines that Stored shows stored by some run, finds a sent-saves file of a run with the check
// file's start stamp that carried them again. Each such line maps to that file's path. The result
// is empty when CheckName has no check stamp or Stored is empty.
std::map<int, QString> RowsSentAgain(const QString& Folder, const QString& CheckName,
                                     const std::map<int, TRowKey>& Keys, const std::map<int, TStoredBy>& Stored)
{
    std::map<int, QString> again;
    static const QRegularExpression checkName(QStringLiteral("-check-([0-9]{8})-([0-9]{6})(-[0-9]+)?\\.[^.]+$"));
    const QRegularExpressionMatch m = checkName.match(CheckName);
    if (!m.hasMatch() || Stored.empty())
        return again;
    // The check file's stamp. Only sent-saves files of runs with this start stamp are searched.
    const QString stamp = m.captured(1) + u'-' + m.captured(2);
    // "yyyy/mm/dd hh:nn:ss" as "yyyymmdd-hhnnss".
    const auto stampOf = [](const QString& When) {
        QString digits = When;
        digits.remove(u'/').remove(u':');
        return digits.replace(u' ', u'-');
    };
    // By line: its key and the file of the run that stored it, which is
    // never the one that sent it again (two runs may start in one second).
    std::map<int, std::pair<TRowKey, QString>> before;
    // Undecided rows, rows stored after the check run's second and lines without a key are left
    // out.
    for (const auto& [line, by] : Stored)
        if (!by.Undecided && stampOf(by.When) <= stamp)
            if (const auto key = Keys.find(line); key != Keys.end())
                before.emplace(line, std::make_pair(key->second, SentSavesName(by.File, by.Stamp, by.Machine,
                                                                                 by.MachineId, by.RunNo)));
    if (before.empty())
        return again;
    QDir dir(Folder);
    const QStringList names =
        dir.entryList({kPrefix + stamp + QStringLiteral("-*")}, QDir::Files | QDir::Hidden | QDir::System);
    // Unreadable files are passed over. A line is kept with the first listed file that carried its
    // key and is not its storing run's own file.
    for (const QString& name : names) {
        std::vector<TSentSave> saves;
        QString error;
        if (!ReadSentSaves(dir.filePath(name), saves, error))
            continue;
        for (const auto& [line, stored] : before)
            if (!again.count(line) && name != stored.second && LatestCarrying(saves, stored.first) < saves.size())
                again[line] = dir.filePath(name);
    }
    return again;
}

// Each undecided line's run names its sent-saves file in Folder; the search itself is done by
// FindCheckSavesIn.
void FindCheckSaves(const QString& Folder, const std::map<int, TRowKey>& Keys,
                    const std::map<int, TStoredBy>& Undecided, std::vector<TCheckSaveFound>& Saves,
                    std::map<int, QString>& NotFound)
{
    std::map<int, QString> paths;
    for (const auto& [line, by] : Undecided)
        paths[line] = QDir(Folder).filePath(SentSavesName(by.File, by.Stamp, by.Machine, by.MachineId, by.RunNo));
    FindCheckSavesIn(Keys, paths, Saves, NotFound);
}

// For each line in Paths, finds the latest save in that line's file that carried its key, and
// returns each such save once with the lines it decides. Lines whose file cannot be read, or has
// no save carrying them, go to NotFound with the reason.
void FindCheckSavesIn(const std::map<int, TRowKey>& Keys, const std::map<int, QString>& Paths,
                      std::vector<TCheckSaveFound>& Saves, std::map<int, QString>& NotFound)
{
    Saves.clear();
    NotFound.clear();
    // Maps each key back to its line. When two lines share a key, the lowest line wins, because
    // emplace keeps the first one met in ascending order.
    std::map<TRowKey, int> lineOf;
    for (const auto& [line, key] : Keys)
        lineOf.emplace(key, line);
    // Each run's file read once; its saves by (file, index).
    std::map<QString, std::pair<std::vector<TSentSave>, QString>> files;
    std::map<std::pair<QString, std::size_t>, std::vector<int>> decided;
    for (const auto& [line, path] : Paths) {
        const auto key = Keys.find(line);
        if (key == Keys.end())
            continue;
        auto file = files.find(path);
        if (file == files.end()) {
            file = files.emplace(path, std::pair<std::vector<TSentSave>, QString>{}).first;
            // A read error stays in the cache entry, so every later line naming the same path gets
            // the same reason without another read.
            ReadSentSaves(path, file->second.first, file->second.second);
        }
        const std::vector<TSentSave>& saves = file->second.first;
        if (!file->second.second.isEmpty()) {
            NotFound[line] = file->second.second;
            continue;
        }
        // The latest save that carried it: an earlier one was not stored.
        const std::size_t found = LatestCarrying(saves, key->second);
        if (found == saves.size()) {
            NotFound[line] = path + QStringLiteral(": no save in it carried this row");
            continue;
        }
        // Lines decided by the same save are grouped, so each save is reported once with all its
        // lines.
        decided[{path, found}].push_back(line);
    }
    // Saves come out ordered by path, then by their position in the file.
    for (const auto& [at, lines] : decided) {
        const TSentSave& save = files.at(at.first).first[at.second];
        plat::Json expect;
        if (!plat::JsonTryParse(save.Expect.toStdString(), expect) || !expect.is_object()) {
            for (const int l : lines)
                NotFound[l] = at.first + QStringLiteral(": the expectation of a save cannot be read");
            continue;
        }
        // Its parts' lines are this file's lines of their rows.
        if (plat::Json* parts = expect.contains("parts") ? &expect["parts"] : nullptr; parts && parts->is_array())
            for (plat::Json& part : *parts) {
                const plat::Json* keys = part.is_object() ? plat::JsonMember(part, "keys") : nullptr;
                if (!keys || !keys->is_array())
                    continue;
                plat::Json here = plat::Json::array();
                for (const plat::Json& k : *keys) {
                    TRowKey key;
                    if (KeyOf(k, key))
                        if (const auto it = lineOf.find(key); it != lineOf.end())
                            here.push_back(it->second);
                }
                part["lines"] = std::move(here);
            }
        Saves.push_back(TCheckSaveFound{save.SeizoNo, plat::JsonDumpBytes(expect), lines});
    }
}

// Returns the names, not paths, of regular sent-saves files in Folder modified before Cutoff,
// measured as plat::FromQDateTime gives times. lstat keeps symlinks out, and an unreadable folder
// gives none.
std::vector<QString> OldSentSaves(const QString& Folder, double Cutoff)
{
    std::vector<QString> old;
    DIR* dir = ::opendir(QFile::encodeName(Folder).constData());
    if (!dir)
        return old;
    const QByteArray prefix = QFile::encodeName(kPrefix);
    std::vector<QString> names;
    // All names are gathered and the directory closed before any stat.
    while (const dirent* e = ::readdir(dir))
        if (QByteArrayView(e->d_name).startsWith(prefix))
            names.push_back(QFile::decodeName(QByteArray(e->d_name)));
    ::closedir(dir);
    for (const QString& name : names) {
        struct stat st{};
        if (::lstat(QFile::encodeName(QDir(Folder).filePath(name)).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            plat::FromQDateTime(QDateTime::fromSecsSinceEpoch(st.st_mtime)) < Cutoff)
            old.push_back(name);
    }
    return old;
}

// Counts rows equal to Digest, at ranks 1 to MaxRank, that other imports noted after the writer.
// It returns false only when the lookup of stored rows fails.
bool EqualRowsNotedSince(const QString& Folder, const QByteArray& Digest, int MaxRank,
                         const std::function<bool(const TStoredBy&)>& IsWriter,
                         const std::function<bool(const TStoredBy&)>& Own, TEqualRowsNoted& Since, QString* Error)
{
    // Since starts cleared, so every early return leaves Placed false and the counts at zero.
    Since = TEqualRowsNoted{};
    // A file's equal rows into one order: as many as its parts there, and a
    // few more; bounded whatever the caller asks.
    const int ranks = std::clamp(MaxRank, 1, 256);
    std::map<int, TRowKey> keys;
    for (int r = 1; r <= ranks; ++r)
        keys[r] = TRowKey{Digest, r};
    std::map<int, std::vector<TStoredBy>> found;
    if (!LookUpStoredRows(Folder, keys, {}, found, Error))
        return false;
    // Each other import: after the writer (true), before it (false), or not
    // placed; and its rows of each standing.
    std::map<TImportId, std::optional<bool>> after;
    std::map<TImportId, std::pair<int, int>> rows;
    bool contrary = false;
    for (const auto& [rank, list] : found) {
        // The writer's place in each rank is its first entry. Without IsWriter no entry matches,
        // so no import can be placed.
        const auto writer =
            std::find_if(list.begin(), list.end(), [&](const TStoredBy& By) { return IsWriter && IsWriter(By); });
        for (auto it = list.begin(); it != list.end(); ++it) {
            // Entries of the writer, including repeated ones, and the caller's own entries are not
            // counted.
            if (it == writer || (IsWriter && IsWriter(*it)) || (Own && Own(*it)))
                continue;
            const TImportId id = ImportOf(*it);
            (it->Undecided ? rows[id].second : rows[id].first) += 1;
            std::optional<bool>& placed = after[id];
            if (writer == list.end())
                continue;
            // Place is position in the list LookUpStoredRows returned: an entry past the writer's
            // counts as after it.
            const bool later = it > writer;
            // Example: import A after the writer at rank 1 but before it at rank 2 makes the
            // result contrary.
            contrary = contrary || (placed && *placed != later);
            placed = later;
        }
    }
    // With contrary or unplaced imports the result is true with Placed false, so the caller gets
    // no counts.
    if (contrary)
        return true;
    // Rows are summed only when every other import is placed, and only for imports after the
    // writer. With no other import at all, the result is Placed with zero counts.
    for (const auto& [id, placed] : after) {
        if (!placed)
            return true;
        if (*placed) {
            Since.Stored += rows[id].first;
            Since.Undecided += rows[id].second;
        }
    }
    Since.Placed = true;
    return true;
}
