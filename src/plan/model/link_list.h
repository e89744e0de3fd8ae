#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

// A step's links in one direction (successors or predecessors; not owned).
// Most steps have none or one, so one link is held in place and only more
// take a heap array: two words where a QList took three and a heap block
// for its first link. Reads and writes like the QList it replaces (the
// calls the plan's units make on the lists), in the same order.
template <class T> class TLinkList
{
public:
    TLinkList() = default;
    TLinkList(const TLinkList& Other) : TLinkList()
    {
        for (T* x : Other)
            append(x);
    }
    TLinkList(TLinkList&& Other) noexcept : FItems(Other.FItems), FSize(Other.FSize), FCapacity(Other.FCapacity)
    {
        Other.Forget();
    }
    ~TLinkList() { Release(); }
    TLinkList& operator=(const TLinkList& Other)
    {
        if (this != &Other) {
            clear();
            for (T* x : Other)
                append(x);
        }
        return *this;
    }
    TLinkList& operator=(TLinkList&& Other) noexcept
    {
        if (this != &Other) {
            Release();
            FItems = Other.FItems;
            FSize = Other.FSize;
            FCapacity = Other.FCapacity;
            Other.Forget();
        }
        return *this;
    }

    T* const* begin() const { return Data(); }
    T* const* end() const { return Data() + FSize; }
    qsizetype size() const { return FSize; }
    qsizetype count(const T* Item) const { return std::count(begin(), end(), Item); }
    bool isEmpty() const { return FSize == 0; }
    bool contains(const T* Item) const { return std::find(begin(), end(), Item) != end(); }
    qsizetype indexOf(const T* Item) const
    {
        const auto it = std::find(begin(), end(), Item);
        return it == end() ? -1 : it - begin();
    }
    T* at(qsizetype Index) const { return Data()[Index]; }
    T* operator[](qsizetype Index) const { return Data()[Index]; }
    T*& operator[](qsizetype Index) { return Data()[Index]; }
    T* first() const { return Data()[0]; }
    T* last() const { return Data()[FSize - 1]; }

    void append(T* Item)
    {
        if (FSize == FCapacity)
            Grow();
        Data()[FSize++] = Item;
    }
    // Removes every occurrence, keeping the others' order; how many went.
    qsizetype removeAll(const T* Item)
    {
        T** first = Data();
        T** kept = std::remove(first, first + FSize, Item);
        const auto removed = static_cast<std::uint32_t>(first + FSize - kept);
        FSize -= removed;
        return removed;
    }
    void clear()
    {
        Release();
        Forget();
    }

private:
    union TItems
    {
        T* One;
        T** Many;
    };

    T** Data() { return FCapacity > 1 ? FItems.Many : &FItems.One; }
    T* const* Data() const { return FCapacity > 1 ? FItems.Many : &FItems.One; }
    void Grow()
    {
        const std::uint32_t capacity = FCapacity < 4 ? 4 : FCapacity * 2;
        auto* items = static_cast<T**>(std::malloc(sizeof(T*) * capacity));
        if (!items)
            throw std::bad_alloc();
        std::copy(begin(), end(), items);
        Release();
        FItems.Many = items;
        FCapacity = capacity;
    }
    void Release()
    {
        if (FCapacity > 1)
            std::free(FItems.Many);
    }
    void Forget()
    {
        FItems.One = nullptr;
        FSize = 0;
        FCapacity = 1;
    }

    TItems FItems{nullptr};
    std::uint32_t FSize = 0;
    std::uint32_t FCapacity = 1;
};
