#pragma once

#include <memory>

// A group of a record's members that most records leave at their defaults
// (a step's purchase order, say), held apart and made when first written:
// a record without it pays one pointer. Reading an absent group gives the
// defaults; copies copy the group.
template <class T> class TSideRecord
{
public:
    TSideRecord() = default;
    TSideRecord(const TSideRecord& Other) : FData(Other.FData ? std::make_unique<T>(*Other.FData) : nullptr) {}
    TSideRecord(TSideRecord&&) noexcept = default;
    TSideRecord& operator=(const TSideRecord& Other)
    {
        if (this != &Other)
            FData = Other.FData ? std::make_unique<T>(*Other.FData) : nullptr;
        return *this;
    }
    TSideRecord& operator=(TSideRecord&&) noexcept = default;

    const T& operator*() const { return FData ? *FData : Defaults(); }
    const T* operator->() const { return &**this; }
    // The group for writing, made with its defaults when absent.
    T& Edit()
    {
        if (!FData)
            FData = std::make_unique<T>();
        return *FData;
    }
    // Back to the defaults.
    void Reset() { FData.reset(); }
    bool IsHeld() const { return static_cast<bool>(FData); }

private:
    static const T& Defaults()
    {
        static const T Empty;
        return Empty;
    }
    std::unique_ptr<T> FData;
};
