#include "visit_cost.h"

#include <QList>

namespace {

std::optional<double> Number(const QByteArray& Text)
{
    bool ok = false;
    const double value = Text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::optional<double> PerExtraRecord(double Large, double LargeRecords, double Base, double BaseRecords)
{
    if (LargeRecords <= BaseRecords || Large < 0 || Base < 0)
        return std::nullopt;
    // For example, Large 900 at 500 records and Base 300 at 100 records give (900-300)/(500-100) =
    // 1.5 per record.
    return (Large - Base) / (LargeRecords - BaseRecords);
}

std::optional<double> OutputValue(const QByteArray& Output, const QByteArray& Name)
{
    for (const QByteArray& line : Output.split('\n')) {
        // simplified() trims the line and joins runs of blanks, so split(' ') yields clean fields.
        // A blank line yields one empty field and is skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == Name)
            return Number(fields[1]);
    }
    return std::nullopt;
}

std::optional<double> LoadOfLastMinute(const QByteArray& LoadAvg)
{
    return Number(LoadAvg.simplified().split(' ').value(0));
}
