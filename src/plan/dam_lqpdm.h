#pragma once

// The plan data module: holds the order being edited, turns it into the save
// body and posts it to the server. Created once by the start-up callback,
// after the master-data module and before the import window.
class TdamLQPDM
{
public:
    TdamLQPDM();
    ~TdamLQPDM();
    TdamLQPDM(const TdamLQPDM&) = delete;
    TdamLQPDM& operator=(const TdamLQPDM&) = delete;
};

// The one instance, set by the constructor and cleared by the destructor.
extern TdamLQPDM* damLQPDM;
