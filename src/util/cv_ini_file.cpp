/*
 * Holds an ini file in memory as ordered sections of key/value entries and writes it back in one
 * piece. The constructor loads right away: it reads the bytes, lets a byte-order mark choose the
 * decoding, decodes strictly and parses the lines into FSections. The typed reads and writes
 * convert to and from the stored text and go through BaseRead and BaseWrite, which find sections
 * and keys by case-insensitive name. Every write, erase or delete sets FWrited. UpdateFile then
 * serializes and saves atomically, unless the exception flag is set or nothing was written.
 * TCvIniFile's destructor calls UpdateFile.
 */
#include "util/cv_ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "util/orvel_excepted.h"
#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/float_format.h"
#include "platform/folders.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace {

const QByteArray kBomUtf8("\xEF\xBB\xBF", 3);
const QByteArray kBomUtf16LE("\xFF\xFE", 2);
const QByteArray kBomUtf16BE("\xFE\xFF", 2);

QString EncodingName(TCvIniEncoding encoding)
{
    switch (encoding) {
    case TCvIniEncoding::Utf8: return QStringLiteral("UTF-8");
    case TCvIniEncoding::Utf16LE: return QStringLiteral("UTF-16LE");
    case TCvIniEncoding::Utf16BE: return QStringLiteral("UTF-16BE");
    // The code-page name comes from the platform and is used only in error messages.
    case TCvIniEncoding::SystemCodePage: return plat::SystemCodePageName();
    }
    return QString();
}

QStringConverter::Encoding QtEncoding(TCvIniEncoding encoding)
{
    switch (encoding) {
    case TCvIniEncoding::Utf16LE: return QStringConverter::Utf16LE;
    case TCvIniEncoding::Utf16BE: return QStringConverter::Utf16BE;
    // SystemCodePage also falls here, but both callers handle it before calling this.
    default: return QStringConverter::Utf8;
    }
}

// Strict decoding: a file that is not valid in its encoding must not be read
// half, or the next write-back would store the damage.
QString DecodeText(const QByteArray& bytes, TCvIniEncoding encoding, const QString& fileName)
{
    if (encoding == TCvIniEncoding::SystemCodePage)
        return plat::FromSystemCodePage(bytes);
    // The byte-order mark was already stripped by Load, so the decoder sees only the text.
    QStringDecoder decoder(QtEncoding(encoding), QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw EEncodingError(QStringLiteral("The file %1 is not valid %2 text").arg(fileName, EncodingName(encoding)));
    return text;
}

QByteArray EncodeText(const QString& text, TCvIniEncoding encoding)
{
    switch (encoding) {
    case TCvIniEncoding::SystemCodePage:
        // No byte-order mark is written, so reading this file back depends on the encoding the
        // object is created with.
        return plat::ToSystemCodePage(text);
    case TCvIniEncoding::Utf8:
        // The UTF-8 mark is added explicitly, so a file written as UTF-8 reads back as UTF-8
        // whatever encoding it is later opened with.
        return kBomUtf8 + text.toUtf8();
    default: {
        // WriteBom makes the encoder put the UTF-16 byte-order mark in front.
        QStringEncoder encoder(QtEncoding(encoding), QStringConverter::Flag::WriteBom);
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            throw EEncodingError(QStringLiteral("The text cannot be written as %1").arg(EncodingName(encoding)));
        return bytes;
    }
    }
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Integer texts as the runtime's ini class reads them: "0x" is taken as "$".
bool TryReadInteger(QString text, int& value)
{
    // "0x1F" becomes "$1F"; the length test leaves "0x" alone unchanged.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text = QStringLiteral("$") + text.mid(2);
    return plat::TryStrToInt(text, value);
}

} // namespace

// ---- Construction and file image ---------------------------------------------

TCvMemIniFile::TCvMemIniFile(const QString& FileName) : TCvMemIniFile(FileName, TCvIniEncoding::Utf8)
{
}

TCvMemIniFile::TCvMemIniFile(const QString& FileName, TCvIniEncoding Encoding)
    : FFileName(FileName), FEncoding(Encoding)
{
    // Loading in the constructor means a read or decoding error leaves the caller with no object
    // at all.
    Load();
}

TCvMemIniFile::~TCvMemIniFile() = default;

void TCvMemIniFile::Load()
{
    // Like a missing file, a folder of that name reads as empty; writing it back fails.
    if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile())
        return;
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ECvIniFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ECvIniFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(FFileName, file.errorString()));

    // The mark overrides FEncoding only for this decoding; FEncoding is unchanged, so a file with
    // a UTF-16LE mark opened as Utf8 is written back as UTF-8.
    TCvIniEncoding encoding = FEncoding;
    if (bytes.startsWith(kBomUtf8)) {
        encoding = TCvIniEncoding::Utf8;
        bytes.remove(0, kBomUtf8.size());
    } else if (bytes.startsWith(kBomUtf16LE)) {
        encoding = TCvIniEncoding::Utf16LE;
        bytes.remove(0, kBomUtf16LE.size());
    } else if (bytes.startsWith(kBomUtf16BE)) {
        encoding = TCvIniEncoding::Utf16BE;
        bytes.remove(0, kBomUtf16BE.size());
    }
    Parse(DecodeText(bytes, encoding, FFileName));
}

