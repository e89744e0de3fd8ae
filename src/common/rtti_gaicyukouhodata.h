#pragma once

#include "common/rtti_columns.h"

// The columns of an outsourcing candidate row (GAICYUKOUHODATA), in column
// order. Every writer is virtual so that the candidate class can watch the
// columns whose change matters to the save.
#define HV_GAICYUKOUHODATA_COLUMNS(S, I, D, A)                                                                         \
    I(GKSEQNO) I(GAICYUDASITYPE)                                                                                       \
    S(SEIZONO) S(TITLE) S(SIGRCD) S(SICD) S(KEIKOTEICD) S(RATECD)                                                      \
    A(TANKA) A(SURYO) A(KINGAKU)                                                                                       \
    I(NISUU) I(GTEHAIKBN) I(MIRAIKBN)                                                                                  \
    S(JSICD)                                                                                                           \
    D(HACYUYMD) D(NOUKIYMD) D(NYUKAYMD)                                                                                \
    A(JTANKA) A(JSURYO) A(JKINGAKU)                                                                                    \
    I(OPTIONFLG1) I(OPTIONFLG2) I(OPTIONFLG3)                                                                          \
    S(INPTANTOCD) S(INPPCNAME) S(INPMACADDRESS) S(INPUSERNAME) S(INPEXENAME) S(INPVERSION) S(INPREMARKS)               \
    S(UPDTANTOCD) S(UPDPCNAME) S(UPDMACADDRESS) S(UPDUSERNAME) S(UPDEXENAME) S(UPDVERSION) S(UPDREMARKS)

// The JSON record of one outsourcing candidate.
class TRttiGAICYUKOUHODATA : public TRttiJson
{
public:
    HV_RTTI_DECLARE_FIELDS
    HV_GAICYUKOUHODATA_COLUMNS(HV_RTTI_VS, HV_RTTI_VI, HV_RTTI_VD, HV_RTTI_VA)
};
