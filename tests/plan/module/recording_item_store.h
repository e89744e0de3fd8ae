#pragma once

// An input-field rule store that records every rule it is asked for and
// fails the ones a test names, installed as the run's store.

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

#include "common/item_set_mst.h"

class TRecordingItemStore : public THVItemSetMstManager
{
public:
    std::vector<std::pair<QString, QString>> Calls;
    QString FailAt;
    bool Available = true;

    void LoadFromTable() override {}
    bool IsAvailable() override { return Available; }
    bool ItemCheck(const QString& ID, const QString& CheckStr, QString& ErrMsg) override
    {
        Calls.emplace_back(ID, CheckStr);
        if (ID != FailAt)
            return true;
        ErrMsg = QStringLiteral("rule ") + ID;
        return false;
    }
    QStringList Ids() const
    {
        QStringList ids;
        for (const auto& call : Calls)
            ids << call.first;
        return ids;
    }

    // Makes the recording store the run's store and answers it.
    static TRecordingItemStore& Install()
    {
        static TRecordingItemStore* made = nullptr;
        FreeItemSetMstManager();
        ItemSetMstManagerFactory = [] {
            auto store = std::make_unique<TRecordingItemStore>();
            made = store.get();
            return std::unique_ptr<THVItemSetMstManager>(std::move(store));
        };
        ItemSetMstManager();
        return *made;
    }
};