void TCvMemIniFile::Parse(const QString& text)
{
    TSection* current = nullptr;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // The test uses <= so that a last line without a line break is still parsed; the empty line at
    // start == n is skipped.
    while (start <= n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QString line = plat::Trim(text.mid(start, end - start));
        // CR LF counts as one break; a lone CR or LF also ends a line.
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n')
            ++end;
        start = end + 1;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = plat::Trim(line.mid(1, line.size() - 2));
            // A repeated section header merges into the first section of that name, so section
            // names stay unique under case-insensitive comparison.
            current = FindSection(name);
            if (!current) {
                FSections.push_back(TSection{name, {}});
                current = &FSections.back();
            }
            continue;
        }
        if (!current)
            continue;
        // The line is split at the first "=", so a value may itself contain "=". A line without
        // "=" is kept as a key with no value and is written back bare.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            current->Entries.push_back(TEntry{line, QString(), false});
        else
            current->Entries.push_back(TEntry{plat::Trim(line.left(eq)), plat::Trim(line.mid(eq + 1)), true});
    }
}

QByteArray TCvMemIniFile::Serialize() const
{
    QString text;
    for (const TSection& section : FSections) {
        // Each section is written with CR LF line ends and followed by a blank line.
        text += u'[' + section.Name + u']' + QStringLiteral("\r\n");
        for (const TEntry& entry : section.Entries) {
            text += entry.Key;
            if (entry.HasValue)
                text += u'=' + entry.Value;
            text += QStringLiteral("\r\n");
        }
        text += QStringLiteral("\r\n");
    }
    return EncodeText(text, FEncoding);
}

TCvMemIniFile::TSection* TCvMemIniFile::FindSection(const QString& name)
{
    for (TSection& section : FSections)
        if (SameName(section.Name, name))
            return &section;
    return nullptr;
}

const TCvMemIniFile::TSection* TCvMemIniFile::FindSection(const QString& name) const
{
    return const_cast<TCvMemIniFile*>(this)->FindSection(name);
}

const TCvMemIniFile::TEntry* TCvMemIniFile::FindEntry(const QString& section, const QString& ident) const
{
    const TSection* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const TEntry& entry : s->Entries)
        if (SameName(entry.Key, ident))
            return &entry;
    return nullptr;
}

bool TCvMemIniFile::BaseRead(const QString& section, const QString& ident, QString& value) const
{
    const TEntry* entry = FindEntry(section, ident);
    // A key without a value reads as missing, so reads return the default, while ValueExists still
    // reports true for it.
    if (!entry || !entry->HasValue)
        return false;
    value = entry->Value;
    return true;
}

