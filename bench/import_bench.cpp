// qtx-bench-import: the parts import into production orders, end to end.
//
// Starts the stand-in server on a fresh demo site (clock fixed, requests
// logged), writes M orders with parts and steps into it, then a CP932 file of
// N rows (title row first; the rows of an order consecutive; half of an
// order's rows update its existing parts by part number, half add new parts
// from the demo process patterns). The program runs as it does for an
// operator (ProgramMain, offscreen, the login, the import window with its
// settings and column selection preset) and the window's own commands are
// timed from Open through the import to the end of its finishing step.
//
//   qtx-bench-import [--rows N] [--orders M] [--patterns PT01,PT02,...]
//                    [--timeout SECONDS] [--one-way-delay-ms D] [--dump DIR] [--check-read]
//                    [--stored-rows R [--stored-rows-unindexed]]
//                    [--order-parts P [--base-parts B] [--read-delay-s S]]
//
// --dump writes what the run showed and stored into DIR, to compare two runs
// with diff: results.txt (each row's result), log.txt (the import's log, its
// times masked) and orders.txt (the generated orders' parts, steps, their
// dates and links as the site database holds them).
//
// --one-way-delay-ms puts a relay between the program and the stand-in that
// holds every chunk D ms in each direction (0: passes it on at once), the way
// a network with that round trip would; it also counts the program's new
// connections. Every request waits for the one before, so the run's wait is
// about (requests + 2 x new connections: TCP and TLS set-up) round trips.
//
// --check-read only generates the orders and reads the first one with the
// client's order read (the GET, RequestAPI, ReadProcesses), to show that the
// generated orders are readable; it prints its parts and steps.
//
// --stored-rows sets an error log folder and puts beside it a memory of R
// rows stored a day (of other files) from the first of the month three
// months before this one to yesterday, written as imports write it (a "sent"
// and a "row" line a row, each naming its part, a "run" line per run and month file, the indexes
// as the imports of those days left them, the lines of the last runs past
// them),
// by another process, as earlier program starts did: a site noting 10,000
// rows a day has this at R = 10000 (0: an empty memory). The run's Open and
// Import are the program start's first look. It prints the memory's size on
// disk (its files and their indexes, bytes a row, a 30-day month, rows
// within the size a file is refused beyond), the bytes the import read of
// it, the seconds of Open and of the import apart, and the bytes a row of
// the saves' expectations (.qtxsent- files) the import wrote.
//
// The "run" lines keep the facts an import keeps beside its rows (when its
// values were read, its file's digest and rows, its settings); with
// QTX_BENCH_RUN_FACTS=0 in the environment they are written without them,
// as a version that kept none wrote them, to measure what they cost.
//
// --stored-rows-unindexed deletes the indexes before the program starts,
// as a version that wrote none (or one of another format) left the memory:
// its first look reads every file whole and writes its index as it reads it
// ("stored_rows_index_bytes_per_row_after": the indexes the run left).
//
// Every run prints "cpu_s" and "read_bytes": the program's CPU seconds and
// the bytes its read calls returned (rchar) of this process from Open to the
// import's end. The benchmark waits for the run in an event loop, as the
// program's window does (nothing polls), and its relay's thread is left out,
// so the CPU is the program's threads' (the window's thread, the import's
// worker, the HTTP transfers).
//
// --order-parts makes every order hold P parts (with their steps and links)
// before the run instead of one for each update row, the way a site's large
// orders are: the rows update the first parts and add new ones as before.
// The orders are written in transactions of a few MB of SQL.
//
// Each order of the file is one visit (lock, read, rows, dates, save,
// release). The "visit_" lines give per visit: the program's CPU (as
// "cpu_s") and that CPU per record of the order before the run (parts and
// steps), the window thread's part of it, the program's peak memory during
// the run (its peak reset as the run starts) and its growth over the memory
// at the start per record, the bytes of the order's answer and of the save's
// body, the stand-in's CPU (and per record) and its peak memory during the
// run (its peak reset too).
//
// --base-parts B (with --order-parts P > B and one order; by default 1,000
// when P is larger) first runs the same visit of a B-part order in a process
// of its own on a stand-in of its own, and prints what a record adds: the
// program's CPU (microseconds) and its peak memory growth (KiB) of the P-part
// visit less the B-part one's, over the records more (parts and steps). The
// visit's fixed costs (the window, the session, the first use of the
// libraries) leave these figures; 0 runs no smaller visit. The goals, 50
// microseconds and 2 KiB a record, are judged on these figures, and not at
// all without a smaller visit.
//
// With --order-parts, after the run (the program gone), the benchmark reads
// the first order from the stand-in itself, as the program does, and prints
// the "server_read_" lines: the seconds to the first byte of the answer's
// body and to its end, the stand-in's CPU per record of the order and its
// peak memory during the read (its peak reset as the read starts).
//
// --read-delay-s S has the stand-in hold the read of the first order S
// seconds before it answers (its test fault switch): the program waits for
// a server that sends nothing, and its CPU should not grow by the wait:
// "visit_read_held_program_cpu_s" is the program's CPU over the hold (from
// half a second after the read was sent to half a second before the hold
// ends, sampled by a sleeping thread). The
// program gives up on a server silent for 60 s; QTX_HTTP_STALL_MS (the
// program's test switch, read as its main reads it) sets another wait, for
// the largest orders on a busy machine too.
//
// The figures measured are printed with the machine's load of the last
// minute beside them: "name value load L".
//
// With --order-parts the benchmark writes HELVIN_MAX_ANSWER_MB=4096 into the
// program's setup.ini [Setting], where the program reads the administrator's
// answer limit (the environment is not read), so that the largest orders are
// read whatever the default.
//
// Prints first, one a line: "seconds S", "rows_per_s X", "requests_per_order Y"
// (the order-level requests: SQL, lock, read, save, release), "peak_rss_mb M";
// then the results by kind, all requests, new connections and round trips per
// order (the connections only through the relay), the requests by kind, the
// server's view of the orders afterwards and the goals.
// Exit: 0 every row went in and the goals are met; 2 a goal missed; 3 a row
// failed or the run did not finish; 1 the bench could not set itself up.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QAction>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/frm_qtx4410.h"
#include "delay_relay.h"
#include "visit_cost.h"
#include "app/program_start.h"
#include "common/dam_events.h"
#include "common/helvin_dm.h"
#include "e2e/e2e_support.h"
#include "support/test_helpers.h"
#include "support/timing.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"
#include "platform/runtime_dir.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/cv_ini_file.h"
#include "util/hv_setup.h"
#include "util/orvel_folders.h"

