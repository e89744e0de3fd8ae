/*
 * Builds the part-name lists once each and turns them into test input: CsvOf writes any list as
 * CSV text, and Lists mixes a chosen list with Ascii() into seeded pseudo-random lists. European
 * and Ascii are fixed literal lists, while HalfWidth is built by joining every katakana word to
 * every size or material suffix. Each list lives in a function-local static, so it is made on the
 * first call and the returned references stay valid for the rest of the program.
 */
#include "support/part_name_lists.h"

#include <random>

namespace partnames {

// Several names hold a decimal comma or a comma between values, which makes CsvOf quote them. The
// micro prefix appears both as the Greek letter mu and as the separate micro sign, which are
// different code points, so both spellings reach the code under test.
const QStringList& European()
{
    // Built on the first call; the language makes this initialization run only once, even when
    // several threads call in at the same time.
    static const QStringList names = {
        // German: electronics
        QStringLiteral("Kondensator 10 μF ±5 %"), QStringLiteral("Kondensator 100 µF 25 V"),
        QStringLiteral("Elko 470 μF 35 V 105 °C"), QStringLiteral("Widerstand 4,7 kΩ 0,25 W"),
        QStringLiteral("Widerstand 100 Ω ±1 %"), QStringLiteral("Widerstand 1 MΩ"), QStringLiteral("Potentiometer 10 kΩ"),
        QStringLiteral("Spule 22 µH"), QStringLiteral("Drossel 100 μH 2 A"), QStringLiteral("Keramikkondensator 100 nF ±10 %"),
        QStringLiteral("Kabel 3×1,5 mm²"), QStringLiteral("Litze 0,75 mm² schwarz"), QStringLiteral("Thermostat 60 °C"),
        QStringLiteral("Sicherung 2 A träge"), QStringLiteral("Relais 24 V Öffner"), QStringLiteral("Schließer-Kontakt"),
        QStringLiteral("Stecker 3-polig grün"), QStringLiteral("Lötzinn 0,5 mm"), QStringLiteral("Wärmeleitpaste"),
        QStringLiteral("Spannungsregler 5 V ±2 %"), QStringLiteral("Quarz 16 MHz ±30 ppm"), QStringLiteral("Messwiderstand 0,1 Ω"),
        QStringLiteral("Heizwiderstand 47 Ω 5 W"), QStringLiteral("Trimmer 2,2 kΩ"), QStringLiteral("Folienkondensator 0,47 µF"),
        QStringLiteral("Tantal 22 μF 16 V"), QStringLiteral("Induktivität 10 µH"), QStringLiteral("Lötöse"),
        QStringLiteral("Leistungsschütz 3×400 V"), QStringLiteral("Motorschutzschalter 1,6-2,5 A, 45 °C"),
        QStringLiteral("Netzteil 24 V 2,5 A, ±1 %"), QStringLiteral("Lüfter 24 V"), QStringLiteral("Kühlkörper 50×50"),
        // German: mechanics
        QStringLiteral("Gehäuse Ø 40"), QStringLiteral("Gehäuse"), QStringLiteral("Welle Ø 20 h6"),
        QStringLiteral("Bohrung Ø12 H7"), QStringLiteral("Winkel 90°"), QStringLiteral("Bogen 45° DN 50"),
        QStringLiteral("Sechskantmutter M8 verzinkt, Festigkeit 8 (Größe M8)"), QStringLiteral("Unterlegscheibe Ø 8,4"),
        QStringLiteral("Flügelmutter M6"), QStringLiteral("Zahnräder Satz"), QStringLiteral("Führungsschiene 500 mm"),
        QStringLiteral("Ölfilter"), QStringLiteral("Überwurfmutter G ½"), QStringLiteral("Schraubendreher Größe 2"),
        QStringLiteral("Dichtring Ø 30×2"), QStringLiteral("Rohr Ø 25×1,5"), QStringLiteral("Scheibe Ø 10,5 verzinkt"),
        QStringLiteral("Kugellager Ø 22"), QStringLiteral("Nutmutter für Welle Ø 25"), QStringLiteral("Spannstift Ø 4×20"),
        QStringLiteral("Passfeder 8×7×40"), QStringLiteral("Zylinderstift Ø 6 m6"), QStringLiteral("Sicherungsring für Ø 20"),
        QStringLiteral("O-Ring 20×2 NBR 70 Shore"), QStringLiteral("Blech 2 mm, 1000×2000"), QStringLiteral("Flachstahl 40×5"),
        QStringLiteral("Winkelstahl 50×50×5"), QStringLiteral("Rundstahl Ø 30"), QStringLiteral("Gewindestange M10×1000"),
        QStringLiteral("Abstandshülse Ø 8×15"), QStringLiteral("Druckfeder 1,2×10×30"), QStringLiteral("Schlauchschelle 20-32 mm Ø"),
        QStringLiteral("Drehgeber 1000 Impulse, 0,1°"), QStringLiteral("Fläche 2 m²"),
        // French
        QStringLiteral("Condensateur 10 µF"), QStringLiteral("Résistance 4,7 kΩ"), QStringLiteral("Écrou hexagonal M8"),
        QStringLiteral("Rondelle Ø 8"), QStringLiteral("Vis à tête fraisée M5×20"), QStringLiteral("Roulement à billes"),
        QStringLiteral("Câble 2×0,75 mm²"), QStringLiteral("Équerre 90°"), QStringLiteral("Tôle 1,5 mm"),
        QStringLiteral("Entretoise Ø 6"), QStringLiteral("Clé à molette"), QStringLiteral("Pièce de rechange"),
        QStringLiteral("Crémaillère module 2"), QStringLiteral("Ressort Ø 12"), QStringLiteral("Joint torique 20×2"),
        QStringLiteral("Thermostat 80 °C réarmable"), QStringLiteral("Fusible 5×20 temporisé"),
        // Spanish, Portuguese, Italian
        QStringLiteral("Condensador 100 μF"), QStringLiteral("Resistencia 1 kΩ"), QStringLiteral("Piñón 20 dientes"),
        QStringLiteral("Válvula de bola"), QStringLiteral("Tubería Ø 32"), QStringLiteral("Arandela Ø 10"),
        QStringLiteral("Válvula de retenção"), QStringLiteral("Engrenagem cônica"), QStringLiteral("Rolamento Ø 35"),
        QStringLiteral("Condensatore 47 µF"), QStringLiteral("Resistenza 220 Ω"), QStringLiteral("Guarnizione Ø 40"),
        QStringLiteral("Perno filettato M8×30"),
        // Nordic
        QStringLiteral("Møtrik M8"), QStringLiteral("Skive Ø 10"), QStringLiteral("Fjäder Ø 8"),
        QStringLiteral("Kugghjul 40 tänder"), QStringLiteral("Tätning 30×2"), QStringLiteral("Fläns DN 50"),
        QStringLiteral("Kondensator 47 μF 63 V"),
        // Polish, Czech, Turkish
        QStringLiteral("Śruba M8×40"), QStringLiteral("Nakrętka M10"), QStringLiteral("Łożysko kulkowe"),
        QStringLiteral("Sprężyna Ø 6"), QStringLiteral("Koło zębate"), QStringLiteral("Kołnierz DN 80"),
        QStringLiteral("Šroub M6×16"), QStringLiteral("Podložka Ø 6"), QStringLiteral("Ložisko 6204"),
        QStringLiteral("Těsnění Ø 50"), QStringLiteral("Hřídel Ø 20"), QStringLiteral("Příruba DN 40"),
        QStringLiteral("Cıvata M12"), QStringLiteral("Dişli çark"), QStringLiteral("Flanş Ø 60"),
        // Russian, Greek
        QStringLiteral("Болт M8×30"), QStringLiteral("Гайка M10"), QStringLiteral("Шайба Ø 10"),
        QStringLiteral("Подшипник 6204"), QStringLiteral("Конденсатор 10 мкФ"), QStringLiteral("Резистор 4,7 кОм"),
        QStringLiteral("Пружина"), QStringLiteral("Βίδα M6"), QStringLiteral("Ροδέλα Ø 8"), QStringLiteral("Ρουλεμάν 6205"),
    };
    // A reference to the static is returned, so callers share one list and no copy is made per
    // call.
    return names;
}

// Every word is joined to every suffix, with the suffixes in the outer loop. The list therefore
// opens with each word bare, then each word followed by the first spaced size, and so on through
// the suffixes.
const QStringList& HalfWidth()
{
    // An immediately called lambda builds the cross product once, on the first call, and moves the
    // result into the static.
    static const QStringList names = [] {
        const QStringList words = {
            QStringLiteral("ﾛｰﾗｰ"), QStringLiteral("ﾜｲﾔｰ"), QStringLiteral("ﾗｲﾅｰ"), QStringLiteral("ﾃｽﾄ"), QStringLiteral("ﾎﾞﾙﾄ"), QStringLiteral("ﾅｯﾄ"), QStringLiteral("ﾜｯｼｬｰ"), QStringLiteral("ﾌﾞｯｼｭ"),
            QStringLiteral("ﾍﾞｱﾘﾝｸﾞ"), QStringLiteral("ﾌﾚｰﾑ"), QStringLiteral("ﾌﾟﾚｰﾄ"), QStringLiteral("ﾌﾞﾗｹｯﾄ"), QStringLiteral("ｼｬﾌﾄ"), QStringLiteral("ｷﾞｱ"), QStringLiteral("ｶﾊﾞｰ"), QStringLiteral("ﾊﾟｲﾌﾟ"),
            QStringLiteral("ﾌﾗﾝｼﾞ"), QStringLiteral("ｽﾍﾟｰｻｰ"), QStringLiteral("ｶﾗｰ"), QStringLiteral("ｽﾘｰﾌﾞ"), QStringLiteral("ﾋﾟﾝ"), QStringLiteral("ﾉｯｸﾋﾟﾝ"), QStringLiteral("ｷｰ"), QStringLiteral("ｽﾌﾟﾘﾝｸﾞ"),
            QStringLiteral("ﾊﾞﾈ"), QStringLiteral("ﾊﾟｯｷﾝ"), QStringLiteral("ｶﾞｽｹｯﾄ"), QStringLiteral("Oﾘﾝｸﾞ"), QStringLiteral("ｼｰﾙ"), QStringLiteral("ｼｰﾄ"), QStringLiteral("ﾌﾟｰﾘｰ"), QStringLiteral("ﾍﾞﾙﾄ"),
            QStringLiteral("ﾁｪｰﾝ"), QStringLiteral("ｽﾌﾟﾛｹｯﾄ"), QStringLiteral("ｶﾞｲﾄﾞ"), QStringLiteral("ﾚｰﾙ"), QStringLiteral("ｽﾄｯﾊﾟｰ"), QStringLiteral("ﾊﾝﾄﾞﾙ"), QStringLiteral("ﾉﾌﾞ"), QStringLiteral("ﾚﾊﾞｰ"),
            QStringLiteral("ｱｰﾑ"), QStringLiteral("ﾘﾝｸ"), QStringLiteral("ﾌﾞﾛｯｸ"), QStringLiteral("ﾍﾞｰｽ"), QStringLiteral("ﾎﾙﾀﾞｰ"), QStringLiteral("ｸﾗﾝﾌﾟ"), QStringLiteral("ｶﾌﾟﾗｰ"), QStringLiteral("ｼﾞｮｲﾝﾄ"),
            QStringLiteral("ﾊﾞﾙﾌﾞ"), QStringLiteral("ﾎｰｽ"), QStringLiteral("ﾆｯﾌﾟﾙ"), QStringLiteral("ｴﾙﾎﾞ"), QStringLiteral("ﾁｰｽﾞ"), QStringLiteral("ｿｹｯﾄ"), QStringLiteral("ｷｬｯﾌﾟ"), QStringLiteral("ﾌﾟﾗｸﾞ"),
            QStringLiteral("ﾓｰﾀｰ"), QStringLiteral("ｾﾝｻｰ"), QStringLiteral("ｽｲｯﾁ"), QStringLiteral("ｹｰﾌﾞﾙ"), QStringLiteral("ｺﾈｸﾀ"), QStringLiteral("ﾀｰﾐﾅﾙ"), QStringLiteral("ﾋｭｰｽﾞ"), QStringLiteral("ﾘﾚｰ"),
            QStringLiteral("ﾄﾗﾝｽ"), QStringLiteral("ﾌｧﾝ"), QStringLiteral("ﾌｨﾙﾀｰ"), QStringLiteral("ﾀﾝｸ"), QStringLiteral("ﾎﾟﾝﾌﾟ"), QStringLiteral("ｼﾘﾝﾀﾞｰ"), QStringLiteral("ﾋﾟｽﾄﾝ"), QStringLiteral("ﾛｯﾄﾞ"),
            QStringLiteral("ﾉｽﾞﾙ"), QStringLiteral("ﾀﾞｸﾄ"), QStringLiteral("ﾊﾟﾈﾙ"), QStringLiteral("ﾄﾞｱ"), QStringLiteral("ﾋﾝｼﾞ"), QStringLiteral("ﾗｯﾁ"), QStringLiteral("ｷｬｽﾀｰ"), QStringLiteral("ﾀﾞﾝﾊﾟｰ"),
            QStringLiteral("ｸｯｼｮﾝ"), QStringLiteral("ﾗﾍﾞﾙ"), QStringLiteral("ﾈｰﾑﾌﾟﾚｰﾄ"), QStringLiteral("ｶﾞｰﾄﾞ"), QStringLiteral("ﾌﾞﾚｰｷ"), QStringLiteral("ｸﾗｯﾁ"), QStringLiteral("ｶﾑ"), QStringLiteral("ｽｸﾘｭｰ"),
            QStringLiteral("ﾂﾏﾐ"), QStringLiteral("ﾂｰﾙﾎﾙﾀﾞｰ"), QStringLiteral("ﾂｲﾝﾅｯﾄ"), QStringLiteral("ｺﾝﾃﾞﾝｻ"), QStringLiteral("ﾃｰﾊﾟｰﾋﾟﾝ"), QStringLiteral("ﾀｲﾐﾝｸﾞﾍﾞﾙﾄ"),
        };
        // Fourteen suffixes: the empty one leaves the word bare, seven start with a space, and the
        // last six are joined to the word with no space. The list's size is the number of words
        // times fourteen.
        const QStringList sizes = {QString(), QStringLiteral(" M8"), QStringLiteral(" M10x25"), QStringLiteral(" L=150"),
                                   QStringLiteral(" SUS304"), QStringLiteral(" t1.6"), QStringLiteral(" 24V"), QStringLiteral(" P20"),
                                   // Materials and sizes written right after the name.
                                   QStringLiteral("SUS304"), QStringLiteral("SS400"), QStringLiteral("M8x20"),
                                   QStringLiteral("A5052"), QStringLiteral("SPCC"), QStringLiteral("SCM440")};
        QStringList out;
        // Reordering these two loops keeps the same names but changes their order, and with it
        // which name Lists draws for a given index.
        for (const QString& size : sizes) {
            for (const QString& word : words)
                out << word + size;
        }
        return out;
    }();
    return names;
}

// Twelve names with no character beyond ASCII. Lists takes three rows in four from here, so its
// output is mostly plain ASCII with the chosen list's names spread among it.
const QStringList& Ascii()
{
    static const QStringList names = {
        QStringLiteral("BOLT M8x20"), QStringLiteral("NUT M10"), QStringLiteral("WASHER 8.4"), QStringLiteral("SHAFT 20 h6"),
        QStringLiteral("COVER"), QStringLiteral("PLATE t2"), QStringLiteral("PIN 6x20"), QStringLiteral("COLLAR"),
        QStringLiteral("BRACKET L"), QStringLiteral("FLANGE DN50"), QStringLiteral("Relais 24 V"), QStringLiteral("LED rot 5 mm"),
    };
    return names;
}

// Order and part numbers depend only on a row's position and never on the name, so two lists of
// equal length differ only in their name column.
QString CsvOf(const QStringList& Names)
{
    // A fixed header row, ended by CR LF like every data row after it.
    QString text = QStringLiteral("SEIZONO,BUBAN,BUNM,SURYO\r\n");
    int n = 0;
    for (const QString& name : Names) {
        // n is counted before use, so the first name gets n = 1. Worked through: the first row
        // reads SZ0001,A-101,name,2; the seventh, where 1 + 7/7 = 2, reads SZ0002,A-107,name,8;
        // the ninth has quantity 1 + 9 % 9 = 1. The first order number therefore covers six rows
        // and each later one covers seven, while quantities cycle from 1 to 9.
        ++n;
        // A name with a comma (a decimal comma) is quoted.
        const QString field = name.contains(u',') ? u'"' + name + u'"' : name;
        // The order number is zero-padded to four decimal digits, so 12 becomes SZ0012. Part
        // numbers count up from 101.
        text += QStringLiteral("SZ%1,A-%2,").arg(1 + n / 7, 4, 10, QChar(u'0')).arg(100 + n) + field + u',' +
                QString::number(1 + n % 9) + QStringLiteral("\r\n");
    }
    return text;
}

// Every draw comes from one generator in row order. The same seed, names, Count and Rows therefore
// give the same lists under the same standard library, but changing Names' size or Rows shifts
// every later draw.
QList<QStringList> Lists(const QStringList& Names, int Count, int Rows, unsigned Seed)
{
    std::mt19937 rng(Seed);
    // Both bounds are inclusive, so the upper bound is the last valid index of the list.
    std::uniform_int_distribution<qsizetype> pickName(0, Names.size() - 1);
    std::uniform_int_distribution<qsizetype> pickAscii(0, Ascii().size() - 1);
    QList<QStringList> lists;
    for (int i = 0; i < Count; ++i) {
        QStringList list;
        // Rows 0, 4, 8 and so on take a name from Names, and all other rows come from Ascii().
        // With Rows = 10, that gives three rows from Names and seven ASCII rows.
        for (int r = 0; r < Rows; ++r)
            list << (r % 4 == 0 ? Names[pickName(rng)] : Ascii()[pickAscii(rng)]);
        lists << list;
    }
    return lists;
}

} // namespace partnames
