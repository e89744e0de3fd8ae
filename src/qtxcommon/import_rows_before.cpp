#include "qtxcommon/import_rows_before.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <tuple>

#include "qtxcommon/import_run_files.h"
#include "util/orvel_messages.h"

namespace {

// A family of imports: the name its first import's file carries (without
// the extension and the "-rest-<stamp>" or "-check-<stamp>" of a rest or
// check file), that import's start and its PC (its host name and install
// id; empty where a rest or check file's writer is not known: any PC's).
// Two PCs importing files of one name in one second start two families,
// two PCs of one host name too.
using TFamily = std::tuple<QString, QString, QString, QString>;

// Whether A and B are one family: a PC (or its install id) not known
// matches any.
bool SameFamily(const TFamily& A, const TFamily& B)
{
    const auto either = [](const QString& X, const QString& Y) { return X.isEmpty() || Y.isEmpty() || X == Y; };
    return std::get<0>(A) == std::get<0>(B) && std::get<1>(A) == std::get<1>(B) &&
           either(std::get<2>(A), std::get<2>(B)) && either(std::get<3>(A), std::get<3>(B));
}

// The file's base name, and for a rest or check file the start of the
// import that wrote it (the last stamp of its name), else empty.
std::pair<QString, QString> BaseAndWriter(const QString& File)
{
    static const QRegularExpression madeHere(
        QStringLiteral("(-(rest|check)-([0-9]{8}-[0-9]{6})(-[0-9]+)?)+$"));
    static const QRegularExpression last(QStringLiteral("-(rest|check)-([0-9]{8}-[0-9]{6})(-[0-9]+)?$"));
    QString base = QFileInfo(File).completeBaseName();
    QString writer;
    if (const QRegularExpressionMatch m = madeHere.match(base); m.hasMatch() && m.capturedStart() > 0) {
        writer = last.match(base).captured(2);
        base.truncate(m.capturedStart());
    }
    return {base, writer};
}

// The content an import read, as far as it is known (a rest or check
// file's import: the file its writer's run read); empty where not known.
QByteArray ContentOf(const TImportId& Import, const TBeforeFile& File)
{
    const auto writer = File.WriterDigests.find(Import);
    if (writer != File.WriterDigests.end() && !writer->second.isEmpty())
        return writer->second;
    const auto own = File.Digests.find(Import);
    return own != File.Digests.end() ? own->second : QByteArray();
}

// Whether Imports (a family) hold an import at once with this file's run
// whose content is known and is not this file's (the content of a rest or
// check file's import: the file its writer's run read), and none whose
// content is not known or is this file's.
bool AtOnceOfOtherContent(const std::vector<TImportId>& Imports, const TBeforeFile& File)
{
    if (File.Digest.isEmpty())
        return false;
    bool other = false;
    for (const TImportId& import : Imports) {
        if (!File.AtOnce.count(import))
            continue;
        const QByteArray content = ContentOf(import, File);
        if (content.isEmpty() || content == File.Digest)
            return false;
        other = true;
    }
    return other;
}

// Whether a family (Family: its key, Imports: its imports met) imported its
// file at once with this rest or check file's writer: it started no later
// than the writer's last row noted and one of its imports noted rows of
// this file since the writer began (see TBeforeFile::WriterLast); and every
// import of it read a known content other than this file's.
bool FamilyAtOnceOfOtherContent(const TFamily& Family, const std::vector<TImportId>& Imports,
                                const TBeforeFile& File)
{
    if (File.Digest.isEmpty() || File.WriterLast.isEmpty() || std::get<1>(Family) > File.WriterLast ||
        std::none_of(Imports.begin(), Imports.end(),
                     [&](const TImportId& Import) { return File.NotedSince.count(Import) > 0; }))
        return false;
    for (const TImportId& import : Imports) {
        const QByteArray content = ContentOf(import, File);
        if (content.isEmpty() || content == File.Digest)
            return false;
    }
    return !Imports.empty();
}

} // namespace

TImportId ImportOf(const TStoredBy& By)
{
    return TImportId{By.File, By.Stamp, By.Machine, By.MachineId, By.RunNo};
}

