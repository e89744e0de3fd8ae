#include "site_sim_model.h"

#include <algorithm>

#include "platform/codepage.h"

namespace sim {

// There is one entry per feature, built once. FeaturesText prints them in this order, and
// ParseFeatures accepts only these names.
const std::vector<TFeatureInfo>& FeatureList()
{
    static const std::vector<TFeatureInfo> list = {
        {TFeature::StandardParts, "standard-parts", "day files hold standard parts (rows without part number)"},
        {TFeature::SameNames, "same-names", "every day file is parts.csv (else each its own name)"},
        {TFeature::Copies, "copies", "an earlier file copied to a PC under another name and imported"},
        {TFeature::Resaves, "resaves", "an earlier file re-saved by a spreadsheet (quoted, LF, re-sorted) and imported"},
        {TFeature::YesterdayPlus, "yesterday-plus", "yesterday's file with today's rows added"},
        {TFeature::SmallFiles, "small-files", "a file of three standard parts and a new part"},
        {TFeature::RepairFiles, "repair-files", "a file of one standard part"},
        {TFeature::KeptCorrected, "kept-corrected", "a row refused, the kept file corrected (every column kept)"},
        {TFeature::KeptWithoutEmptyColumn, "kept-without-empty-column",
         "a row refused, the kept file corrected with its empty column deleted"},
        {TFeature::Kills, "kills", "a day file's import killed at a random instant, settled at the next start"},
        {TFeature::DroppedAnswers, "dropped-answers", "a save's answer dropped and its order unreadable: a check file"},
        {TFeature::RestOfRest, "rest-of-rest", "a rest file's import refused an order again: a rest file of it"},
        {TFeature::ClocksOff, "clocks-off", "the PCs' clocks seconds to minutes off the server's"},
        {TFeature::ClockSteps, "clock-steps", "a PC's clock stepped after the login, before Import"},
        {TFeature::OneHost, "one-host", "PC 1 and PC 2 of one host name (cloned images)"},
        {TFeature::AtOnce, "at-once", "two PCs' day files imported at once (clicks 0-2.5 s apart)"},
        {TFeature::HeldQuestions, "held-questions", "a question at Import read 6-8 s before its default answer"},
        {TFeature::ServerClockSteps, "server-clock-steps",
         "the server's clock stepped between imports (seconds to minutes either way, once 10 minutes back)"},
        {TFeature::RestElsewhere, "rest-elsewhere",
         "a run's check and rest files imported on another PC (the planner moved), check file first"},
    };
    return list;
}

TFeatures AllFeatures()
{
    TFeatures all;
    for (const TFeatureInfo& f : FeatureList())
        all.insert(f.Feature);
    return all;
}

// Names come out in list order, not set order; an empty set reads none, which ParseFeatures turns
// back into an empty set.
QString FeaturesText(const TFeatures& Features)
{
    QStringList names;
    for (const TFeatureInfo& f : FeatureList())
        if (Features.count(f.Feature))
            names << QString::fromLatin1(f.Name);
    return names.isEmpty() ? QStringLiteral("none") : names.join(u',');
}

// Out is cleared first, so the list replaces the set rather than adding to it. Empty items and
// none are skipped. The first unknown name stops the parse with an error, and Out keeps only the
// names read before it.
bool ParseFeatures(const QString& List, TFeatures& Out, QString& Error)
{
    Out.clear();
    for (const QString& name : List.split(u',', Qt::SkipEmptyParts)) {
        if (name == QStringLiteral("none"))
            continue;
        const auto it = std::find_if(FeatureList().begin(), FeatureList().end(),
                                     [&](const TFeatureInfo& f) { return name == QLatin1String(f.Name); });
        if (it == FeatureList().end()) {
            Error = QStringLiteral("unknown feature \"%1\"").arg(name);
            return false;
        }
        Out.insert(it->Feature);
    }
    return true;
}

// The five fields are joined in the file's column order with no quoting, so a field holding a
// comma would split.
QString TRow::Line() const
{
    return QStringList{Order, Part, Name, Qty, Pattern}.join(u',');
}

// The unit separator joins all five fields, so two rows share a key only when every value matches;
// the oracle counts occurrences by this key.
QString TRow::ValueKey() const
{
    return QStringList{Order, Part, Name, Qty, Pattern}.join(u'\x1f');
}

// A standard part is known by order, name and quantity, with the quantity read as a number, so 4
// and 4.0 give the same key.
QString TRow::StandardKey() const
{
    return Order + u'|' + Name + u'|' + QString::number(Qty.toDouble());
}

// A numbered part is the same part across files by its order and part number, whatever its name or
// quantity.
QString TRow::PartKey() const
{
    return Order + u'|' + Part;
}

// S is the rows this file shares with one earlier import, R the rows that import noted, and N this
// file's counted rows. The answer says whether the default takes that import for this file's.
// Examples: S=2 with N=4 gives 4>4, not taken; S=3, N=4, R=3 with no numbered row gives 6>4 and
// 6>3, taken. With a numbered row shared, more than half of either side is enough.
bool TakenForThisFilesByDefault(int S, int R, int N, bool HoldsItsNumberedRows)
{
    // Exactly half is not more than half. Standard parts alone make this
    // file of that import only when they are more than half of it too.
    if (S >= 2)
        return (2 * S > N && (HoldsItsNumberedRows || 2 * S > R)) || (HoldsItsNumberedRows && 2 * S > R);
    // Not to be told: a numbered row that import noted alone, or in a file
    // of one row; a standard part only when both hold (a copy of a repair
    // file). The default Yes takes it for this file's.
    if (S != 1)
        return false;
    // With one shared row: if it is numbered, either the import noted one row or this file has
    // one; if it is a standard part, both must hold.
    return HoldsItsNumberedRows ? R == 1 || N == 1 : R == 1 && N == 1;
}

// What names the file, NewRows are the rows this import adds, Whole is every row of the file, and
// Moment orders part writes for Count's latest-value check.
void TOracle::NewFile(const QString& What, const std::vector<TRow>& NewRows, const std::vector<TRow>& Whole,
                      int Moment)
{
    // whole and fresh count the occurrences of each value key in the whole file and in the new
    // rows.
    std::map<QString, int> whole, fresh;
    std::set<QString> numbered;
    for (const TRow& row : Whole) {
        ++whole[row.ValueKey()];
        if (!row.Standard())
            numbered.insert(row.ValueKey());
    }
    for (const TRow& row : NewRows)
        ++fresh[row.ValueKey()];
    // The occurrences of each row that earlier imports taken for this
    // file's pass over.
    std::map<QString, int> passed;
    // N: every data row, but for an update (a numbered row of a part an
    // earlier file set) no earlier import noted as it is, which with
    // "Update the same part number" counts in none of s, r and N.
    int n = 0;
    // A row counts toward n unless it is a numbered row of a part already written whose exact
    // value key no earlier import noted.
    for (const TRow& row : Whole) {
        const bool update = !row.Standard() && FParts.count(row.PartKey()) > 0 &&
                            std::none_of(FImports.begin(), FImports.end(),
                                         [&](const TImport& I) { return I.Noted.count(row.ValueKey()) > 0; });
        n += !update;
    }
    // For each earlier import, s adds per key the smaller of the two counts: a key twice here and
    // three times there adds 2.
    for (const TImport& earlier : FImports) {
        int s = 0;
        bool holdsNumbered = false;
        for (const auto& [key, count] : whole) {
            const auto it = earlier.Noted.find(key);
            if (it == earlier.Noted.end())
                continue;
            s += std::min(count, it->second);
            holdsNumbered = holdsNumbered || earlier.Numbered.count(key) > 0;
        }
        if (!TakenForThisFilesByDefault(s, earlier.R, n, holdsNumbered))
            continue;
        // Across the imports taken, a key's passed count is the largest overlap of any one import,
        // not their sum.
        for (const auto& [key, count] : whole)
            if (const auto it = earlier.Noted.find(key); it != earlier.Noted.end())
                passed[key] = std::max(passed[key], std::min(count, it->second));
    }
    TImport noted;
    noted.What = What;
    std::map<QString, int> byTable;
    for (const auto& [key, count] : fresh) {
        // The occurrences passed over are the file's first ones: its repeated
        // rows before its new ones.
        const int repeats = whole[key] - count;
        // For a key 3 times in the file, 2 of them new, with 2 passed: repeats is 1, so 2-1=1 new
        // row is lost by the table, clamped to 0..2.
        byTable[key] = std::clamp(passed[key] - repeats, 0, count);
    }
    std::map<QString, int> seen;
    for (const TRow& row : NewRows) {
        // The first byTable occurrences of a key among the new rows are the lost ones; seen counts
        // the occurrences as they come.
        const bool lostByTable = seen[row.ValueKey()]++ < byTable[row.ValueKey()];
        if (row.Standard()) {
            TStandard& s = FStandard[row.StandardKey()];
            ++s.Intended;
            s.ByTable += lostByTable;
            s.Files << What;
        } else {
            // A numbered row is recorded as a write even when passed over, so its part stays
            // meant.
            FParts[row.PartKey()].Writes.push_back({Moment, row.Name, row.Qty, What});
        }
        // Only rows not passed over become this import's notes, and those notes are what later
        // files are compared with.
        if (!lostByTable) {
            ++noted.Noted[row.ValueKey()];
            ++noted.R;
            if (!row.Standard())
                noted.Numbered.insert(row.ValueKey());
        }
    }
    // An import that noted nothing is dropped, so it can never be taken for a later file's.
    if (noted.R > 0)
        FImports.push_back(std::move(noted));
}

// Each standard row adds one excused occurrence to its key. A numbered part is marked instead, so
// that if it is missing it counts as lost by default, not lost.
void TOracle::LossByDefault(const std::vector<TRow>& Rows)
{
    for (const TRow& row : Rows) {
        if (row.Standard())
            ++FStandard[row.StandardKey()].ByDefault;
        else
            FParts[row.PartKey()].MayBeLostByDefault = true;
    }
}

// Sums, over all standard keys, the occurrences lost by the table.
int TOracle::TableLosses() const
{
    int n = 0;
    for (const auto& [key, s] : FStandard)
        n += s.ByTable;
    return n;
}

TOracleCount TOracle::Count(const std::vector<TStoredPart>& Stored) const
{
    TOracleCount c;
    std::map<QString, int> standard;
    std::map<QString, std::vector<const TStoredPart*>> parts;
    // Stored rows without a part number are counted per standard key; numbered rows are grouped by
    // order and part number.
    for (const TStoredPart& p : Stored) {
        ++c.Stored;
        if (p.Part.isEmpty())
            ++standard[TRow{p.Order, QString(), p.Name, p.Qty, QString()}.StandardKey()];
        else
            parts[p.Order + u'|' + p.Part].push_back(&p);
    }
    for (const auto& [key, s] : FStandard) {
        c.Intended += s.Intended;
        const auto found = standard.find(key);
        const int stored = found == standard.end() ? 0 : found->second;
        // Excused is what the table and the defaults may lose, capped at intended. Example:
        // intended 3, ByTable 1, stored 1 gives excused 1, so 1 is lost.
        const int excused = std::min(s.Intended, s.ByTable + s.ByDefault);
        if (stored > s.Intended) {
            c.Doubled += stored - s.Intended;
            c.Findings << QStringLiteral("doubled: standard part %1 stored %2 times, meant %3 (files %4)")
                              .arg(key)
                              .arg(stored)
                              .arg(s.Intended)
                              .arg(s.Files.join(QStringLiteral(", ")));
        } else if (stored < s.Intended - excused) {
            c.Lost += s.Intended - excused - stored;
            c.Findings << QStringLiteral("lost: standard part %1 stored %2 times, meant %3 (%4 lost by the table, %5 "
                                         "by a default answer; files %6)")
                              .arg(key)
                              .arg(stored)
                              .arg(s.Intended)
                              .arg(s.ByTable)
                              .arg(s.ByDefault)
                              .arg(s.Files.join(QStringLiteral(", ")));
        }
        if (stored < s.Intended) {
            // What the defaults lose, the table's cases first.
            const int missing = std::min(s.Intended - stored, excused);
            const int table = std::min(missing, s.ByTable);
            c.LostByTable += table;
            c.LostByDefault += missing - table;
        }
    }
    for (const auto& [key, part] : FParts) {
        // Each numbered part meant counts once toward Intended, however many writes it had.
        ++c.Intended;
        const auto found = parts.find(key);
        const int stored = found == parts.end() ? 0 : static_cast<int>(found->second.size());
        // The latest file's values; of writes of one moment the later one.
        const TWrite* latest = nullptr;
        // Using >= lets the later write in Writes win when two writes share a moment.
        for (const TWrite& w : part.Writes)
            if (!latest || w.Moment >= latest->Moment)
                latest = &w;
        QStringList history;
        for (const TWrite& w : part.Writes)
            history << QStringLiteral("%1/%2 by %3 (moment %4)").arg(w.Name, w.Qty, w.File).arg(w.Moment);
        if (stored == 0) {
            if (part.MayBeLostByDefault) {
                ++c.LostByDefault;
            } else {
                ++c.Lost;
                c.Findings << QStringLiteral("lost: part %1 not stored; meant %2").arg(key, history.join(QStringLiteral(", ")));
            }
            continue;
        }
        // Each stored copy beyond the first counts as doubled.
        if (stored > 1) {
            c.Doubled += stored - 1;
            c.Findings << QStringLiteral("doubled: part %1 stored %2 times; meant %3")
                              .arg(key)
                              .arg(stored)
                              .arg(history.join(QStringLiteral(", ")));
        }
        // The part is set back when no stored copy holds the latest write's name and quantity,
        // with quantities compared as numbers.
        const bool latestHeld = std::any_of(found->second.begin(), found->second.end(), [&](const TStoredPart* p) {
            return p->Name == latest->Name && p->Qty.toDouble() == latest->Qty.toDouble();
        });
        if (!latestHeld) {
            ++c.SetBack;
            QStringList now;
            for (const TStoredPart* p : found->second)
                now << p->Name + u'/' + p->Qty;
            c.Findings << QStringLiteral("set back: part %1 holds %2; meant %3")
                              .arg(key, now.join(QStringLiteral(", ")), history.join(QStringLiteral(", ")));
        }
    }
    // Parts no file meant.
    for (const auto& [key, count] : standard)
        if (!FStandard.count(key)) {
            // Every stored occurrence of a standard key that no file meant counts as doubled.
            c.Doubled += count;
            c.Findings << QStringLiteral("doubled: standard part %1 stored %2 times, meant by no file").arg(key).arg(count);
        }
    for (const auto& [key, found] : parts)
        if (!FParts.count(key)) {
            // Every stored copy of a numbered part that no file meant counts as doubled.
            c.Doubled += static_cast<int>(found.size());
            c.Findings << QStringLiteral("doubled: part %1 stored, meant by no file").arg(key);
        }
    return c;
}

TSize SizeNamed(const QString& Name, bool& Known)
{
    // small is the default TSize. Any unknown name also answers that default size, but with Known
    // set to false.
    Known = true;
    TSize size;
    if (Name == QStringLiteral("small"))
        return size;
    if (Name == QStringLiteral("month")) {
        size.Days = 20;
        size.OrdersPerFile = 4;
        size.NewPartsMin = 5;
        size.NewPartsMax = 12;
        size.UpdatesMax = 4;
        size.StandardMin = 2;
        size.StandardMax = 4;
        return size;
    }
    Known = false;
    return size;
}

namespace {

// Holds a standard part's name and quantity; Standard indexes the table below by 0 to 3.
struct TStandardPart
{
    const char* Name;
    int Qty;
};
// The standard parts every order takes: the same bolt in every day's file.
const TStandardPart kStandard[] = {{"ボルトM6", 4}, {"ワッシャM6", 4}, {"ナットM6", 2}, {"グリス", 1}};

} // namespace

// The seed fixes every draw, so a seed replays the same files; StandardParts decides whether day
// files carry standard parts.
TGenerator::TGenerator(unsigned Seed, const TSize& Size, bool StandardParts)
    : FRandom(Seed), FSize(Size), FStandardParts(StandardParts)
{
}

QStringList TGenerator::Orders()
{
    // These four orders are the only ones files draw from, and StoredParts queries exactly these.
    return {QStringLiteral("SZ0950"), QStringLiteral("SZ0951"), QStringLiteral("SZ0952"), QStringLiteral("SZ0953")};
}

TRow TGenerator::NewPart(const QString& Order, bool NoPattern)
{
    // Each new part takes the next number, zero-padded to four digits (7 gives SP-0007). It is
    // remembered under its order so later files can update it, and FNextValue makes every name
    // distinct.
    const int n = FNextPart++;
    const QString part = QStringLiteral("SP-%1").arg(n, 4, 10, QChar(u'0'));
    FMade[Order] << part;
    return {Order, part, QStringLiteral("部品%1v%2").arg(n).arg(FNextValue++), QString::number(Draw(1, 99)),
            NoPattern || Chance(50) ? QString() : QStringLiteral("PT01")};
}

TRow TGenerator::Standard(const QString& Order, int Which) const
{
    const TStandardPart& s = kStandard[Which];
    return {Order, QString(), QString::fromUtf8(s.Name), QString::number(s.Qty), QString()};
}

std::vector<TRow> TGenerator::DayFile(bool NoPatterns, const std::set<QString>* Avoid)
{
    QStringList orders = Orders();
    std::shuffle(orders.begin(), orders.end(), FRandom);
    std::vector<TRow> rows;
    // Takes the first OrdersPerFile of the shuffled orders. Each order gets its new parts, then
    // updates, then standard parts, shuffled together.
    for (int o = 0; o < FSize.OrdersPerFile && o < orders.size(); ++o) {
        const QString& order = orders[o];
        std::vector<TRow> its;
        const int fresh = Draw(FSize.NewPartsMin, FSize.NewPartsMax);
        for (int i = 0; i < fresh; ++i)
            its.push_back(NewPart(order, NoPatterns));
        // Updates of parts made before (not by this file).
        QStringList made;
        // The last fresh entries of FMade are the parts this file just made, so mid keeps only the
        // earlier ones; Avoid drops the order|part keys the caller excludes.
        for (const QString& part : FMade[order].mid(0, FMade[order].size() - fresh))
            if (!Avoid || !Avoid->count(order + u'|' + part))
                made << part;
        std::shuffle(made.begin(), made.end(), FRandom);
        // Updates are capped by the parts available, so an order with no earlier part gets none.
        const int updates = std::min<int>(Draw(0, FSize.UpdatesMax), static_cast<int>(made.size()));
        for (int i = 0; i < updates; ++i)
            its.push_back({order, made[i], QStringLiteral("%1改v%2").arg(made[i]).arg(FNextValue++),
                           QString::number(Draw(1, 99)), QString()});
        if (FStandardParts) {
            int which[4] = {0, 1, 2, 3};
            std::shuffle(std::begin(which), std::end(which), FRandom);
            const int count = Draw(FSize.StandardMin, FSize.StandardMax);
            for (int i = 0; i < count && i < 4; ++i)
                its.push_back(Standard(order, which[i]));
        }
        std::shuffle(its.begin(), its.end(), FRandom);
        rows.insert(rows.end(), its.begin(), its.end());
    }
    return rows;
}

// Gives one to three new parts of one order, plus an update of one of its earlier parts when it
// has any.
std::vector<TRow> TGenerator::TodaysRows()
{
    const QString order = Orders()[Draw(0, static_cast<int>(Orders().size()) - 1)];
    std::vector<TRow> rows;
    const int fresh = Draw(1, 3);
    for (int i = 0; i < fresh; ++i)
        rows.push_back(NewPart(order, false));
    QStringList made = FMade[order].mid(0, FMade[order].size() - fresh);
    if (!made.isEmpty()) {
        const QString part = made[Draw(0, static_cast<int>(made.size()) - 1)];
        rows.push_back({order, part, QStringLiteral("%1改v%2").arg(part).arg(FNextValue++),
                        QString::number(Draw(1, 99)), QString()});
    }
    return rows;
}

// Gives three distinct standard parts of one order and one new part.
std::vector<TRow> TGenerator::SmallFile()
{
    const QString order = Orders()[Draw(0, static_cast<int>(Orders().size()) - 1)];
    std::vector<TRow> rows;
    int which[4] = {0, 1, 2, 3};
    std::shuffle(std::begin(which), std::end(which), FRandom);
    for (int i = 0; i < 3; ++i)
        rows.push_back(Standard(order, which[i]));
    rows.push_back(NewPart(order, false));
    return rows;
}

std::vector<TRow> TGenerator::RepairFile()
{
    const QString order = Orders()[Draw(0, static_cast<int>(Orders().size()) - 1)];
    return {Standard(order, Draw(0, 3))};
}

TRow TGenerator::BadRow(const QString& Order)
{
    // The x before the quantity keeps it from reading as a number; Corrected removes just that
    // first character.
    TRow row = NewPart(Order, true);
    row.Qty = QStringLiteral("x%1").arg(row.Qty);
    return row;
}

TRow TGenerator::Corrected(const TRow& Bad)
{
    TRow row = Bad;
    row.Qty = row.Qty.mid(1);
    return row;
}

QByteArray FileBytes(const std::vector<TRow>& Rows, bool WithPattern)
{
    // Writes a header and then the rows in the system code page, ending every line, the last one
    // included, with CRLF. Without WithPattern, the fifth column is left out of both the header
    // and the rows.
    QStringList lines{WithPattern ? QStringLiteral("製造番号,部品番号,部品名,数量,工程パターン")
                                  : QStringLiteral("製造番号,部品番号,部品名,数量")};
    for (const TRow& row : Rows)
        lines << (WithPattern ? row.Line() : QStringList{row.Order, row.Part, row.Name, row.Qty}.join(u','));
    return plat::ToSystemCodePageLossy(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QByteArray ResavedBytes(const std::vector<TRow>& Rows)
{
    // Sorts a copy, quotes every field, always writes the pattern column, and ends lines with LF
    // only.
    std::vector<TRow> sorted = Rows;
    // A spreadsheet's sort by order, descending, then by part number.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TRow& a, const TRow& b) {
        return a.Order != b.Order ? a.Order > b.Order : a.Part < b.Part;
    });
    const auto quoted = [](const QStringList& Fields) {
        QStringList q;
        for (const QString& f : Fields)
            q << u'"' + f + u'"';
        return q.join(u',');
    };
    QStringList lines{quoted({QStringLiteral("製造番号"), QStringLiteral("部品番号"), QStringLiteral("部品名"),
                              QStringLiteral("数量"), QStringLiteral("工程パターン")})};
    for (const TRow& row : sorted)
        lines << quoted({row.Order, row.Part, row.Name, row.Qty, row.Pattern});
    return plat::ToSystemCodePageLossy(lines.join(u'\n') + u'\n');
}

std::vector<TRow> RowsOfLines(const QStringList& Lines)
{
    std::vector<TRow> rows;
    for (const QString& line : Lines) {
        // Splits on commas without handling quotes; missing fields read as empty, so a four-column
        // line has no pattern.
        const QStringList f = line.split(u',');
        rows.push_back({f.value(0), f.value(1), f.value(2), f.value(3), f.value(4)});
    }
    return rows;
}

} // namespace sim
