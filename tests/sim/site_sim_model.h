#pragma once

// The site simulator's model, apart from any program run: the scenario's
// features, the generator of the files a site's planners import, and the
// oracle that knows each row's intent and counts, from the orders as the
// stand-in stores them at the end, the rows lost, doubled and set back.
//
// Intent: a row of a new file is stored once for each new file that holds
// it; a row of a file imported again (a copy, a re-save, yesterday's file
// with today's rows added, a correction's unchanged rows) or of its rest or
// check file counts nothing more; a numbered part ends with the values of
// the latest file, by the moment each file's values were read (a rest or
// check file's rows keep their first file's moment).

#include <QString>
#include <QStringList>

#include <map>
#include <random>
#include <set>
#include <vector>

namespace sim {

enum class TFeature {
    StandardParts,
    SameNames,
    Copies,
    Resaves,
    YesterdayPlus,
    SmallFiles,
    RepairFiles,
    KeptCorrected,
    KeptWithoutEmptyColumn,
    Kills,
    DroppedAnswers,
    RestOfRest,
    ClocksOff,
    ClockSteps,
    OneHost,
    AtOnce,
    HeldQuestions,
    ServerClockSteps,
    RestElsewhere,
};

using TFeatures = std::set<TFeature>;

struct TFeatureInfo
{
    TFeature Feature;
    const char* Name;
    const char* What;
};

// Every feature, in the order the command line lists them.
const std::vector<TFeatureInfo>& FeatureList();
TFeatures AllFeatures();
QString FeaturesText(const TFeatures& Features);
// A comma-separated list of feature names; false with Error naming the
// first unknown one.
bool ParseFeatures(const QString& List, TFeatures& Out, QString& Error);

// A data row of an import file (the columns order number, part number, part
// name, quantity, process pattern). An empty Part is a standard part: a row
// without part number, a part of its own in every file that holds it.
struct TRow
{
    QString Order, Part, Name, Qty, Pattern;

    QString Line() const;
    // What the memory of stored rows tells rows apart by: every value.
    QString ValueKey() const;
    // A standard part's key among the stored parts: order, name, quantity.
    QString StandardKey() const;
    // A numbered part's key: order and part number.
    QString PartKey() const;
    bool Standard() const { return Part.isEmpty(); }
};

// A part as the stand-in stores it at the end.
struct TStoredPart
{
    QString Order, Part, Name, Qty;
};

// The oracle's count at the end.
struct TOracleCount
{
    int Intended = 0;       // parts the files meant to store (each standard part once per file)
    int Stored = 0;         // parts found
    int Lost = 0;           // meant but not stored
    int Doubled = 0;        // stored beyond what was meant
    int SetBack = 0;        // numbered parts without the latest file's values
    int LostByTable = 0;    // lost as the guide's table says a default answer loses them
    int LostByDefault = 0;  // lost as another default answer the guide names does (a check file's Cancel)
    QStringList Findings;   // one line per part counted lost, doubled or set back
};

class TOracle
{
public:
    // A file whose rows are read at Moment (the order of the Import clicks
    // of new files): NewRows are the rows it brings (each meant to be stored
    // once more), Whole every data row it holds (for the guide's table:
    // which earlier imports it is taken for). What names it in findings.
    void NewFile(const QString& What, const std::vector<TRow>& NewRows, const std::vector<TRow>& Whole, int Moment);
    // Rows whose loss the guide names as what a default answer does (a
    // check file's question whose default, Cancel, imports nothing).
    void LossByDefault(const std::vector<TRow>& Rows);
    TOracleCount Count(const std::vector<TStoredPart>& Stored) const;
    // The rows the table's rule leaves out of the files so far.
    int TableLosses() const;

private:
    struct TStandard
    {
        int Intended = 0;
        int ByTable = 0;
        int ByDefault = 0;
        QStringList Files;
    };
    struct TWrite
    {
        int Moment = 0;
        QString Name, Qty, File;
    };
    struct TPart
    {
        std::vector<TWrite> Writes;
        bool MayBeLostByDefault = false;
    };
    // An earlier import as the table weighs it: the rows it noted by their
    // values, r, and its numbered rows.
    struct TImport
    {
        QString What;
        std::map<QString, int> Noted;
        int R = 0;
        std::set<QString> Numbered;
    };
    std::map<QString, TStandard> FStandard;
    std::map<QString, TPart> FParts;
    std::vector<TImport> FImports;
};

// The guide's table, as the oracle's own reference: whether an earlier
// import (s rows of this file it noted, r rows it noted in all) is taken for
// this file's (its rows passed over by the default answer No) or cannot be
// told (passed over by the default Yes), for a file of N rows. Rows that
// recur (standard parts) show only that this file is made of that import's
// rows (2s > N, and only when they are more than half of that import as
// well), never that it holds that import (2s > r), unless this file also
// holds that import's numbered rows (HoldsItsNumberedRows; with s = 1: that
// one row has a part number).
bool TakenForThisFilesByDefault(int S, int R, int N, bool HoldsItsNumberedRows);

// Sizes of a scenario.
struct TSize
{
    int Days = 3;
    int OrdersPerFile = 2;
    int NewPartsMin = 2, NewPartsMax = 4;
    int UpdatesMax = 2;
    int StandardMin = 2, StandardMax = 3;
};
TSize SizeNamed(const QString& Name, bool& Known);

// The files of a site's planners, drawn from one seed.
class TGenerator
{
public:
    TGenerator(unsigned Seed, const TSize& Size, bool StandardParts);

    std::mt19937& Random() { return FRandom; }
    int Draw(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(FRandom); }
    bool Chance(int Percent) { return Draw(1, 100) <= Percent; }
    static QStringList Orders();

    // A day's file: of some orders, new numbered parts, updates of parts
    // stored before and standard parts. NoPatterns: every row's process
    // pattern empty (a file whose empty column may be deleted).
    // Avoid: parts (PartKey) the file does not update.
    std::vector<TRow> DayFile(bool NoPatterns = false, const std::set<QString>* Avoid = nullptr);
    // Today's rows added to yesterday's file: new parts and updates.
    std::vector<TRow> TodaysRows();
    // Three standard parts and a new part of one order.
    std::vector<TRow> SmallFile();
    // One standard part (a planner's file of a part passed over).
    std::vector<TRow> RepairFile();
    // A new numbered part whose quantity the checks refuse, and that row
    // as its planner corrects it.
    TRow BadRow(const QString& Order);
    static TRow Corrected(const TRow& Bad);

private:
    TRow NewPart(const QString& Order, bool NoPattern);
    TRow Standard(const QString& Order, int Which) const;

    std::mt19937 FRandom;
    TSize FSize;
    bool FStandardParts;
    int FNextPart = 1;
    int FNextValue = 1;
    // The numbered parts made so far, by order.
    std::map<QString, QStringList> FMade;
};

// The file's text as a planner's export writes it (a title line, CR LF), or
// as a spreadsheet re-saves it (every field quoted, LF, the rows sorted
// another way), in the system code page.
QByteArray FileBytes(const std::vector<TRow>& Rows, bool WithPattern = true);
QByteArray ResavedBytes(const std::vector<TRow>& Rows);
// The rows of a file's data lines (a rest or check file the program wrote).
std::vector<TRow> RowsOfLines(const QStringList& Lines);

} // namespace sim