namespace {

// ---- What is generated ------------------------------------------------------------

struct TBenchArgs
{
    int Rows = 10000;
    int Orders = 500;
    QStringList Patterns{QStringLiteral("PT01"), QStringLiteral("PT02"), QStringLiteral("PT03"),
                         QStringLiteral("PT04")};
    int TimeoutSeconds = 600;
    // The relay's delay each way; -1 for no relay.
    int OneWayDelayMs = -1;
    QString DumpDir;
    bool CheckRead = false;
    int StoredRows = -1;
    bool StoredRowsUnindexed = false;
    // Parts of every order before the run; -1 for one per update row.
    int OrderParts = -1;
    // The parts of the visit the figures a record adds are counted from
    // (0: none; -1: 1,000 when the run is one visit of a larger order).
    int BaseParts = -1;
    // The stand-in holds the read of the first order this long before it
    // answers (0: not at all).
    int ReadDelaySeconds = 0;
};

// Orders are numbered from 1; order i has OrderRows(i) rows in the file, the
// first orders one more when N is not a multiple of M. Of an order's rows the
// even ones (0, 2, ...) update an existing part and the odd ones add a part,
// so an order has ExistingParts = ceil(rows / 2) parts before the run.
struct TBenchShape
{
    int Rows = 0;
    int Orders = 0;
    int Parts = -1;
    int OrderRows(int Order) const
    {
        const int base = Rows / Orders, extra = Rows % Orders;
        return base + (Order <= extra ? 1 : 0);
    }
    int UpdateRows(int Order) const { return (OrderRows(Order) + 1) / 2; }
    int NewRows(int Order) const { return OrderRows(Order) / 2; }
    int OrdersInFile() const { return std::min(Rows, Orders); }
    int ExistingParts(int Order) const { return Parts >= 0 ? Parts : UpdateRows(Order); }
    // Records (parts and steps) of an order before the run.
    long long Records(int Order) const;
    // Step ids of one order: its steps fit in whole thousands.
    long long StepIdSpan() const;
};

constexpr int kStepsPerPart = 2;

long long TBenchShape::Records(int Order) const
{
    return static_cast<long long>(ExistingParts(Order)) * (1 + kStepsPerPart);
}

long long TBenchShape::StepIdSpan() const
{
    const long long steps = static_cast<long long>(std::max(0, Parts)) * kStepsPerPart;
    return std::max(1000LL, (steps / 1000 + 1) * 1000);
}
// Order ids and step ids of the generated orders: far above what the demo site
// holds and what a run of the step-id sequence hands out.
constexpr long long kFirstOrderId = 100001;
constexpr long long kFirstStepId = 50000001;
const char* const kServerNow = "2024-05-06 07:08:09";
const char* const kOrderStart = "2024-05-06 00:00:00";
const char* const kOrderDue = "2024-06-28 00:00:00";
const char* const kPartDue = "2024-06-21 00:00:00";
const QString kImportFile = QStringLiteral("bench_parts.csv");
const QString kUpdatedName = QStringLiteral("更新済み部品");

QString OrderNo(int Order)
{
    return QStringLiteral("BZ%1").arg(Order, 5, 10, QLatin1Char('0'));
}
QString ExistingBuban(int Order, int Part)
{
    return QStringLiteral("E%1-%2").arg(Order, 5, 10, QLatin1Char('0')).arg(Part, 3, 10, QLatin1Char('0'));
}
QString NewBuban(int Order, int Part)
{
    return QStringLiteral("N%1-%2").arg(Order, 5, 10, QLatin1Char('0')).arg(Part, 3, 10, QLatin1Char('0'));
}

// Writes the orders into the site database: header and option rows, the
// existing parts, two steps per part on known processes, machines and
// persons, and a link from each part's first step to its second, the way the
// demo site's orders are made. The SQL goes in transactions of a few MB.
bool WriteOrders(const TStandInServer& Server, const TBenchShape& Shape, QString& Error)
{
    static const char* const processes[kStepsPerPart] = {"K010", "K020"};
    static const int setup[kStepsPerPart] = {10, 30}, manned[kStepsPerPart] = {20, 60};
    static const char* const codes[] = {"P0001", "P0002", "P0003"};
    constexpr qsizetype kBatchChars = 4 * 1024 * 1024;
    QString sql;
    const auto flush = [&] {
        if (sql.isEmpty())
            return true;
        const bool ok = Server.RunSql(QStringLiteral("BEGIN;") + sql + QStringLiteral("COMMIT;"), &Error);
        sql.clear();
        return ok;
    };
    for (int o = 1; o <= Shape.Orders; ++o) {
        const QString no = OrderNo(o);
        const int parts = Shape.ExistingParts(o);
        const long long id = kFirstOrderId + o - 1;
        sql += QStringLiteral("INSERT INTO SEIZOMST (ID, SEIZONO, HINNM1, TOKUICD, SEIKYUTOKUICD, TANTOCD, SEIZOKBN, "
                              "SEIZOKAISUU, SURYO, YUUSENDO, BUSUU, BULASTNO, JYUYMD, CYAKUYMD, KNOUKIYMD, ENOUKIYMD, "
                              "KYUSYUTSUKBN, OYAFLG, SPAREFLG) VALUES (%1, '%2', 'ベンチ受注 %2', 'C0001', 'C0001', "
                              "'000001', 1, 1, 1, 'B', %3, %3, '%4', '%4', '%5', '%5', 0, 0, 0);")
                   .arg(id)
                   .arg(no)
                   .arg(parts)
                   .arg(QLatin1String(kOrderStart))
                   .arg(QLatin1String(kOrderDue));
        sql += QStringLiteral("INSERT INTO SEIZOOPT (SEIZONO, KANRYOFLG) VALUES ('%1', 0);").arg(no);
        for (int p = 1; p <= parts; ++p) {
            sql += QStringLiteral("INSERT INTO BUHINKOMST (SEIZONO, BUNO, BKSEQNO, BUSEQNO, BUBAN, BUCD, BUNM, SURYO, "
                                  "KOUTEISUU, DENFLG, JIGUFLG, KEIKBN, TEHAIKBN, BUKBN, BUHINLEVEL, OYABUNO, CYAKUYMD, "
                                  "KNOUKIYMD1) VALUES ('%1', %2, %2, %2, '%3', '%4', '既存部品 %2', 2, %5, 0, 0, 0, 0, "
                                  "0, 0, 0, '%6', '%7');")
                       .arg(no)
                       .arg(p)
                       .arg(ExistingBuban(o, p))
                       .arg(QLatin1String(codes[(p - 1) % 3]))
                       .arg(kStepsPerPart)
                       .arg(QLatin1String(kOrderStart))
                       .arg(QLatin1String(kPartDue));
            sql += QStringLiteral("INSERT INTO BUHINKOOPT (SEIZONO, BUNO, KANRYOFLG) VALUES ('%1', %2, 0);").arg(no).arg(p);
        }
        long long k = kFirstStepId + static_cast<long long>(o - 1) * Shape.StepIdSpan();
        for (int p = 1; p <= parts; ++p) {
            for (int s = 1; s <= kStepsPerPart; ++s, ++k) {
                sql += QStringLiteral("INSERT INTO KEIKAKUMST (KMSEQNO, SEIZONO, BUSEQNO, KOTEISEQNO, BUNO, KOTEINO, "
                                      "KEIKOTEICD, KEIKBN, KEIH, TADAISETKBN, TADAIMIN, TADAIMAX, KEIMAEDANH, KEIYUJINH, "
                                      "KEIMUJINH, KEIATODANH, KEINAKADANH, KEIKOMAEDANH, KEIKOYUJINH, KEIKOMUJINH, "
                                      "KEIKOATODANH, KEIKONAKADANH, KEIKAKUNISUU, KIKAICD, TANTOCD, TORIKBN, "
                                      "WARITUKEKBN, HACYUKBN, GRSEQNO, JUNFUDOGRSEQNO, TANTOGAEKBN) VALUES (%1, '%2', "
                                      "%3, %4, %3, %4, '%5', 0, %6, 0, 0, 0, 0, 0, 0, 0, 0, %7, %8, 0, 0, 0, 1, 'M001', "
                                      "'000002', 0, 0, 0, 0, 0, 0);")
                           .arg(k)
                           .arg(no)
                           .arg(p)
                           .arg(s)
                           .arg(QLatin1String(processes[s - 1]))
                           .arg(setup[s - 1] + manned[s - 1])
                           .arg(setup[s - 1])
                           .arg(manned[s - 1]);
                sql += QStringLiteral("INSERT INTO KEIKAKUOPT (KMSEQNO, KANRYOFLG) VALUES (%1, 0);").arg(k);
                if (s < kStepsPerPart)
                    sql += QStringLiteral("INSERT INTO LINKMST (MOTOKMSEQNO, SAKIKMSEQNO, MOTOSEIZONO, MOTOBUNO, "
                                          "MOTOKOTEINO, SAKISEIZONO, SAKIBUNO, SAKIKOTEINO) VALUES (%1, %2, '%3', %4, "
                                          "%5, '%3', %4, %6);")
                               .arg(k)
                               .arg(k + 1)
                               .arg(no)
                               .arg(p)
                               .arg(s)
                               .arg(s + 1);
            }
            if (sql.size() > kBatchChars && !flush())
                return false;
        }
        if (sql.size() > kBatchChars && !flush())
            return false;
    }
    return flush();
}

// The import file: a title row, then every order's rows in turn. Update rows
// name an existing part number with a new name and quantity and no pattern;
// new rows name a new part number and a pattern, the patterns in turn.
QByteArray ImportFileBytes(const TBenchShape& Shape, const QStringList& Patterns, int& NewRowCount)
{
    QString text = QStringLiteral("製造番号,部品番号,部品コード,部品名,数量,工程パターン\r\n");
    NewRowCount = 0;
    int pattern = 0;
    for (int o = 1; o <= Shape.Orders; ++o) {
        const QString no = OrderNo(o);
        for (int r = 0; r < Shape.OrderRows(o); ++r) {
            const int part = r / 2 + 1;
            if (r % 2 == 0) {
                text += no + u',' + ExistingBuban(o, part) + QStringLiteral(",P0001,") + kUpdatedName +
                        QStringLiteral(" %1,3,\r\n").arg(part);
            } else {
                ++NewRowCount;
                text += no + u',' + NewBuban(o, part) + QStringLiteral(",P0002,新規部品 %1,%2,").arg(part).arg(1 + part % 4) +
                        Patterns[pattern++ % Patterns.size()] + QStringLiteral("\r\n");
            }
        }
    }
    return plat::ToSystemCodePage(text);
}

// The window's settings (import folder and file, delete after import) and its
// grid settings (one title row, the columns of the file, part numbers unique).
void PresetWindowSettings(const QString& ImportFolder)
{
    const QString section = QStringLiteral("TFrmQtx4410");
    {
        TCvMemIniFile ini(TFrmBaseImport::SetUpIniFileName());
        ini.WriteString(section, QStringLiteral("CsvFileFolderPath"), ImportFolder);
        ini.WriteString(section, QStringLiteral("CsvFileNM"), kImportFile);
        ini.WriteBool(section, QStringLiteral("MultiImport"), false);
        ini.WriteInteger(section, QStringLiteral("FileExtension"), 0);
        ini.WriteInteger(section, QStringLiteral("FILEOPEKBN"), static_cast<int>(fokDelete));
        ini.UpdateFile();
    }
    TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
    grid.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), 1);
    const QStringList columns{QStringLiteral("SEIZONO"), QStringLiteral("BUBAN"), QStringLiteral("BUCD"),
                              QStringLiteral("BUNM"),    QStringLiteral("SURYO"), QStringLiteral("KOTEIPTNCD")};
    grid.EraseSection(QStringLiteral("SELECT_COLUMNS"));
    grid.WriteInteger(QStringLiteral("SELECT_COLUMNS"), QStringLiteral("COLUMN_COUNT"), static_cast<int>(columns.size()));
    for (int i = 0; i < columns.size(); ++i)
        grid.WriteString(QStringLiteral("SELECT_COLUMNS"), QString::asprintf("FIELDNAME%.3d", i + 1), columns[i]);
    grid.WriteBool(section, QStringLiteral("UNIQUE_BUBAN"), true);
    grid.WriteBool(section, QStringLiteral("SAME_BUBAN_NG"), false);
    grid.WriteBool(section, QStringLiteral("BUBAN_LENGTHCUT"), false);
    grid.UpdateFile();
}

