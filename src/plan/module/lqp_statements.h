#pragma once

#include <QString>
#include <QStringList>

#include "plan/module/lqp_switches.h"

// The statement texts of the plan data module that depend on the site's
// switches, as lines (the query joins them with line breaks, which carry no
// meaning). Built once, when the module is created.

// The flat read of one order (KeikakuA): one row per step with its part and
// order columns and the master names. The optional output columns of the
// stock, level, approval, person, sales-order, tooling, department, business
// function, order-kind and date switches come under the same name whether
// their switch is on or off, as constants when off; the rate, second-memo and
// cost columns and the department, business-function and order-kind tables
// with their joins exist only under their switches. Parameters SEIZONO, MID.
QStringList BuildKeikakuASelect(const TLqpSwitches& S);

// The six writing statements of an order's save.
struct TLqpSaveStatements
{
    QStringList queInsKeikakumst;
    QStringList UpdKeikakuMst;
    QStringList UpdBuhinKoMst;
    QStringList queInsBuhinkomst;
    QStringList queInsSeizoMst;
    QStringList UpdSeizo;
};
// Every INSERT names each column once and gives it the parameter of the same
// name (INPYMD = SYSDATE), column and value lists in step; every UPDATE sets
// each column from the parameter of its name (UPDYMD = SYSDATE), keeps a
// stored first date (INITIALYMDS/E through DECODE) and finds parts and the
// header by READSEIZONO.
TLqpSaveStatements BuildSaveStatements(const TLqpSwitches& S);

// The texts that the module's creation builds for four more datasets.
QStringList BuildUpdBuhinkoOpt(bool UserCode90);
QStringList BuildInsSeizoOpt(bool UserCode90);
QStringList BuildUpdSeizoOpt(bool UserCode90);
QStringList BuildKOUTEIKMST(bool SectoralMode, bool UserCode85);

// Column names written as "OPTION1..3" expanded to OPTION1, OPTION2, OPTION3;
// blanks and commas separate names.
QStringList LqpExpandNames(const QString& Names);
