#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/exception.h"

// The language resource store: every caption, message and button text of the
// program is a key that is looked up here at run time, in one text file of
// KEY=VALUE lines per language (Resource.txt, Resource1.txt .. Resource3.txt
// in the SetUp folder). A text that the file lacks shows as "*KEY", so that a
// missing text is visible on screen rather than blank.

// A resource file that exists but cannot be read.
class EHVResourceError : public Exception
{
public:
    using Exception::Exception;
};

enum TLangType
{
    ltNormal,
    ltLang1,
    ltLang2,
    ltLang3,
};

enum TCaptionType
{
    ctInput,
    ctView,
};

// A font read from the store.
struct TCaptionTypeRec
{
    std::uint8_t Charset = 0;
    QString Name;
    int Size = 0;   // points
    bool Flg = false; // the values have been read
};

// May replace the key that is actually searched for.
using THVResourceConvertKeyIntoEvent = std::function<void(const QString& ResourceKey, QString& ConvertKey)>;

// One entry of the store.
class TResource
{
public:
    QString Key;
    QString Value;
};

class THVResource
{
public:
    using TNotifyEvent = std::function<void(THVResource* Sender)>;

    // Reads the file of the given language (the one of ltNormal by default).
    // A setup folder that cannot be created raises EFolderError.
    explicit THVResource(TLangType LangType = ltNormal);
    ~THVResource();
    THVResource(const THVResource&) = delete;
    THVResource& operator=(const THVResource&) = delete;

    // The text of Key: a key beginning with "#" is its own rest, literally;
    // "SPACE" and the empty key give ""; a key that is missing or whose value
    // is empty gives "*" + the upper-cased key.
    QString getResource(const QString& Key);
    // getResource with every "<BR>" turned into CR LF.
    QString ResToCaption(const QString& ResourceKey);
    // Loads the file again.
    void Refresh();

    // Reads one font from the store into FontValue.
    void getFontValue(TCaptionType CaptionType);
    void FontFlgReset(TCaptionType CaptionType);

    TLangType LangType() const { return FLangType; }
    // Chooses the folder and file of the language and loads it; then tells
    // OnLanguageChanged (not while constructing).
    void SetLangType(TLangType Value);
    int RuleType() const { return FRuleType; }
    // 0: the Resource files, 1: the DISP_ files. Reloads with the language of
    // the command line (not the current one).
    void SetRuleType(int Value);
    const TCaptionTypeRec& FontValue() const { return FFontValue; }
    void SetFontValue(const TCaptionTypeRec& Value) { FFontValue = Value; }

    // The file in use and the companion names chosen with it.
    const QString& ResFileName() const { return FResFileName; }
    const QString& KihonFileName() const { return FKihonFileName; }
    const QString& HintName() const { return FHintName; }
    // Number of entries the store holds (one per distinct key).
    int Count() const { return static_cast<int>(FResourceStr.size()); }

    TNotifyEvent OnLanguageChanged;
    THVResourceConvertKeyIntoEvent OnConvertKeyInto;

private:
    void ChooseFileNames();
    void LoadResource();

    bool FReadFlag = true;
    std::vector<std::unique_ptr<TResource>> FResourceStr; // sorted by Key, ordinal
    QStringList FKihonStr;
    bool FCreating = false;
    QString FResFileName;
    QString FKihonFileName;
    QString FHintName;
    // Never set in this program; a design-time host would reload on every lookup.
    bool FDesignMode = false;
    TCaptionTypeRec FCaptionTypeRecI;
    TCaptionTypeRec FCaptionTypeRecV;
    QStringList SaveStr;
    QStringList SaveStrIndex;
    TLangType FLangType = ltNormal;
    TCaptionTypeRec FFontValue;
    int FRuleType = 0;
};

// The language the command line asks for: the first parameter that is exactly
// "LANG=LANG1", "LANG=LANG2" or "LANG=LANG3"; ltNormal without one.
TLangType GetLangTypeParam();
TLangType GetLangTypeParam(const QStringList& Params);

// The process-wide store, created on first use with the language of the
// command line. Created on the main thread during start-up; afterwards other
// threads only read it.
THVResource& HVResource();
bool HVResourceAssigned();
// Destroys the store; the program calls it at shutdown after the central data
// module is gone. A later HVResource() would create a new one.
void FreeHVResource();