// ---- What is measured -------------------------------------------------------------

// A line of a process's memory status (VmHWM: the peak, VmRSS: now) in MiB;
// -1 when it cannot be read.
double StatusMb(const QString& Pid, const QByteArray& Key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(Key + ':'))
            return line.mid(Key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double PeakRssMb(const QString& Pid)
{
    return StatusMb(Pid, "VmHWM");
}

// Sets a process's peak memory back to what it holds now, so that the peak
// read later is the run's; false where the kernel does not allow it.
bool ResetPeakRss(const QString& Pid = QStringLiteral("self"))
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(Pid));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The machine's load over the last minute (-1 unknown), printed beside each
// figure: a busy machine stretches the CPU a fixed job takes.
double LoadNow()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? LoadOfLastMinute(f.read(256)).value_or(-1) : -1;
}

// The CPU seconds of the program in this process: all its threads, those
// that have ended included, less the benchmark's own (the relay's thread).
// The benchmark's main thread is the program's window thread; it waits in an
// event loop as the program's does (RunImport), so its CPU is the window's.
double ProgramCpuSeconds(const TDelayRelay* Relay)
{
    const double relay = Relay ? Relay->CpuSeconds() : 0;
    return ProcessCpuSeconds() - std::max(0.0, relay);
}

// The bodies of the order reads and of the saves, as they were sent and
// received (the platform's transfer observer).
struct TVisitBytes
{
    std::mutex Lock;
    qint64 AnswerBytes = 0;
    int Answers = 0;
    qint64 SaveBytes = 0;
    int Saves = 0;
};

// Requests by kind, from the stand-in's log lines "METHOD path status".
struct TRequestCounts
{
    std::map<QString, int> Kinds;
    // The requests of the kinds "other" and "master" by method and path
    // (numbers as "N").
    std::map<QString, int> Others;
    int Total = 0;
    int Failed = 0;
    int Of(const char* Kind) const
    {
        const auto found = Kinds.find(QString::fromLatin1(Kind));
        return found == Kinds.end() ? 0 : found->second;
    }
};

QString RequestKind(const QString& Method, const QString& Path)
{
    if (Path.contains(QStringLiteral("/sql/sqltool/open")))
        return QStringLiteral("sql");
    if (Path.startsWith(QStringLiteral("/api/lock/seizomst/")))
        return Method == QStringLiteral("DELETE") ? QStringLiteral("release") : QStringLiteral("lock");
    if (Method == QStringLiteral("GET") && Path.startsWith(QStringLiteral("/api/processeditor/v2/")))
        return QStringLiteral("read");
    if (Method == QStringLiteral("POST") && Path == QStringLiteral("/api/processeditor"))
        return QStringLiteral("save");
    if (Path.startsWith(QStringLiteral("/api/function/sequence/")))
        return QStringLiteral("sequence");
    if (Path.startsWith(QStringLiteral("/api/master/")))
        return QStringLiteral("master");
    return QStringLiteral("other");
}

TRequestCounts CountRequests(const QStringList& Lines)
{
    TRequestCounts counts;
    for (const QString& line : Lines) {
        const QStringList f = line.split(u' ');
        if (f.size() < 3)
            continue;
        ++counts.Total;
        const QString kind = RequestKind(f[0], f[1]);
        ++counts.Kinds[kind];
        if (kind == QStringLiteral("other") || kind == QStringLiteral("master")) {
            QString path = f[1];
            path.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("N"));
            ++counts.Others[f[0] + u' ' + path];
        }
        if (!f[2].startsWith(u'2'))
            ++counts.Failed;
    }
    return counts;
}

// What the site database holds of the generated orders.
struct TServerView
{
    long long Parts = -1;
    long long Steps = -1;
    long long UpdatedParts = -1;
};

