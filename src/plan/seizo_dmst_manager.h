#pragma once

class TKeikaku;

// The major-schedule rows of an order. The plan owns one; only Clear is in
// use so far (the rows themselves come with the order's SQL reads).
class TSeizoDMstManager
{
public:
    explicit TSeizoDMstManager(TKeikaku* AKeikaku) : FKeikaku(AKeikaku) {}
    TKeikaku* Keikaku() const { return FKeikaku; }
    void Clear() {}

private:
    TKeikaku* FKeikaku;
};
