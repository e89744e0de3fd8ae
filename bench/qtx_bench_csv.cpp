// qtx-bench-csv: throughput and memory of the CSV reader.
//
//   qtx-bench-csv --generate FILE --rows N [--tsv]   writes an import-shaped file
//   qtx-bench-csv FILE [--tsv]                        walks it: First/Next over
//                                                     every line, AsString of every field
//
// The walk prints rows, bytes, seconds, mb_per_s and peak_rss_mb, one a line.
// A file that cannot be read ends the program with a message and status 1.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "csv_bench_data.h"
#include "platform/exception.h"
#include "qtxcommon/csv_file.h"

namespace {

// The peak resident set of this process in MiB (VmHWM of /proc/self/status).
double PeakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

int Usage()
{
    std::fprintf(stderr, "usage: qtx-bench-csv --generate FILE --rows N [--tsv]\n"
                         "       qtx-bench-csv FILE [--tsv]\n");
    return 2;
}

int Walk(const QString& path, bool tsv)
{
    QElapsedTimer timer;
    timer.start();
    TCsvFile csv(path);
    if (tsv)
        csv.SetDelimiter(u'\t');
    csv.First();
    qint64 rows = 0;
    qint64 units = 0;
    while (!csv.Eof()) {
        for (int i = 0; i < csv.FieldCount(); ++i)
            units += csv.GetFields(i).AsString().size();
        ++rows;
        csv.Next();
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const qint64 bytes = QFileInfo(path).size();
    std::printf("rows %lld\n", static_cast<long long>(rows));
    std::printf("bytes %lld\n", static_cast<long long>(bytes));
    std::printf("seconds %.3f\n", seconds);
    std::printf("mb_per_s %.1f\n", seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    std::printf("peak_rss_mb %.1f\n", PeakRssMb());
    std::fprintf(stderr, "(%lld UTF-16 units in fields)\n", static_cast<long long>(units));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool tsv = args.removeAll(QStringLiteral("--tsv")) > 0;
    try {
        const qsizetype generate = args.indexOf(QStringLiteral("--generate"));
        if (generate >= 0) {
            const qsizetype rowsAt = args.indexOf(QStringLiteral("--rows"));
            if (generate + 1 >= args.size() || rowsAt < 0 || rowsAt + 1 >= args.size())
                return Usage();
            bool ok = false;
            const qint64 rows = args.at(rowsAt + 1).toLongLong(&ok);
            if (!ok || rows < 0)
                return Usage();
            const TCsvBenchFile file = GenerateImportCsv(args.at(generate + 1), rows, tsv);
            std::printf("rows %lld\nbytes %lld\n", static_cast<long long>(file.Rows), static_cast<long long>(file.Bytes));
            return 0;
        }
        if (args.size() != 1)
            return Usage();
        return Walk(args.first(), tsv);
    } catch (const Exception& e) {
        std::fprintf(stderr, "qtx-bench-csv: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qtx-bench-csv: %s\n", e.what());
        return 1;
    }
}