// The first column of the first row of a count over a database the server
// keeps open (read only, waiting for its locks); -1 when it cannot be read.
long long CountRows(const QString& DbPath, const QString& Sql)
{
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(DbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, Sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Every row of a query over the site database, its columns joined by "|".
QStringList DumpRows(const QString& DbPath, const QString& Sql)
{
    QStringList rows;
    QString error;
    if (!QuerySqliteRows(DbPath, Sql, rows, &error))
        rows << QStringLiteral("error: ") + error;
    return rows;
}

TServerView ReadServerView(const QString& DbPath)
{
    TServerView view;
    view.Parts = CountRows(DbPath, QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO LIKE 'BZ%'"));
    view.Steps = CountRows(DbPath, QStringLiteral("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO LIKE 'BZ%'"));
    view.UpdatedParts =
        CountRows(DbPath, QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO LIKE 'BZ%' AND BUNM LIKE '") +
                              kUpdatedName + QStringLiteral("%'"));
    return view;
}

// Order locks the stand-in holds (its session store beside the site
// database), read while the program's session is still open: after a run,
// every order the run locked must have been released.
long long OrderLocksHeld(const TStandInServer& Server)
{
    return CountRows(Server.DbPath() + QStringLiteral(".sessions"), QStringLiteral("SELECT COUNT(*) FROM HV_ORDER_LOCKS"));
}

// What the timed part of the run saw.
struct TRunOutcome
{
    bool Shown = false;
    bool Opened = false;
    bool Finished = false;
    double Seconds = 0;
    double OpenSeconds = 0;
    qint64 StoredBytesRead = 0;
    qint64 BytesRead = 0;
    int LogBefore = 0;
    QStringList Requests;
    std::map<QString, int> Results; // by result kind: "OK:I", "OK:U", "OK" (other), "SP", "LK", "NG"
    QStringList FirstFailures;
    int ResultCount = 0;
    // Each row's result in row order, and the import's log.
    QStringList RowResults;
    QString Log;
    QString FileAfter;
    // The window's settings as the run used them.
    QString Columns;
    int TitleRows = -1;
    bool UniqueBuban = false;
    long long LocksHeld = -1;
    // New connections through the relay during the run; -1 without one.
    int Connections = -1;
    // The run's CPU seconds (this process and the stand-in), this process's
    // memory at its start and its peak during it (MiB; -1 unknown).
    double CpuSeconds = 0;
    double MainThreadCpuSeconds = 0;
    double ServerCpuSeconds = -1;
    double RssBeforeMb = -1;
    double RunPeakRssMb = -1;
    // The stand-in's memory: its peak before the run (the orders' writing),
    // at the run's start and its peak during the run (MiB; -1 unknown).
    double ServerLifePeakRssMb = -1;
    double ServerRssBeforeMb = -1;
    double ServerRunPeakRssMb = -1;
    double LoadAtEnd = -1;
};

QString ResultKind(const QString& Result)
{
    if (Result.startsWith(QStringLiteral("OK:I")) || Result.startsWith(QStringLiteral("OK:U")))
        return Result.left(4);
    return Result.left(2);
}

QString AfterImportText(const TAfterImportResult& R)
{
    switch (R.Outcome) {
    case TAfterImportOutcome::Deleted: return QStringLiteral("deleted");
    case TAfterImportOutcome::Moved: return QStringLiteral("moved");
    case TAfterImportOutcome::SourceMissing: return QStringLiteral("missing");
    case TAfterImportOutcome::Kept: break;
    }
    return R.Reason.isEmpty() ? QStringLiteral("kept") : QStringLiteral("kept (") + R.Reason + u')';
}

bool WriteLines(const QString& Path, const QStringList& Lines)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write((Lines.join(u'\n') + u'\n').toUtf8()) >= 0;
}

// What the run showed and stored, for a comparison of two runs (see --dump).
bool DumpRun(const QString& Dir, const QString& DbPath, const TRunOutcome& Run)
{
    QDir().mkpath(Dir);
    QStringList log = Run.Log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    static const QRegularExpression stamp(QStringLiteral("^[^\t]+\t[^\t]+\t"));
    for (QString& line : log)
        line.replace(stamp, QStringLiteral("D\tT\t"));
    QStringList orders;
    const QString where = QStringLiteral(" WHERE SEIZONO LIKE 'BZ%' ");
    for (const QString& table : {QStringLiteral("SEIZOMST"), QStringLiteral("SEIZOOPT")}) {
        orders << QStringLiteral("## ") + table;
        orders << DumpRows(DbPath, QStringLiteral("SELECT * FROM ") + table + where + QStringLiteral("ORDER BY SEIZONO"));
    }
    orders << QStringLiteral("## BUHINKOMST");
    orders << DumpRows(DbPath, QStringLiteral("SELECT * FROM BUHINKOMST") + where + QStringLiteral("ORDER BY SEIZONO, BUNO"));
    orders << QStringLiteral("## BUHINKOOPT");
    orders << DumpRows(DbPath, QStringLiteral("SELECT * FROM BUHINKOOPT") + where + QStringLiteral("ORDER BY SEIZONO, BUNO"));
    orders << QStringLiteral("## KEIKAKUMST");
    orders << DumpRows(DbPath, QStringLiteral("SELECT * FROM KEIKAKUMST") + where +
                                   QStringLiteral("ORDER BY SEIZONO, BUNO, KOTEISEQNO, KMSEQNO"));
    orders << QStringLiteral("## KEIKAKUOPT");
    orders << DumpRows(DbPath, QStringLiteral("SELECT O.* FROM KEIKAKUOPT O JOIN KEIKAKUMST K ON K.KMSEQNO = O.KMSEQNO "
                                              "WHERE K.SEIZONO LIKE 'BZ%' ORDER BY O.KMSEQNO"));
    orders << QStringLiteral("## LINKMST");
    orders << DumpRows(DbPath, QStringLiteral("SELECT * FROM LINKMST WHERE MOTOSEIZONO LIKE 'BZ%' OR SAKISEIZONO LIKE "
                                              "'BZ%' ORDER BY MOTOKMSEQNO, SAKIKMSEQNO"));
    return WriteLines(Dir + QStringLiteral("/results.txt"), Run.RowResults) &&
           WriteLines(Dir + QStringLiteral("/log.txt"), log) && WriteLines(Dir + QStringLiteral("/orders.txt"), orders);
}

// The days a site's memory holds rows of: from the first of the month three
// months before this one to yesterday (four months, the oldest not yet past
// keeping).
std::vector<plat::TDateTime> StoredDays()
{
    int year = 0, month = 0, day = 0;
    plat::DecodeDate(plat::IncMonth(plat::Date(), -3), year, month, day);
    std::vector<plat::TDateTime> days;
    for (plat::TDateTime d = plat::EncodeDate(year, month, 1); d < plat::Date(); d += 1)
        days.push_back(d);
    return days;
}

// Appends to Folder's memory the rows of Days[First, Last) as a site's
// imports write them: each day Rows rows (of other files) in four runs
// from two PCs, every row noted "sent" before its order's save and "row"
// once stored, orders of 20 rows, a "run" line per run and month file.
bool AppendStoredDays(const QString& Folder, const std::vector<plat::TDateTime>& Days, std::size_t First,
                      std::size_t Last, int Rows, const QByteArray& Salt = QByteArray())
{
    constexpr int kRuns = 4, kOrderRows = 20;
    for (std::size_t d = First; d < Last; ++d) {
        for (int k = 0; k < kRuns; ++k) {
            const plat::TDateTime start = Days[d] + (8.0 + 2 * k) / 24;
            QFile f(QDir(Folder).filePath(StoredRowsMonthName(start)));
            if (!f.open(QIODevice::ReadWrite | QIODevice::Append))
                return false;
            QByteArray bytes = f.size() == 0 ? QByteArray("qtx-stored\t2\n") : QByteArray();
            const QByteArray stamp = plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), start).toLatin1();
            const QByteArray runAt = QByteArray::number(f.size() + bytes.size());
            // With the facts an import keeps beside its rows: when its
            // values were read and by which PC, its file's digest and rows,
            // the settings its rows were keyed under.
            QByteArray facts = "read=" + stamp + "&by=PC-" + QByteArray::number(k % 2 + 1) + "&digest=" +
                               QCryptographicHash::hash(Salt + stamp + "/file", QCryptographicHash::Sha256).toHex() +
                               "&rows=" + QByteArray::number(Rows / kRuns);
            for (const auto& [key, value] : {std::pair<const char*, const char*>{"columns", "SEIZONO,BUBAN,BUNM,SURYO,KOTEIPTNCD"},
                                             {"title", "1"},
                                             {"kind", "csv"},
                                             {"UNIQUE_BUBAN", "1"},
                                             {"SAME_BUBAN_NG", "0"}})
                facts += "&set=" + QUrl::toPercentEncoding(QString::fromLatin1(
                                       QUrl::toPercentEncoding(QString::fromLatin1(key)) + ':' +
                                       QUrl::toPercentEncoding(QString::fromLatin1(value))));
            if (qgetenv("QTX_BENCH_RUN_FACTS") == "0")
                facts.clear();
            bytes += "run\tsite-" + stamp.left(8) + '-' + QByteArray::number(k + 1) + ".csv\t" + stamp + "\tPC-" +
                     QByteArray::number(k % 2 + 1) + (facts.isEmpty() ? QByteArray() : '\t' + facts) + '\n';
            const int first = k * Rows / kRuns, last = (k + 1) * Rows / kRuns;
            for (int o = first; o < last; o += kOrderRows) {
                const QByteArray when =
                    plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), start + (o - first) / 86400.0).toLatin1();
                // Each row names its part (its order and part number): the
                // part's digest ends both its lines.
                for (const char* word : {"sent\t", "row\t"})
                    for (int i = o; i < std::min(last, o + kOrderRows); ++i)
                        bytes += word +
                                 QCryptographicHash::hash(Salt + stamp + '/' + QByteArray::number(i),
                                                          QCryptographicHash::Sha256)
                                     .toHex() +
                                 "\t1\t" + QByteArray::number(i - first + 2) + '\t' + when + '\t' + runAt + '\t' +
                                 QByteArray::number(PartDigestOf(QString::fromLatin1(Salt + stamp + "/part/" +
                                                                                     QByteArray::number(i))),
                                                    16)
                                     .rightJustified(16, '0') +
                                 '\n';
            }
            if (f.write(bytes) != bytes.size())
                return false;
        }
    }
    return true;
}

// The rows of the last runs past the index of their file: the most a
// site's file holds past it (the imports write a part of it every 256 KiB).
constexpr int kRowsPastIndex = 1200;

