// qtx-bench-run-record: what the import run record costs per order.
//
//   qtx-bench-run-record [--orders N] [--rows R] [--dir FOLDER]
//
// A run over a file of N orders of R rows each (N * R data lines after one
// title line) keeps its record as an import does: the header once, then per
// order the lock, the save sent (synced), its outcome (synced), the release.
// Printed: the header's time and bytes, and per order the wall time
// (median, 90th and 99th percentile, the largest), the CPU time, the bytes
// and the disk syncs (fdatasync). The record is written into FOLDER (default:
// a temporary folder under the current one, so on its disk) and removed.
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "qtxcommon/import_run_record.h"

namespace {

double CpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int orders = 1000;
    int rows = 30;
    QString dir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--orders") == 0 && i + 1 < argc)
            orders = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            rows = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: qtx-bench-run-record [--orders N] [--rows R] [--dir FOLDER]\n");
            return 2;
        }
    }
    QTemporaryDir temp(QDir::currentPath() + QStringLiteral("/run-record-bench-XXXXXX"));
    if (dir.isEmpty())
        dir = temp.path();
    if (!QDir(dir).exists()) {
        std::fprintf(stderr, "no folder %s\n", qPrintable(dir));
        return 2;
    }

    std::vector<int> lines;
    for (int l = 2; l < 2 + orders * rows; ++l)
        lines.push_back(l);
    plat::TFileIdentity identity;
    identity.Known = true;
    identity.Size = static_cast<qint64>(lines.size()) * 40;
    TImportRunRecord record;
    QString error;
    const auto t0 = std::chrono::steady_clock::now();
    if (!record.Begin(dir, QDir(dir).filePath(QStringLiteral("parts.csv")), identity, RunStamp(), 1, lines, &error)) {
        std::fprintf(stderr, "the record could not be made: %s\n", qPrintable(error));
        return 1;
    }
    const double headerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const qint64 headerBytes = record.BytesWritten();

    std::vector<double> perOrder;
    perOrder.reserve(static_cast<std::size_t>(orders));
    const double cpu0 = CpuMs();
    const auto w0 = std::chrono::steady_clock::now();
    for (int o = 0; o < orders; ++o) {
        const QString order = QStringLiteral("SZ%1").arg(o + 1, 6, 10, QLatin1Char('0'));
        const std::vector<int> mine(lines.begin() + o * rows, lines.begin() + (o + 1) * rows);
        const auto s = std::chrono::steady_clock::now();
        record.OrderLocked(order);
        record.SaveSent(order, mine);
        record.SaveSettled(TImportRunRecord::TOutcome::Stored);
        record.OrderReleased(order);
        perOrder.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count());
    }
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    const double cpuMs = CpuMs() - cpu0;
    const qint64 orderBytes = record.BytesWritten() - headerBytes;
    if (!record.WriteFailure().isEmpty()) {
        std::fprintf(stderr, "a write failed: %s\n", qPrintable(record.WriteFailure()));
        return 1;
    }
    record.End();

    std::printf("run record in %s: %d orders of %d rows (%zu data lines)\n", qPrintable(dir), orders, rows,
                lines.size());
    std::printf("header: %.3f ms, %lld bytes, 1 fdatasync + 1 folder fsync\n", headerMs,
                static_cast<long long>(headerBytes));
    std::printf("per order: wall median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms; mean %.3f ms; "
                "CPU %.4f ms; %.1f bytes; 2 fdatasync\n",
                Percentile(perOrder, 0.5), Percentile(perOrder, 0.9), Percentile(perOrder, 0.99),
                Percentile(perOrder, 1.0), wallMs / orders, cpuMs / orders,
                static_cast<double>(orderBytes) / orders);
    return 0;
}
