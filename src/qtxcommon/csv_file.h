#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage_decoder.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/file_ops.h"

class IOrvelDataSet;
class THVDataSet;
class TCsvFile;

// The name under which a user saves a file in the code page in use
// ("Shift_JIS (CP932)" for CP932, else the code page's own name).
QString CodePageSaveName();
// The note after Open of a file whose bytes could also be UTF-8 (see
// TCsvFile::CouldBeUtf8), or, in the UTF-8 code page, are far more likely
// CP932 (TCsvFile::CouldBeCp932): its first field beyond ASCII as read and
// as the other code page would read it, for the user to judge from the grid.
// Empty otherwise. ForLog: the other reading's characters that the code page
// cannot hold are written as \uXXXX, for the info log that is written in it.
QString Utf8LookAlikeNote(const TCsvFile& Csv, bool ForLog = false);
// The text with every character the code page cannot hold written as \uXXXX
// (\UXXXXXXXX beyond the BMP).
QString HeldByCodePage(const QString& Text);

// A decimal integer text as the import reads its fields: blanks (U+0020)
// before an optional sign and decimal digits, nothing after, within 32 bits.
// Unlike plat::TryStrToInt, a hexadecimal prefix ("$", "0x", "x") makes the
// text invalid.
bool TryStrToDecimalInt(const QString& S, int& Value);

// One field of the current line of a TCsvFile. The text is stored right-trimmed
// (blanks, control characters and the ideographic space U+3000); the typed
// views convert it on every read, never raise and give 0 for an empty or
// unreadable text.
class TFieldData
{
public:
    const QString& AsString() const { return FText; }
    int AsInteger() const;
    double AsFloat() const;
    plat::Currency AsCurrency() const;
    plat::TDateTime AsTime() const;
    // A date text of the short date format (a day before 1980-01-11 is moved
    // 36525 days later), else a packed number yyyymmdd or yymmdd.
    plat::TDateTime AsDate() const;
    // The same with a time of day; the packed form may be followed by a blank
    // and up to ten characters of time.
    plat::TDateTime AsDateTime() const;

private:
    friend class TCsvFile;
    QString FText;
};

// Reads a comma- or tab-separated file of the system code page one line at a
// time and offers the fields of the current line. Only the current line is
// held; the field objects are reused from line to line and only ever added,
// so FieldCount() is the largest field count seen since opening.
//
// The loop that visits every line once:
//   TCsvFile csv(path);
//   while (!csv.Eof()) { ...use csv.GetFields(i)...; csv.Next(); }
// Eof() turns true on the Next() that finds the file already at its end (that
// call parses an empty line), so a last line without a line break is seen too
// and an empty file is Eof() at once. (The C library's EOF macro rules out that
// spelling of the name.)
//
// Line breaks are CR LF, LF and a lone CR; a line never continues past one,
// even inside quotes: a line that ends inside a quoted field (a spreadsheet
// cell holding a line break) and the lines that go on that cell up to the
// line that closes it are each one line, and CellBreak() names the cell for
// every one of them, so that none is taken as a row. A code page whose line
// ends are not the bytes CR and LF (UTF-16, UTF-32) is refused when the file
// is opened (EInOutError, MES_CODEPAGELINEENDS): its lines could not be cut
// from the bytes read. A byte-order mark is not recognised, except that the
// UTF-8 code page drops one at the very start. Bytes that are not
// valid in the code page are never replaced: reading the line that holds them
// raises EInOutError naming the file and the line number. Unless the code page
// is UTF-8, a file that is UTF-8 beyond doubt is refused too (EInOutError
// naming UTF-8, raised when its end is read or at bytes the code page does
// not take), since it would be read as other characters than were written:
// one that starts with the UTF-8 byte-order mark, one that is well-formed
// UTF-8 holding a sequence of three or four bytes (every kana and kanji),
// and one that is well-formed UTF-8 with bytes the code page does not take.
// A file valid in both whose UTF-8 reading has two-byte sequences only (the
// CP932 bytes of half-width katakana often are) is refused when that reading
// is European text (plat::TUtf8Watch: accented Latin, Greek or Cyrillic
// letters in words), and else read in the code page; CouldBeUtf8() names its
// first field beyond ASCII. The refusal names the letters the code page
// cannot hold, if any (MES_UTF8LETTERS), since saving in it would lose them.
// In the UTF-8 code page, a file whose UTF-8 reading is no European text but
// whose bytes read as Japanese in CP932 is read as UTF-8; CouldBeCp932()
// names its first field beyond ASCII.
//
// Splitting follows the suite's own rules, not RFC 4180: a quote opens only a
// field that is still empty (a quote after leading blanks is text); text after
// a closing quote joins the field; an empty last field creates no position,
// but a trailing delimiter followed by blanks does.
//
// Bounds, so that a hostile file costs neither unbounded memory nor time
// (each raises EInOutError with a resource text naming the line and the
// column): a field (as stored, trimmed) holds at most MaxFieldLength
// characters, far more than any column of an import takes; a line holds at
// most MaxFields fields; a line is at most MaxLineLength characters long and
// is refused as soon as that much of it was read, so a field of any size
// never sits whole in memory. A recording read (see below: the window's
// Open) also stops (EInOutError) once the program is being ended
// (plat::HttpRequestsCancelled()).
//
// The rows of an import are those read when the file was opened: between
// RecordBytes() and ReplayBytes() every byte read is kept, and afterwards the
// lines come from those bytes, whatever the file holds by then.
// ChangedSinceRead() tells whether the file differs from what was read.
class TCsvFile
{
public:
    static constexpr int MaxFieldLength = 65536;
    static constexpr int MaxFields = 1024;
    static constexpr qsizetype MaxLineLength = qsizetype(4) << 20;