// Writes a memory of Rows rows a day into Folder as a site's imports leave
// it: every day, then a note of a row by an import (which writes the
// indexes, as the imports of those days did as they went), then the rows of
// later runs of the last day, past the indexes.
int WriteStoredRows(const QString& Folder, int Rows)
{
    const std::vector<plat::TDateTime> days = StoredDays();
    if (!AppendStoredDays(Folder, days, 0, days.size(), Rows))
        return 1;
    TStoredRowsNote note;
    note.Begin(Folder, QStringLiteral("index.csv"), QStringLiteral("20000101-000000"),
               {{2, TRowKey{QCryptographicHash::hash("index.csv", QCryptographicHash::Sha256), 1}}});
    QString error;
    if (!note.Note({2}, error)) {
        std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    return AppendStoredDays(Folder, days, days.size() - 1, days.size(), kRowsPastIndex, "later/") ? 0 : 1;
}

// The bytes of the files in Folder whose names start with Prefix, those
// ending in Suffix (empty: all) or not.
qint64 FilesBytes(const QString& Folder, const QString& Prefix, const QString& Suffix, bool Ending)
{
    qint64 total = 0;
    for (const QFileInfo& f : QDir(Folder).entryInfoList({Prefix + u'*'}, QDir::Files | QDir::Hidden))
        if (Suffix.isEmpty() || f.fileName().endsWith(Suffix) == Ending)
            total += f.size();
    return total;
}

// The bytes this process read so far (read calls of any kind).
qint64 BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Runs the window's commands the way an operator does: Open, Import, and
// waits for the finishing step (at most TimeoutSeconds).
void RunImport(const TStandInServer& Server, const TDelayRelay* Relay, int TimeoutSeconds, TRunOutcome& Out)
{
    Out.Shown = true;
    TFrmQtx4410* window = FrmQtx4410;
    if (!window)
        return;
    TImportManager& m = *window->ImpManager();
    QStringList columns;
    for (int i = 0; i < m.SelColInfoCount(); ++i)
        columns << m.GetSelColInfo(i)->FieldNM;
    Out.Columns = columns.join(u',');
    Out.TitleRows = m.TitleRowCount;
    Out.UniqueBuban = window->Checked_UniqueBuban();
    Out.LogBefore = static_cast<int>(Server.Requests().size());
    const int connectionsBefore = Relay ? Relay->Connections() : 0;
    Out.RssBeforeMb = StatusMb(QStringLiteral("self"), "VmRSS");
    const bool peakReset = ResetPeakRss();
    const QString serverPid = QString::number(Server.ProcessId());
    Out.ServerLifePeakRssMb = PeakRssMb(serverPid);
    Out.ServerRssBeforeMb = StatusMb(serverPid, "VmRSS");
    const bool serverPeakReset = ResetPeakRss(serverPid);
    const double serverCpuBefore = ProcessCpuSeconds(static_cast<pid_t>(Server.ProcessId()));
    const double cpuBefore = ProgramCpuSeconds(Relay);
    const double mainCpuBefore = ThreadCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const qint64 readBefore = StoredRowsBytesRead();
    const qint64 allReadBefore = BytesReadSoFar();
    window->meiOpenClick();
    Out.OpenSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    Out.Opened = window->CsvFile() != nullptr;
    if (Out.Opened) {
        window->meiImportClick();
        // Waits as the program's own event loop does: asleep until an event
        // comes (the worker's hand-overs, the window's timers); the
        // finishing step gives the commands back once the run has ended.
        // A wait that polled would charge its wake-ups to the program.
        if (window->Running()) {
            QEventLoop loop;
            QObject::connect(window->meiOpen, &QAction::enabledChanged, &loop, [&loop, window] {
                if (!window->Running())
                    loop.quit();
            });
            QTimer::singleShot(std::max<qint64>(0, static_cast<qint64>(TimeoutSeconds) * 1000 - timer.elapsed()),
                               &loop, &QEventLoop::quit);
            loop.exec();
        }
        Out.Finished = !window->Running();
    }
    Out.Seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    Out.CpuSeconds = ProgramCpuSeconds(Relay) - cpuBefore;
    Out.MainThreadCpuSeconds = ThreadCpuSeconds() - mainCpuBefore;
    const double serverCpuAfter = ProcessCpuSeconds(static_cast<pid_t>(Server.ProcessId()));
    if (serverCpuBefore >= 0 && serverCpuAfter >= 0)
        Out.ServerCpuSeconds = serverCpuAfter - serverCpuBefore;
    if (peakReset)
        Out.RunPeakRssMb = PeakRssMb(QStringLiteral("self"));
    if (serverPeakReset)
        Out.ServerRunPeakRssMb = PeakRssMb(serverPid);
    Out.LoadAtEnd = LoadNow();
    Out.StoredBytesRead = StoredRowsBytesRead() - readBefore;
    Out.BytesRead = BytesReadSoFar() - allReadBefore;
    if (Relay)
        Out.Connections = Relay->Connections() - connectionsBefore;
    if (!Out.Finished)
        return;
    const QStringList all = Server.Requests();
    Out.Requests = all.mid(Out.LogBefore);
    for (const auto& [key, result] : window->ImpManager()->Results().Snapshot()) {
        Out.RowResults << QStringLiteral("%1 %2").arg(key).arg(result);
        ++Out.ResultCount;
        ++Out.Results[ResultKind(result)];
        if (!result.startsWith(QStringLiteral("OK:")) && Out.FirstFailures.size() < 5)
            Out.FirstFailures << QStringLiteral("row %1: %2").arg(key).arg(result);
    }
    Out.FileAfter = AfterImportText(window->LastAfterImport());
    QFile log(window->ImpManager()->ErrLogFilename());
    if (log.open(QIODevice::ReadOnly))
        Out.Log = plat::FromSystemCodePageLossy(log.readAll());
    Out.LocksHeld = OrderLocksHeld(Server);
}

// The stand-in's answer to the read of an order as a reader beside the
// program sees it, the program gone: the seconds to the first byte of the
// body and to its end, its bytes (taken as they come, never held), the
// stand-in's CPU for it and its memory at the start and at its peak.
struct TReadProbe
{
    QString Error;
    double FirstByteSeconds = -1;
    double Seconds = -1;
    qint64 Bytes = 0;
    double ServerCpuSeconds = -1;
    double ServerRssBeforeMb = -1;
    double ServerPeakRssMb = -1;
    double Load = -1;
};

TReadProbe ProbeRead(const TStandInServer& Server, long long OrderId, int TimeoutSeconds)
{
    TReadProbe probe;
    if (!Server.Login()) {
        probe.Error = QStringLiteral("no session on the stand-in");
        return probe;
    }
    plat::THttpClient http;
    http.SetCaFile(TestCaFile());
    http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Server.Token);
    // A stand-in that builds the answer whole is silent until it has: the
    // probe waits for it as long as for the run.
    http.SetStallTimeout(std::max(plat::DefaultHttpStallTimeout(), TimeoutSeconds * 1000));
    http.CollectBody = false;
    QElapsedTimer timer;
    http.OnReceive = [&probe, &timer](plat::THttpClient*, const QByteArray& Chunk) {
        if (probe.Bytes == 0 && !Chunk.isEmpty())
            probe.FirstByteSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        probe.Bytes += Chunk.size();
        return true;
    };
    const pid_t pid = static_cast<pid_t>(Server.ProcessId());
    probe.ServerRssBeforeMb = StatusMb(QString::number(pid), "VmRSS");
    const bool peakReset = ResetPeakRss(QString::number(pid));
    const double cpuBefore = ProcessCpuSeconds(pid);
    timer.start();
    try {
        const plat::THttpResponse r =
            http.Get(Server.BaseURL + QStringLiteral("/api/processeditor/v2/") + QString::number(OrderId));
        if (r.StatusCode != 200)
            probe.Error = QStringLiteral("status %1").arg(r.StatusCode);
    } catch (const std::exception& e) {
        probe.Error = QString::fromUtf8(e.what());
    }
    probe.Seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double cpuAfter = ProcessCpuSeconds(pid);
    if (cpuBefore >= 0 && cpuAfter >= 0)
        probe.ServerCpuSeconds = cpuAfter - cpuBefore;
    if (peakReset)
        probe.ServerPeakRssMb = PeakRssMb(QString::number(pid));
    probe.Load = LoadNow();
    return probe;
}

// The visit of a smaller order (BaseParts), run by this benchmark in a
// process of its own before this run, on a stand-in of its own, so that
// the figures a record adds leave the visit's fixed costs out.
struct TBaseVisit
{
    int Parts = -1;
    double Records = -1;
    double CpuSeconds = -1;
    double PeakGrowthMb = -1;
    double Load = -1;
};

bool RunBaseVisit(const TBenchArgs& Args, TBaseVisit& Base)
{
    QStringList arguments{QStringLiteral("--rows"),        QString::number(Args.Rows),
                          QStringLiteral("--orders"),      QString::number(Args.Orders),
                          QStringLiteral("--patterns"),    Args.Patterns.join(u','),
                          QStringLiteral("--timeout"),     QString::number(Args.TimeoutSeconds),
                          QStringLiteral("--order-parts"), QString::number(Args.BaseParts),
                          QStringLiteral("--base-parts"),  QStringLiteral("0")};
    if (Args.OneWayDelayMs >= 0)
        arguments << QStringLiteral("--one-way-delay-ms") << QString::number(Args.OneWayDelayMs);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() == 1 ||
        child.exitCode() == 3) {
        std::fprintf(stderr, "bench: the visit of %d parts failed (exit %d)\n", Args.BaseParts, child.exitCode());
        return false;
    }
    const QByteArray out = child.readAllStandardOutput();
    const auto value = [&out](const char* Name) { return OutputValue(out, Name).value_or(-1); };
    Base.Parts = Args.BaseParts;
    Base.Records = value("visit_order_records");
    Base.CpuSeconds = value("visit_program_cpu_s");
    const double before = value("visit_rss_before_mb"), peak = value("visit_peak_rss_mb");
    Base.PeakGrowthMb = before >= 0 && peak >= 0 ? peak - before : -1;
    Base.Load = value("visit_load");
    return Base.Records > 0 && Base.CpuSeconds >= 0 && Base.PeakGrowthMb >= 0;
}

// Reads the first generated order the way the import reads an order, outside
// the program (its own central and plan data modules on the demo token).
int CheckRead(const TStandInServer& Server, const QString& AppFolder)
{
    plat::SetAppDirOverride(AppFolder);
    HVSetUp().UserCode.fill(false);
    HVSetUp().BuhinLevelKanri = false;
    plat::SetHttpCaFile(TestCaFile());
    if (!Server.Login()) {
        std::fprintf(stderr, "bench: no session on the stand-in\n");
        return 1;
    }
    THelvinDM dm;
    dm.SetRestURL(Server.BaseURL);
    dm.SetSessionID(Server.Token);
    dm.SetTokenType(QStringLiteral("Bearer"));
    TdamLQPDM module;
    module.IdHTTP.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    module.IdHTTP.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Server.Token);
    TKeikaku plan;
    plan.SeizoNo = OrderNo(1);
    std::unique_ptr<plat::Json> root;
    const THVResponseRec r = plan.RequestAPI(static_cast<int>(kFirstOrderId), root);
    if (r.StatusCode != 200 || !root) {
        std::fprintf(stderr, "bench: the read of %s failed: %d %s\n", OrderNo(1).toUtf8().constData(), r.StatusCode,
                     r.ResultText.toUtf8().constData());
        return 3;
    }
    plan.ReadProcesses(plan.SeizoNo, *root);
    const bool found = plan.GetBuhin_Buban(ExistingBuban(1, 1)) != nullptr;
    std::printf("read_order %s\nread_parts %d\nread_steps %d\nread_part_by_number %s\n",
                OrderNo(1).toUtf8().constData(), plan.BuhinCount(), plan.ProcessDictionaryCount(),
                found ? "found" : "missing");
    plat::SetAppDirOverride(QString());
    return found ? 0 : 3;
}

