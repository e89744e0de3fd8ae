/*
 * Declares the order header's column list and the record class that turns it into members. The
 * list is a macro that takes four entry makers, one for each column type: text, integer, date and
 * amount. In this header it expands into QString, int, plat::TDateTime and double members. In
 * rtti_seizomst.cpp the same list expands into the field table. Adding, moving or retyping a
 * column here changes both at once. Wherever the list is expanded, the makers must be passed in
 * the order S, I, D, A, or columns get the wrong type.
 */
#pragma once

#include "common/rtti_columns.h"

// The columns of the order header row (SEIZOMST), in column order. The header
// has no MAC-address audit columns; COEF is the last column.
#define HV_SEIZOMST_COLUMNS(S, I, D, A)                                                                                \
    S(SEIZONO) S(HINNM1) S(HINNM2) S(KATACD) S(TOKUICD) S(SEIKYUTOKUICD) S(JYUNO) S(TANTOCD) S(HINSYUCD)               \
    S(EIGYOTANTOCD) S(SEKKEITANTOCD) S(SEIZOTANTOCD) S(KYAKUHINBAN)                                                    \
    I(MH) I(KEIH)                                                                                                      \
    S(YUUSENDO)                                                                                                        \
    I(BUSUU) I(BULASTNO)                                                                                               \
    D(JYUYMD) D(SYUTUZUYMD) D(KOUTEIINPYMD) D(CYAKUYMD) D(KNOUKIYMD) D(ENOUKIYMD) D(SYUKKAYMD) D(KANRYOYMD)            \
    D(KENSYUYMD)                                                                                                       \
    I(SEIZOKBN) I(SEIZOKAISUU)                                                                                         \
    S(KATABUNRUICD) S(ZUBAN)                                                                                           \
    A(JYUKIN) A(MKIN) A(JKAKAKU)                                                                                       \
    S(MNO) S(FUKAGRCD) S(BUSIZE)                                                                                       \
    A(SURYO)                                                                                                           \
    I(KANSETUKBN) I(JYUCYUKBN)                                                                                         \
    S(IMAGENO) S(MEMO00) S(MEMO01) S(MEMO02) S(MEMO03) S(MEMO04)                                                       \
    A(USERNO1) A(USERNO2) A(USERNO3) A(USERNO4) A(USERNO5) A(USERNO6)                                                  \
    S(USERCO1) S(USERCO2) S(USERCO3) S(USERCO4) S(USERCO5) S(USERCO6) S(LONGMEMO00)                                    \
    I(NYURYOKUKBN1) I(NYURYOKUKBN2) I(NYURYOKUKBN3)                                                                    \
    S(OPTIONFILE1) S(OPTIONFILE2) S(OPTIONFILE3) S(OPTION1) S(OPTION2) S(OPTION3) S(OPTION4) S(OPTION5)                \
    I(OPTIONNUM1) I(OPTIONNUM2) I(OPTIONNUM3)                                                                          \
    D(OPTIONDATE1) D(OPTIONDATE2) D(OPTIONDATE3) D(OPTIONDATE4) D(OPTIONDATE5) D(OPTIONDATE6)                          \
    D(CHECKYMD1) D(CHECKYMD2) D(CHECKYMD3) D(CHECKYMD4) D(CHECKYMD5)                                                   \
    I(OPTIONFLG1) I(OPTIONFLG2) I(OPTIONFLG3) I(IPPANKHAIFURITU) I(ZANGYOLEVEL) I(KEISANKBN) I(RIEKIKBN)               \
    S(SYSTEMOPTION) S(BIKOU) S(MEMO) S(OYASEIZONO)                                                                     \
    I(OYAFLG) I(KYUSYUTSUKBN) I(SPAREFLG)                                                                              \
    S(KISYUCD) S(SEIHINCD) S(KOTEIPCD)                                                                                 \
    I(GKSEQNO)                                                                                                         \
    S(BUMONCD) S(INPTANTOCD) S(INPPCNAME) S(INPUSERNAME) S(INPEXENAME) S(INPVERSION) S(INPREMARKS) S(UPDTANTOCD)       \
    S(UPDPCNAME) S(UPDUSERNAME) S(UPDEXENAME) S(UPDVERSION) S(UPDREMARKS)                                              \
    I(COEF)

// The JSON record of one order header row. The save fills one, converts it
// with ToJson(true) (only the assigned columns, in column order) and frees it.
class TRttiSEIZOMST : public TRttiJson
{
public:
    // Expands the columns with the non-virtual writers, so a subclass cannot catch a write by
    // overriding it. S(SEIZONO), for example, yields the member QString FSEIZONO{}, which is empty
    // until written. It also yields the getter SEIZONO() and SetSEIZONO, which passes FSEIZONO,
    // the value and the name "SEIZONO" to SetValue. Every entry's expansion ends with private:, so
    // a member declared after this list is private unless a public: section comes first.
    HV_RTTI_DECLARE_FIELDS
    HV_SEIZOMST_COLUMNS(HV_RTTI_S, HV_RTTI_I, HV_RTTI_D, HV_RTTI_A)
};
