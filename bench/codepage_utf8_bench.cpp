// qtx-bench-utf8-look: how often CP932 text is taken for UTF-8, and UTF-8
// text for CP932.
//
//   qtx-bench-utf8-look [--strings N] [--seed S]
//
// The CSV reader refuses a file that is UTF-8 beyond doubt when the code page
// is not UTF-8: a byte-order mark, well-formed UTF-8 holding a sequence of
// three or four bytes, or UTF-8 of two-byte sequences whose reading is
// European text (plat::TUtf8Watch::EuropeanTextAtEnd). Genuine CP932 text can
// be well-formed UTF-8 by chance; this prints how often, by any well-formed
// UTF-8 ("looks") and by the rule of the reader ("refused"), for:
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
// Then the other way, European text saved as UTF-8 read in CP932 (German,
// French, Spanish, Portuguese, Polish, Czech, Nordic, Turkish names and part
// words, Russian, Ukrainian and Greek ones): files of 1 to 100 rows of such
// names with ASCII codes and numbers, or one row in ten with such a name;
// a false acceptance is a file read in CP932 without a refusal (its bytes
// valid CP932 and the rule not met). And in the UTF-8 code page: the CP932
// files of half-width names above, each refused (not UTF-8), noted as far
// more likely CP932, or read silently (a false acceptance); the European
// files and Japanese UTF-8 files, each noted (a false note) or not. Last,
// the parts lists the CSV tests read (129 European names and 60 lists of 20
// as UTF-8, 1,316 half-width names and 150 lists of 20 in CP932).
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
#include "support/part_name_lists.h"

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
        Refused += watch.CertainlyUtf8AtEnd() || watch.EuropeanTextAtEnd() ? 1 : 0;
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

    // ---- European text saved as UTF-8, read in CP932 ----
    const QStringList latin = {
        "Müller", "Schäfer", "Größe", "Straße", "Köhler", "Sechskantschraube", "Unterlegscheibe", "Flügelmutter",
        "Kugellager", "Türgriff", "Lüfter", "Kühlkörper", "Gehäuse", "Führungsschiene", "Ölfilter",
        "Überwurfmutter", "Zahnräder", "Jürgen", "Björn", "café", "écrou", "rondelle à ressort", "vis à tête",
        "roulement à billes", "clé", "pièce", "équerre", "tôle", "câble", "crémaillère", "entretoise", "François",
        "piñón", "válvula", "tubería", "cojinete", "José", "Muñoz", "Nuñez", "parafuso", "porca sextavada",
        "rolamento", "engrenagem", "válvula de retenção", "João", "śruba", "nakrętka", "łożysko", "sprężyna",
        "koło zębate", "kołnierz", "Łukasz", "šroub", "matice", "ložisko", "pružina", "ozubené kolo", "těsnění",
        "hřídel", "příruba", "Dvořák", "fjäder", "kugghjul", "tätning", "fläns", "møtrik", "skive", "Søren",
        "Ødegaard", "Åsa", "cıvata", "dişli", "flanş", "Çelik", "Şahin", "Zoë", "Ångström",
    };
    const QStringList cyrillicGreek = {
        "болт", "гайка", "шайба", "пружина", "подшипник", "шестерня", "прокладка", "клапан", "вал", "фланец",
        "втулка", "винт", "кронштейн", "Иванов", "гвинт", "підшипник", "вісь", "Шевченко", "βίδα", "παξιμάδι",
        "ροδέλα", "ελατήριο", "ρουλεμάν", "γρανάζι", "φλάντζα", "βαλβίδα", "άξονας", "Παπαδόπουλος",
    };
    // Only the names beyond ASCII: a file of ASCII alone reads the same in both.
    QStringList european;
    for (const QString& name : latin + cyrillicGreek) {
        if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x80; }))
            european << name;
    }
    struct TEither
    {
        long long Total = 0;
        long long AsciiOnly = 0;     // nothing beyond ASCII: not counted in the others
        long long InvalidCp932 = 0;  // refused in CP932 as bytes CP932 does not take (named UTF-8)
        long long RefusedByRule = 0; // valid CP932, refused by the rule
        long long Accepted = 0;      // read in CP932: a false acceptance
        long long InvalidUtf8 = 0;   // in the UTF-8 code page: refused, not UTF-8
        long long Noted = 0;         // in the UTF-8 code page: noted as far more likely CP932
        long long Silent = 0;        // in the UTF-8 code page: read without a word
        QStringList Examples;        // accepted in CP932 (European) or silent in UTF-8 (CP932)

        void Add(const QByteArray& bytes, bool european)
        {
            ++Total;
            if (std::none_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; })) {
                ++AsciiOnly;
                return;
            }
            plat::TUtf8Watch watch;
            watch.Feed(bytes.constData(), bytes.size());
            bool validCp932 = true;
            QString asCp932;
            try {
                asCp932 = plat::FromSystemCodePage(bytes);
            } catch (const Exception&) {
                validCp932 = false;
            }
            const bool utf8Like = watch.LooksUtf8AtEnd();
            if (!validCp932 && utf8Like)
                ++InvalidCp932;
            else if (watch.CertainlyUtf8AtEnd() || watch.EuropeanTextAtEnd())
                ++RefusedByRule;
            else {
                ++Accepted;
                if (european && Examples.size() < 12) {
                    for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"))) {
                        const QString name = line.section(u',', 2, 2);
                        if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
                            Examples << name;
                            break;
                        }
                    }
                }
            }
            if (!utf8Like) {
                ++InvalidUtf8;
            } else if (watch.ForeignTextAtEnd() && validCp932 && plat::ReadsAsJapanese(asCp932)) {
                ++Noted;
            } else {
                ++Silent;
                if (!european && Examples.size() < 12)
                    Examples << asCp932.section(u',', 2, 2).section(u'\r', 0, 0);
            }
        }
        void Print(const char* what, bool european) const
        {
            if (european)
                std::printf("%-50s of %8lld (ASCII alone %6lld)  refused %8lld (bytes CP932 does not take %8lld)  "
                            "accepted %6lld = %7.4f %%  noted in UTF-8 %6lld = %7.4f %%\n",
                            what, Total - AsciiOnly, AsciiOnly, InvalidCp932 + RefusedByRule, InvalidCp932, Accepted,
                            Percent(Accepted, Total - AsciiOnly), Noted, Percent(Noted, Total - AsciiOnly));
            else
                std::printf("%-50s of %8lld  in UTF-8: refused %8lld  noted %8lld  silent %6lld = %7.4f %%\n", what,
                            Total - AsciiOnly, InvalidUtf8, Noted, Silent, Percent(Silent, Total - AsciiOnly));
            if (!Examples.isEmpty())
                std::printf("  e.g. %s\n", qPrintable(Examples.join(QStringLiteral(" | "))));
        }
    };
    std::printf("\nEuropean names and words saved as UTF-8: %lld beyond ASCII (of %lld Latin, %lld Cyrillic or Greek)\n",
                static_cast<long long>(european.size()), static_cast<long long>(latin.size()),
                static_cast<long long>(cyrillicGreek.size()));
    {
        TEither alone;
        for (const QString& name : european)
            alone.Add((QStringLiteral("SZ0001,A-100,") + name + QStringLiteral(",1\r\n")).toUtf8(), true);
        alone.Print("one European name in a one-row file", true);
    }
    std::uniform_int_distribution<qsizetype> pickEuropean(0, european.size() - 1);
    for (int rows : {1, 5, 20, 100}) {
        TEither all, tenth;
        for (long long n = 0; n < std::max<long long>(1, strings / 10 / rows); ++n) {
            QString a = QStringLiteral("SEIZONO,BUBAN,BUNM,SURYO\r\n");
            QString t = a;
            for (int r = 0; r < rows; ++r) {
                const QString head = QStringLiteral("SZ%1,A-%2,").arg(n % 10000, 4, 10, QChar(u'0')).arg(100 + r);
                const QString tail = sizes[pickSize(rng)] + u',' + QString::number(pickQty(rng)) + QStringLiteral("\r\n");
                a += head + european[pickEuropean(rng)] + tail;
                t += head + (pickTenth(rng) == 0 ? european[pickEuropean(rng)] : asciiNames[pickAscii2(rng)]) + tail;
            }
            all.Add(a.toUtf8(), true);
            tenth.Add(t.toUtf8(), true);
        }
        const QByteArray w1 = "UTF-8 files of " + QByteArray::number(rows) + " European rows";
        const QByteArray w2 = "UTF-8 files of " + QByteArray::number(rows) + " rows, one in ten European";
        all.Print(w1.constData(), true);
        tenth.Print(w2.constData(), true);
    }

    // ---- The UTF-8 code page: CP932 files of half-width names, and UTF-8 files ----
    std::printf("\nIn the UTF-8 code page\n");
    {
        TEither alone;
        for (const QString& name : names)
            alone.Add(plat::ToSystemCodePage(QStringLiteral("SZ0001,A-100,") + name + QStringLiteral(",1\r\n")),
                      false);
        alone.Print("CP932: one half-width name in a one-row file", false);
    }
    for (int rows : {1, 5, 20, 100}) {
        TEither files;
        for (long long n = 0; n < std::max<long long>(1, strings / 10 / rows); ++n) {
            QString file = QStringLiteral("SEIZONO,BUBAN,BUNM,SURYO\r\n");
            for (int r = 0; r < rows; ++r)
                file += QStringLiteral("SZ%1,A-%2,").arg(n % 10000, 4, 10, QChar(u'0')).arg(100 + r) +
                        (pickTenth(rng) < 3 ? asciiNames[pickAscii2(rng)] : names[pickName(rng)]) +
                        sizes[pickSize(rng)] + u',' + QString::number(pickQty(rng)) + QStringLiteral("\r\n");
            files.Add(plat::ToSystemCodePage(file), false);
        }
        const QByteArray what = "CP932: files of " + QByteArray::number(rows) + " rows, 7 in 10 half-width";
        files.Print(what.constData(), false);
    }
    {
        TEither japanese;
        for (long long n = 0; n < std::max<long long>(1, strings / 10); ++n)
            japanese.Add(row(n).toUtf8(), true);
        std::printf("%-50s of %8lld  noted %lld\n", "UTF-8 files of one Japanese part-name row", japanese.Total,
                    japanese.Noted);
    }

    // ---- Parts lists of the tests (tests/support/part_name_lists) ----
    std::printf("\nParts lists, read in CP932\n");
    plat::SetSystemCodePage(QStringLiteral("CP932"));
    {
        TEither alone, lists;
        for (const QString& name : partnames::European())
            alone.Add(partnames::CsvOf({name}).toUtf8(), true);
        for (const QStringList& list : partnames::Lists(partnames::European(), 60, 20, 73))
            lists.Add(partnames::CsvOf(list).toUtf8(), true);
        alone.Print("European names as UTF-8, one a file", true);
        lists.Print("European lists of 20 as UTF-8", true);
        TCount halfAlone, halfLists;
        for (const QString& name : partnames::HalfWidth())
            halfAlone.Add(plat::ToSystemCodePage(partnames::CsvOf({name})));
        for (const QStringList& list : partnames::Lists(partnames::HalfWidth(), 150, 20, 73))
            halfLists.Add(plat::ToSystemCodePage(partnames::CsvOf(list)));
        Print("half-width names in CP932, one a file", halfAlone);
        Print("half-width lists of 20 in CP932", halfLists);
    }
    return 0;
}
