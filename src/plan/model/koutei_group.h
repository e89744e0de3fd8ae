#pragma once

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

#include "common/kotei_lib.h"
#include "platform/datetime.h"

class TBuhin;
class TKeikaku;
class TKoutei;
class TGroupManager;

// Process groups: steps of one part bound into a unit that the date
// calculation treats together. Membership lives on the steps only, as group
// numbers (GRSEQNO with its kind in RenzokuKakou, JUNFUDOGRSEQNO for the
// any-order group); the process-wide manager builds group objects from those
// numbers whenever a user asks (every user rebuilds it first), derives the
// group-level neighbours of every grouped step and runs the two group passes
// of the date calculation.

// The group kinds. A kind comes from server data as an integer, so a set
// holds 0 to 7; 6 and 7 have no name and build any-order groups.
enum TKouteiGroup
{
    kgJunfudo,        // any order; numbered in JUNFUDOGRSEQNO
    kgMatome,         // batch
    kgRenzoku,        // consecutive
    kgJunkotei,       // chain inside an any-order group
    kgGaicyuKouho,    // outsourcing candidate
    kgDouitsuTantoGR, // same person
};
using TKouteiGroups = TKoteiSet<TKouteiGroup, 8>;

// Places one step (earliest or latest dates); the group passes always pass
// GroupFlg true. An empty function is a nil routine.
using TWaritukeFunc = std::function<void(TKoutei* Koutei, bool GroupFlg)>;

// One group: its members in the order they were added (the part's step
// order). Does not own its steps.
class TGroup
{
public:
    TGroup(TGroupManager* AOwner, TKouteiGroup AKind, int AGRSEQNO);
    virtual ~TGroup() = default;
    TGroup(const TGroup&) = delete;
    TGroup& operator=(const TGroup&) = delete;

    TGroupManager* Owner() const { return FGroupManager; }
    TKouteiGroup KouteiGroup() const { return FKouteiGroup; }
    int GRSEQNO() const { return FGRSEQNO; }

    int Count() const { return static_cast<int>(FItems.size()); }
    // 0-based; nullptr outside the list.
    TKoutei* GetKouteis(int Index) const;
    void Add(TKoutei* Koutei) { FItems.push_back(Koutei); }
    int IndexOf(const TKoutei* Koutei) const;
    TKoutei* FirstKoutei() const { return FItems.empty() ? nullptr : FItems.front(); }
    TKoutei* LastKoutei() const { return FItems.empty() ? nullptr : FItems.back(); }
    int KoSeqNoSt() const;
    int KoSeqNoEd() const;
    // The first member's predecessors and the last member's successors;
    // 0-based item readers (nullptr outside).
    int KetugouACount() const;
    int KetugouBCount() const;
    TKoutei* GetKetugouA(int Index) const;
    TKoutei* GetKetugouB(int Index) const;

    // Empties the member list and the window dates.
    virtual void Clear();
    // Clears the members' group numbers (the manager's objects are not
    // updated).
    virtual void Delete();
    virtual void KetugouOuterKoutei(TKoutei* AKoutei);
    virtual void KetugouAKoutei(TKoutei* Koutei);
    virtual void KetugouBKoutei(TKoutei* Koutei);

    // True when the members are exactly steps St..Ed of Buhin.
    bool Compare(const TBuhin* Buhin, int KoSeqNoSt, int KoSeqNoEd) const;

    // The window of an any-order group found by the last group pass.
    plat::TDateTime TempSaisouSt = 0, TempSaisouEd = 0, TempSaichiSt = 0, TempSaichiEd = 0;

protected:
    std::vector<TKoutei*> FItems;

private:
    TGroupManager* FGroupManager;
    TKouteiGroup FKouteiGroup;
    int FGRSEQNO;
};

// An any-order group; also built for the same-person kind and for kinds
// without a name, which the group passes then treat as any-order groups.
class TJunfudoGroup : public TGroup
{
public:
    TJunfudoGroup(TGroupManager* AOwner, int AGRSEQNO);
    // Its inner groups go with it: every member loses all its numbers.
    void Delete() override;
    void KetugouOuterKoutei(TKoutei* AKoutei) override;
    void KetugouAKoutei(TKoutei* Koutei) override;
    void KetugouBKoutei(TKoutei* Koutei) override;
    // The manager's groups other than this one.
    int InnerGroupCount() const;
    TGroup* GetInnerGroups(int Index) const;
};

class TMatomeGroup : public TGroup
{
public:
    TMatomeGroup(TGroupManager* AOwner, int AGRSEQNO) : TGroup(AOwner, kgMatome, AGRSEQNO) {}
};

class TRenzokuGroup : public TGroup
{
public:
    TRenzokuGroup(TGroupManager* AOwner, int AGRSEQNO) : TGroup(AOwner, kgRenzoku, AGRSEQNO) {}
};

class TJunkoteiGroup : public TGroup
{
public:
    TJunkoteiGroup(TGroupManager* AOwner, int AGRSEQNO) : TGroup(AOwner, kgJunkotei, AGRSEQNO) {}
};

