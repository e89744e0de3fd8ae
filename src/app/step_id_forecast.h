#pragma once

#include <QString>

#include <functional>
#include <memory>

class TCsvFile;
class TImportManager;
class TKeikaku;
class TBuhin;

// How many step ids the rest of an order's visit will ask for, so that the
// import draws them in one request with the visit's first pattern instead of
// one request per new part.
//
// It reads the import's rows a second time (the bytes kept at Open, so it
// sees exactly the rows of the run), one line behind or ahead of the
// import's own reader and only ever forward, so the rows are read twice at
// most. For each later row of the same order (same order-number field, up
// to a blank line or another order) it decides as the import will: the part
// found by its number when the part-number options ask for that, otherwise a
// new part (a repeated number the options refuse adds nothing); a part
// without steps and a row with a pattern code gets the pattern. A row whose
// columns fail, or a pattern that cannot be read, ends the count there (that
// row fails its order, or the import asks again then).
//
// The count only sizes the number request: the numbers handed out are the
// service's next ones whatever it says, and a count that is too small costs
// one more request, one too large leaves numbers for the next order's parts.
class TStepIdForecast
{
public:
    // The steps of pattern Code; raises when the pattern cannot be read.
    using TPatternSize = std::function<int(const QString& Code)>;
    // True for a code the pattern list holds.
    using TKnownPattern = std::function<bool(const QString& Code)>;

    TStepIdForecast(TImportManager& Manager, TPatternSize PatternSize, TKnownPattern KnownPattern);
    ~TStepIdForecast();
    TStepIdForecast(const TStepIdForecast&) = delete;
    TStepIdForecast& operator=(const TStepIdForecast&) = delete;

    // Opens the second reader on the import file (nothing is counted when it
    // cannot be opened); UniqueBuban and SameBubanNG are the window's
    // part-number options.
    void Start(const TCsvFile& File, bool UniqueBuban, bool SameBubanNG);
    void Stop();

    // The step ids of the rows after line LineNo (the import reader's
    // current line) of order SeizoNo. Plan holds the order as the current
    // row left it; Current is the current row's part, whose pattern is
    // being inserted (it counts as a part with steps).
    int IdsAfter(qint64 LineNo, const QString& SeizoNo, const TKeikaku& Plan, const TBuhin& Current);

private:
    TImportManager& FManager;
    TPatternSize FPatternSize;
    TKnownPattern FKnownPattern;
    std::unique_ptr<TCsvFile> FFile;
    bool FUniqueBuban = false;
    bool FSameBubanNG = false;
};