TImportId ImportOf(const TStoredRun& Run)
{
    return TImportId{Run.File, Run.Stamp, Run.Machine, Run.MachineId, Run.RunNo};
}

QString WriterStartOf(const QString& Name)
{
    if (!IsRestFileName(QFileInfo(Name).fileName()))
        return QString();
    const QString s = BaseAndWriter(Name).second;
    if (s.size() != 15)
        return QString();
    return s.mid(0, 4) + u'/' + s.mid(4, 2) + u'/' + s.mid(6, 2) + u' ' + s.mid(9, 2) + u':' + s.mid(11, 2) + u':' +
           s.mid(13, 2);
}

std::vector<TImportId> FamilyImportsOf(const std::vector<TStoredRun>& Runs, const TImportId& Import, TImportId* First)
{
    // The first run of a run's family: its writers followed up while the
    // memory keeps their lines (a run of one start on one PC: two PCs of
    // one host name are told by their install ids), else the start and PC
    // of the last writer named.
    using TFirst = std::tuple<QString, QString, QString>;
    const auto firstOf = [&](std::size_t At) {
        TFirst first{Runs[At].Stamp, Runs[At].Machine, Runs[At].MachineId};
        for (std::size_t hops = 0; hops <= Runs.size() && !Runs[At].WriterStamp.isEmpty(); ++hops) {
            const TStoredRun& run = Runs[At];
            first = TFirst{run.WriterStamp, run.WriterMachine, run.WriterMachineId};
            const auto writer = std::find_if(Runs.begin(), Runs.end(), [&](const TStoredRun& W) {
                return W.Stamp == run.WriterStamp &&
                       (run.WriterMachine.isEmpty() ||
                        SamePC(W.Machine, W.MachineId, run.WriterMachine, run.WriterMachineId));
            });
            if (writer == Runs.end())
                break;
            At = static_cast<std::size_t>(writer - Runs.begin());
            first = TFirst{Runs[At].Stamp, Runs[At].Machine, Runs[At].MachineId};
        }
        return first;
    };
    const auto sameFirst = [](const TFirst& A, const TFirst& B) {
        return std::get<0>(A) == std::get<0>(B) &&
               (std::get<1>(A).isEmpty() || std::get<1>(B).isEmpty() ||
                SamePC(std::get<1>(A), std::get<2>(A), std::get<1>(B), std::get<2>(B)));
    };
    const auto at = std::find_if(Runs.begin(), Runs.end(), [&](const TStoredRun& R) { return ImportOf(R) == Import; });
    if (at == Runs.end() || at->WriterStamp.isEmpty())
        return {};
    const TFirst first = firstOf(static_cast<std::size_t>(at - Runs.begin()));
    if (First) {
        *First = TImportId{QString(), std::get<0>(first), std::get<1>(first), std::get<2>(first)};
        for (const TStoredRun& run : Runs)
            if (run.WriterStamp.isEmpty() && run.Stamp == std::get<0>(first) &&
                SamePC(run.Machine, run.MachineId, std::get<1>(first), std::get<2>(first)))
                *First = ImportOf(run);
    }
    std::vector<TImportId> family;
    for (std::size_t r = 0; r < Runs.size(); ++r)
        if (sameFirst(firstOf(r), first))
            family.push_back(ImportOf(Runs[r]));
    return family;
}

std::set<QByteArray> FamilyContents(const std::vector<TStoredRun>& Runs, const TImportId& Family)
{
    std::set<QByteArray> contents;
    for (const TStoredRun& run : Runs) {
        if (BaseAndWriter(run.File).first != Family.File)
            continue;
        if (run.WriterStamp.isEmpty()) {
            if (run.Stamp == Family.Stamp && SamePC(run.Machine, run.MachineId, Family.Machine, Family.MachineId) &&
                !run.Digest.isEmpty())
                contents.insert(run.Digest);
        } else if (run.WriterStamp == Family.Stamp &&
                   SamePC(run.WriterMachine, run.WriterMachineId, Family.Machine, Family.MachineId) &&
                   !run.WriterDigest.isEmpty()) {
            contents.insert(run.WriterDigest);
        }
    }
    return contents;
}

