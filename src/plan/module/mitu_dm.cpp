/*
 * Checks whether a quotation number exists for an order, reusing one query object on every call.
 */
#include "plan/module/mitu_dm.h"

#include "common/helvin_dm.h"
#include "component/hv_query.h"

TMituDM* MituDM = nullptr;

TMituDM::TMituDM() : FqueCheck(std::make_unique<THVQuery>())
{
    if (HelvinDM)
        FqueCheck->Connection = HelvinDM->Database();
}

TMituDM::~TMituDM() = default;

bool TMituDM::NotExistMituNo(const QString& SeizoNo, const QString& MituNo)
{
    if (MituNo.isEmpty())
        return false;
    THVQuery& q = *FqueCheck;
    // Closing first lets the same query take new SQL and parameters on each call.
    q.Close();
    q.SQL().SetLines({QStringLiteral("SELECT MITUMORINM FROM MITUMORINODATA"),
                      QStringLiteral("WHERE SEIZONO = :SEIZONO AND DELFLG = 0 AND MITUMORINO = :MITUMORINO"),
                      QStringLiteral("GROUP BY MITUMORINM")});
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNo);
    q.ParamByName(QStringLiteral("MITUMORINO"))->SetAsString(MituNo);
    q.Open();
    // Eof straight after opening means no row matched, so true reports the quotation as absent.
    return q.Eof();
}
