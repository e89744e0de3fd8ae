// qtx-bench-utf8-look: how often CP932 text is taken for UTF-8.
//
//   qtx-bench-utf8-look [--strings N] [--seed S]
//
// The CSV reader refuses a file that is UTF-8 beyond doubt when the code page
// is not UTF-8: a byte-order mark, or well-formed UTF-8 holding a sequence of
// three or four bytes (before: any well-formed UTF-8 beyond ASCII). Genuine
// CP932 text can be well-formed UTF-8 by chance; this prints how often, by
// the rule before ("looks") and the rule now ("refused"), for:
//  - every CP932 two-byte character alone and every ordered pair of them
//    (exhaustive),
//  - N random strings of 1 to 8 characters drawn from every CP932 two-byte
//    character, and from a mix with half-width katakana and ASCII,
//  - N random strings of half-width katakana alone,
//  - N files of part names built from real-looking Japanese words, of one
//    row and of ten rows,
//  - each of a list of common half-width katakana part names alone, and N
//    files of 1, 5, 20 and 100 rows with an ASCII title, ASCII codes and
//    numbers around names drawn from that list, and files of 1 to 1000 rows
//    where one row in ten has such a name and the others ASCII names.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/codepage.h"
#include "platform/codepage_decoder.h"
#include "platform/exception.h"

namespace {

struct TCount
{
    long long Looks = 0;   // well-formed UTF-8 beyond ASCII (the rule before)
    long long Refused = 0; // UTF-8 beyond doubt (the rule now)
    long long Total = 0;

    void Add(const QByteArray& bytes)
    {
        plat::TUtf8Watch watch;
        watch.Feed(bytes.constData(), bytes.size());
        Looks += watch.LooksUtf8AtEnd() ? 1 : 0;
        Refused += watch.CertainlyUtf8AtEnd() ? 1 : 0;
        ++Total;
    }
};

std::vector<QByteArray> DoubleByteCharacters()
{
    std::vector<QByteArray> out;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const QByteArray bytes(pair, 2);
            try {
                const QString text = plat::FromSystemCodePage(bytes);
                // Only pairs that are one character and come back as the same bytes.
                if (text.size() == 1 && plat::ToSystemCodePage(text) == bytes)
                    out.push_back(bytes);
            } catch (const Exception&) {
            }
        }
    }
    return out;
}

double Percent(long long part, long long total)
{
    return total > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(total) : 0.0;
}

void Print(const char* what, const TCount& c)
{
    std::printf("%-58s of %11lld  looks %10lld = %8.4f %%  refused %10lld = %8.4f %%\n", what, c.Total, c.Looks,
                Percent(c.Looks, c.Total), c.Refused, Percent(c.Refused, c.Total));
}

// Common part names in half-width katakana, as parts lists of older
// systems hold them.
const char16_t* const kHalfWidthNames[] = {
    u"ﾛｰﾗｰ", u"ﾜｲﾔｰ", u"ﾗｲﾅｰ", u"ﾃｽﾄ", u"ﾎﾞﾙﾄ", u"ﾅｯﾄ", u"ﾜｯｼｬｰ", u"ﾌﾞｯｼｭ", u"ﾍﾞｱﾘﾝｸﾞ", u"ﾌﾚｰﾑ",
    u"ﾌﾟﾚｰﾄ", u"ﾌﾞﾗｹｯﾄ", u"ｼｬﾌﾄ", u"ｷﾞｱ", u"ｶﾊﾞｰ", u"ﾊﾟｲﾌﾟ", u"ﾌﾗﾝｼﾞ", u"ｽﾍﾟｰｻｰ", u"ｶﾗｰ", u"ｽﾘｰﾌﾞ",
    u"ﾋﾟﾝ", u"ﾉｯｸﾋﾟﾝ", u"ｷｰ", u"ｽﾌﾟﾘﾝｸﾞ", u"ﾊﾞﾈ", u"ﾊﾟｯｷﾝ", u"ｶﾞｽｹｯﾄ", u"Oﾘﾝｸﾞ", u"ｼｰﾙ", u"ｼｰﾄ",
    u"ﾌﾟｰﾘｰ", u"ﾍﾞﾙﾄ", u"ﾁｪｰﾝ", u"ｽﾌﾟﾛｹｯﾄ", u"ｶﾞｲﾄﾞ", u"ﾚｰﾙ", u"ｽﾄｯﾊﾟｰ", u"ﾊﾝﾄﾞﾙ", u"ﾉﾌﾞ", u"ﾚﾊﾞｰ",
    u"ｱｰﾑ", u"ﾘﾝｸ", u"ﾌﾞﾛｯｸ", u"ﾍﾞｰｽ", u"ﾎﾙﾀﾞｰ", u"ｸﾗﾝﾌﾟ", u"ｶﾌﾟﾗｰ", u"ｼﾞｮｲﾝﾄ", u"ﾊﾞﾙﾌﾞ", u"ﾎｰｽ",
    u"ﾆｯﾌﾟﾙ", u"ｴﾙﾎﾞ", u"ﾁｰｽﾞ", u"ｿｹｯﾄ", u"ｷｬｯﾌﾟ", u"ﾌﾟﾗｸﾞ", u"ﾓｰﾀｰ", u"ｾﾝｻｰ", u"ｽｲｯﾁ", u"ｹｰﾌﾞﾙ",
    u"ｺﾈｸﾀ", u"ﾀｰﾐﾅﾙ", u"ﾋｭｰｽﾞ", u"ﾘﾚｰ", u"ﾄﾗﾝｽ", u"ﾌｧﾝ", u"ﾌｨﾙﾀｰ", u"ﾀﾝｸ", u"ﾎﾟﾝﾌﾟ", u"ｼﾘﾝﾀﾞｰ",
    u"ﾋﾟｽﾄﾝ", u"ﾛｯﾄﾞ", u"ﾉｽﾞﾙ", u"ﾀﾞｸﾄ", u"ﾊﾟﾈﾙ", u"ﾄﾞｱ", u"ﾋﾝｼﾞ", u"ﾗｯﾁ", u"ｷｬｽﾀｰ", u"ﾀﾞﾝﾊﾟｰ",
    u"ｸｯｼｮﾝ", u"ﾗﾍﾞﾙ", u"ﾈｰﾑﾌﾟﾚｰﾄ", u"ｶﾞｰﾄﾞ", u"ﾌﾞﾚｰｷ", u"ｸﾗｯﾁ", u"ｶﾑ", u"ｽｸﾘｭｰ",
};

} // namespace