    // Opens the file and reads its first line. TAB separates the fields when
    // the extension is ".tsv" (any letter case), a comma otherwise. Raises
    // EInOutError when the file cannot be opened or its first line read.
    explicit TCsvFile(const QString& FileName);
    ~TCsvFile();
    TCsvFile(const TCsvFile&) = delete;
    TCsvFile& operator=(const TCsvFile&) = delete;

    // Rewinds and reads the first line.
    void First();
    // Reads the next line (see above). EInOutError on a read error.
    void Next();
    bool Eof() const { return FEOF; }

    // The current line as read (untrimmed).
    const QString& Text() const { return FText; }
    // Parses Value as a line.
    void SetText(const QString& Value);

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    // Counts the lines of the file (a last line without a break counts, an
    // empty file has 0) and stands on the first line again afterwards.
    int RecordCount();
    // The field at a 0-based position; an empty field for a position at or
    // beyond FieldCount(). A negative index raises EArgumentException.
    const TFieldData& GetFields(int Index) const;
    // The field whose assigned name matches (letter case ignored); an empty
    // field when none does.
    const TFieldData& FieldByName(const QString& FieldName) const;
    void SetFieldNameArray(const QStringList& FieldNames);
    void SetFieldNameStrings(const QStringList& FieldNames) { SetFieldNameArray(FieldNames); }

    // For each named position: the query parameter of that name := the text.
    // Missing parameters and failures are skipped.
    void SetParams(IOrvelDataSet* Params);
    // For each named position: the cell of that name in the current row of the
    // table := the field, converted by the cell's type. Failures are skipped.
    void SetDataSet(THVDataSet* DataSet);

    // From the next First() on, every byte read from the file is kept too;
    // no more bytes are read than the file held at that First().
    void RecordBytes() { FRecording = true; }
    // From now on the file is not read again: First() and the reads after it
    // take the bytes kept since RecordBytes(), so the lines are exactly those
    // read until now.
    void ReplayBytes();
    bool Replaying() const { return FReplaying; }
    // The recorded reading's progress: the bytes kept so far, and the bytes
    // the file held when it began (-1 when not known).
    qint64 RecordedBytes() const { return FKept.size(); }
    // The bytes kept since RecordBytes(), exactly as read.
    const QByteArray& KeptBytes() const { return FKept; }
    qint64 RecordLimit() const { return FReadLimit; }
    // A second reader over the same kept bytes (replaying, standing on the
    // first line, the delimiter taken over), for a look ahead that must see
    // exactly the rows of the run. Only after ReplayBytes().
    std::unique_ptr<TCsvFile> Replica() const;
    // Empty when the file at the path is still the one read (device and
    // inode) with the size and the modification time it had when the
    // recorded reading reached its end, and either the change time too or,
    // where only that moved (a hard link, a chmod, an access time put back),
    // the same content (digest); else a message (resource text) that names
    // the change. Empty when nothing was recorded.
    QString ChangedSinceRead() const;
    // The file as it was read to its end (device, inode, size, times, the
    // digest of the bytes read), for acting on that very file later; not
    // Known before the end was read.
    plat::TFileIdentity ReadIdentity() const;

