#pragma once

#include <QString>

#include <memory>
#include <vector>

// The named database connections of a site (which database, which user,
// which password), looked up by connection name. The central data module
// keeps one list; in this program nothing adds entries, so every lookup
// finds nothing, but a found entry would give its database, user and
// password to the settings' direct database connection.

// One named connection.
class TConnectionMst
{
public:
    TConnectionMst() = default;

    // The stored (enciphered) password.
    const QString& CryptPass() const { return FCryptPass; }
    // Stores Value and deciphers it into ConnectPass. The empty text stands
    // for the suite's default password: CryptPass and ConnectPass both become
    // the EMPTYPASSWORD value of the shipped defaults file (SetUpDefaults.Ini),
    // which is never logged or shown. A value that is not an enciphered
    // password raises EConvertError and changes nothing.
    void SetCryptPass(const QString& Value);

    // "DATA" for ConnectKbn 0, "GLOBAL" otherwise.
    QString ConnectKbnNM() const;

    // The site (factory) code the entry belongs to.
    QString Fac_CD;
    // The connection name, the lookup key.
    QString ConnectionNM;
    // The database to connect to.
    QString Connection;
    // 0 the data database, any other value the global database.
    int ConnectKbn = 0;
    QString ConnectUser;
    // The plain password, derived from CryptPass.
    QString ConnectPass;

private:
    QString FCryptPass;
};

// The connection entries in the order they were added; owns them.
class TConnectionList
{
public:
    TConnectionList() = default;
    TConnectionList(const TConnectionList&) = delete;
    TConnectionList& operator=(const TConnectionList&) = delete;

    // The entry named ConnectionNM; when there is none, a new entry with
    // these two values is appended. An existing entry keeps its Fac_CD.
    TConnectionMst* Add(const QString& Fac_CD, const QString& ConnectionNM);
    // The first entry whose name equals ConnectionNM exactly (letter case
    // counts); nullptr when none.
    TConnectionMst* Search(const QString& ConnectionNM) const;
    // Frees all entries.
    void Clear();

    int Count() const { return static_cast<int>(FList.size()); }
    // The entry at a 0-based position; nullptr outside the list.
    TConnectionMst* GetConnection(int Index) const;

private:
    std::vector<std::unique_ptr<TConnectionMst>> FList;
};

// The default password of an empty stored password, from the shipped
// defaults file (empty when the file or the key is missing). Never log or
// show it.
QString ConnectionDefaultPassword();
