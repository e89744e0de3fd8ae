#pragma once

#include <QString>

#include <memory>

class THVQuery;

// The quotation data module. This program does not create it (MituDM stays
// unassigned); the whole-part check calls its quotation test.
class TMituDM
{
public:
    TMituDM();
    ~TMituDM();
    TMituDM(const TMituDM&) = delete;
    TMituDM& operator=(const TMituDM&) = delete;

    // True when the order SeizoNo has no live quotation row with the
    // quotation number MituNo. An empty MituNo answers False without a
    // request. The check query stays open afterwards; its open failure
    // (EHVReqException) reaches the caller.
    bool NotExistMituNo(const QString& SeizoNo, const QString& MituNo);

    // The check query; on the central module's connection.
    THVQuery* queCheck() const { return FqueCheck.get(); }

private:
    std::unique_ptr<THVQuery> FqueCheck;
};

// The one instance; nullptr in this program.
extern TMituDM* MituDM;