    const QString& FileName() const { return FFileName; }
    QChar Delimiter() const { return FDelimiter; }
    // Overrides the separator chosen from the extension; applies from the next line.
    void SetDelimiter(QChar Value) { FDelimiter = Value; }
    // After the end of the file was read: true when its bytes, read as the
    // code page, are also well-formed UTF-8 with characters beyond ASCII
    // (two-byte sequences only: a file that is UTF-8 beyond doubt is
    // refused). Line (from 1), Column (the field, from 1) and Text name the
    // first field beyond ASCII, as read in the code page.
    bool CouldBeUtf8(std::int64_t& Line, int& Column, QString& Text) const;
    // In the UTF-8 code page, after the end of the file was read (by a
    // recording read, see RecordBytes): true when its bytes are UTF-8 of
    // two-byte sequences that read as no European text, and are valid CP932
    // reading as Japanese (half-width katakana, kana, kanji, full-width
    // forms). Line, Column and Text name the first field beyond ASCII, as
    // read (in UTF-8).
    bool CouldBeCp932(std::int64_t& Line, int& Column, QString& Text) const;
    // The current line is a line of a quoted cell that holds a line break:
    // the line that opens it (ending inside the quotes), or one that goes on
    // it. Line and Column: where the cell opens (line from 1, field from 1).
    bool CellBreak(std::int64_t& Line, int& Column) const;
    // The number of the current line, from 1 (0 before the first read).
    std::int64_t LineNo() const { return FLineNo; }

    // Bytes read from the file per block (tests use a small one to place a
    // character across a block boundary). Takes effect from the next read.
    void SetBlockSize(int Bytes) { FBlockSize = Bytes > 0 ? Bytes : DefaultBlockSize; }
    static constexpr int DefaultBlockSize = 1 << 18;

private:
    struct TReplicaTag
    {
    };
    TCsvFile(const TCsvFile& Source, TReplicaTag);

    struct TEntry
    {
        QString Name;
        std::unique_ptr<TFieldData> Data;
    };

    void Rewind();
    // True when the file is at its end (nothing left to read).
    bool AtEnd();
    // Reads one line into FText; empty at the end of the file.
    void ReadLine();
    // Decodes one more block into FBuffer; false at the end of the file.
    bool Fill();
    void SetFieldText(int Index, const char16_t* Text, qsizetype Length);
    [[noreturn]] void RaiseInvalidBytes();
    [[noreturn]] void RaiseUtf8();
    // The bytes not read yet through the UTF-8 watch alone, so that a refusal
    // at bytes the code page does not take names the letters of the whole
    // file, not those before them only.
    void WatchTheRest();
    // The characters of the UTF-8 reading that the code page cannot hold.
    QStringList LettersNotHeld() const;
    void NoteUtf8LikeField();
    // After a line was split: the cell holding a line break it belongs to.
    void FollowCells();
    [[noreturn]] void RaiseLongLine(const char16_t* Line, qsizetype Length);

    QString FFileName;
    QFile FFile;
    std::unique_ptr<plat::TCodePageDecoder> FDecoder;
    QByteArray FRaw;       // one block of bytes
    QString FBuffer;       // decoded text not consumed yet starts at FPos
    qsizetype FPos = 0;
    qsizetype FBadPos = -1; // FBuffer position of an invalid byte sequence
    std::int64_t FBadOffset = -1;
    bool FFileDone = false;
    int FBlockSize = DefaultBlockSize;
    std::int64_t FLineNo = 0;

    QString FText;
    bool FEOF = false;
    TFieldData FDummy;
    std::vector<TEntry> FFields;
    QChar FDelimiter = u',';
    std::u16string FAccum; // the field being assembled inside quotes
    std::vector<qsizetype> FDelimiterAt; // delimiter offsets of the line being split
    int FSplitCount = 0; // fields of the line split last
    int FQuoteOpenField = 0; // the line split last ends inside this quoted field (from 1), 0: not
    // Cells holding a line break: the cell of the current line, and the cell
    // left open at its end (line and field from 1; line 0: none).
    std::int64_t FCellLine = 0;
    int FCellField = 0;
    std::int64_t FOpenCellLine = 0;
    int FOpenCellField = 0;

    // The bytes of the file as read at Open (see RecordBytes).
    bool FRecording = false;
    bool FReplaying = false;
    QByteArray FKept;
    qsizetype FReplayPos = 0;
    qint64 FReadLimit = -1;       // bytes the file held when recording began
    qint64 FReadEndTimeNs = -1;   // the file's modification time when its end was read
    qint64 FReadEndChangeNs = -1; // and its change time (ctime)
    plat::TContentDigest FDigesting; // of the bytes kept so far
    QByteArray FReadDigest;          // of all of them, once the end was read
    quint64 FReadDevice = 0;      // the device and inode of the file read
    quint64 FReadInode = 0;
    bool FReadToEnd = false;

    // The shape of UTF-8 in the bytes read: for a file that is UTF-8 in
    // another code page (FWatchUtf8), or one that is CP932 in the UTF-8 code
    // page (FWatchCp932).
    bool FWatchUtf8 = false;
    bool FWatchCp932 = false;
    plat::TUtf8Watch FUtf8;
    std::int64_t FUtf8LikeLine = 0; // the first field beyond ASCII while the bytes could be UTF-8
    int FUtf8LikeColumn = 0;
    QString FUtf8LikeText;
    bool FMarkChecked = false; // the start of the text was looked at for a byte-order mark
};