TBeforeKin KinOfShares(int S, int R, int N, int Recurring, int Read)
{
    // The rows without part number this file shares are set aside on the
    // import's side: the file holds that import when its other shared rows
    // are more than half of what remains of it. Without such rows this is
    // 2s > r. All of either is more than half of it: s = r and s = N need
    // no test of their own.
    const bool holdsIt = 2 * (S - Recurring) > R - Recurring;
    // Shared rows that are all without part number make this file of that
    // import only when they are more than half of that import as well: a
    // new day's file of few new parts holds yesterday's standard parts of
    // its orders, never most of yesterday's file (nor the one row of a
    // repair file, in a file of more rows). That import is its whole file,
    // the rows of its orders that failed too: a small file of three
    // standard parts is not most of a day file of 13 rows that stored five.
    const bool madeOfIt = 2 * S > N && (S > Recurring || 2 * S > std::max(R, Read));
    if (!holdsIt && !madeOfIt)
        return TBeforeKin::OtherFile;
    if (S >= 2)
        return TBeforeKin::ThisFile;
    return TBeforeKin::Untold;
}

std::map<int, TRowRead> RowsReadBefore(const std::map<int, std::vector<std::size_t>>& ReadBy,
                                       const std::vector<TStoredRun>& Runs, int Rows, const std::set<int>& Recurring,
                                       const QString& Since, const QString& SinceMachine)
{
    // The imports in families: an import and the imports of the rest and
    // check files its run left, at any depth (each names the run that wrote
    // its file), for a file's rows are read by its run and its rest file's.
    std::vector<std::size_t> family(Runs.size());
    for (std::size_t r = 0; r < Runs.size(); ++r)
        family[r] = r;
    const auto root = [&](std::size_t R) {
        while (family[R] != R)
            R = family[R] = family[family[R]];
        return R;
    };
    for (std::size_t r = 0; r < Runs.size(); ++r) {
        if (Runs[r].WriterStamp.isEmpty())
            continue;
        for (std::size_t w = 0; w < Runs.size(); ++w)
            if (w != r && Runs[w].Stamp == Runs[r].WriterStamp &&
                (Runs[r].WriterMachine.isEmpty() || Runs[w].Machine == Runs[r].WriterMachine))
                family[root(r)] = root(w);
    }
    // Each family's share of this file (the rows its imports read, those
    // without part number apart), what its imports read in all (a rest or
    // check file's import, the whole file its writer read: the file is a
    // part of that one, as this one is) and the earliest moment its values
    // were read (a line of an earlier version keeps none: its start).
    struct TFamily
    {
        int Shared = 0;
        int Recurring = 0;
        int Read = 0;
        TRowRead Moment;
    };
    std::map<std::size_t, TFamily> families;
    for (std::size_t r = 0; r < Runs.size(); ++r) {
        const TStoredRun& run = Runs[r];
        TFamily& f = families[root(r)];
        f.Read = std::max(f.Read, run.WriterRows >= 0 ? run.WriterRows : run.Rows);
        const TRowRead moment = run.Read.isEmpty() ? TRowRead{run.Stamp, run.Machine, run.MachineId}
                                                   : TRowRead{run.Read, run.ReadMachine, run.ReadMachineId};
        if (!moment.Read.isEmpty() &&
            (f.Moment.Read.isEmpty() ||
             std::tie(moment.Read, moment.ReadMachine) < std::tie(f.Moment.Read, f.Moment.ReadMachine)))
            f.Moment = moment;
    }
    std::map<int, std::set<std::size_t>> lineFamilies;
    for (const auto& [line, runs] : ReadBy)
        for (const std::size_t r : runs)
            if (r < Runs.size())
                lineFamilies[line].insert(root(r));
    for (const auto& [line, of] : lineFamilies)
        for (const std::size_t f : of) {
            ++families[f].Shared;
            if (Recurring.count(line))
                ++families[f].Recurring;
        }
    // The families this file is made of: by their shares, and a family one
    // of whose runs took such a family for its own file's at its click (see
    // TStoredRun::Kin), as JudgeRowsBefore takes it: yesterday's file with
    // today's rows, imported again tomorrow with more rows, holds the rows
    // its earlier run passed over (which that run did not note) and those it
    // stored or passed over as older values, read when that run began.
    const auto familyKey = [&](std::size_t Root) {
        const TStoredRun& run = Runs[Root];
        const QString base = BaseAndWriter(run.File).first;
        return run.WriterStamp.isEmpty()
                   ? ::TFamily{base, run.Stamp, run.Machine, run.MachineId}
                   : ::TFamily{base, run.WriterStamp, run.WriterMachine, run.WriterMachineId};
    };
    std::set<std::size_t> ownFamilies;
    for (const auto& [f, family] : families)
        if (family.Shared > 0 &&
            KinOfShares(family.Shared, std::max(family.Read, family.Shared), Rows, family.Recurring) ==
                TBeforeKin::ThisFile)
            ownFamilies.insert(f);
    // Imports of one content are of one file, as there: one of them this
    // file's, the others are too.
    std::set<QByteArray> ownDigests;
    for (bool more = !ownFamilies.empty(); more;) {
        more = false;
        for (std::size_t r = 0; r < Runs.size(); ++r)
            if (ownFamilies.count(root(r)) && !Runs[r].Digest.isEmpty())
                more = ownDigests.insert(Runs[r].Digest).second || more;
        for (std::size_t r = 0; r < Runs.size(); ++r) {
            const std::size_t f = root(r);
            if (ownFamilies.count(f))
                continue;
            const auto takenOwn = [&](const TImportId& Taken) {
                const ::TFamily of{BaseAndWriter(Taken.File).first, Taken.Stamp, Taken.Machine, Taken.MachineId};
                return std::any_of(ownFamilies.begin(), ownFamilies.end(),
                                   [&](std::size_t Own) { return SameFamily(of, familyKey(Own)); });
            };
            const bool taken = (!Runs[r].Digest.isEmpty() && ownDigests.count(Runs[r].Digest)) ||
                               std::any_of(Runs[r].Kin.begin(), Runs[r].Kin.end(), takenOwn);
            if (taken) {
                ownFamilies.insert(f);
                more = true;
            }
        }
    }
    std::map<int, TRowRead> moments;
    for (const auto& [line, of] : lineFamilies)
        for (const std::size_t f : of) {
            const TFamily& family = families[f];
            if (!ownFamilies.count(f) || family.Moment.Read.isEmpty() ||
                std::tie(family.Moment.Read, family.Moment.ReadMachine) >= std::tie(Since, SinceMachine))
                continue;
            const auto [it, fresh] = moments.try_emplace(line, family.Moment);
            if (!fresh && std::tie(family.Moment.Read, family.Moment.ReadMachine) <
                              std::tie(it->second.Read, it->second.ReadMachine))
                it->second = family.Moment;
        }
    return moments;
}