void TCvMemIniFile::BaseWrite(const QString& section, const QString& ident, const QString& value)
{
    TSection* s = FindSection(section);
    if (!s) {
        // A missing section is added at the end under the caller's spelling. A key that already
        // exists keeps its stored spelling and only takes the new value.
        FSections.push_back(TSection{section, {}});
        s = &FSections.back();
    }
    for (TEntry& entry : s->Entries) {
        if (SameName(entry.Key, ident)) {
            entry.Value = value;
            entry.HasValue = true;
            return;
        }
    }
    s->Entries.push_back(TEntry{ident, value, true});
}

// ---- Reads -------------------------------------------------------------------

QString TCvMemIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    if (IsCtrlF5Down())
        return Default;
    QString value;
    return BaseRead(Section, Ident, value) ? value : Default;
}

int TCvMemIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const
{
    if (IsCtrlF5Down())
        return Default;
    QString text;
    int value = 0;
    if (BaseRead(Section, Ident, text) && TryReadInteger(text, value))
        return value;
    return Default;
}

bool TCvMemIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    if (IsCtrlF5Down())
        return Default;
    // The default becomes 1 or 0, so "2" reads true, and text that is not an integer gives back
    // the default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TCvMemIniFile::ReadFloat(const QString& Section, const QString& Name, double Default) const
{
    if (IsCtrlF5Down())
        return Default;
    QString text;
    double value = 0;
    if (BaseRead(Section, Name, text) && !text.isEmpty() && plat::TryStrToFloat(text, value, plat::FormatSettings()))
        return value;
    return Default;
}

plat::TDateTime TCvMemIniFile::ReadDate(const QString& Section, const QString& Name, plat::TDateTime Default) const
{
    if (IsCtrlF5Down())
        return Default;
    QString text;
    plat::TDateTime value = 0;
    if (BaseRead(Section, Name, text) && !text.isEmpty() && plat::TryStrToDate(text, value))
        return value;
    return Default;
}

plat::TDateTime TCvMemIniFile::ReadDateTime(const QString& Section, const QString& Name, plat::TDateTime Default) const
{
    if (IsCtrlF5Down())
        return Default;
    QString text;
    plat::TDateTime value = 0;
    if (BaseRead(Section, Name, text) && !text.isEmpty() && plat::TryStrToDateTime(text, value))
        return value;
    return Default;
}

plat::TDateTime TCvMemIniFile::ReadTime(const QString& Section, const QString& Name, plat::TDateTime Default) const
{
    if (IsCtrlF5Down())
        return Default;
    QString text;
    plat::TDateTime value = 0;
    if (BaseRead(Section, Name, text) && !text.isEmpty() && plat::TryStrToTime(text, value))
        return value;
    return Default;
}

QStringList TCvMemIniFile::ReadSection(const QString& Section) const
{
    QStringList keys;
    if (const TSection* s = FindSection(Section))
        for (const TEntry& entry : s->Entries)
            keys << entry.Key;
    return keys;
}

QStringList TCvMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection& section : FSections)
        names << section.Name;
    return names;
}

QStringList TCvMemIniFile::ReadSectionValues(const QString& Section) const
{
    QStringList lines;
    if (const TSection* s = FindSection(Section))
        for (const TEntry& entry : s->Entries)
            lines << (entry.HasValue ? entry.Key + u'=' + entry.Value : entry.Key);
    return lines;
}

bool TCvMemIniFile::SectionExists(const QString& Section) const
{
    return FindSection(Section) != nullptr;
}

bool TCvMemIniFile::ValueExists(const QString& Section, const QString& Ident) const
{
    return FindEntry(Section, Ident) != nullptr;
}

// ---- Writes ------------------------------------------------------------------

void TCvMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    BaseWrite(Section, Ident, Value);
    // Set even when the value is unchanged, so any write forces a write-back.
    FWrited = true;
}

void TCvMemIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TCvMemIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCvMemIniFile::WriteFloat(const QString& Section, const QString& Name, double Value)
{
    WriteString(Section, Name, plat::FloatToStr(Value, plat::FormatSettings()));
}

void TCvMemIniFile::WriteDate(const QString& Section, const QString& Name, plat::TDateTime Value)
{
    WriteString(Section, Name, plat::DateToStr(Value));
}

