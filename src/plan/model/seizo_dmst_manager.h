#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/datetime.h"

class TKeikaku;
class THVQuery;

// One major-schedule row of an order.
class TSeizoDMst
{
public:
    QString FDAINITEICD;
    QString FDAINITEINM;
    plat::TDateTime FKEIYMDSTART = 0, FKEIYMDEND = 0;
    int FKEIH = 0;
    plat::TDateTime FWARIYMDSTART = 0, FWARIYMDEND = 0;
    plat::TDateTime FJYMDSTART = 0, FJYMDEND = 0;
    int FJH = 0;
    int FZANKOUSU = 0;
    int FSTATE = 0;
    plat::TDateTime FReadKEIYMDSTART = 0, FReadKEIYMDEND = 0;
    int FReadKEIH = 0;
    bool FReadFlg = false;
    bool FExistsFlg = false;
    bool FKouteiDMstDeletedFlg = false;

    // True when a planned value differs from the value read.
    bool Changed() const
    {
        return FKEIYMDSTART != FReadKEIYMDSTART || FKEIYMDEND != FReadKEIYMDEND || FKEIH != FReadKEIH;
    }
};

// The major-schedule rows of an order, always sorted by code in ordinal
// order ("a" after "Z"). The plan owns one.
class TSeizoDMstManager
{
public:
    explicit TSeizoDMstManager(TKeikaku* AKeikaku) : FKeikaku(AKeikaku) {}
    ~TSeizoDMstManager();
    TSeizoDMstManager(const TSeizoDMstManager&) = delete;
    TSeizoDMstManager& operator=(const TSeizoDMstManager&) = delete;

    TKeikaku* Keikaku() const { return FKeikaku; }
    // Frees every row and forgets the order number of the last read.
    void Clear();
    // A new row with that code, sorted in.
    TSeizoDMst* AddSeizoDMst(const QString& ADainiteiCD);
    // The row of exactly that code, nullptr when none.
    TSeizoDMst* SearchSeizoDMst(const QString& ADainiteiCD) const;
    int SeizoDMstCount() const { return static_cast<int>(FSeizoDMstList.size()); }
    // 0-based; an index outside the list raises EListError.
    TSeizoDMst* GetSeizoDMst(int Index) const;
    int DispSeizoDMstCount() const { return static_cast<int>(FDispSeizoDMstList.size()); }
    TSeizoDMst* GetDispSeizoDMst(int Index) const;
    QString ReadSeizoNo() const { return FReadSeizoNo; }

    // A row per master entry (zero values), then the order's stored rows
    // over them. Runs on the plan data module's qCheck.
    void TableRead();
    // The rows still in the master, shown in list order; then SetKeiH.
    void ListUpDispSeizoDMst();
    // Every row's planned minutes from the steps of the plan.
    void SetKeiH();
    // This program stores no major-schedule rows: it raises rather than
    // report a save that did not happen.
    void SaveData();

    // Orders two rows by code, ordinally (-1, 0, 1).
    static int CompareSeizoDMst(const TSeizoDMst* A, const TSeizoDMst* B);

    static QStringList MasterText();
    static QStringList RowsText();
    static QStringList PerProcessText();

private:
    void Sort();

    std::vector<std::unique_ptr<TSeizoDMst>> FSeizoDMstList;
    QList<TSeizoDMst*> FDispSeizoDMstList;
    TKeikaku* FKeikaku;
    QString FReadSeizoNo;
};
