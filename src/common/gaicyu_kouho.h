#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

#include "common/rtti_gaicyukouhodata.h"
#include "platform/exception.h"
#include "platform/json.h"

class THATUBAN;
class THVGaicyuKouhoData;
class THVQuery;
class TGaicyuKouhoManager;

// A read answer whose candidate element lacks a member.
class EGaicyuKouhoReadError : public Exception
{
public:
    using Exception::Exception;
};

// What a candidate needs of the plan objects it covers (the order, parts and
// process steps of the plan layer above). The save sends, per candidate, the
// part numbers or step ids of its targets; a candidate that is freed tells
// its targets so that none keeps a pointer to it.
class IGaicyuKouhoTarget
{
public:
    // The part's stable number (FBuNo); 0 for an object that is no part.
    virtual int GaicyuKouhoBuNo() const = 0;
    // The step's plan-wide id (KMSeqNo); 0 for an object that is no step.
    virtual int GaicyuKouhoKMSeqNo() const = 0;
    // Data is being freed: every reference to it must be forgotten.
    virtual void GaicyuKouhoFreed(THVGaicyuKouhoData* Data) = 0;

protected:
    ~IGaicyuKouhoTarget() = default;
};

// One outsourcing candidate of an order: the record plus its targets and the
// flags of the save. Owned by its manager.
//
// The writers of GAICYUDASITYPE, TITLE, SIGRCD, SICD, KEIKOTEICD, RATECD,
// TANKA, SURYO, KINGAKU and NISUU set Changed when the value differs from
// the stored one; every writer stores and marks the column.
class THVGaicyuKouhoData : public TRttiGAICYUKOUHODATA
{
public:
    // Marks the eight columns GKSEQNO, GAICYUDASITYPE, TANKA, SURYO, KINGAKU,
    // NISUU, GTEHAIKBN and MIRAIKBN written with 0.
    THVGaicyuKouhoData();
    // Tells every target that the candidate is gone.
    ~THVGaicyuKouhoData() override;
    THVGaicyuKouhoData(const THVGaicyuKouhoData&) = delete;
    THVGaicyuKouhoData& operator=(const THVGaicyuKouhoData&) = delete;

    TGaicyuKouhoManager* GaicyuKouhoManager() const { return FGaicyuKouhoManager; }

    void SetGAICYUDASITYPE(int Value) override;
    void SetTITLE(QString Value) override;
    void SetSIGRCD(QString Value) override;
    void SetSICD(QString Value) override;
    void SetKEIKOTEICD(QString Value) override;
    void SetRATECD(QString Value) override;
    void SetTANKA(double Value) override;
    void SetSURYO(double Value) override;
    void SetKINGAKU(double Value) override;
    void SetNISUU(int Value) override;

    // ---- Targets (not owned) ----
    // Appends Target unless it is in the list already.
    void AddTarget(IGaicyuKouhoTarget* Target);
    void RemoveTarget(IGaicyuKouhoTarget* Target);
    // Removes every target in Targets in one walk over the list.
    void RemoveTargets(const QSet<IGaicyuKouhoTarget*>& Targets);
    void TargetClear() { FTargetList.clear(); }
    int TargetCount() const { return static_cast<int>(FTargetList.size()); }
    // 0-based; an index outside the list raises.
    IGaicyuKouhoTarget* GetTargets(int Index) const;

    // The save's "links" array: the targets' part numbers for type 1, their
    // step ids for types 2 and 3, empty for any other type.
    plat::Json LinksJson() const;

    // ---- SQL path (kept with the class; the program itself saves through
    // the order's save request). Statements go to the manager's query.
    void Delete();
    // Prepares the statement (below) and executes it. The query sends no
    // writing statement, so a prepared statement cannot be carried out: the
    // answer is then False and the flags stay; True when there was nothing
    // to write.
    bool Save(const QString& SeizoNO);
    // The query with the INSERT (NewFlg, after a new number from "GAICYUKOUHODATA"),
    // the UPDATE (Changed) or nullptr (released or unchanged), not executed;
    // the three flags are cleared when a statement was prepared. nullptr on
    // an error.
    THVQuery* Save_ResQuery(const QString& SEIZONO);

    bool NewFlg = false;
    bool Changed = false;
    bool KaijyoFlg = false;
    QString GKOTEICD;

private:
    friend class TGaicyuKouhoManager;
    // Prepares the statement; nullptr when there is none. Raises on errors.
    THVQuery* PrepareSave(const QString& SeizoNO);
    template <class T>
    void Watch(const T& Old, const T& New)
    {
        if (!(Old == New))
            Changed = true;
    }

    TGaicyuKouhoManager* FGaicyuKouhoManager = nullptr;
    QList<IGaicyuKouhoTarget*> FTargetList;
};

// The outsourcing candidates of one order, in read order. Every plan owns
// one. Used by the thread that reads and saves the order; no locking.
class TGaicyuKouhoManager
{
public:
    // AQuery serves the SQL path only; it may be nullptr.
    explicit TGaicyuKouhoManager(THVQuery* AQuery);
    ~TGaicyuKouhoManager();
    TGaicyuKouhoManager(const TGaicyuKouhoManager&) = delete;
    TGaicyuKouhoManager& operator=(const TGaicyuKouhoManager&) = delete;

    THVGaicyuKouhoData* AddGaicyuKouhoData();
    void Clear();
    int Count() const { return static_cast<int>(FGaicyuKouhoList.size()); }
    // 0-based; an index outside the list raises.
    THVGaicyuKouhoData* GetItems(int Index) const;
    // The first candidate numbered GKSEQNO; nullptr when none.
    THVGaicyuKouhoData* SearchGaicyuKouhoData(int GKSEQNO) const;
    // Replaces the candidates by the elements of the read answer's array.
    // Every element must hold the 18 members the candidate reads; a missing
    // one raises EGaicyuKouhoReadError and the candidates read before it stay.
    void ReadJson(const QString& SEIZONO, const plat::Json& jsonArray);
    THATUBAN* HATUBAN() const;
    THVQuery* Query() const { return FQuery; }
    QString SeizoNo() const { return FSeizoNO; }

    // ---- SQL path
    // Replaces the candidates by the rows of the order's SELECT.
    void ReadData(const QString& SEIZONO);
    void DeleteData(const QString& SEIZONO);
    // Deletes the candidates without targets on the server (they stay in the
    // list); answers their number, 0 without a statement.
    int DeleteInvalidData();

private:
    std::vector<std::unique_ptr<THVGaicyuKouhoData>> FGaicyuKouhoList;
    THVQuery* FQuery;
    QString FSeizoNO;
};
