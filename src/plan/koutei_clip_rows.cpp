/*
 * Builds the header line of the step clipboard once from a fixed label table and turns field
 * values into text that fits one tab-separated row. Plain text columns lose every TAB, CR and LF;
 * memo columns keep their line breaks as a single private-use marker that KoteiClipMemoDecode
 * turns back into CR LF.
 */
#include "plan/koutei_clip_rows.h"

#include <array>

namespace {

// The labels of columns 1 to 99 as the other programs of the suite write
// them (half-width katakana kept); an empty label is an unlabelled column.
constexpr std::array<const char16_t*, KoteiClipLabelCount> kLabels = {
    u"工程SEQNO", u"工程NO", u"計画工程CD", u"工程略称", u"工程名", u"取引先区分", u"ﾌﾞﾛｯｸ日数", u"担当替え",
    u"", u"", u"計画M", u"段取りM", u"有人", u"無人", u"日数", u"日数残",
    u"有人残", u"無人残", u"", u"", u"仕入CD", u"仕入名", u"仕入割CD", u"仕入割名",
    u"機械CD", u"担当CD", u"機械割GR", u"担当割GR", u"", u"", u"次間隔日数", u"次間隔時間",
    u"作業CD", u"作業名", u"不良CD", u"不良名", u"", u"", u"", u"",
    u"備考", u"加工内容", u"工程OPTION1", u"工程OPTION2", u"工程OPTION3", u"枠着手日", u"枠完了日", u"最早着手日",
    u"最早完了日", u"最遅着手日", u"最遅完了日", u"", u"", u"", u"", u"",
    u"発注単位", u"発注数", u"発注単価", u"発注金額", u"支給区分", u"添付区分", u"希望納期", u"ﾊﾞｲﾔｰ",
    u"納入先", u"資材分類", u"請求担当", u"", u"", u"", u"多台区分", u"多台機械数",
    u"同時加工", u"セット数", u"次工程送り数", u"計画前段M", u"計画有人M", u"計画無人M", u"計画後段M", u"計画中段M",
    u"固定前段M", u"固定有人M", u"固定無人M", u"固定後段M", u"固定中段M", u"GROUPKBN", u"GRSEQNO", u"連続加工",
    u"", u"", u"オプションFILE1", u"オプションFILE2", u"オプションFILE3", u"", u"", u"MEMO1",
    u"MEMO2", u"機械名", u"担当者名",
};

// Marks each CR LF pair inside a memo field while it travels in a row.
constexpr QChar kMemoLineBreak = QChar(0xF8F3);

} // namespace

const QString& KoteiClipHeader()
{
    // Built on the first call only; every label, the last one included, is followed by a TAB.
    static const QString header = [] {
        QString text;
        for (const char16_t* label : kLabels) {
            text += QString::fromUtf16(label);
            text += QLatin1Char('\t');
        }
        text += QStringLiteral("\r\n");
        return text;
    }();
    return header;
}

QString KoteiClipText(const QString& Value)
{
    QString text = Value;
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return text;
}

QString KoteiClipMemoCode(const QString& Value)
{
    QString text;
    text.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const QChar c = Value.at(i);
        if (c == QLatin1Char('\t')) {
            text += QLatin1Char(' ');
        } else if (c == QLatin1Char('\r') && i + 1 < Value.size() && Value.at(i + 1) == QLatin1Char('\n')) {
            text += kMemoLineBreak;
            ++i;
        } else if (c != QLatin1Char('\n')) {
            text += c;
        }
    }
    return text;
}

QString KoteiClipMemoDecode(const QString& Value)
{
    QString text;
    text.reserve(Value.size());
    for (const QChar c : Value) {
        if (c == kMemoLineBreak)
            text += QStringLiteral("\r\n");
        else
            text += c;
    }
    return text;
}