bool ParseArgs(int argc, char** argv, TBenchArgs& Args)
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const QString v = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        bool ok = true;
        if (a == QStringLiteral("--rows"))
            Args.Rows = v.toInt(&ok), ++i;
        else if (a == QStringLiteral("--orders"))
            Args.Orders = v.toInt(&ok), ++i;
        else if (a == QStringLiteral("--timeout"))
            Args.TimeoutSeconds = v.toInt(&ok), ++i;
        else if (a == QStringLiteral("--patterns"))
            Args.Patterns = v.split(u',', Qt::SkipEmptyParts), ++i;
        else if (a == QStringLiteral("--one-way-delay-ms"))
            Args.OneWayDelayMs = v.toInt(&ok), ok = ok && Args.OneWayDelayMs >= 0 && Args.OneWayDelayMs <= 10000, ++i;
        else if (a == QStringLiteral("--dump"))
            Args.DumpDir = v, ok = !v.isEmpty(), ++i;
        else if (a == QStringLiteral("--check-read"))
            Args.CheckRead = true;
        else if (a == QStringLiteral("--stored-rows"))
            Args.StoredRows = v.toInt(&ok), ok = ok && Args.StoredRows >= 0, ++i;
        else if (a == QStringLiteral("--stored-rows-unindexed"))
            Args.StoredRowsUnindexed = true;
        else if (a == QStringLiteral("--order-parts"))
            Args.OrderParts = v.toInt(&ok), ok = ok && Args.OrderParts >= 0 && Args.OrderParts <= 200000, ++i;
        else if (a == QStringLiteral("--base-parts"))
            Args.BaseParts = v.toInt(&ok), ok = ok && Args.BaseParts >= 0 && Args.BaseParts <= 200000, ++i;
        else if (a == QStringLiteral("--read-delay-s"))
            Args.ReadDelaySeconds = v.toInt(&ok), ok = ok && Args.ReadDelaySeconds >= 0 && Args.ReadDelaySeconds <= 600, ++i;
        else
            ok = false;
        if (!ok)
            return false;
    }
    if (Args.Rows <= 0 || Args.Orders <= 0 || Args.Orders > 99999 || Args.TimeoutSeconds <= 0 || Args.Patterns.isEmpty())
        return false;
    // The figures a record adds compare one visit with one visit.
    if (Args.BaseParts < 0)
        Args.BaseParts = Args.OrderParts > 1000 && Args.Orders == 1 ? 1000 : 0;
    if (Args.BaseParts > 0 && (Args.OrderParts <= Args.BaseParts || Args.Orders != 1))
        return false;
    if (Args.ReadDelaySeconds > 0 && Args.OrderParts < 0)
        return false;
    // The update rows of an order name its existing parts; without
    // --order-parts at most 999 of them, 1,000 step ids apart.
    const int rowsPerOrder = Args.Rows / Args.Orders + 1;
    if (Args.OrderParts >= 0)
        return (rowsPerOrder + 1) / 2 <= Args.OrderParts &&
               static_cast<long long>(Args.Orders) * (Args.OrderParts + 1) * kStepsPerPart <= 10000000;
    return rowsPerOrder <= 2 * 999 / kStepsPerPart;
}

void Line(const char* Name, double Value, int Decimals)
{
    std::printf("%s %.*f\n", Name, Decimals, Value);
}

