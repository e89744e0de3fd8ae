#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_stored_rows.h"

// What Read makes of a file of these bytes, read by the import's own reader.
template <typename TRead>
auto ReadFileOf(const QByteArray& Bytes, TRead Read)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("rows.csv"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    f.close();
    TCsvFile csv(path);
    return Read(csv);
}

// The keys that a window which says nothing of its columns gives the data
// lines of a file of these bytes.
inline std::map<int, TRowKey> FieldKeysOf(const QByteArray& Bytes, const std::vector<int>& Lines,
                                          const TRowRanks& Carried = {})
{
    return ReadFileOf(Bytes, [&](TCsvFile& Csv) {
        return RowKeysOfFile(Csv, Lines, {}, Carried,
                             [](const TCsvFile& Line, const TRunSettings&) { return FieldsKeyText(Line); });
    });
}
