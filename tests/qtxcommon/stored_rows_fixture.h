#pragma once

// What the tests of the note of rows stored share: a PC of a name, a small
// file, and runs noted as imports note them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/machine_identity.h"
#include "qtxcommon/import_stored_rows.h"

// A machine of the given name for as long as the object lives.
class TMachine
{
public:
    explicit TMachine(const QString& Name)
    {
        auto id = std::make_unique<plat::FixedMachineIdentity>();
        id->FHostName = Name;
        FPrevious = plat::SetMachineIdentity(std::move(id));
    }
    ~TMachine() { plat::SetMachineIdentity(std::move(FPrevious)); }

private:
    std::unique_ptr<plat::IMachineIdentity> FPrevious;
};

// A title, two equal lines (two parts) and two others.
inline const QByteArray kFile = "ORDER,PART,QTY\r\nS-1,E-1,2\r\nS-1,E-1,2\r\nS-1,E-2,5\r\nS-2,K-1,1\r\n";

inline std::map<TRowKey, TStoredBy> Stored(const QString& Folder)
{
    std::map<TRowKey, TStoredBy> rows;
    QString error;
    EXPECT_TRUE(ReadStoredRows(Folder, rows, &error)) << error.toStdString();
    return rows;
}

inline TRowKey ShaKey(const QByteArray& Text)
{
    return TRowKey{QCryptographicHash::hash(Text, QCryptographicHash::Sha256), 1};
}

// A run of Machine at When that notes Rows rows ("<Name>/<i>") as an import
// does, an order's rows "sent" then stored, 500 at a time; the rows of
// Undecided only sent. Its keys by line (2 and on).
inline std::map<int, TRowKey> NoteRun(plat::FixedClock& Clock, const QString& Folder, const QString& Machine,
                                      plat::TDateTime When, const QByteArray& Name, int Rows, int Undecided = 0,
                                      const std::function<quint64(int Line)>& PartOf = nullptr)
{
    TMachine machine(Machine);
    Clock.Set(When);
    std::map<int, TRowKey> keys;
    for (int i = 0; i < Rows; ++i)
        keys[i + 2] = ShaKey(Name + '/' + QByteArray::number(i));
    TStoredRowsNote note;
    note.Begin(Folder, QString::fromLatin1(Name + ".csv"),
               plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), When), keys);
    if (PartOf) {
        std::map<int, quint64> parts;
        for (const auto& [line, key] : keys)
            if (const quint64 part = PartOf(line); part != 0)
                parts[line] = part;
        note.NoteParts(parts);
    }
    QString error;
    for (int first = 0; first < Rows; first += 500) {
        std::vector<int> lines, stored;
        for (int i = first; i < std::min(Rows, first + 500); ++i) {
            lines.push_back(i + 2);
            if (i < Rows - Undecided)
                stored.push_back(i + 2);
        }
        EXPECT_TRUE(note.Note(lines, error, TRowNote::Sent)) << error.toStdString();
        EXPECT_TRUE(note.Note(stored, error)) << error.toStdString();
    }
    return keys;
}

// Folder seen as a program start sees it: a path this process never read
// (the cache is by path).
inline QString FreshView(const QString& Folder, const QString& Name)
{
    const QString view = QFileInfo(Folder).dir().filePath(Name);
    EXPECT_TRUE(QFile::link(Folder, view));
    return view;
}
