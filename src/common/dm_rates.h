#pragma once

// Foreign-currency rates of suppliers and customers, the conversion of an
// amount by such a rate, man-hour unit conversions, the darker shade of a
// colour, the production counter of a die and the clearing of zero date
// parameters. The central data module offers each of them as a member of the
// same name; the ones that ask the server take the query to use (the module
// passes its legacy qCheck) and the settings object.

#include <QString>

#include <cstdint>

#include "component/hv_query.h"
#include "platform/datetime.h"

class THVSetUp;

// Value x CONVRATE rounded by the calculation kinds, worked out on whole
// ten-thousandths with 128-bit products. CALCKBN1 1 drops the fraction,
// 2 keeps CALCKBN2 - 1 decimals and rounds them by CALCKBN3 (1 cut, 2 up,
// 3 half up, other: none), anything else keeps four decimals. A negative
// amount is rounded by its size: RateCalc(-x) = -RateCalc(x). A result that
// cannot be formed gives 0.
double RateCalc(double CONVRATE, int CALCKBN1, int CALCKBN2, int CALCKBN3, double Value);

// The rate of a supplier (SIIREMST) or customer (TOKUIMST) on YMD; 0 when
// none or when Rate_use is off (then nothing is sent). Q is closed first and
// on every exit.
double ConvRate_Get(THVQuery& Q, const THVSetUp& SetUp, const QString& SICD, plat::TDateTime YMD);
double ConvRate_Get_TokuiMst(THVQuery& Q, const THVSetUp& SetUp, const QString& TOKUICD, plat::TDateTime YMD);

// The three calculation kinds of a supplier or customer (0 when none or when
// Rate_use is off).
void RateCalcKbn_Get(THVQuery& Q, const THVSetUp& SetUp, const QString& SICD, int& CALCKBN1, int& CALCKBN2,
                     int& CALCKBN3);
void RateCalcKbn_Get_TokuiMst(THVQuery& Q, const THVSetUp& SetUp, const QString& TOKUICD, int& CALCKBN1,
                              int& CALCKBN2, int& CALCKBN3);

// A customer's rate code and rate name (outer join: a code without a rate
// row still comes back, with an empty name). Empty with Rate_use off.
void RateCD_NM_Get_TokuiMst(THVQuery& Q, const THVSetUp& SetUp, const QString& TOKUICD, QString& RATECD,
                            QString& RATENM);

// ---- Man-hours in a unit (0 hours.minutes, 1 decimal hours, 2 minutes) ----
// "H" for 0 and 1, "M" for 2, "" for any other unit.
QString KosuTani(int KousuType);
// Man-hours (written with the program's number format) as minutes; 0 when
// the text cannot be converted or the minutes do not fit an integer.
int KosuToMin(double Kosu, int KousuType);
// A man-hour text: 0 when it is not a number, else KosuToMin.
int KosuStrToMin(const QString& KosuStr, int KousuType);
double MinToKosu(int Min, int KousuType);
QString MinToKosuStr(int Min, int KousuType);

// Each colour byte x 100 / 150 rounded down; the top byte becomes 0 (a
// system colour, negative as a TColor, is taken by its bits).
std::int32_t DarkColor(std::int32_t Color);

// The next production count of a die: the highest KAISUU of the die and
// kind plus 1 (1 when there is none).
int SeizoCountUp(THVQuery& Q, const QString& KataCd, int SeizoKbn);

// The counter is not stored by this program (writing statements are never
// sent): the statements are prepared with their parameters on Q, nothing
// goes out and EHVDatabaseError is raised.
void SeizoCntUpdate(THVQuery& Q, const QString& TantoCD, int KAISUU, const QString& KATACD, int SEIZOKBN);

// Clears to null every date-time parameter of Q whose value is below 10.
void DateTimeParam_ZeroToNull(THVQuery& Q);
