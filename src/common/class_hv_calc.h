#pragma once

#include "common/hv_calc_tax.h"
#include "platform/currency.h"

// The amount and tax calculator: from a unit price and a quantity the
// amount, or from an amount the unit price, then the tax-inclusive unit
// price and amount; also for prices by weight, by number of faces and in a
// foreign currency. Money is plat::Currency, quantities, weights and rates
// are doubles; every product or quotient is rounded once to four decimals
// and raises EArgumentException beyond the Currency range.

enum THVKingakuCalcType { ctNone, ctZeinukiTanka, ctZeinukiKingaku, ctZeikomiTanka, ctZeikomiKingaku };
enum THVKingakuCalcKbn { ckNone, ckTankaSuryo, ckTanakJyuryoSuryo, ckSuryoTankaMensu };
enum THVJyuryoTani { jtNone, jtg, jtKg, jtt };
enum THVTaxKbn { tkNone, tkHikazei, tkKazei };

struct TResKingakuCalc
{
    plat::Currency ZeinukiTanka;
    plat::Currency ZeinukiKingaku;
    plat::Currency ZeikomiTanka;
    plat::Currency ZeikomiKingaku;
    plat::Currency FcTanka;
    plat::Currency FcKingaku;
};

class TCommonCalc
{
public:
    TCommonCalc() { TCommonCalc::prepareCalulate(); }
    virtual ~TCommonCalc() = default;

    virtual void prepareCalulate();

    int Zeiritu = 0; // tax rate in percent
    THVKingakuCalcKbn CalcKbn = ckTankaSuryo;
    THVKingakuCalcType CalcType = ctZeikomiKingaku;
    THVJyuryoTani JyuryoTani = jtKg;
    double Jyuryo = 0; // unit weight
    bool KingakuIn = true;
    THVTaxKbn Taxkbn = tkKazei;
};

class TKingakuCal : public TCommonCalc
{
public:
    TKingakuCal() { TKingakuCal::prepareCalulate(); }

    void prepareCalulate() override;

    // Computes by CalcType; UserID 17 and 0 read the foreign-currency
    // values their own way, a negative UserID counts as 0.
    void Calculate(int UserID = 0);
    void Kingaku_Calc();
    void Zeigaku_Calc();
    void PropertyToResKingakuCalc(TResKingakuCalc& AResKingakuCalc) const;

    // Conversions: each resets the calculator first, so that nothing of an
    // earlier calculation carries over.
    TResKingakuCalc FcTankaSuryoToKingaku(plat::Currency AFcTanka, double ASuryo, double AFcRate, int AZeiritu,
                                          THVTaxKbn ATaxkbn);
    TResKingakuCalc TankaSuryoToKingaku(plat::Currency AZeinukiTanka, double ASuryo, int AZeiritu,
                                        THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                        THVProcFracType AZeigaku_Rule);
    TResKingakuCalc TankaSuryoJyuryoToKingaku(plat::Currency AZeinukiTanka, double ASuryo, double AJyuryo,
                                              int AZeiritu, THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                              THVProcFracType AZeigaku_Rule);
    TResKingakuCalc TankaSuryoMensuToKingaku(plat::Currency AZeinukiTanka, double ASuryo, int AMensu, int AZeiritu,
                                             THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                             THVProcFracType AZeigaku_Rule);
    TResKingakuCalc KingakuSuryoToTanka(plat::Currency AZeinukiKingaku, double ASuryo, int AZeiritu,
                                        THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                        THVProcFracType AZeigaku_Rule);
    TResKingakuCalc KingakuSuryoJyuryoTanka(plat::Currency AZeinukiKingaku, double ASuryo, double AJyuryo,
                                            int AZeiritu, THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                            THVProcFracType AZeigaku_Rule);
    TResKingakuCalc KingakuSuryoMensuToTanka(plat::Currency AZeinukiKingaku, double ASuryo, int AMensu,
                                             int AZeiritu, THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                             THVProcFracType AZeigaku_Rule);

    plat::Currency ZeinukiTanka;
    plat::Currency ZeinukiKingaku;
    plat::Currency ZeikomiTanka;
    plat::Currency ZeikomiKingaku;
    double Suryo = 0;
    int Mensu = 0; // number of faces
    double FcRate = 0;
    plat::Currency FcTanka;
    plat::Currency FcKingaku;
    THVProcFracType Kingaku_Rule = pftRoundOff;
    THVProcFracType Zeigaku_Rule = pftRoundOff;

private:
    void AmountFromPrice(int UserID);
    void PriceFromAmount();
    // Value × (1 + Zeiritu / 100) cut to whole units with the library's tolerance.
    plat::Currency WithTax(plat::Currency Value) const;
    TResKingakuCalc Run(THVKingakuCalcType AType, THVKingakuCalcKbn AKbn);
};

// The one shared calculator, made on first use. Main thread only: asked
// for from another thread it raises Exception (a worker makes its own).
TKingakuCal* KingakuCal();
// Frees the shared calculator; the next KingakuCal() makes a new one.
void FreeOfKingakuCal();
