/*
 * Declares the JSON record for the order option row. A single column macro lists every column
 * once, each tagged by its kind through the parameters S, I, D and A. It is expanded twice: in
 * this header with the member macros, and in the source file with the field macros. Because both
 * expansions come from the same list, the members and the field list cannot drift apart. To add,
 * remove or reorder a column, edit only HV_SEIZOOPT_COLUMNS, and keep the column order, because it
 * sets both the member order and the field-list order.
 */
#pragma once

#include "common/rtti_columns.h"

// The columns of the order option row (SEIZOOPT), in column order.
// SONOTAGAICHUKBN is spelled with CHU, as the table has it.
#define HV_SEIZOOPT_COLUMNS(S, I, D, A)                                                                                \
    S(SEIZONO)                                                                                                         \
    I(KEIZANH) I(KANRYOFLG)                                                                                            \
    D(WARIYMDS) D(WARIYMDE)                                                                                            \
    I(WARIFLG) I(COLOR) I(JH) I(JFLG) I(FIRSTFLG1) I(FIRSTFLG2) I(FIRSTFLG3)                                           \
    D(FIRSTYMDS1) D(FIRSTYMDS2) D(FIRSTYMDS3) D(FIRSTYMDE1) D(FIRSTYMDE2) D(FIRSTYMDE3) D(JYMDS) D(JYMDE)              \
    D(JCHECKYMD1) D(JCHECKYMD2) D(JCHECKYMD3) D(JCHECKYMD4) D(JCHECKYMD5)                                              \
    I(NOKURE) I(NOKUREKMSEQNO) I(KOKURE) I(KOKUREKMSEQNO)                                                              \
    S(OPTION1) S(OPTION2) S(OPTION3) S(OPTION4) S(OPTION5)                                                             \
    D(JCHECKYMD6)                                                                                                      \
    I(WOKURE) I(WOKURE1) I(WOKURE2) I(NOUKIOVERH) I(SEIBANGAICYUKBN) I(SONOTAGAICHUKBN) I(JIKANKAKUWARITUKEFLG)        \
    A(BUHINGAICYUSURYO) A(YOSOKUKINGAKU) A(YOSOKURIEKI)                                                                \
    I(JYHSEQNO) I(JYUCYURENDOUFLG)                                                                                     \
    S(IMAGEFILENAME)                                                                                                   \
    D(OPTIONYMD1) D(OPTIONYMD2) D(OPTIONYMD3) D(OPTIONYMD4) D(OPTIONYMD5) D(OPTIONYMD6) D(OPTIONYMD7)                  \
    D(OPTIONYMD8) D(OPTIONYMD9) D(OPTIONYMD10)                                                                         \
    I(OPTIONFLG1) I(OPTIONFLG2) I(KARIOKIFLG)                                                                          \
    S(INPTANTOCD) S(INPPCNAME) S(INPMACADDRESS) S(INPUSERNAME) S(INPEXENAME) S(INPVERSION) S(INPREMARKS)               \
    S(UPDTANTOCD) S(UPDPCNAME) S(UPDMACADDRESS) S(UPDUSERNAME) S(UPDEXENAME) S(UPDVERSION) S(UPDREMARKS)

// The JSON record of the order's option row; filled, converted and freed by
// the save like the header record.
class TRttiSEIZOOPT : public TRttiJson
{
public:
    // The line after this one expands the column list with the member macros, so every column of
    // HV_SEIZOOPT_COLUMNS becomes a member, in the same order as the field list that ClassFields
    // builds from the same macro.
    HV_RTTI_DECLARE_FIELDS
    HV_SEIZOOPT_COLUMNS(HV_RTTI_S, HV_RTTI_I, HV_RTTI_D, HV_RTTI_A)
};