class TGaicyuKouhoGroup : public TGroup
{
public:
    TGaicyuKouhoGroup(TGroupManager* AOwner, int AGRSEQNO) : TGroup(AOwner, kgGaicyuKouho, AGRSEQNO) {}
};

// Builds the group objects of a plan, a part or a step's part from the
// steps' numbers. It owns its groups; the writers free the previous build.
//
// Threads: one manager for the process without a lock; the plan code runs
// on one thread at a time (the import's worker, one order at a time).
//
// Freeing a plan, part or step that the last build covers empties the
// manager (groups, member list and the three pointers), so it never refers
// to freed objects; every user rebuilds first, so no result changes.
class TGroupManager
{
public:
    TGroupManager();
    ~TGroupManager();
    TGroupManager(const TGroupManager&) = delete;
    TGroupManager& operator=(const TGroupManager&) = delete;

    // ---- Writers: each rebuilds the groups --------------------------------------------
    TKeikaku* Keikaku() const { return FKeikaku; }
    void SetKeikaku(TKeikaku* Value);
    TBuhin* Buhin() const { return FBuhin; }
    void SetBuhin(TBuhin* Value);
    // The step's part's steps that share its GRSEQNO or its JUNFUDOGRSEQNO
    // (two zeros count as equal).
    TKoutei* Koutei() const { return FKoutei; }
    void SetKoutei(TKoutei* Value);

    bool Executing() const { return FExecuting; }
    int Count() const { return static_cast<int>(FGroups.size()); }
    // 0-based; nullptr outside the list.
    TGroup* GetGroup(int Index) const;
    int KouteiCount() const { return static_cast<int>(FKouteiList.size()); }
    TKoutei* GetKouteis(int Index) const;

    // Puts the step into the group of its GRSEQNO and then of its
    // JUNFUDOGRSEQNO, creating them as needed.
    void AddKoutei(TKoutei* Koutei);
    // The first group with that number; nullptr for 0 or none.
    TGroup* Search(int SearchGRSEQNO) const;
    // Some group spans exactly St..Ed.
    bool Exists(int KoSeqNoSt, int KoSeqNoEd) const;
    // Some step St..Ed of the part has the kind among its groups.
    bool Exists(int KoSeqNoSt, int KoSeqNoEd, TKouteiGroup SearchGroup) const;
    bool Compare(const TBuhin* Buhin, int KoSeqNoSt, int KoSeqNoEd) const;
    // Whether a step may go before (BeforeFlg) or after Koutei without
    // splitting its groups.
    bool CheckKoteiIns(TKoutei* Koutei, bool BeforeFlg);
    // Empties the group-level link lists of every step of the plan (of the
    // part when no plan is set).
    void GroupKetugouInitialize();

    // The group passes of the date calculation. Executing is true while they
    // run and false after every exit.
    void CalcSaisou(const TWaritukeFunc& PSaisouFunc, const TWaritukeFunc& PSaichiFunc);
    void CalcSaisou(const TWaritukeFunc& PWaritukeFunc) { CalcSaisou(PWaritukeFunc, TWaritukeFunc()); }
    void CalcSaichi(const TWaritukeFunc& PSaisouFunc, const TWaritukeFunc& PSaichiFunc);
    void CalcSaichi(const TWaritukeFunc& PWaritukeFunc) { CalcSaichi(TWaritukeFunc(), PWaritukeFunc); }

    // Frees every group; Executing false.
    void Clear();

    // Empties the manager when the freed object is covered by its last
    // build (called by the destructors and the plan's Clear).
    void ObjectFreed(const TKeikaku* Keikaku, const TBuhin* Buhin, const TKoutei* Koutei);

private:
    void Reset();
    void Append(std::unique_ptr<TGroup> Group);

    TBuhin* FBuhin = nullptr;
    TKoutei* FKoutei = nullptr;
    bool FExecuting = false;
    std::vector<TKoutei*> FKouteiList;
    TKeikaku* FKeikaku = nullptr;
    std::vector<std::unique_ptr<TGroup>> FGroups;
    // Number -> the first group with it.
    QHash<int, TGroup*> FIndex;
};

// The process-wide manager, created on first use.
TGroupManager& GroupManager();
// The manager when it exists (the destructors must not create it).
TGroupManager* GroupManagerIfAny();
// Frees the manager (program shutdown, after the last plan).
void FreeGroupManager();

// A TMatomeGroup, TRenzokuGroup, TJunkoteiGroup or TGaicyuKouhoGroup for
// kinds 1 to 4; any other value builds a TJunfudoGroup.
std::unique_ptr<TGroup> CreateGroup(TGroupManager* Owner, int Kind, int Number);

// Derives every grouped step's group-level predecessors and successors.
void SetGroupKetugou(TKeikaku* Keikaku);
// Numbers steps St..Ed of Buhin with the group (Kind kgJunfudo writes
// JUNFUDOGRSEQNO); nothing for an invalid range or Number 0.
void SetKouteiGroupNo(TBuhin* Buhin, int KoSeqNoSt, int KoSeqNoEd, int Number, TKouteiGroup Kind);
// Dissolves the innermost group of the step, or all its groups (AllFlg).
void DeleteKouteiGroup(TKoutei* Koutei, bool AllFlg);