// A measured figure with the machine's load beside it ("name value load L").
void LoadLine(const char* Name, double Value, int Decimals, double Load)
{
    std::printf("%s %.*f load %.2f\n", Name, Decimals, Value, Load);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // The memory of rows stored written for a run of the bench (see
    // WriteStoredRows), in a process of its own.
    if (argc == 4 && QByteArrayView(argv[1]) == "--write-stored-rows")
        return WriteStoredRows(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    TBenchArgs args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: qtx-bench-import [--rows N] [--orders M] [--patterns PT01,PT02,...] "
                             "[--timeout SECONDS] [--one-way-delay-ms D] [--dump DIR] [--check-read] "
                             "[--stored-rows R [--stored-rows-unindexed]]\n"
                             "                        [--order-parts P [--base-parts B] [--read-delay-s S]]\n"
                             "  (N, M > 0; at most 998 rows per order, or with P at most 2 P + 1;\n"
                             "   0 <= D <= 10000; M x P at most 5 million; B < P with M = 1; S <= 600)\n");
        return 1;
    }
    // The program's test switches, as its main reads them (a longer wait for
    // a silent server: QTX_HTTP_STALL_MS).
    InstallTestSwitchesFromEnvironment();
    if (qEnvironmentVariableIsSet("HELVIN_MAX_ANSWER_MB"))
        std::fprintf(stderr, "bench: HELVIN_MAX_ANSWER_MB in the environment is not read: the program reads it "
                             "from setup.ini [Setting], which the benchmark writes (4096 with --order-parts)\n");
    plat::EnsurePrivateRuntimeDir();
    THVApplication app(argc, argv);
    const TBenchShape shape{args.Rows, args.Orders, args.OrderParts};
    // The smaller visit first, on a stand-in of its own, so that neither
    // run meets the other.
    TBaseVisit base;
    if (args.BaseParts > 0 && !RunBaseVisit(args, base))
        return 1;

    TStandInOptions options = TStandInOptions::FixedAt(QString::fromLatin1(kServerNow));
    // The memory of rows stored is written on this PC's clock: a server far
    // from it and from the memory's newest moment is refused at Import.
    if (args.StoredRows > 0)
        options.FixedNow = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    options.LogRequests = true;
    // The stand-in's guards against hostile bodies are measured by benches
    // of their own: here the save of a large order must go in, whatever its
    // size, for its cost to be measured.
    if (args.OrderParts >= 0)
        options.ExtraArgs << QStringLiteral("--max-body-values") << QStringLiteral("1000000000")
                          << QStringLiteral("--max-body-bytes") << QStringLiteral("2000000000");
    if (args.ReadDelaySeconds > 0)
        options.ExtraArgs << QStringLiteral("--faults");
    TStandInServer server(options);
    if (!server.Running()) {
        std::fprintf(stderr, "bench: the stand-in did not start\n");
        return 1;
    }
    QElapsedTimer setup;
    setup.start();
    if (QString error; !WriteOrders(server, shape, error)) {
        std::fprintf(stderr, "bench: the orders could not be written: %s\n", error.toUtf8().constData());
        return 1;
    }
    const TServerView before = ReadServerView(server.DbPath());

    // The program reaches the stand-in through the relay when there is one.
    std::unique_ptr<TDelayRelay> relay;
    QString programUrl = server.BaseURL;
    if (args.OneWayDelayMs >= 0) {
        relay = std::make_unique<TDelayRelay>(QUrl(server.BaseURL).port(), args.OneWayDelayMs);
        if (!relay->Running()) {
            std::fprintf(stderr, "bench: the relay did not start\n");
            return 1;
        }
        QUrl url(server.BaseURL);
        url.setPort(relay->Port());
        programUrl = url.toString(QUrl::StripTrailingSlash);
    }
    TAppFolder folder(programUrl);
    // The largest orders are read whatever the program's default limit on
    // an answer: the administrator's setting is written where the program
    // reads it, setup.ini [Setting] (not the environment).
    if (args.OrderParts >= 0)
        folder.WriteFile(QStringLiteral("setup.ini"), "[Setting]\r\nHELVIN_URL=" + programUrl.toUtf8() +
                                                          "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() +
                                                          "\r\nHELVIN_MAX_ANSWER_MB=4096\r\n");
    if (args.CheckRead)
        return CheckRead(server, folder.Path());
    plat::SetAppDirOverride(folder.Path());
    std::unique_ptr<plat::IMachineIdentity> previousIdentity =
        plat::SetMachineIdentity(std::make_unique<plat::FixedMachineIdentity>());
    plat::ScopedRecordingDialogs dialogs;

    const QString importFolder = QDir(folder.Path()).filePath(QStringLiteral("IMPORT"));
    QDir().mkpath(importFolder);
    int newRows = 0;
    {
        QFile csv(QDir(importFolder).filePath(kImportFile));
        if (!csv.open(QIODevice::WriteOnly) || csv.write(ImportFileBytes(shape, args.Patterns, newRows)) < 0) {
            std::fprintf(stderr, "bench: the import file could not be written\n");
            return 1;
        }
    }
    PresetWindowSettings(importFolder);
    qint64 storedSize = -1;
    qint64 indexSize = 0;
    const QString errLog = QDir(folder.Path()).filePath(QStringLiteral("ERRLOGB"));
    if (args.StoredRows >= 0) {
        QDir().mkpath(errLog);
        TCvMemIniFile ini(TFrmBaseImport::SetUpIniFileName());
        ini.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("ErrLogFolderPath"), errLog);
        ini.UpdateFile();
        // Written by another process, as earlier program starts did: this
        // one's first look is the import's.
        if (args.StoredRows > 0 &&
            QProcess::execute(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--write-stored-rows"), errLog, QString::number(args.StoredRows)}) != 0) {
            std::fprintf(stderr, "bench: the rows stored could not be written\n");
            return 1;
        }
        // As a version before the indexes left the memory: the first look
        // reads every file whole.
        if (args.StoredRowsUnindexed)
            for (const QString& name : QDir(errLog).entryList({QStringLiteral("*.idx*")}, QDir::Files | QDir::Hidden))
                QFile::remove(QDir(errLog).filePath(name));
        storedSize = FilesBytes(errLog, StoredRowsMonthName(0).left(11), QStringLiteral(".idx"), false);
        indexSize = FilesBytes(errLog, StoredRowsMonthName(0).left(11), QStringLiteral(".idx"), true);
    }
    const double setupSeconds = static_cast<double>(setup.elapsed()) / 1000.0;
    // A read the stand-in holds: the program waits for it doing nothing.
    if (args.ReadDelaySeconds > 0) {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const QByteArray rule = QStringLiteral(R"({"op":"read","seizono":"%1","action":"delay","delayMs":%2})")
                                    .arg(OrderNo(1))
                                    .arg(args.ReadDelaySeconds * 1000)
                                    .toUtf8();
        if (http.Post(server.BaseURL + QStringLiteral("/api/test/faults"), rule).StatusCode != 200) {
            std::fprintf(stderr, "bench: the stand-in did not take the read's delay\n");
            return 1;
        }
    }

    TVisitBytes bytes;
    plat::SetHttpTransferObserver([&bytes](const char* Method, const QString& Url, qint64 Sent, qint64 Received) {
        const QString path = QUrl(Url).path();
        const std::lock_guard<std::mutex> lock(bytes.Lock);
        if (qstrcmp(Method, "GET") == 0 && path.startsWith(QStringLiteral("/api/processeditor/v2/"))) {
            bytes.AnswerBytes += Received;
            ++bytes.Answers;
        } else if (qstrcmp(Method, "POST") == 0 && path == QStringLiteral("/api/processeditor")) {
            bytes.SaveBytes += Sent;
            ++bytes.Saves;
        }
    });

    // While the stand-in holds the read: the program's CPU from half a second
    // after the read was sent to half a second before the hold ends, sampled
    // by a thread that sleeps between (its own CPU is two reads of a clock).
    std::thread heldSampler;
    std::atomic<bool> heldSampling{false};
    std::atomic<double> heldCpuSeconds{-1};
    const double heldSeconds = args.ReadDelaySeconds - 1.0;
    if (args.ReadDelaySeconds > 1)
        plat::SetHttpRequestObserver([&, relayPtr = relay.get()](const char* Method, const QString& Url) {
            // Requests may start on several threads: one of them starts the
            // sampler, for the first read.
            if (qstrcmp(Method, "GET") != 0 || !QUrl(Url).path().startsWith(QStringLiteral("/api/processeditor/v2/")) ||
                heldSampling.exchange(true))
                return;
            heldSampler = std::thread([&heldCpuSeconds, heldSeconds, relayPtr] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const double before = ProgramCpuSeconds(relayPtr);
                std::this_thread::sleep_for(std::chrono::duration<double>(heldSeconds));
                heldCpuSeconds = ProgramCpuSeconds(relayPtr) - before;
            });
        });

    // The run's record at its largest: it goes when a run that stored every
    // row ends, so a thread samples its size while the run lasts.
    std::atomic<bool> recordSampling{args.StoredRows >= 0};
    std::atomic<qint64> recordPeak{0};
    std::thread recordSampler;
    if (recordSampling)
        recordSampler = std::thread([&] {
            while (recordSampling) {
                const qint64 now = FilesBytes(errLog, QStringLiteral(".qtxrun-"), QString(), false);
                if (now > recordPeak)
                    recordPeak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

    TRunOutcome run;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        RunImport(server, relay.get(), args.TimeoutSeconds, run);
        if (!run.Finished) {
            // The window would wait for the run before it closes: end here.
            std::fprintf(stderr, "bench: the run did not finish within %d s\n", args.TimeoutSeconds);
            std::fflush(nullptr);
            ::kill(static_cast<pid_t>(server.ProcessId()), SIGTERM);
            std::_Exit(3);
        }
        if (FrmQtx4410)
            FrmQtx4410->close();
    };
    const int exitCode = ProgramMain(hooks);
    recordSampling = false;
    if (recordSampler.joinable())
        recordSampler.join();
    // What the run left: the indexes its first look wrote (of a memory
    // without any, all of them).
    const qint64 indexAfter =
        args.StoredRows >= 0 ? FilesBytes(errLog, StoredRowsMonthName(0).left(11), QStringLiteral(".idx"), true) : 0;
    plat::SetHttpTransferObserver(nullptr);
    plat::SetHttpRequestObserver(nullptr);
    if (heldSampler.joinable())
        heldSampler.join();
    const double clientRss = PeakRssMb(QStringLiteral("self"));
    const double serverRss = std::max(run.ServerLifePeakRssMb, PeakRssMb(QString::number(server.ProcessId())));
    // The stand-in's answer to the first order's read, the program gone.
    TReadProbe probe;
    if (args.OrderParts >= 0 && run.Finished)
        probe = ProbeRead(server, kFirstOrderId, args.TimeoutSeconds);
    const TServerView after = ReadServerView(server.DbPath());
    if (!args.DumpDir.isEmpty() && !DumpRun(args.DumpDir, server.DbPath(), run))
        std::fprintf(stderr, "bench: the dump could not be written to %s\n", args.DumpDir.toUtf8().constData());

    const int orders = shape.OrdersInFile();
    const TRequestCounts req = CountRequests(run.Requests);
    const int orderLevel = req.Of("sql") + req.Of("lock") + req.Of("read") + req.Of("save") + req.Of("release");
    const double perOrder = static_cast<double>(orderLevel) / orders;
    const double rowsPerSecond = run.Seconds > 0 ? shape.Rows / run.Seconds : 0;

    Line("seconds", run.Seconds, 3);
    Line("rows_per_s", rowsPerSecond, 1);
    Line("requests_per_order", perOrder, 2);
    Line("peak_rss_mb", clientRss, 1);
    Line("cpu_s", run.CpuSeconds, 3);
    std::printf("read_bytes %lld\n", static_cast<long long>(run.BytesRead));
    if (args.StoredRows >= 0) {
        const std::size_t days = StoredDays().size();
        const qint64 rows = static_cast<qint64>(args.StoredRows) * static_cast<qint64>(days) +
                            (args.StoredRows > 0 ? kRowsPastIndex : 0);
        std::printf("stored_rows_a_day %d\nstored_rows_days %zu\nstored_rows %lld\nstored_rows_disk_bytes %lld\n"
                    "stored_rows_index_bytes %lld\n",
                    args.StoredRows, days, static_cast<long long>(rows), static_cast<long long>(storedSize),
                    static_cast<long long>(indexSize));
        if (rows > 0) {
            const double perRow = static_cast<double>(storedSize) / static_cast<double>(rows);
            Line("stored_rows_bytes_per_row", perRow, 1);
            Line("stored_rows_index_bytes_per_row", static_cast<double>(indexSize) / static_cast<double>(rows), 1);
            Line("stored_rows_index_bytes_per_row_after", static_cast<double>(indexAfter) / static_cast<double>(rows), 1);
            Line("stored_rows_30_day_month_mb", perRow * args.StoredRows * 30 / 1e6, 1);
            Line("stored_rows_within_512_mib", static_cast<double>(kStoredRowsMaxBytes) / perRow, 0);
        }
        Line("open_seconds", run.OpenSeconds, 3);
        Line("import_seconds", run.Seconds - run.OpenSeconds, 3);
        std::printf("stored_rows_import_read_bytes %lld\n", static_cast<long long>(run.StoredBytesRead));
        const qint64 sent = FilesBytes(errLog, QStringLiteral(".qtxsent-"), QString(), false);
        std::printf("sent_saves_bytes %lld\n", static_cast<long long>(sent));
        Line("sent_saves_bytes_per_row", static_cast<double>(sent) / shape.Rows, 1);
        std::printf("run_record_peak_bytes %lld\n", static_cast<long long>(recordPeak.load()));
        Line("run_record_bytes_per_row", static_cast<double>(recordPeak.load()) / shape.Rows, 1);
    }

    std::printf("rows %d\norders %d\norders_in_file %d\nrows_new %d\nrows_update %d\n", shape.Rows, shape.Orders,
                orders, newRows, shape.Rows - newRows);
    std::printf("columns %s\ntitle_rows %d\nunique_buban %d\n", run.Columns.toUtf8().constData(), run.TitleRows,
                run.UniqueBuban ? 1 : 0);
    std::printf("results_total %d\n", run.ResultCount);
    for (const char* kind : {"OK:I", "OK:U", "OK", "SP", "LK", "NG"}) {
        const auto found = run.Results.find(QString::fromLatin1(kind));
        std::printf("results_%s %d\n", kind, found == run.Results.end() ? 0 : found->second);
    }
    for (const QString& failure : run.FirstFailures)
        std::printf("failed %s\n", failure.toUtf8().constData());
    std::printf("file_after_import %s\n", run.FileAfter.toUtf8().constData());

    std::printf("requests_total %d\nrequests_failed %d\n", req.Total, req.Failed);
    // Every request of the run, and with the relay its new connections and
    // the round trips both cost.
    const double allPerOrder = static_cast<double>(req.Total) / orders;
    const double connectionsPerOrder = static_cast<double>(run.Connections) / orders;
    const double roundTripsPerOrder = allPerOrder + 2 * connectionsPerOrder;
    std::printf("one_way_delay_ms %d\n", args.OneWayDelayMs);
    Line("requests_all_per_order", allPerOrder, 2);
    if (run.Connections >= 0) {
        std::printf("connections_total %d\n", run.Connections);
        Line("connections_per_order", connectionsPerOrder, 2);
        Line("round_trips_per_order", roundTripsPerOrder, 2);
    }
    for (const char* kind : {"sql", "lock", "read", "save", "release", "master"}) {
        std::printf("requests_%s_total %d\n", kind, req.Of(kind));
        std::printf("requests_%s_per_order %.2f\n", kind, static_cast<double>(req.Of(kind)) / orders);
    }
    std::printf("requests_sequence_total %d\n", req.Of("sequence"));
    std::printf("requests_sequence_per_order %.2f\n", static_cast<double>(req.Of("sequence")) / orders);
    std::printf("requests_sequence_per_new_part %.2f\n",
                newRows > 0 ? static_cast<double>(req.Of("sequence")) / newRows : 0.0);
    std::printf("requests_other_total %d\n", req.Of("other"));
    for (const auto& [what, n] : req.Others)
        std::printf("requests_%s %s %d\n", what.contains(QStringLiteral("/api/master/")) ? "master" : "other",
                    what.toUtf8().constData(), n);
    Line("server_peak_rss_mb", serverRss, 1);

    // Per visit (an order of the file): the program's CPU (its threads, the
    // benchmark's waiting and relay left out) and memory, the bytes of the
    // read's answer and the save's body, the stand-in's CPU and memory; each
    // measured figure with the machine's load as it was measured.
    const double records = static_cast<double>(shape.Records(1));
    const double cpuPerVisit = run.CpuSeconds / orders;
    const double cpuPerRecordUs = records > 0 ? cpuPerVisit / records * 1e6 : 0;
    const double growthMb = run.RunPeakRssMb >= 0 && run.RssBeforeMb >= 0 ? run.RunPeakRssMb - run.RssBeforeMb : -1;
    const double growthPerRecordKb = records > 0 && growthMb >= 0 ? growthMb * 1024.0 / records : -1;
    const double load = run.LoadAtEnd;
    std::printf("visit_order_parts %d\n", shape.ExistingParts(1));
    std::printf("visit_order_records %.0f\n", records);
    Line("visit_load", load, 2);
    LoadLine("visit_program_cpu_s", cpuPerVisit, 3, load);
    LoadLine("visit_program_cpu_per_record_us", cpuPerRecordUs, 1, load);
    LoadLine("visit_main_thread_cpu_s", run.MainThreadCpuSeconds / orders, 3, load);
    Line("visit_rss_before_mb", run.RssBeforeMb, 1);
    Line("visit_peak_rss_mb", run.RunPeakRssMb, 1);
    LoadLine("visit_peak_growth_per_record_kb", growthPerRecordKb, 2, load);
    std::printf("visit_answer_bytes %lld\nvisit_save_bytes %lld\n",
                bytes.Answers > 0 ? static_cast<long long>(bytes.AnswerBytes / bytes.Answers) : 0LL,
                bytes.Saves > 0 ? static_cast<long long>(bytes.SaveBytes / bytes.Saves) : 0LL);
    std::printf("visit_reads %d\nvisit_saves %d\n", bytes.Answers, bytes.Saves);
    if (args.ReadDelaySeconds > 0) {
        std::printf("visit_read_held_s %d\n", args.ReadDelaySeconds);
        if (heldCpuSeconds >= 0) {
            std::printf("visit_read_held_sampled_s %.1f\n", heldSeconds);
            LoadLine("visit_read_held_program_cpu_s", heldCpuSeconds, 3, load);
            LoadLine("visit_read_held_program_cpu_ms_per_s", heldCpuSeconds / heldSeconds * 1000, 2, load);
        }
    }
    std::printf("program_stall_timeout_ms %d\n", plat::DefaultHttpStallTimeout());
    // Against the smaller visit: what a record adds.
    std::optional<double> cpuPerExtraUs, growthPerExtraKib;
    if (args.BaseParts > 0) {
        cpuPerExtraUs = PerExtraRecord(cpuPerVisit, records, base.CpuSeconds, base.Records);
        growthPerExtraKib = PerExtraRecord(growthMb, records, base.PeakGrowthMb, base.Records);
        std::printf("base_order_parts %d\nbase_order_records %.0f\n", base.Parts, base.Records);
        LoadLine("base_program_cpu_s", base.CpuSeconds, 3, base.Load);
        LoadLine("base_peak_growth_mb", base.PeakGrowthMb, 1, base.Load);
        LoadLine("visit_program_cpu_per_extra_record_us", cpuPerExtraUs ? *cpuPerExtraUs * 1e6 : -1, 1, load);
        LoadLine("visit_peak_growth_per_extra_record_kib", growthPerExtraKib ? *growthPerExtraKib * 1024 : -1, 2,
                 load);
    }
    LoadLine("visit_server_cpu_s", run.ServerCpuSeconds >= 0 ? run.ServerCpuSeconds / orders : -1, 3, load);
    LoadLine("visit_server_cpu_per_record_us",
             run.ServerCpuSeconds >= 0 && records > 0 ? run.ServerCpuSeconds / orders / records * 1e6 : -1, 1, load);
    Line("visit_server_rss_before_mb", run.ServerRssBeforeMb, 1);
    LoadLine("visit_server_peak_rss_mb", run.ServerRunPeakRssMb, 1, load);
    if (args.OrderParts >= 0) {
        // The order as the probe read it: the run's new parts and steps in.
        const double probeRecords = orders == 1 && after.Parts >= 0 && after.Steps >= 0
                                        ? static_cast<double>(after.Parts + after.Steps)
                                        : records;
        if (!probe.Error.isEmpty())
            std::printf("server_read_error %s\n", probe.Error.toUtf8().constData());
        std::printf("server_read_records %.0f\nserver_read_bytes %lld\n", probeRecords, static_cast<long long>(probe.Bytes));
        LoadLine("server_read_first_byte_s", probe.FirstByteSeconds, 3, probe.Load);
        LoadLine("server_read_seconds", probe.Seconds, 3, probe.Load);
        LoadLine("server_read_cpu_per_record_us",
                 probe.ServerCpuSeconds >= 0 ? probe.ServerCpuSeconds / probeRecords * 1e6 : -1, 1, probe.Load);
        Line("server_read_rss_before_mb", probe.ServerRssBeforeMb, 1);
        LoadLine("server_read_peak_rss_mb", probe.ServerPeakRssMb, 1, probe.Load);
    }
    std::printf("server_locks_held_after_run %lld\n", run.LocksHeld);
    std::printf("server_parts_added %lld\nserver_parts_updated %lld\nserver_steps_added %lld\n",
                after.Parts - before.Parts, after.UpdatedParts - before.UpdatedParts, after.Steps - before.Steps);
    Line("setup_seconds", setupSeconds, 3);
    for (const plat::RecordingDialogs::Call& call : dialogs->Calls())
        if (!call.Box.Text.isEmpty())
            std::printf("dialog %s\n", call.Box.Text.simplified().toUtf8().constData());

    // The goals: 30 s, 6 order-level requests per order, one number-block
    // request per new part, 200 MB; 9 requests and 11 round trips per order.
    // With large orders (--order-parts): 50 us of the program's CPU and 2 KiB
    // of its peak memory per record the order adds over the smaller visit,
    // and the number blocks. Without a smaller visit the figures per record
    // carry the visit's fixed costs, more the smaller the order: they are
    // printed, not judged.
    QStringList missed;
    const bool large = args.OrderParts >= 0;
    if (large && args.BaseParts > 0) {
        if (!cpuPerExtraUs || *cpuPerExtraUs * 1e6 > 50.0)
            missed << QStringLiteral("visit_program_cpu_per_extra_record_us");
        if (!growthPerExtraKib || *growthPerExtraKib * 1024 > 2.0)
            missed << QStringLiteral("visit_peak_growth_per_extra_record_kib");
    } else if (large) {
        std::printf("goals_per_record not judged: no smaller visit (--base-parts)\n");
    }
    if (!large && run.Seconds >= 30.0)
        missed << QStringLiteral("seconds");
    // (The requests' goals hold over many orders: the run's own requests
    // spread over them.)
    if (!large && perOrder > 6.0)
        missed << QStringLiteral("requests_per_order");
    if (req.Of("sequence") > newRows)
        missed << QStringLiteral("requests_sequence_per_new_part");
    if (!large && clientRss >= 200.0)
        missed << QStringLiteral("peak_rss_mb");
    if (!large && allPerOrder > 9.0)
        missed << QStringLiteral("requests_all_per_order");
    if (!large && run.Connections >= 0 && roundTripsPerOrder > 11.0)
        missed << QStringLiteral("round_trips_per_order");
    std::printf("goals %s\n", missed.isEmpty() ? "met" : ("missed: " + missed.join(u' ')).toUtf8().constData());

    plat::SetMachineIdentity(std::move(previousIdentity));
    plat::SetAppDirOverride(QString());

    const int okRows = run.Results[QStringLiteral("OK:I")] + run.Results[QStringLiteral("OK:U")] +
                       run.Results[QStringLiteral("OK")];
    const bool everyRowIn = run.Finished && run.ResultCount == shape.Rows && okRows == shape.Rows;
    if (!run.Shown || !run.Opened || !everyRowIn || exitCode != 0) {
        std::fprintf(stderr, "bench: %s (program exit %d)\n",
                     !run.Shown    ? "the main window never showed"
                     : !run.Opened ? "the import file did not open"
                                   : "not every row went in",
                     exitCode);
        return 3;
    }
    return missed.isEmpty() ? 0 : 2;
}
