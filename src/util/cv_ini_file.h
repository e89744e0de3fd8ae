#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "platform/datetime.h"
#include "platform/exception.h"

// A settings file that cannot be read or written (no rights, locked, a folder
// in the way).
class ECvIniFileError : public Exception
{
public:
    using Exception::Exception;
};

// The text encodings an ini file may be read and written in. A byte-order mark
// in the file overrides the encoding the object was created with.
enum class TCvIniEncoding
{
    Utf8,
    Utf16LE,
    Utf16BE,
    SystemCodePage, // no byte-order mark exists for it
};

// The ini file of the program: the whole file held in memory, written back in
// one piece. Sections and keys keep the order of their first appearance and
// compare without regard to case; lines, keys and values are trimmed;
// comments, blank lines and lines before the first section are dropped.
//
// Its own rules: while Ctrl and F5 are held every read returns the caller's
// default (so that a start with both keys held runs on default settings);
// the file is written back only when something was written to it (an
// unchanged value counts); and once an unhandled exception has been shown,
// UpdateFile leaves the file alone so that a run that went wrong cannot spoil
// the settings. UpdateFile_NoLimit ignores that flag.
class TCvMemIniFile
{
public:
    explicit TCvMemIniFile(const QString& FileName);
    TCvMemIniFile(const QString& FileName, TCvIniEncoding Encoding);
    virtual ~TCvMemIniFile();
    TCvMemIniFile(const TCvMemIniFile&) = delete;
    TCvMemIniFile& operator=(const TCvMemIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    TCvIniEncoding Encoding() const { return FEncoding; }
    // True from the first write, section erase or key deletion on; never reset.
    bool Writed() const { return FWrited; }

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Decimal, or hexadecimal after "$" or "0x"; the default when missing or unreadable.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    // Any non-zero integer is true.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    // Floats and dates use the program-wide format settings as they stand at the call.
    double ReadFloat(const QString& Section, const QString& Name, double Default) const;
    plat::TDateTime ReadDate(const QString& Section, const QString& Name, plat::TDateTime Default) const;
    plat::TDateTime ReadDateTime(const QString& Section, const QString& Name, plat::TDateTime Default) const;
    plat::TDateTime ReadTime(const QString& Section, const QString& Name, plat::TDateTime Default) const;

    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    void WriteFloat(const QString& Section, const QString& Name, double Value);
    void WriteDate(const QString& Section, const QString& Name, plat::TDateTime Value);
    void WriteDateTime(const QString& Section, const QString& Name, plat::TDateTime Value);
    void WriteTime(const QString& Section, const QString& Name, plat::TDateTime Value);

    void EraseSection(const QString& Section);
    // Marks the file written, so that a change consisting only of deletions is saved.
    void DeleteKey(const QString& Section, const QString& Ident);

    // Not affected by Ctrl+F5.
    QStringList ReadSection(const QString& Section) const;
    QStringList ReadSections() const;
    // "key=value" lines (a key without value as its bare name).
    QStringList ReadSectionValues(const QString& Section) const;
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;

    // Writes the file back unless an unhandled exception has been shown.
    virtual void UpdateFile();
    // Writes the file back when anything was written, whatever the exception
    // flag says. Missing folders are created; the file is replaced atomically
    // (a temporary file renamed over it), so a crash never leaves it truncated.
    virtual void UpdateFile_NoLimit();

private:
    struct TEntry
    {
        QString Key;
        QString Value;
        bool HasValue = true;
    };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
    };

    void Load();
    void Parse(const QString& text);
    QByteArray Serialize() const;
    TSection* FindSection(const QString& name);
    const TSection* FindSection(const QString& name) const;
    const TEntry* FindEntry(const QString& section, const QString& ident) const;
    // The stored text, or nothing when the key is missing or has no value.
    bool BaseRead(const QString& section, const QString& ident, QString& value) const;
    void BaseWrite(const QString& section, const QString& ident, const QString& value);

    QString FFileName;
    TCvIniEncoding FEncoding = TCvIniEncoding::Utf8;
    bool FWrited = false;
    std::vector<TSection> FSections;
};

// The same class for callers that open a file, change a few values and drop
// it: destroying it writes the file back (UpdateFile, so the exception flag
// is respected). A write error in the destructor is swallowed, since it cannot
// propagate from there; call UpdateFile first to see it.
class TCvIniFile : public TCvMemIniFile
{
public:
    using TCvMemIniFile::TCvMemIniFile;
    ~TCvIniFile() override;
};

// True while the user holds both Ctrl and F5 down (through the keyboard seam).
bool IsCtrlF5Down();

// Creates every missing folder of Path, level by level from the top. The
// server and share of a network path ("//server/share/...") are never created;
// a relative path is created relative to the current folder. A level that
// cannot be created raises EFolderError.
void ForceDirectoriesEx(const QString& Path);
