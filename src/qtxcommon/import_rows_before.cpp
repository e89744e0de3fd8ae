#include "qtxcommon/import_rows_before.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <set>

#include "qtxcommon/import_run_files.h"
#include "util/orvel_messages.h"

namespace {

// A family of imports: the name its first import's file carries (without
// the extension and the "-rest-<stamp>" or "-check-<stamp>" of a rest or
// check file) and that import's start.
using TFamily = std::pair<QString, QString>;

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

} // namespace

TImportId ImportOf(const TStoredBy& By)
{
    return TImportId{By.File, By.Stamp, By.Machine};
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

TBeforeJudgement JudgeRowsBefore(const std::map<int, TStoredBy>& AllFound, int Rows,
                                 const std::map<TImportId, int>& Noted, const QString& Since)
{
    TBeforeJudgement judged;
    // Rows noted while this file's run went on: this file's, by import.
    std::map<int, TStoredBy> Found;
    std::map<TImportId, TBeforeGroup> during;
    for (const auto& [line, by] : AllFound) {
        if (Since.isEmpty() || by.When < Since) {
            Found.emplace(line, by);
            continue;
        }
        TBeforeGroup& group = during[ImportOf(by)];
        if (group.Imports.empty()) {
            group.Imports.push_back(ImportOf(by));
            const auto noted = Noted.find(ImportOf(by));
            group.Noted = noted != Noted.end() ? noted->second : 0;
            group.Kin = TBeforeKin::ThisFile;
        }
        group.Lines.push_back(line);
        judged.Kin[line] = TBeforeKin::ThisFile;
    }
    for (auto& [import, group] : during)
        judged.Groups.push_back(std::move(group));
    // The imports found, each with its own family key.
    std::map<TImportId, TFamily> own;
    for (const auto& [line, by] : Found) {
        const TImportId import = ImportOf(by);
        if (!own.count(import))
            own[import] = {BaseAndWriter(by.File).first, by.Stamp};
    }
    std::map<TFamily, TImportId> byOwn;
    for (const auto& [import, family] : own)
        byOwn.emplace(family, import);
    // An import of a rest or check file joins the family of the import
    // that wrote it, when that one is found too.
    const auto familyOf = [&](const TImportId& Import) {
        TImportId at = Import;
        for (std::size_t hops = 0; hops <= own.size(); ++hops) {
            const auto [base, writer] = BaseAndWriter(at.File);
            if (writer.isEmpty())
                return own.at(at);
            const auto up = byOwn.find({base, writer});
            if (up == byOwn.end())
                return TFamily{base, writer};
            at = up->second;
        }
        return own.at(Import);
    };
    std::map<TFamily, TBeforeGroup> groups;
    for (const auto& [line, by] : Found) {
        const TImportId import = ImportOf(by);
        TBeforeGroup& group = groups[familyOf(import)];
        if (std::find(group.Imports.begin(), group.Imports.end(), import) == group.Imports.end()) {
            group.Imports.push_back(import);
            const auto noted = Noted.find(import);
            group.Noted += noted != Noted.end() ? noted->second : 0;
        }
        group.Lines.push_back(line);
    }
    std::set<QString> ownNames;
    for (auto& [family, group] : groups) {
        std::sort(group.Imports.begin(), group.Imports.end(),
                  [](const TImportId& A, const TImportId& B) { return A.Stamp < B.Stamp; });
        const int s = static_cast<int>(group.Lines.size());
        // What was noted since the count is at least what is found.
        const int r = std::max(group.Noted, s);
        group.Noted = r;
        if (2 * s < r && 2 * s < Rows)
            group.Kin = TBeforeKin::OtherFile;
        else if (s >= 2)
            group.Kin = TBeforeKin::ThisFile;
        else
            group.Kin = TBeforeKin::Untold;
        if (group.Kin == TBeforeKin::ThisFile)
            ownNames.insert(family.first);
    }
    // A single row of an import of the file name of this file's own
    // earlier import: the same file.
    for (auto& [family, group] : groups)
        if (group.Kin == TBeforeKin::Untold && ownNames.count(family.first))
            group.Kin = TBeforeKin::ThisFile;
    for (auto& [family, group] : groups) {
        for (const int line : group.Lines)
            judged.Kin[line] = group.Kin;
        judged.Groups.push_back(std::move(group));
    }
    // In the order of the file.
    std::sort(judged.Groups.begin(), judged.Groups.end(),
              [](const TBeforeGroup& A, const TBeforeGroup& B) { return A.Lines.front() < B.Lines.front(); });
    return judged;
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
    if (!By.Undecided)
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