TBeforeJudgement JudgeRowsBefore(const std::map<int, std::vector<TStoredBy>>& Found, const TBeforeFile& File,
                                 const std::map<TImportId, int>& Noted)
{
    TBeforeJudgement judged;
    // Every import met, by a row's key or by its part, each with its own
    // family key.
    std::map<TImportId, TFamily> own;
    const auto meet = [&](const TImportId& Import) {
        if (!own.count(Import))
            own[Import] = {BaseAndWriter(Import.File).first, Import.Stamp, Import.Machine, Import.MachineId};
    };
    for (const auto& [line, list] : Found)
        for (const TStoredBy& by : list)
            meet(ImportOf(by));
    for (const auto& [line, list] : File.ByLayout)
        for (const TImportId& import : list)
            meet(import);
    std::map<TFamily, TImportId> byOwn;
    for (const auto& [import, family] : own)
        byOwn.emplace(family, import);
    // The import that started the family Of, where it is met (its PC not
    // known: the first of that name and start).
    const auto find = [&](const TFamily& Of) {
        for (auto at = byOwn.lower_bound({std::get<0>(Of), std::get<1>(Of), QString(), QString()});
             at != byOwn.end() && std::get<0>(at->first) == std::get<0>(Of) &&
             std::get<1>(at->first) == std::get<1>(Of);
             ++at)
            if (SameFamily(at->first, Of))
                return at;
        return byOwn.end();
    };
    // This file's own run family: a rest or check file is its writer's.
    const auto [thisBase, thisWriter] = BaseAndWriter(File.Name);
    const TFamily thisRun = thisWriter.isEmpty()
                                ? TFamily{}
                                : TFamily{thisBase, File.WriterStamp.isEmpty() ? thisWriter : File.WriterStamp,
                                          File.WriterMachine, File.WriterMachineId};
    // A rest file of a rest file: its family's first run is its own run
    // family too (see TBeforeFile::WriterFirst).
    const TImportId& origin = File.WriterFirst;
    const QString originBase = origin.File.isEmpty() ? thisBase : BaseAndWriter(origin.File).first;
    const TFamily thisFirst = std::get<0>(thisRun).isEmpty() || origin.Stamp.isEmpty()
                                  ? TFamily{}
                                  : TFamily{originBase, origin.Stamp, origin.Machine, origin.MachineId};
    const auto ownRun = [&](const TFamily& Of) {
        return (!std::get<0>(thisRun).isEmpty() && SameFamily(Of, thisRun)) ||
               (!std::get<0>(thisFirst).isEmpty() && SameFamily(Of, thisFirst));
    };
    // An import of a rest or check file joins the family of the import
    // that wrote it, when that one is found too.
    const auto familyOf = [&](const TImportId& Import) {
        TImportId at = Import;
        for (std::size_t hops = 0; hops <= own.size(); ++hops) {
            const auto [base, writer] = BaseAndWriter(at.File);
            if (writer.isEmpty())
                return own.at(at);
            const auto machine = File.WriterMachines.find(at);
            const TFamily of = machine != File.WriterMachines.end()
                                   ? TFamily{base, writer, machine->second.first, machine->second.second}
                                   : TFamily{base, writer, QString(), QString()};
            auto up = find(of);
            if (up == byOwn.end()) {
                // Its writer not met (an import between that noted none of
                // this file's rows, or none at all): the family's first run
                // as the memory keeps it, so that every import of the family
                // met is one group.
                const auto first = File.FamilyFirst.find(at);
                if (first == File.FamilyFirst.end() || (!std::get<0>(thisRun).isEmpty() && SameFamily(of, thisRun)))
                    return of;
                const TFamily root{first->second.File.isEmpty() ? base : BaseAndWriter(first->second.File).first,
                                   first->second.Stamp, first->second.Machine, first->second.MachineId};
                up = find(root);
                if (up == byOwn.end() || up->second == at)
                    return root;
            }
            at = up->second;
        }
        return own.at(Import);
    };
    // Each family: its imports, and the lines any of them noted (s).
    std::map<TFamily, TBeforeGroup> groups;
    std::map<TFamily, std::set<int>> shared;
    std::map<TFamily, bool> sameFile;
    // The rows the run that wrote a rest or check file of the family read,
    // the most of any such run met: the family's r is at least that.
    std::map<TFamily, int> runRows, checkRows, readRows;
    // The rows every import of the family the memory keeps noted, where
    // known (see TBeforeFile::FamilyNoted): the family's r is at least that,
    // in place of its first file's rows.
    std::map<TFamily, int> familyNoted;
    std::map<TFamily, bool> plain;
    // The imports known to have stored a row of this file (not undecided).
    std::set<TImportId> decided;
    for (const auto& [line, list] : Found)
        for (const TStoredBy& by : list)
            if (!by.Undecided)
                decided.insert(ImportOf(by));
    const auto join = [&](const TImportId& Import, int Line) {
        const TFamily family = familyOf(Import);
        TBeforeGroup& group = groups[family];
        group.Family = TImportId{std::get<0>(family), std::get<1>(family), std::get<2>(family), std::get<3>(family)};
        if (std::find(group.Imports.begin(), group.Imports.end(), Import) == group.Imports.end()) {
            group.Imports.push_back(Import);
            const auto noted = Noted.find(Import);
            int r = noted != Noted.end() ? noted->second : 0;
            // An import running at once: the rows its file holds, not those
            // it noted so far; a killed run not ended too, while only its
            // save in flight tells of it (see TBeforeFile::FileRows).
            if (const auto rows = File.FileRows.find(Import);
                rows != File.FileRows.end() && (File.AtOnce.count(Import) || !decided.count(Import)))
                r = std::max(r, rows->second);
            // Each import of a family adds its own rows: the family is the
            // sum of them, not its largest. A check file's import notes
            // again the rows its writer's saves carried: it counts only in
            // a family of check files' imports alone.
            if (IsCheckFileName(Import.File)) {
                checkRows[family] = std::max(checkRows[family], r);
            } else {
                group.Noted += r;
                plain[family] = true;
            }
            if (const auto rows = File.RunRows.find(Import); rows != File.RunRows.end())
                runRows[family] = std::max(runRows[family], rows->second);
            if (const auto rows = File.FamilyNoted.find(Import); rows != File.FamilyNoted.end())
                familyNoted[family] = std::max(familyNoted[family], rows->second);
            // The family's file as its runs read it: the largest of them
            // (a rest or check file's run reads a part of its writer's).
            if (const auto rows = File.ReadRows.find(Import); rows != File.ReadRows.end())
                readRows[family] = std::max(readRows[family], rows->second);
        }
        shared[family].insert(Line);
        sameFile[family] = sameFile[family] || File.SameFile.count(Import) > 0;
        return family;
    };
    for (const auto& [line, list] : Found)
        for (const TStoredBy& by : list)
            join(ImportOf(by), line);
    for (const auto& [line, list] : File.ByLayout)
        for (const TImportId& import : list)
            join(import, line);
    // The rows of this file a family's imports read only (see
    // TBeforeFile::ReadOnly): of an import met that stored a row this file
    // shares, in a family measured by its writer's whole file (its r holds
    // them already; not where what its imports noted is known and measures
    // it), counted in s and r alike.
    std::map<TFamily, int> readOnly;
    for (const auto& [line, list] : File.ReadOnly)
        for (const TImportId& import : list) {
            if (!own.count(import) || !decided.count(import))
                continue;
            const TFamily family = familyOf(import);
            if (groups.count(family) && runRows[family] > 0 && !familyNoted.count(family) &&
                shared[family].insert(line).second)
                ++readOnly[family];
        }
    for (auto& [family, group] : groups) {
        std::sort(group.Imports.begin(), group.Imports.end(),
                  [](const TImportId& A, const TImportId& B) { return A.Stamp < B.Stamp; });
        const int s = static_cast<int>(shared[family].size());
        // What was noted since the count is at least what is found. A family
        // of a rest or check file's import is at least what its imports the
        // memory keeps noted, where that is known, else its first file's
        // rows: the rows its first run stored that this file does not hold
        // count against it, the rows no import of it stored yet do not.
        const auto known = familyNoted.find(family);
        const int r = std::max({(plain[family] ? group.Noted : checkRows[family]) + readOnly[family], s,
                                known != familyNoted.end() ? known->second : runRows[family]});
        const int recurring = static_cast<int>(std::count_if(
            shared[family].begin(), shared[family].end(), [&](int Line) { return File.Recurring.count(Line) > 0; }));
        group.Shared = s;
        group.Noted = r;
        // What identifies a file decides, never its name: this file's own
        // run (a rest or check file's writer), or the very same bytes. An
        // import at once with this file's run, of another content, is told
        // by the rows that identify a file alone: the rows without part
        // number both hold (the same bolt in both day files) are no
        // evidence either way, while equal numbered rows still are (a
        // one-row file re-saved with its fields quoted cannot be told).
        if (ownRun(family) || sameFile[family])
            group.Kin = TBeforeKin::ThisFile;
        else if (AtOnceOfOtherContent(group.Imports, File) || FamilyAtOnceOfOtherContent(family, group.Imports, File))
            group.Kin = KinOfShares(s - recurring, r - recurring, std::max(File.Rows, s) - recurring);
        else
            group.Kin = KinOfShares(s, r, std::max(File.Rows, s), recurring, readRows[family]);
    }
    // Imports of one content are of one file: when one of them is this
    // file's, so are the others, with their families. An import whose run
    // took this file's own run family or a family of this file's for its
    // own file's is this file's too (see TBeforeFile::Kin).
    std::set<QByteArray> ownDigests = File.OwnDigests;
    const auto takenForOwn = [&](const TImportId& Import) {
        const auto kin = File.Kin.find(Import);
        if (kin == File.Kin.end())
            return false;
        for (const TImportId& taken : kin->second) {
            const TFamily of{taken.File, taken.Stamp, taken.Machine, taken.MachineId};
            if (ownRun(of))
                return true;
            // A family of this file's content: its first file is this file
            // (a rest file of a rest file carries it), or an import taken
            // for this file's read it.
            if (const auto contents = File.KinDigests.find(taken); contents != File.KinDigests.end())
                for (const QByteArray& content : contents->second)
                    if ((!File.Digest.isEmpty() && content == File.Digest) || ownDigests.count(content))
                        return true;
            for (const auto& [family, group] : groups)
                if (group.Kin == TBeforeKin::ThisFile && SameFamily(of, family))
                    return true;
        }
        return false;
    };
    for (bool more = true; more;) {
        more = false;
        for (auto& [family, group] : groups)
            if (group.Kin != TBeforeKin::ThisFile &&
                std::any_of(group.Imports.begin(), group.Imports.end(), takenForOwn)) {
                group.Kin = TBeforeKin::ThisFile;
                more = true;
            }
        for (auto& [family, group] : groups)
            for (const TImportId& import : group.Imports) {
                const auto digest = File.Digests.find(import);
                if (digest == File.Digests.end() || digest->second.isEmpty())
                    continue;
                if (group.Kin == TBeforeKin::ThisFile) {
                    more = ownDigests.insert(digest->second).second || more;
                } else if (ownDigests.count(digest->second)) {
                    group.Kin = TBeforeKin::ThisFile;
                    more = true;
                }
            }
    }
    for (const auto& [family, group] : groups)
        for (const TImportId& import : group.Imports)
            judged.Of[import] = group.Kin;
    // Each row by the imports that noted it: this file's when any is, else
    // untold when any is, else another file's; named by the earliest import
    // of that kin, or by the check file's import that settled its save (see
    // JudgingNote).
    for (const auto& [line, list] : Found) {
        if (list.empty())
            continue;
        const TStoredBy* best =
            &list[JudgingNote(list, [&](const TStoredBy& By) { return judged.Of.at(ImportOf(By)); })];
        const TBeforeKin kin = judged.Of.at(ImportOf(*best));
        judged.Kin[line] = kin;
        judged.By[line] = *best;
        groups[familyOf(ImportOf(*best))].Lines.push_back(line);
    }
    for (auto& [family, group] : groups)
        if (!group.Lines.empty())
            judged.Groups.push_back(std::move(group));
    // In the order of the file.
    std::sort(judged.Groups.begin(), judged.Groups.end(),
              [](const TBeforeGroup& A, const TBeforeGroup& B) { return A.Lines.front() < B.Lines.front(); });
    return judged;
}

