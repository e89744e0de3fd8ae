// qtx-bench-preview: the import window's preview on a large file, offscreen.
//
//   qtx-bench-preview [--rows N] [--keep FILE] [--long-lines L]
//
// Writes an import-shaped CSV file of N rows (default 1,000,000), walks it
// once with the reader alone (the reader benchmark's loop), then opens it
// into an import window and prints: the reader's time, the time until the
// preview is filled, the window's memory growth against the file size, and
// the time to jump to the last row and repaint the grid.
//
// With --long-lines L the file is L lines of about 4 MB instead, each of 68
// fields, 63 of them 65,000 characters long; the Open is then also timed for
// the longest wait of the window's events and the grid's paint.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <cstdlib>

#include "csv_bench_data.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/runtime_dir.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_preview.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"

namespace {

double RssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The parts import's thirteen columns, all selected.
class TBenchWindow : public TFrmBaseImport
{
public:
    TBenchWindow() { FormCreate(); }
    ~TBenchWindow() override { FormDestroy(); }

protected:
    void DefineColumns() override
    {
        for (const char* name : {"SEIZONO", "BUBAN", "BUCD", "BUNM", "ZUBAN", "SURYO", "ZAISITU", "CYAKUYMD",
                                 "NOUKIYMD", "OPTION1", "OPTION2", "OPTIONFILE1", "KOTEIPTNCD"})
            AddColumn(QString::fromLatin1(name), QString::fromLatin1(name), ftString, 255, 0, false, false, true, false);
    }
};

double ReaderSeconds(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    TCsvFile csv(path);
    csv.First();
    qint64 units = 0;
    while (!csv.Eof()) {
        for (int i = 0; i < csv.FieldCount(); ++i)
            units += csv.GetFields(i).AsString().size();
        csv.Next();
    }
    const double s = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::fprintf(stderr, "(%lld UTF-16 units in fields)\n", static_cast<long long>(units));
    return s;
}

// The reader's walk with every line stored in a preview model without a view.
double ModelSeconds(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    TImportPreviewModel model;
    TCsvFile csv(path);
    std::vector<const QString*> fields;
    model.BeginFill();
    csv.First();
    while (!csv.Eof()) {
        fields.resize(static_cast<std::size_t>(csv.FieldCount()));
        for (int i = 0; i < csv.FieldCount(); ++i)
            fields[static_cast<std::size_t>(i)] = &csv.GetFields(i).AsString();
        model.AppendRow(fields.data(), csv.FieldCount());
        csv.Next();
    }
    model.EndFill();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Lines of about 4 MB: the import's five columns, then 63 fields of 65,000
// characters (ASCII with half-width katakana).
void GenerateLongFieldCsv(const QString& path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Cannot write %1").arg(path));
    QByteArray field(65000, 'x');
    for (int i = 0; i < field.size(); i += 7)
        field[i] = '\xB1';
    for (int line = 0; line < lines; ++line) {
        f.write("SZ0001,L-" + QByteArray::number(900 + line) + ",LONG,1,PT01");
        for (int k = 0; k < 63; ++k) {
            f.write(",");
            f.write(field);
        }
        f.write("\r\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    plat::EnsurePrivateRuntimeDir();
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    qint64 rows = 1000000;
    QString keep;
    int longLines = 0;
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--long-lines"))
            longLines = args[i + 1].toInt();
        if (args[i] == QStringLiteral("--rows"))
            rows = args[i + 1].toLongLong();
        if (args[i] == QStringLiteral("--keep"))
            keep = args[i + 1];
    }
    QTemporaryDir dir;
    plat::SetAppDirOverride(dir.path());
    plat::ScopedRecordingDialogs dialogs;
    const QString folder = dir.filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    const QString path = keep.isEmpty() ? folder + QStringLiteral("/parts.csv") : keep;
    try {
        if (!QFileInfo::exists(path)) {
            if (longLines > 0)
                GenerateLongFieldCsv(path, longLines);
            else
                GenerateImportCsv(path, rows, false);
        }
        const qint64 bytes = QFileInfo(path).size();
        const double reader = ReaderSeconds(path);
        const double modelOnly = ModelSeconds(path);

        int result = 0;
        {
            TBenchWindow window;
            window.resize(1000, 700);
            window.show();
            QApplication::processEvents();
            window.ImpManager()->CsvFileFolderPath = QFileInfo(path).path();
            window.ImpManager()->CsvFileNM = QFileInfo(path).fileName();
            const double before = RssMb();
            QElapsedTimer timer;
            // The longest wait of the window's events while the Open runs
            // (after the first progress), and how often they ran.
            QElapsedTimer sinceTick;
            qint64 longestWaitMs = 0;
            int ticks = 0;
            QTimer watch;
            watch.setInterval(0);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (!window.Opening())
                    return;
                if (ticks++ > 0)
                    longestWaitMs = std::max(longestWaitMs, sinceTick.elapsed());
                sinceTick.restart();
            });
            watch.start();
            timer.start();
            window.meiOpenClick();
            const double open = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            watch.stop();
            QApplication::processEvents();
            const double growth = RssMb() - before;
            if (!window.CsvFile()) {
                std::fprintf(stderr, "the file did not open\n");
                return 1;
            }
            timer.restart();
            window.stgImport->viewport()->repaint();
            const double firstPaint = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            window.stgImport->scrollToBottom();
            window.stgImport->viewport()->repaint();
            const double jump = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            window.stgImport->scrollToTop();
            window.stgImport->viewport()->repaint();
            const double back = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            const double fileMb = static_cast<double>(bytes) / (1024.0 * 1024.0);

            std::printf("rows %d\n", window.Preview()->DataRows());
            std::printf("file_mb %.1f\n", fileMb);
            std::printf("reader_seconds %.3f\n", reader);
            std::printf("model_without_view_seconds %.3f\n", modelOnly);
            std::printf("open_seconds %.3f (%.2fx the reader; target 3x)\n", open, open / reader);
            std::printf("memory_growth_mb %.1f (%.2fx the file; target 4x)\n", growth, growth / fileMb);
            std::printf("storage_mb %.1f\n", static_cast<double>(window.Preview()->StorageBytes()) / (1024.0 * 1024.0));
            std::printf("open_event_passes %d, longest_wait_ms %lld\n", ticks, static_cast<long long>(longestWaitMs));
            std::printf("first_paint_ms %.1f\n", firstPaint);
            std::printf("jump_last_ms %.1f (target 100)\n", jump);
            std::printf("jump_first_ms %.1f\n", back);
            if (longLines > 0)
                result = longestWaitMs > 1000 || jump >= 100 ? 3 : 0;
            else if (open > 3 * reader || growth > 4 * fileMb || jump >= 100)
                result = 3;
        }
        FreeHVSetUp();
        FreeHVResource();
        plat::SetAppDirOverride(QString());
        return result;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
