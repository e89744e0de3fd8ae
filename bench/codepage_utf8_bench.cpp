// qtx-bench-utf8-look: how often CP932 text is taken for UTF-8.
//
//   qtx-bench-utf8-look [--strings N] [--seed S]
//
// A file whose bytes are well-formed UTF-8 with a character beyond ASCII is
// refused by the CSV reader when the code page is not UTF-8. Genuine CP932
// text can be well-formed UTF-8 by chance; this prints how often, for:
//  - every CP932 two-byte character alone and every ordered pair of them
//    (exhaustive),
//  - N random strings of 1 to 8 characters drawn from every CP932 two-byte
//    character, and from a mix with half-width katakana and ASCII,
//  - N random strings of half-width katakana alone,
//  - N files of part names built from real-looking Japanese words, of one
//    row and of ten rows.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/codepage.h"
#include "platform/codepage_decoder.h"
#include "platform/exception.h"

namespace {

bool LooksUtf8(const QByteArray& bytes)
{
    plat::TUtf8Watch watch;
    watch.Feed(bytes.constData(), bytes.size());
    return watch.LooksUtf8AtEnd();
}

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

void Print(const char* what, long long refused, long long total)
{
    std::printf("%-58s %10lld of %11lld  = %.4f %%\n", what, refused, total,
                total > 0 ? 100.0 * static_cast<double>(refused) / static_cast<double>(total) : 0.0);
}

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

    long long single = 0;
    for (const QByteArray& c : chars)
        single += LooksUtf8(c) ? 1 : 0;
    Print("one two-byte character", single, static_cast<long long>(chars.size()));

    long long pairs = 0;
    {
        QByteArray bytes(4, '\0');
        for (const QByteArray& a : chars) {
            bytes[0] = a[0];
            bytes[1] = a[1];
            for (const QByteArray& b : chars) {
                bytes[2] = b[0];
                bytes[3] = b[1];
                pairs += LooksUtf8(bytes) ? 1 : 0;
            }
        }
    }
    Print("every ordered pair of two-byte characters", pairs,
          static_cast<long long>(chars.size()) * static_cast<long long>(chars.size()));

    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pickChar(0, chars.size() - 1);
    std::uniform_int_distribution<int> pickLength(1, 8);
    std::uniform_int_distribution<int> pickKana(0xA1, 0xDF);
    std::uniform_int_distribution<int> pickAscii(0x30, 0x5A);
    std::uniform_int_distribution<int> pickKind(0, 2);

    long long randomDouble = 0, randomMixed = 0, randomKana = 0;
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
        randomDouble += LooksUtf8(d) ? 1 : 0;
        randomMixed += LooksUtf8(m) ? 1 : 0;
        randomKana += LooksUtf8(k) ? 1 : 0;
    }
    Print("random strings of 1-8 two-byte characters", randomDouble, strings);
    Print("random strings of 1-8 two-byte, half-width kana, ASCII", randomMixed, strings);
    Print("random strings of 1-8 half-width katakana", randomKana, strings);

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
    long long oneRow = 0, tenRows = 0;
    for (long long n = 0; n < strings; ++n) {
        oneRow += LooksUtf8(plat::ToSystemCodePage(row(n))) ? 1 : 0;
        QString file;
        for (int i = 0; i < 10; ++i)
            file += row(n + i);
        tenRows += LooksUtf8(plat::ToSystemCodePage(file)) ? 1 : 0;
    }
    Print("part-name files of one row", oneRow, strings);
    Print("part-name files of ten rows", tenRows, strings);
    return 0;
}
