#include "app/step_id_forecast.h"

#include <QHash>

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "platform/exception.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_manager.h"

TStepIdForecast::TStepIdForecast(TImportManager& Manager, TPatternSize PatternSize, TKnownPattern KnownPattern)
    : FManager(Manager), FPatternSize(std::move(PatternSize)), FKnownPattern(std::move(KnownPattern))
{
}

TStepIdForecast::~TStepIdForecast() = default;

void TStepIdForecast::Start(const TCsvFile& File, bool UniqueBuban, bool SameBubanNG)
{
    FUniqueBuban = UniqueBuban;
    FSameBubanNG = SameBubanNG;
    try {
        // The rows the run imports are the bytes kept at Open; the file
        // itself may have changed since.
        if (File.Replaying()) {
            FFile = File.Replica();
        } else {
            FFile = std::make_unique<TCsvFile>(File.FileName());
            FFile->SetDelimiter(File.Delimiter());
        }
    } catch (const Exception&) {
        FFile.reset();
    }
}

void TStepIdForecast::Stop()
{
    FFile.reset();
}

int TStepIdForecast::IdsAfter(qint64 LineNo, const QString& SeizoNo, const TKeikaku& Plan, const TBuhin& Current)
{
    const TColumnInfo* seizo = FManager.SearchSelColInfo(QStringLiteral("SEIZONO"));
    const TColumnInfo* pattern = FManager.SearchSelColInfo(QStringLiteral("KOTEIPTNCD"));
    if (!FFile || !seizo || !pattern)
        return 0;
    const TColumnInfo* buban = FManager.SearchSelColInfo(QStringLiteral("BUBAN"));
    const bool byNumber = buban && (FUniqueBuban || FSameBubanNG);

    // The value a row's column takes, as the row check sets it; false when
    // the check refuses it.
    auto value = [this](const TColumnInfo& Column, QString& Out) {
        TColumnInfo copy = Column;
        QString msg, id;
        if (!FManager.ColumnValueSet(&copy, FFile->GetFields(FManager.IndexOfSelColumns(&Column)), msg, id))
            return false;
        Out = copy.AsString();
        return true;
    };

    int ids = 0;
    try {
        while (!FFile->Eof() && FFile->LineNo() <= LineNo)
            FFile->Next();
        // Part numbers of the order, the first part of each number (the one
        // a row finds), and whether it has steps.
        QHash<QString, bool> withSteps;
        if (byNumber) {
            for (int i = Plan.BuhinCount(); i >= 1; --i) {
                const TBuhin* part = Plan.GetBuhin(i);
                withSteps.insert(part->Bangou, part->KouteiCount() > 0);
            }
            withSteps.insert(Current.Bangou, true);
        }
        for (; !FFile->Eof() && !FFile->Text().trimmed().isEmpty(); FFile->Next()) {
            if (FFile->GetFields(FManager.IndexOfSelColumns(seizo)).AsString() != SeizoNo)
                break;
            QString code, number;
            if (!value(*pattern, code) || (!code.isEmpty() && !FKnownPattern(code)))
                break;
            if (byNumber && !value(*buban, number))
                break;
            const auto found = byNumber ? withSteps.find(number) : withSteps.end();
            if (found != withSteps.end() && !FUniqueBuban)
                continue; // the repeated number fails this row alone
            const bool hasSteps = found != withSteps.end() && found.value();
            const int size = hasSteps || code.isEmpty() ? 0 : FPatternSize(code);
            ids += size;
            if (byNumber)
                withSteps.insert(number, hasSteps || size > 0);
        }
    } catch (const std::exception&) {
        // A line the reader cannot decode or a pattern that cannot be read:
        // the import meets it itself, at its own row.
    }
    return ids;
}