void TCvMemIniFile::WriteDateTime(const QString& Section, const QString& Name, plat::TDateTime Value)
{
    WriteString(Section, Name, plat::DateTimeToStr(Value));
}

void TCvMemIniFile::WriteTime(const QString& Section, const QString& Name, plat::TDateTime Value)
{
    WriteString(Section, Name, plat::TimeToStr(Value));
}

void TCvMemIniFile::EraseSection(const QString& Section)
{
    for (auto it = FSections.begin(); it != FSections.end(); ++it) {
        if (SameName(it->Name, Section)) {
            // Section names are unique, so erasing the first match removes the section completely.
            FSections.erase(it);
            break;
        }
    }
    FWrited = true;
}

void TCvMemIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    if (TSection* s = FindSection(Section)) {
        for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it) {
            if (SameName(it->Key, Ident)) {
                // Only the first entry with the key is removed; another one later in the section
                // would then be the one read.
                s->Entries.erase(it);
                break;
            }
        }
    }
    // Set even when no such key existed.
    FWrited = true;
}

// ---- Write-back --------------------------------------------------------------

void TCvMemIniFile::UpdateFile()
{
    // When gloOrvelLib_GetExcepted reports true, nothing is written and no error is raised.
    if (!gloOrvelLib_GetExcepted())
        UpdateFile_NoLimit();
}

void TCvMemIniFile::UpdateFile_NoLimit()
{
    // With nothing written, even a missing file is not created.
    if (!FWrited)
        return;
    // A bare file name has the path ".", which is an existing folder, so no folder is created for
    // it.
    const QString folder = QFileInfo(FFileName).path();
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        ForceDirectoriesEx(folder);

    const QByteArray bytes = Serialize();
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ECvIniFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, file.errorString()));
    // A short write or a failed commit throws. Without a commit, QSaveFile drops its temporary
    // file, so the old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ECvIniFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, file.errorString()));
}

TCvIniFile::~TCvIniFile()
{
    try {
        UpdateFile();
    } catch (...) {
        // A destructor cannot pass the error on; callers that must know call UpdateFile first.
    }
}

// ---- Helpers -----------------------------------------------------------------

bool IsCtrlF5Down()
{
    const plat::IKeyboardState& keys = plat::KeyboardState();
    return keys.CtrlDown() && keys.F5Down();
}

void ForceDirectoriesEx(const QString& Path)
{
    // Back slashes become "/", so a network path in native form is recognized by the "//" test
    // below.
    const QString path = QDir::fromNativeSeparators(Path);
    QString prefix;
    QString rest = path;
    if (path.startsWith(QStringLiteral("//"))) {
        // Server and share of a network path: they exist or nothing can be made.
        const qsizetype serverEnd = path.indexOf(u'/', 2);
        // For "//srv/share/a/b", serverEnd is 5 and shareEnd is 11, giving the prefix
        // "//srv/share/" and the rest "a/b". For "//srv/share" with no further slash, the rest is
        // empty and nothing is created.
        const qsizetype shareEnd = serverEnd < 0 ? -1 : path.indexOf(u'/', serverEnd + 1);
        prefix = shareEnd < 0 ? path + u'/' : path.left(shareEnd + 1);
        rest = shareEnd < 0 ? QString() : path.mid(shareEnd + 1);
    } else if (path.startsWith(u'/')) {
        prefix = QStringLiteral("/");
        rest = path.mid(1);
    }

    QString acc = prefix;
    const QStringList parts = rest.split(u'/');
    for (const QString& part : parts) {
        // Doubled or trailing slashes give empty parts, which are skipped.
        if (part.isEmpty())
            continue;
        acc += part;
        // Each level is made by a single mkdir on the accumulated path; a level that already
        // exists is passed over.
        if (!QFileInfo(acc).isDir() && !QDir().mkdir(acc))
            throw EFolderError(QStringLiteral("Unable to create directory \"%1\"").arg(acc));
        acc += u'/';
    }
}
