/*
 * Writes a benchmark CSV or TSV file of order-line rows that mixes double-byte text converted to
 * the system code page, quoted fields holding the separator and doubled quotes, dates, decimals
 * and times. A fixed-seed generator makes the random field values the same on every run. Each row
 * is appended to a buffer that is flushed to the file whenever it nears 1 MiB, and once more at
 * the end. The total bytes written and the row count are returned.
 */
#include "csv_bench_data.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_ops.h"

namespace {

// A small linear congruential generator: the same sequence on every machine.
class TSequence
{
public:
    std::uint32_t Next()
    {
        // A 64-bit multiply-add that wraps modulo 2^64; returning the top 31 bits avoids the
        // short-period low bits of such a generator.
        FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(FState >> 33);
    }
    // n must be positive, since zero would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

private:
    // A fixed seed, so each new TSequence starts the same sequence.
    std::uint64_t FState = 0x51A7E2024ULL;
};

std::vector<QByteArray> Encoded(const QStringList& texts)
{
    std::vector<QByteArray> out;
    for (const QString& t : texts)
        out.push_back(plat::ToSystemCodePage(t));
    return out;
}

} // namespace

TCsvBenchFile GenerateImportCsv(const QString& path, std::int64_t rows, bool tsv)
{
    // ソ, 表, 能, 十, 予 and 構 end in the byte 0x5C in CP932.
    const std::vector<QByteArray> names = Encoded({
        QStringLiteral("表示ソフト基板"), QStringLiteral("能力予備ユニット"), QStringLiteral("構成部品十番"),
        QStringLiteral("ブラケット（左）"), QStringLiteral("シャフト"), QStringLiteral("ソケット台座"),
        QStringLiteral("カバー　上"), QStringLiteral("歯車箱"), QStringLiteral("ボルトＭ８"),
    });
    const std::vector<QByteArray> remarks = Encoded({
        QStringLiteral("備考なし"), QStringLiteral("至急"), QStringLiteral("表面処理済"), QString(),
        QStringLiteral("検査：全数"),
    });
    const char sep = tsv ? '\t' : ',';

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
    TSequence seq;
    QByteArray chunk;
    // Reserved to the flush threshold so appends rarely reallocate.
    chunk.reserve(1 << 20);
    TCsvBenchFile result;
    // Large enough for the longest formatted group, such as the quoted drawing text with a
    // three-digit lot.
    char number[64];
    for (std::int64_t r = 0; r < rows; ++r) {
        const int year = 2024 + seq.Below(3);
        const int month = 1 + seq.Below(12);
        const int day = 1 + seq.Below(28);
        // order, line, part code
        chunk += QByteArray::number(static_cast<qlonglong>(100000 + r / 50)).prepend("SZ");
        chunk += sep;
        chunk += QByteArray::number(static_cast<qlonglong>(r % 50 + 1));
        chunk += sep;
        std::snprintf(number, sizeof number, "P-%05d", seq.Below(100000));
        chunk += number;
        chunk += sep;
        // double-byte name
        chunk += names[static_cast<size_t>(seq.Below(static_cast<int>(names.size())))];
        chunk += sep;
        // quoted text with the separator and doubled quotes in it
        std::snprintf(number, sizeof number, "\"Drawing%c rev \"\"%c\"\"%c lot %d\"", sep, 'A' + seq.Below(26), sep,
                      seq.Below(1000));
        chunk += number;
        chunk += sep;
        // dates: text and packed
        std::snprintf(number, sizeof number, "%04d/%02d/%02d%c%04d%02d%02d", year, month, day, sep, year, month,
                      (day % 28) + 1);
        chunk += number;
        chunk += sep;
        // quantity, decimal, quoted amount with a thousands separator
        std::snprintf(number, sizeof number, "%d%c%d.%03d%c\"%d,%03d\"", 1 + seq.Below(500), sep, seq.Below(100),
                      seq.Below(1000), sep, 1 + seq.Below(999), seq.Below(1000));
        chunk += number;
        chunk += sep;
        // pattern, time of day, double-byte remark
        std::snprintf(number, sizeof number, "PT%02d%c%02d:%02d", 1 + seq.Below(3), sep, seq.Below(24), seq.Below(60));
        chunk += number;
        chunk += sep;
        chunk += remarks[static_cast<size_t>(seq.Below(static_cast<int>(remarks.size())))];
        chunk += "\r\n";
        // Flushes once the buffer is within 512 bytes of 1 MiB, which is 1048064 bytes, leaving
        // room for a row of slack.
        if (chunk.size() >= (1 << 20) - 512) {
            if (file.write(chunk) != chunk.size())
                throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
            result.Bytes += chunk.size();
            chunk.resize(0);
        }
    }
    // Writes the remainder, which is empty when rows is zero or the last row triggered a flush.
    if (file.write(chunk) != chunk.size())
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
    result.Bytes += chunk.size();
    result.Rows = rows;
    return result;
}
