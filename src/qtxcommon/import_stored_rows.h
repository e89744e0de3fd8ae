#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <vector>

// The rows that imports stored, kept in the error log's folder so that no
// import stores such a row a second time, whatever file carries it: the kept
// file corrected, a copy of it on another PC sharing the folder, a rest file
// corrected after its own import, or a file whose register of rest files was
// lost.
//
// A row is its data line's text (its bytes without the line break, as the
// file holds them) and its rank among the data lines of the same text in its
// file (1 for the first): two equal lines of one file are two parts, and
// the second is not taken for the first. The text holds the order number
// and every value the row sets, so equal text is the same part of the same
// order whichever file carries it: a file renamed, copied or corrected is
// still recognised. A line that another file holds by chance is passed over
// just the same, but never silently: its result names the import that
// stored it and how to store it again.
//
// ".qtxstored" holds one line per row stored, appended and synced under the
// file's lock before the run's record says the row is stored (a kill in
// between leaves the row noted and the save for the next start to decide):
//   qtx-stored<TAB>1
//   row<TAB><sha-256 hex><TAB><rank><TAB><line><TAB><yyyymmdd-hhnnss stored>
//      <TAB><file name><TAB><run start yyyymmdd-hhnnss><TAB><machine>
// (file name and machine percent-encoded UTF-8). A row a save is about to
// carry is noted "sent" (the same fields, the time it was sent) before the
// save goes, and "notstored" once that save is found not to have stored it:
// until then the row is undecided, for the save may have stored it though
// its answer was lost. Any import passes an undecided row over, naming the
// check file that decides it (that file's import stores it, or notes it
// stored), so that no other file stores it a second time meanwhile. A
// "row" entry makes it stored whatever came before; "sent" does not undo a
// row stored. It is bounded: rows older
// than kStoredRowsKeepDays, and the oldest rows beyond kStoredRowsCompactBytes,
// are dropped when a run notes its first rows (the file rewritten whole under
// its lock and renamed into place); a file larger than kStoredRowsMaxBytes,
// not a regular file, or with a line that does not read as above (a torn last
// line aside) is refused, naming it, and no import starts until it is moved
// aside.
inline constexpr int kStoredRowsKeepDays = 90;
inline constexpr qint64 kStoredRowsCompactBytes = qint64(16) << 20;
inline constexpr qint64 kStoredRowsMaxBytes = qint64(32) << 20;
extern const QString kStoredRowsName;

// A row: the digest of its line's text and its rank among equal lines.
struct TRowKey
{
    QByteArray Digest; // SHA-256, raw
    int Rank = 0;
    bool operator<(const TRowKey& Other) const
    {
        return Digest != Other.Digest ? Digest < Other.Digest : Rank < Other.Rank;
    }
};

// The keys of the data lines (1-based numbers) of a file's bytes.
std::map<int, TRowKey> RowKeysOf(const QByteArray& Bytes, const std::vector<int>& DataLines);

// The import that stored a row.
struct TStoredBy
{
    QString File;    // the import file's name
    int Line = 0;    // its line there
    QString Stamp;   // its run's start, "yyyymmdd-hhnnss"
    QString Machine; // the PC
    QString When;    // when the row was stored, "yyyy/mm/dd hh:nn:ss"
    // Not known to be stored: the save that carried it (sent at When) has
    // no known outcome yet.
    bool Undecided = false;
};

// Reads the rows stored noted in Folder (none when there is no file yet):
// false, with Error naming the file and why, when it cannot be read or is
// damaged.
bool ReadStoredRows(const QString& Folder, std::map<TRowKey, TStoredBy>& Rows, QString* Error = nullptr);

// Whether the folder's note can be read and written (created when missing):
// false with Error naming the file and why.
bool StoredRowsWritable(const QString& Folder, QString* Error = nullptr);

// What is noted of rows: stored; carried by a save about to be sent; such a
// save found not to have stored them.
enum class TRowNote { Stored, Sent, NotStored };

// The rows a run stores, noted as they are stored.
class TStoredRowsNote
{
public:
    // The run of the file ImportPath (Bytes as read, DataLines its data
    // lines) started at Stamp; its rows are noted in Folder (none without).
    // Lines in PassedOver were stored before and are not noted again.
    void Begin(const QString& Folder, const QString& ImportPath, const QString& Stamp, const QByteArray& Bytes,
               const std::vector<int>& DataLines, const std::vector<int>& PassedOver = {});
    // Notes Lines as stored (or as Kind says), synced: false (Error: the
    // file and why) when they could not be noted. OnlyNeeded (a settling,
    // which may repeat what the run noted before its kill): Sent only for
    // lines neither stored nor undecided by this run, NotStored only for
    // lines undecided by this run.
    bool Note(const std::vector<int>& Lines, QString& Error, TRowNote Kind = TRowNote::Stored,
              bool OnlyNeeded = false);

private:
    std::mutex FMutex;
    QString FFolder;
    QString FFile;
    QString FStamp;
    QString FMachine;
    std::map<int, TRowKey> FKeys;
    bool FCompacted = false;
};
