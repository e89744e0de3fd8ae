#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <variant>
#include <vector>

#include "platform/datetime.h"

class THVSetUp;
class TCvMemIniFile;

// The key catalogue of the settings object: one row per key of ServerSetUp.Ini
// and SetUp.Ini with its file, section, typed read, default and receiving
// field. The same rows drive ReadSetUp, WriteSetUp and WriteLocalSetUp, so a
// key is added or changed in one place.

// The two settings files of the settings folder.
enum class TSetUpFile
{
    ServerSetUp, // ServerSetUp.Ini: the site settings the login stores
    SetUp,       // SetUp.Ini: the terminal's own settings
};

// The typed read (and write) of a key.
enum class TSetUpKeyType
{
    Bool,
    Integer,
    Float,
    String,
    Date,
    Time,
    DateTime,
    EnumText, // an enumeration stored as its name; other texts leave the field alone
};

// A key's value between the file and the field: Bool as bool, Integer and
// enumerations as int, Float and the date kinds as double, the texts as QString.
using TSetUpValue = std::variant<bool, int, double, QString>;

// What a read or a write needs besides the settings object and the files.
struct TSetUpContext
{
    plat::TDateTime Now = 0;
    plat::TDateTime Today = 0;
    // The executable's folder with its trailing "/".
    QString ExeFolder;
    // The built-in user names and passwords of the suite's direct database
    // connections, from the shipped defaults file (keys in upper case). Never
    // logged or shown.
    QHash<QString, QString> Credentials;
    // Set while reading: BASICPASSWORD was present but empty, so BASICPASSWORD2
    // is read.
    bool BasicPasswordWasEmpty = false;
};

using TSetUpDefaultFunc = std::function<TSetUpValue(const THVSetUp&, const TSetUpContext&)>;
using TSetUpGetFunc = std::function<TSetUpValue(const THVSetUp&)>;
using TSetUpSetFunc = std::function<void(THVSetUp&, const TSetUpValue&)>;
// Converts or limits a value just read; Default is the key's default.
using TSetUpRuleFunc = std::function<void(TSetUpValue& Value, const TSetUpValue& Default, const THVSetUp&, TSetUpContext&)>;
using TSetUpConditionFunc = std::function<bool(const THVSetUp&, const TSetUpContext&)>;
// The text the writer stores instead of the plain typed write.
using TSetUpWriteTextFunc = std::function<QString(const TSetUpValue& Value, const THVSetUp&, const TSetUpContext&)>;

struct TSetUpKey
{
    QString Key;
    TSetUpFile File = TSetUpFile::ServerSetUp;
    QString Section;
    TSetUpKeyType Type = TSetUpKeyType::String;
    TSetUpDefaultFunc Default;
    TSetUpGetFunc Get;
    TSetUpSetFunc Set; // through the field's setter where it has behaviour

    // Optional parts; empty functions mean "none".
    TSetUpRuleFunc Rule;
    // Read only when it holds; otherwise Otherwise runs (when given).
    TSetUpConditionFunc ReadCondition;
    std::function<void(THVSetUp&)> Otherwise;
    // Written only when it holds.
    TSetUpConditionFunc WriteCondition;
    TSetUpWriteTextFunc WriteText;
    // The key text the writer uses; empty means Key.
    QString WriteKey;
    // The file the writer puts the key in.
    TSetUpFile WriteFile = TSetUpFile::ServerSetUp;
    // A conditional second read of a key that belongs to another file; not a
    // key of its own in the counts.
    bool SecondRead = false;
    bool Read = true;    // false: written only
    bool Written = true; // false: read only
};

// Every row, in reading order: ServerSetUp.Ini [Setting] (the customer
// switches first, since other keys depend on them), SetUp.Ini [LOCAL],
// SetUp.Ini [Setting], then the conditional second reads of ServerSetUp.Ini,
// then the keys that are only written. Built once, on first use.
const std::vector<TSetUpKey>& SetUpKeyCatalogue();

// The number of keys of a file's section, counting every index of the
// patterned keys, without the second reads and the written-only keys.
int SetUpKeyCount(TSetUpFile File, const QString& Section);

// Reads every catalogued key into the settings object in catalogue order.
// The caller has set the program-wide short date format for the date keys.
void ReadSetUpKeys(THVSetUp& SetUp, const TCvMemIniFile& ServerSetUpIni, const TCvMemIniFile& SetUpIni,
    TSetUpContext& Context);

// Writes the keys whose writer puts them in File, with the writer's own
// conditions and texts. The caller saves the file.
void WriteSetUpKeys(const THVSetUp& SetUp, TSetUpFile File, TCvMemIniFile& Ini, const TSetUpContext& Context);

// ---- The shipped defaults file -------------------------------------------------
//
// The built-in user names and passwords that SetUp.Ini falls back to are not
// part of the program: they ship in the file "SetUpDefaults.Ini", section
// [Defaults], which lies in the shared folder "SetUp" beside the executable
// (also in per-user mode, where it is not copied to the users' folders). Its
// keys are those of SetUp.Ini [Setting] (USERNAME, BASICUSERNAME,
// GLOBALUSERNAME, PASSWORD, BASICPASSWORD, GLOBALPASSWORD, SQLSVR_USERNAME,
// SQLSVR_PASSWORD) and EMPTYPASSWORD, the replacement of a PASSWORD or
// BASICPASSWORD that is present but empty. A missing file or key means an
// empty default. Ctrl+F5 does not affect this file: it holds defaults.

QString SetUpDefaultsFileName();
QHash<QString, QString> LoadSetUpDefaults();

// A context for one read or write: the clock's now and today, the
// executable's folder and the shipped defaults.
TSetUpContext NewSetUpContext();
