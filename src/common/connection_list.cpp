/*
 * Keeps each entry's stored and deciphered passwords in step and gives the list its lookup by
 * name. Add calls Search before it appends anything. The list owns every entry through unique_ptr,
 * while callers receive raw pointers.
 */
#include "common/connection_list.h"

#include "util/hv_setup_catalogue.h"
#include "util/orvel_dates.h"

QString ConnectionDefaultPassword()
{
    return LoadSetUpDefaults().value(QStringLiteral("EMPTYPASSWORD"));
}

void TConnectionMst::SetCryptPass(const QString& Value)
{
    if (Value.isEmpty()) {
        // The suite's default password is kept in plain, not enciphered.
        const QString defaultPassword = ConnectionDefaultPassword();
        FCryptPass = defaultPassword;
        ConnectPass = defaultPassword;
        return;
    }
    // Decipher first, so that a value that is not a stored password leaves
    // the entry as it was.
    const QString plain = gloOrvelLib_DecodePassword(Value);
    FCryptPass = Value;
    ConnectPass = plain;
}

QString TConnectionMst::ConnectKbnNM() const
{
    return ConnectKbn == 0 ? QStringLiteral("DATA") : QStringLiteral("GLOBAL");
}

TConnectionMst* TConnectionList::Add(const QString& Fac_CD, const QString& ConnectionNM)
{
    // Because Add searches first, a name added only through Add appears once. The pointer it
    // returns stays valid through later appends, since vector growth moves the unique_ptrs but not
    // the entries; it becomes invalid at Clear.
    if (TConnectionMst* found = Search(ConnectionNM))
        return found;
    auto entry = std::make_unique<TConnectionMst>();
    entry->Fac_CD = Fac_CD;
    entry->ConnectionNM = ConnectionNM;
    FList.push_back(std::move(entry));
    return FList.back().get();
}

TConnectionMst* TConnectionList::Search(const QString& ConnectionNM) const
{
    for (const auto& entry : FList) {
        if (entry->ConnectionNM == ConnectionNM)
            return entry.get();
    }
    return nullptr;
}

void TConnectionList::Clear()
{
    FList.clear();
}

TConnectionMst* TConnectionList::GetConnection(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FList[static_cast<size_t>(Index)].get();
}