std::size_t JudgingNote(const std::vector<TStoredBy>& List, const std::function<TBeforeKin(const TStoredBy&)>& KinOf)
{
    const auto rank = [](TBeforeKin Kin) { return Kin == TBeforeKin::ThisFile ? 0 : Kin == TBeforeKin::Untold ? 1 : 2; };
    std::vector<int> ranks;
    ranks.reserve(List.size());
    int nearest = 2;
    for (const TStoredBy& by : List) {
        ranks.push_back(rank(KinOf(by)));
        nearest = std::min(nearest, ranks.back());
    }
    std::size_t best = List.size(), lastUndecided = List.size();
    for (std::size_t i = 0; i < List.size(); ++i)
        if (ranks[i] == nearest) {
            if (best == List.size())
                best = i;
            if (List[i].Undecided)
                lastUndecided = i;
        }
    // A save undecided, then the row noted decided by an import of the
    // same kin: that one settled it (the check file's import of that save).
    if (best < List.size() && List[best].Undecided)
        for (std::size_t i = lastUndecided + 1; i < List.size(); ++i)
            if (ranks[i] == nearest && !List[i].Undecided)
                return i;
    return best < List.size() ? best : 0;
}

TBeforeJudgement JudgeRowsBefore(const std::map<int, TStoredBy>& Found, int Rows,
                                 const std::map<TImportId, int>& Noted)
{
    std::map<int, std::vector<TStoredBy>> lists;
    for (const auto& [line, by] : Found)
        lists[line].push_back(by);
    TBeforeFile file;
    file.Rows = Rows;
    return JudgeRowsBefore(lists, file, Noted);
}

