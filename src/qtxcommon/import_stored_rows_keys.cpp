/*
 * Gives CSV data lines identity keys: each line's text is hashed with SHA-256 and ranked by how
 * often that text repeats, with ranks carried over replacing the plain count where given. The text
 * comes from a caller's function, else the program-wide one from SetRowKeyText, else the trimmed
 * fields. RanksToCarry picks the ranks worth carrying, and PartDigestOf gives each line a 64-bit
 * part digest.
 */
#include "qtxcommon/import_stored_rows.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <mutex>

#include "qtxcommon/csv_file.h"

std::map<int, TRowKey> RowKeysOf(const std::map<int, QString>& Texts, const TRowRanks& Carried)
{
    std::map<int, TRowKey> keys;
    std::map<QByteArray, int> seen;
    for (const auto& [line, text] : Texts) {
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
        // The n-th line with this digest (in line order) gets rank n; with carried ranks it takes
        // the n-th listed one and continues past the list from the last, e.g. {3,7} gives 3, 7, 8,
        // 9.
        const int n = ++seen[digest];
        int rank = n;
        if (const auto it = Carried.find(digest); it != Carried.end() && !it->second.empty()) {
            const std::vector<int>& ranks = it->second;
            const int listed = static_cast<int>(ranks.size());
            rank = n <= listed ? ranks[static_cast<std::size_t>(n - 1)] : ranks.back() + (n - listed);
        }
        keys[line] = TRowKey{digest, rank};
    }
    return keys;
}

TRowRanks RanksToCarry(const std::map<int, TRowKey>& Keys, const std::vector<int>& Lines)
{
    // Duplicate line numbers are dropped so that no rank is listed twice.
    std::vector<int> lines = Lines;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    TRowRanks ranks;
    for (const int l : lines)
        if (const auto it = Keys.find(l); it != Keys.end())
            ranks[it->second.Digest].push_back(it->second.Rank);
    // Only what the new file's own order would not give.
    for (auto it = ranks.begin(); it != ranks.end();) {
        // A digest whose ranks are exactly 1, 2, 3… is dropped, since RowKeysOf gives those
        // anyway: {1,2} is dropped, {2} is kept.
        bool own = true;
        for (std::size_t i = 0; i < it->second.size() && own; ++i)
            own = it->second[i] == static_cast<int>(i) + 1;
        it = own ? ranks.erase(it) : std::next(it);
    }
    return ranks;
}

QString FieldsKeyText(const TCsvFile& Line)
{
    QStringList fields;
    for (int i = 0; i < Line.FieldCount(); ++i)
        fields << Line.GetFields(i).AsString().trimmed();
    // Trailing empty fields are dropped, so a line with extra empty columns keys the same as one
    // without.
    while (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    QString text;
    for (const QString& f : fields)
        text += f + u'\n';
    return text;
}

namespace {

std::mutex KeyTextMutex;
TRowKeyText ProgramKeyText;

} // namespace

void SetRowKeyText(TRowKeyText Text)
{
    const std::lock_guard<std::mutex> lock(KeyTextMutex);
    ProgramKeyText = std::move(Text);
}

namespace {

// Text(Csv) of each of DataLines, the reader standing on it (from its
// first line).
template <typename TText>
std::map<int, QString> LineTexts(TCsvFile& Csv, const std::vector<int>& DataLines, TText Text)
{
    std::vector<int> lines = DataLines;
    std::sort(lines.begin(), lines.end());
    std::map<int, QString> texts;
    auto next = lines.begin();
    for (int lineNo = 1; !Csv.Eof() && next != lines.end(); Csv.Next(), ++lineNo) {
        while (next != lines.end() && *next < lineNo)
            ++next;
        if (next == lines.end() || *next != lineNo)
            continue;
        texts[lineNo] = Text(Csv);
    }
    return texts;
}

} // namespace

std::map<int, TRowKey> RowKeysOfFile(TCsvFile& Csv, const std::vector<int>& DataLines, const TRunSettings& Settings,
                                     const TRowRanks& Carried, const TRowKeyText& Text)
{
    TRowKeyText text = Text;
    // With no function given, the program-wide one is copied under the lock; if that is empty too,
    // FieldsKeyText is used.
    if (!text) {
        const std::lock_guard<std::mutex> lock(KeyTextMutex);
        text = ProgramKeyText;
    }
    return RowKeysOf(LineTexts(Csv, DataLines,
                               [&](const TCsvFile& Line) { return text ? text(Line, Settings) : FieldsKeyText(Line); }),
                     Carried);
}

quint64 PartDigestOf(const QString& Text)
{
    if (Text.isEmpty())
        return 0;
    const QByteArray digest = QCryptographicHash::hash(Text.toUtf8(), QCryptographicHash::Sha256);
    quint64 part = 0;
    // The first 8 digest bytes are read big-endian. 0 marks empty text, so a digest whose value is
    // 0 becomes 1.
    for (int i = 0; i < 8; ++i)
        part = part << 8 | static_cast<quint8>(digest[i]);
    return part != 0 ? part : 1;
}

std::map<int, quint64> RowPartsOfFile(TCsvFile& Csv, const std::vector<int>& DataLines, const TRunSettings& Settings,
                                      const TRowPartText& Text)
{
    std::map<int, quint64> parts;
    if (!Text)
        return parts;
    for (const auto& [line, text] :
         LineTexts(Csv, DataLines, [&](const TCsvFile& Line) { return Text(Line, Settings); }))
        if (const quint64 part = PartDigestOf(text); part != 0)
            parts[line] = part;
    return parts;
}
