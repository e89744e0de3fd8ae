#pragma once

#include <vector>

// Twin pointers: a plan, part, step or sub-operation names its twin in the
// other copy of an order (the read copy, a snapshot of the history). The
// twin does not own it and may be freed first, so each pointer registers
// with its pointee, and a freed pointee sets every pointer naming it to
// nullptr. Either side may go first. Not thread-safe: the plan objects are
// used by one thread at a time.

class TTwinPtrBase;

// The pointers that name one object; a member of every object a twin
// pointer may name (FTwinReferrers).
class TTwinReferrers
{
public:
    TTwinReferrers() = default;
    ~TTwinReferrers() { ReleaseAll(); }
    TTwinReferrers(const TTwinReferrers&) = delete;
    TTwinReferrers& operator=(const TTwinReferrers&) = delete;

    // Sets every pointer naming the owner to nullptr. The owner's destructor
    // calls it first, so nobody reaches a half-destroyed object.
    inline void ReleaseAll();
    int Count() const { return static_cast<int>(FList.size()); }

private:
    friend class TTwinPtrBase;
    std::vector<TTwinPtrBase*> FList;
};

class TTwinPtrBase
{
public:
    TTwinPtrBase(const TTwinPtrBase&) = delete;
    TTwinPtrBase& operator=(const TTwinPtrBase&) = delete;

protected:
    TTwinPtrBase() = default;
    ~TTwinPtrBase() { Detach(); }

    void Attach(void* Target, TTwinReferrers* Referrers)
    {
        if (Target == FTarget)
            return;
        Detach();
        if (!Target)
            return;
        FTarget = Target;
        FReferrers = Referrers;
        FReferrers->FList.push_back(this);
    }
    void Detach()
    {
        if (FReferrers) {
            std::vector<TTwinPtrBase*>& list = FReferrers->FList;
            // Usually the newest registration: searched from the back.
            for (auto it = list.end(); it != list.begin();) {
                --it;
                if (*it == this) {
                    *it = list.back();
                    list.pop_back();
                    break;
                }
            }
        }
        FTarget = nullptr;
        FReferrers = nullptr;
    }

    void* FTarget = nullptr;

private:
    friend class TTwinReferrers;
    TTwinReferrers* FReferrers = nullptr;
};

void TTwinReferrers::ReleaseAll()
{
    std::vector<TTwinPtrBase*> list;
    list.swap(FList);
    for (TTwinPtrBase* p : list) {
        p->FTarget = nullptr;
        p->FReferrers = nullptr;
    }
}

// A non-owning pointer to a T (which has a public TTwinReferrers
// FTwinReferrers) that becomes nullptr when the T is freed. Reads like a
// plain pointer.
template <class T>
class TTwinPtr : public TTwinPtrBase
{
public:
    TTwinPtr() = default;
    TTwinPtr(T* Target) { Set(Target); }
    TTwinPtr(const TTwinPtr& Other) : TTwinPtrBase() { Set(Other.get()); }
    TTwinPtr& operator=(const TTwinPtr& Other)
    {
        Set(Other.get());
        return *this;
    }
    TTwinPtr& operator=(T* Target)
    {
        Set(Target);
        return *this;
    }

    T* get() const { return static_cast<T*>(FTarget); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }

private:
    void Set(T* Target) { Attach(Target, Target ? &Target->FTwinReferrers : nullptr); }
};