QString RowsText(int Count)
{
    return QString::number(Count) +
           gloOrvelLib_GetCaption(Count == 1 ? QStringLiteral("KEN1") : QStringLiteral("KEN"));
}

QString GroupText(const TBeforeGroup& Group)
{
    std::vector<int> lines = Group.Lines;
    std::sort(lines.begin(), lines.end());
    QStringList ranges;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1)
            ++j;
        ranges << (j == i ? QString::number(lines[i]) : QStringLiteral("%1-%2").arg(lines[i]).arg(lines[j]));
        i = j + 1;
    }
    QStringList imports;
    for (const TImportId& import : Group.Imports) {
        const QString& s = import.Stamp;
        const QString started = s.mid(0, 4) + u'/' + s.mid(4, 2) + u'/' + s.mid(6, 2) + u' ' + s.mid(9, 2) + u':' +
                                s.mid(11, 2) + u':' + s.mid(13, 2);
        imports << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSBEFOREIMPORT"),
                                              {import.File, started, import.Machine});
    }
    return gloOrvelLib_GetMessageArgs(lines.size() == 1 ? QStringLiteral("MES_ROWSBEFORELINE")
                                                        : QStringLiteral("MES_ROWSBEFORELINES"),
                                      {ranges.join(QStringLiteral(", ")), RowsText(static_cast<int>(lines.size())),
                                       imports.join(QStringLiteral("; "))});
}