int main(int argc, char** argv)
{
    long long strings = 1000000;
    unsigned seed = 4400;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--strings") == 0)
            strings = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = static_cast<unsigned>(std::atoll(argv[i + 1]));
    }
    plat::SetSystemCodePage(QStringLiteral("CP932"));
    const std::vector<QByteArray> chars = DoubleByteCharacters();
    std::printf("CP932 two-byte characters: %zu\n", chars.size());

    TCount single;
    for (const QByteArray& c : chars)
        single.Add(c);
    Print("one two-byte character", single);

    TCount pairs;
    {
        QByteArray bytes(4, '\0');
        for (const QByteArray& a : chars) {
            bytes[0] = a[0];
            bytes[1] = a[1];
            for (const QByteArray& b : chars) {
                bytes[2] = b[0];
                bytes[3] = b[1];
                pairs.Add(bytes);
            }
        }
    }
    Print("every ordered pair of two-byte characters", pairs);

    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pickChar(0, chars.size() - 1);
    std::uniform_int_distribution<int> pickLength(1, 8);
    std::uniform_int_distribution<int> pickKana(0xA1, 0xDF);
    std::uniform_int_distribution<int> pickAscii(0x30, 0x5A);
    std::uniform_int_distribution<int> pickKind(0, 2);

    TCount randomDouble, randomMixed, randomKana;
    for (long long n = 0; n < strings; ++n) {
        QByteArray d, m, k;
        const int length = pickLength(rng);
        for (int i = 0; i < length; ++i) {
            d += chars[pickChar(rng)];
            switch (pickKind(rng)) {
            case 0: m += chars[pickChar(rng)]; break;
            case 1: m += static_cast<char>(pickKana(rng)); break;
            default: m += static_cast<char>(pickAscii(rng)); break;
            }
            k += static_cast<char>(pickKana(rng));
        }
        randomDouble.Add(d);
        randomMixed.Add(m);
        randomKana.Add(k);
    }
    Print("random strings of 1-8 two-byte characters", randomDouble);
    Print("random strings of 1-8 two-byte, half-width kana, ASCII", randomMixed);
    Print("random strings of 1-8 half-width katakana", randomKana);

    // Part names as a parts list holds them: a word, often with a size or a
    // material, full-width or in half-width katakana.
    const QStringList words = {
        "フランジ", "ボルト", "六角ボルト", "六角穴付ボルト", "ナット", "六角ナット", "平座金", "ばね座金", "ワッシャ",
        "シャフト", "軸", "ベアリング", "軸受", "ブラケット", "カバー", "ケース", "ハウジング", "プレート", "板金",
        "歯車", "ギヤ", "プーリ", "スプロケット", "チェーン", "ベルト", "パッキン", "Oリング", "ガスケット", "ばね",
        "スプリング", "ピン", "ノックピン", "キー", "カラー", "スリーブ", "ブッシュ", "継手", "配管", "バルブ",
        "ホース", "モータ", "減速機", "センサ", "スイッチ", "端子台", "ケーブル", "電線", "基板", "取付金具",
        "補強板", "脚", "架台", "ローラ", "ガイド", "レール", "ストッパ", "ハンドル", "ノブ", "銘板", "溶接組立",
        "ﾌﾗﾝｼﾞ", "ﾎﾞﾙﾄ", "ﾅｯﾄ", "ｼｬﾌﾄ", "ｶﾊﾞｰ", "ﾌﾟﾚｰﾄ", "ｷﾞﾔ", "ﾋﾟﾝ", "ｶﾗｰ", "ｽﾘｰﾌﾞ", "ﾃｽﾄ", "ﾓｰﾀ",
    };
    const QStringList extras = {"", "", "", " M8", "　M10×25", " SUS304", "（大）", "（小）", " φ20", " 左", " 右",
                                " A", "-2", " ｽﾃﾝﾚｽ", " 鋳鉄", " 黄銅", "①", "Ⅱ"};
    std::uniform_int_distribution<qsizetype> pickWord(0, words.size() - 1);
    std::uniform_int_distribution<qsizetype> pickExtra(0, extras.size() - 1);
    auto row = [&](long long n) {
        return QStringLiteral("SZ%1,P%2,").arg(n % 1000).arg(n % 97) + words[pickWord(rng)] + extras[pickExtra(rng)] +
               QStringLiteral(",1\r\n");
    };
    TCount oneRow, tenRows;
    for (long long n = 0; n < strings; ++n) {
        oneRow.Add(plat::ToSystemCodePage(row(n)));
        QString file;
        for (int i = 0; i < 10; ++i)
            file += row(n + i);
        tenRows.Add(plat::ToSystemCodePage(file));
    }
    Print("part-name files of one row", oneRow);
    Print("part-name files of ten rows", tenRows);

    // The common half-width names: each alone, then files of them with ASCII
    // codes, sizes and numbers around them, under an ASCII title.
    QStringList names;
    for (const char16_t* name : kHalfWidthNames)
        names << QString::fromUtf16(name);
    TCount alone;
    QStringList looking;
    for (const QString& name : names) {
        const QByteArray bytes = plat::ToSystemCodePage(name);
        alone.Add(bytes);
        plat::TUtf8Watch watch;
        watch.Feed(bytes.constData(), bytes.size());
        if (watch.LooksUtf8AtEnd())
            looking << name;
    }
    std::printf("half-width part names: %lld\n", static_cast<long long>(names.size()));
    Print("one half-width name alone", alone);
    std::printf("  well-formed UTF-8 alone: %s\n", qPrintable(looking.join(u' ')));
    const QStringList sizes = {"", "", " M8", " M10x25", " 20x30", " L=150", "-2", " A", " SUS304", " t1.6"};
    std::uniform_int_distribution<qsizetype> pickName(0, names.size() - 1);
    std::uniform_int_distribution<qsizetype> pickSize(0, sizes.size() - 1);
    std::uniform_int_distribution<int> pickQty(1, 500);
    for (int rows : {1, 5, 20, 100}) {
        TCount files;
        for (long long n = 0; n < strings / rows; ++n) {
            QString file = QStringLiteral("SEIZONO,BUBAN,BUNM,SURYO\r\n");
            for (int r = 0; r < rows; ++r)
                file += QStringLiteral("SZ%1,A-%2,").arg(n % 10000, 4, 10, QChar(u'0')).arg(100 + r) +
                        names[pickName(rng)] + sizes[pickSize(rng)] + u',' + QString::number(pickQty(rng)) +
                        QStringLiteral("\r\n");
            files.Add(plat::ToSystemCodePage(file));
        }
        const QByteArray what = "files of " + QByteArray::number(rows) + " rows of half-width names";
        Print(what.constData(), files);
    }
    // Files of ASCII part names where one row in ten holds a half-width name
    // (a list kept mostly in letters).
    const QStringList asciiNames = {"BOLT", "NUT", "WASHER", "SHAFT", "COVER", "PLATE", "PIN", "COLLAR", "BRACKET",
                                    "FLANGE"};
    std::uniform_int_distribution<qsizetype> pickAscii2(0, asciiNames.size() - 1);
    std::uniform_int_distribution<int> pickTenth(0, 9);
    for (int rows : {1, 5, 20, 100, 1000}) {
        TCount files;
        const long long count = std::max<long long>(1, strings / rows);
        for (long long n = 0; n < count; ++n) {
            QString file = QStringLiteral("SEIZONO,BUBAN,BUNM,SURYO\r\n");
            for (int r = 0; r < rows; ++r)
                file += QStringLiteral("SZ%1,A-%2,").arg(n % 10000, 4, 10, QChar(u'0')).arg(100 + r) +
                        (pickTenth(rng) == 0 ? names[pickName(rng)] : asciiNames[pickAscii2(rng)]) +
                        sizes[pickSize(rng)] + u',' + QString::number(pickQty(rng)) + QStringLiteral("\r\n");
            files.Add(plat::ToSystemCodePage(file));
        }
        const QByteArray what = "files of " + QByteArray::number(rows) + " rows, one in ten half-width";
        Print(what.constData(), files);
    }
    return 0;
}