QString GroupsText(const TBeforeJudgement& Judged, TBeforeKin Kin, int Shown)
{
    QString text;
    int shown = 0;
    for (const TBeforeGroup& group : Judged.Groups) {
        if (group.Kin != Kin)
            continue;
        if (shown++ == Shown) {
            text += QStringLiteral("\n  …");
            break;
        }
        text += QStringLiteral("\n  ") + GroupText(group);
    }
    return text;
}

int RowsOfKin(const TBeforeJudgement& Judged, TBeforeKin Kin)
{
    int rows = 0;
    for (const TBeforeGroup& group : Judged.Groups)
        if (group.Kin == Kin)
            rows += static_cast<int>(group.Lines.size());
    return rows;
}

QString PassedOverText(const QString& Folder, const TStoredBy& By, TBeforeKin Kin,
                       std::map<std::pair<QString, QString>, QString>& Checks)
{
    const QStringList named = {By.File, QString::number(By.Line), By.When, By.Machine};
    // Another file's row is passed over only as No to All said (or an
    // automatic import could not tell): no check file of that file's save
    // can hold this file's row.
    if (!By.Undecided || Kin == TBeforeKin::OtherFile)
        return gloOrvelLib_GetMessageArgs(Kin == TBeforeKin::ThisFile ? QStringLiteral("MES_ROWSTOREDBEFORE")
                                                                      : QStringLiteral("MES_ROWEQUALPASSEDOVER"),
                                          named);
    // A save whose answer was lost may have stored it: never sent again
    // until its check file decides it.
    const auto run = std::make_pair(By.File, By.Stamp);
    if (!Checks.count(run))
        Checks[run] = CheckFileOfRun(Folder, By.File, By.Stamp);
    const QString& check = Checks[run];
    return check.isEmpty() ? gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSAVEUNDECIDEDRUN"), named)
                           : gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSAVEUNDECIDED"), named + QStringList{check});
}
