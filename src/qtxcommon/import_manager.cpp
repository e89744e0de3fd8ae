/*
 * Keeps the import columns and the user's selection of them, stores that selection in the grid
 * ini, and turns one field's text into its selected column's value with checks. Definitions are
 * owned by FAllColumnsList, while the selection holds raw pointers into it or to the blank column,
 * so the same column can be selected twice. GRDReadIni rebuilds the selection by name through
 * SelColInfoSetting, or falls back to DefaultSetting. ColumnValueSet first parses the text by
 * field type, then checks length or digit limits on the parsed value, with dates read through
 * AsDateTime. TImportResults guards its map with its own mutex for the worker and main thread.
 */
#include "qtxcommon/import_manager.h"

#include <algorithm>
#include <cmath>

#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/float_format.h"
#include "platform/text.h"
#include "qtxcommon/csv_file.h"
#include "util/cv_ini_file.h"
#include "util/hv_setup.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// Holds the title-row count and date layout, apart from the selection's own section.
const QString SelColInfoSection = QStringLiteral("SelColInfo");

// value >= 10^n without overflow for any n (10^n is exact in a double up to
// n = 22, far beyond the 32-bit and float limits that are checked).
bool AtOrAbovePowerOfTen(double value, int n)
{
    // 10^309 and above overflow a double to infinity, so no finite value can reach them. A
    // negative value is never at or above 10^n, so only positive values meet this limit.
    if (n > 308)
        return false;
    return value >= std::pow(10.0, n);
}

QString FieldNameKey(int Index)
{
    // "%.3d" pads to at least three digits: 7 gives "FIELDNAME007", 1234 gives "FIELDNAME1234".
    return QString::asprintf("FIELDNAME%.3d", Index);
}

} // namespace

// ---- Results --------------------------------------------------------------------------

void TImportResults::Set(int Key, const QString& Value)
{
    std::lock_guard lock(FMutex);
    // A second result for the same line replaces the first.
    FItems[Key] = Value;
}

bool TImportResults::TryGetValue(int Key, QString& Value) const
{
    std::lock_guard lock(FMutex);
    const auto found = FItems.find(Key);
    if (found == FItems.end())
        return false;
    Value = found->second;
    return true;
}

void TImportResults::Clear()
{
    std::lock_guard lock(FMutex);
    FItems.clear();
}

int TImportResults::Count() const
{
    std::lock_guard lock(FMutex);
    return static_cast<int>(FItems.size());
}

std::map<int, QString> TImportResults::Snapshot() const
{
    std::lock_guard lock(FMutex);
    // Returns a copy taken under the lock, so the caller can walk it without holding the mutex.
    return FItems;
}

// ---- Creation -------------------------------------------------------------------------

TImportManager::TImportManager(const QString& OwnerClassName, const QString& AddSection)
    : FOwnerClassName(OwnerClassName), FAddSection(AddSection), FNullColumn(std::make_unique<TColumnInfo>())
{
    // Named NullColumnName so that SelColInfoSetting selects it by name and ColumnValueSet skips
    // it.
    FNullColumn->FieldNM = NullColumnName;
    FNullColumn->Caption = QStringLiteral("(") + gloOrvelLib_GetCaption(QStringLiteral("KARAGYOU")) + QStringLiteral(")");
    FNullColumn->FieldType = ftUnknown;
    FNullColumn->ColWidth = 64;
    PrefixLockName = ProgramBaseName();
    FileType = fstCommaSep;
    SortType = fsortFileName;
}

TImportManager::~TImportManager()
{
    // A lock file still held is left for the next program to take over.
    plat::CloseLockFile(FLockHandle);
}

// ---- Columns and selection ------------------------------------------------------------

TColumnInfo* TImportManager::AddColumnInfo()
{
    // Each definition is held by unique_ptr, so the selection's pointers stay valid when the
    // vector grows.
    FAllColumnsList.push_back(std::make_unique<TColumnInfo>());
    FAllColumnsList.back()->ColWidth = 64;
    return FAllColumnsList.back().get();
}

TColumnInfo* TImportManager::GetAllColInfo(int Index) const
{
    // An out-of-range index raises instead of reading past the vector.
    if (Index < 0 || Index >= AllColInfoCount())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FAllColumnsList[static_cast<size_t>(Index)].get();
}

TColumnInfo* TImportManager::GetSelColInfo(int Index) const
{
    if (Index < 0 || Index >= SelColInfoCount())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FSelColumnsList[static_cast<size_t>(Index)];
}

void TImportManager::SelColInfoSetting(const QStringList& ColumnsList)
{
    // Names with no definition add nothing, so the selection can be shorter than ColumnsList.
    FSelColumnsList.clear();
    for (const QString& name : ColumnsList) {
        if (name == NullColumnName) {
            FSelColumnsList.push_back(FNullColumn.get());
            continue;
        }
        const auto found = std::find_if(FAllColumnsList.begin(), FAllColumnsList.end(),
                                        [&](const auto& c) { return c->FieldNM == name; });
        if (found != FAllColumnsList.end())
            FSelColumnsList.push_back(found->get());
    }
}

void TImportManager::DefaultSetting()
{
    FSelColumnsList.clear();
    for (const auto& c : FAllColumnsList) {
        if (c->DefaultFlg)
            FSelColumnsList.push_back(c.get());
    }
}

TColumnInfo* TImportManager::SearchSelColInfo(const QString& AFieldNM) const
{
    for (TColumnInfo* c : FSelColumnsList) {
        if (c->FieldNM == AFieldNM)
            return c;
    }
    return nullptr;
}

int TImportManager::IndexOfSelColumns(const TColumnInfo* Column) const
{
    const auto found = std::find(FSelColumnsList.begin(), FSelColumnsList.end(), Column);
    // The first occurrence is found when a column is selected more than once.
    return found == FSelColumnsList.end() ? -1 : static_cast<int>(found - FSelColumnsList.begin());
}

bool TImportManager::GetSelColInfoMustFlg(const QString& ACaption) const
{
    // Matches by caption, not by field name.
    return std::any_of(FSelColumnsList.begin(), FSelColumnsList.end(),
                       [&](const TColumnInfo* c) { return c->Caption == ACaption && c->MustFlg; });
}

// ---- Stored selection -------------------------------------------------------------------

void TImportManager::GRDReadIni(TCvMemIniFile& IniFile)
{
    TitleRowCount = IniFile.ReadInteger(SelColInfoSection, QStringLiteral("FirstRowIsTitle"), 0);
    // The date layout is taken from the settings every time, whatever the ini holds.
    DateFormat = HVSetUp().YMD;
    QString section = QStringLiteral("SELECT_COLUMNS");
    if (!FAddSection.isEmpty())
        section += u'_' + FAddSection;
    const int count = IniFile.ReadInteger(section, QStringLiteral("COLUMN_COUNT"), 0);
    // A missing or non-positive count means no stored selection: the definitions' defaults apply.
    if (count <= 0) {
        DefaultSetting();
        return;
    }
    QStringList names;
    // The keys are 1-based, as GRDWriteIni writes them. A missing key reads as an empty name,
    // which is dropped unless some definition has that name.
    for (int i = 1; i <= count; ++i)
        names << IniFile.ReadString(section, FieldNameKey(i), QString());
    SelColInfoSetting(names);
}

void TImportManager::GRDWriteIni(TCvMemIniFile& IniFile)
{
    IniFile.WriteInteger(SelColInfoSection, QStringLiteral("FirstRowIsTitle"), TitleRowCount);
    IniFile.WriteString(SelColInfoSection, QStringLiteral("DateFormat"), DateFormat);
    QString section = QStringLiteral("SELECT_COLUMNS");
    if (!FAddSection.isEmpty())
        section += u'_' + FAddSection;
    // Erasing first removes FIELDNAME keys left from a longer earlier selection, which would
    // otherwise outlive COLUMN_COUNT.
    IniFile.EraseSection(section);
    IniFile.WriteInteger(section, QStringLiteral("COLUMN_COUNT"), SelColInfoCount());
    for (int i = 0; i < SelColInfoCount(); ++i)
        IniFile.WriteString(section, FieldNameKey(i + 1), FSelColumnsList[static_cast<size_t>(i)]->FieldNM);
}

// ---- Conversion ---------------------------------------------------------------------------

bool TImportManager::ColumnValueSet(TColumnInfo* ImpColInfo, const TFieldData& CsvField, QString& ErrMsg,
                                    QString& ErrID)
{
    return ColumnValueSet(ImpColInfo, CsvField.AsString(), ErrMsg, ErrID);
}

bool TImportManager::ColumnValueSet(TColumnInfo* ImpColInfo, const QString& Text, QString& ErrMsg, QString& ErrID)
{
    TColumnInfo* const c = ImpColInfo;
    // No column, an unnamed one or the blank column take nothing: success, with ErrMsg and ErrID
    // untouched.
    if (!c || c->FieldNM.isEmpty() || c->FieldNM == NullColumnName)
        return true;
    c->SetAsString(Text);
    // Resetting the integer before any check means a blank or failing field does not keep the
    // previous row's value.
    c->SetAsInteger(0);
    // Some messages name the column in quotes, others plainly, as the suite's
    // other import programs show them.
    const QString quoted = plat::QuotedStr(c->Caption);
    const QString nullError = QStringLiteral("MES_NULLERROR");
    const QString ketaError = QStringLiteral("MES_KETASUERROR");
    // Sets both the key and its message, and gives false so each check can return it directly.
    auto failWithKey = [&](const QString& key, const QString& argument) {
        ErrID = key;
        ErrMsg = gloOrvelLib_GetMessage(key, argument);
        return false;
    };

    // A control character (TAB aside: C0, DEL, C1) or a line or paragraph
    // separator is no text any column takes, and the server refuses the
    // save that carries one; a NUL would even cut the text where it is stored.
    for (const QChar ch : Text) {
        const char16_t u = ch.unicode();
        // TAB (U+0009) passes; LF (U+000A), DEL (U+007F) and U+0085 fail.
        if ((u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return failWithKey(QStringLiteral("MES_CONTROLCHAR"), quoted);
    }
    // Text of only spaces counts as blank.
    const bool blank = plat::Trim(Text).isEmpty();
    if (c->MustFlg && blank)
        return failWithKey(nullError, quoted);

    try {
        switch (c->FieldType) {
        case ftString:
            break;
        case ftInteger: {
            if (!blank) {
                // Thousands separators go first: "1,234" reads as 1234.
                QString s = gloOrvelLib_RemoveComma(Text);
                if (c->LengthCutFlg) {
                    const qsizetype point = s.indexOf(u'.');
                    // With LengthCutFlg the fraction is dropped: "12.75" reads as 12. A leading
                    // point (".5") is left as it is.
                    if (point > 0)
                        s = s.left(point);
                }
                int value = 0;
                if (!TryStrToDecimalInt(s, value))
                    return failWithKey(QStringLiteral("MES_NOTNUMBER"), c->Caption);
                c->SetAsInteger(value);
            }
            // For a required integer column, an explicit 0 counts as missing, as a blank does.
            if (c->MustFlg && c->AsInteger() == 0)
                return failWithKey(nullError, quoted);
            break;
        }
        case ftFloat: {
            if (!blank) {
                double value = 0;
                if (!plat::TryStrToFloat(gloOrvelLib_RemoveComma(Text), value)) {
                    // This failure, like the time and date ones below, leaves ErrID unset.
                    ErrMsg = QStringLiteral("実数に変換できません。  ") + quoted;
                    return false;
                }
                c->SetAsFloat(value);
            }
            if (c->MustFlg && c->AsFloat() == 0)
                return failWithKey(nullError, quoted);
            break;
        }
        case ftTime: {
            if (!blank) {
                plat::TDateTime value = 0;
                if (!plat::TryStrToDateTime(Text, value)) {
                    ErrMsg = c->Caption + QStringLiteral(": ") + gloOrvelLib_GetCaption(QStringLiteral("ERRORTIMEVALUE"));
                    return false;
                }
                // Only the time of day is kept from the parsed value.
                c->SetAsDateTime(plat::TimeOf(value));
            }
            if (c->MustFlg && c->AsDateTime() == 0)
                return failWithKey(nullError, quoted);
            break;
        }
        case ftDateTime: {
            if (!blank) {
                plat::TDateTime value = -1;
                try {
                    // A throw and a negative result take the same error path below.
                    value = AsDateTime(Text);
                } catch (const EConvertError&) {
                    value = -1;
                }
                if (value < 0) {
                    ErrMsg = c->Caption + QStringLiteral(": ") +
                             gloOrvelLib_GetCaption(QStringLiteral("MES_ERROR_YMDCHANGE"));
                    return false;
                }
                c->SetAsDateTime(value);
            }
            if (c->MustFlg && c->AsDateTime() == 0)
                return failWithKey(nullError, quoted);
            break;
        }
        default:
            break;
        }

        // These limits are checked on the converted value, after the parsing above.
        switch (c->FieldType) {
        case ftString:
            if (Text.size() > c->MaxLength) {
                if (!c->LengthCutFlg)
                    return failWithKey(ketaError, quoted);
                // Cut by code-page bytes, never inside a double-byte character.
                c->SetAsString(plat::CutToSystemBytes(Text, c->MaxLength));
            }
            break;
        case ftInteger:
            // MaxLength is the number of digits allowed: with 5, 99999 passes and 100000 fails.
            if (AtOrAbovePowerOfTen(c->AsInteger(), c->MaxLength))
                return failWithKey(ketaError, quoted);
            break;
        case ftFloat:
            // The limit applies to the integer part: with MaxLength 7 and MaxDecimal 2, 99999.99
            // passes and 100000 fails.
            if (AtOrAbovePowerOfTen(c->AsFloat(), c->MaxLength - c->MaxDecimal))
                return failWithKey(ketaError, quoted);
            break;
        default:
            break;
        }
    } catch (const Exception& e) {
        // Any other failure: its text is taken as a message key.
        ErrMsg = gloOrvelLib_GetMessage(e.Message(), quoted);
        return false;
    }
    return true;
}

// ---- Dates by layout ----------------------------------------------------------------------

plat::TDateTime TImportManager::AsDateTime(const QString& AField) const
{
    if (AField.isEmpty())
        return 0;
    // The tokens are found in any letter case: a site layout "YYYY/MM/DD"
    // must not turn every date into 1900-01-01.
    enum { kYear, kMonth, kDay };
    // Positions are 1-based for plat::Copy; 0 marks a token the layout lacks.
    int pos[3] = {
        static_cast<int>(DateFormat.indexOf(QStringLiteral("yyyy"), 0, Qt::CaseInsensitive)) + 1,
        static_cast<int>(DateFormat.indexOf(QStringLiteral("mm"), 0, Qt::CaseInsensitive)) + 1,
        static_cast<int>(DateFormat.indexOf(QStringLiteral("dd"), 0, Qt::CaseInsensitive)) + 1,
    };
    if (pos[kYear] == 0 || pos[kMonth] == 0 || pos[kDay] == 0)
        throw EConvertError(QStringLiteral("The date layout \"%1\" lacks a year, month or day").arg(DateFormat));

    auto notADate = [&] { return EConvertError(QStringLiteral("'%1' is not a valid date").arg(AField)); };
    // Parts start as 1900-01-01 and each token overwrites its own part.
    int parts[3] = {1900, 1, 1};
    // Each round takes the leftmost token not yet read and sets its position to 0. So the tokens
    // are read left to right, and a shift from a one-digit part reaches only later ones.
    for (;;) {
        int token = -1;
        for (int k = 0; k < 3; ++k) {
            if (pos[k] > 0 && (token < 0 || pos[k] < pos[token]))
                token = k;
        }
        if (token < 0)
            break;
        const int at = pos[token];
        pos[token] = 0;
        if (token == kYear) {
            // The year always takes four characters.
            if (!plat::TryStrToInt(plat::Copy(AField, at, 4), parts[kYear]))
                throw notADate();
            continue;
        }
        // Month and day take two characters, or one when the two are not a
        // number (2024/3/5); then every later token moves one to the left.
        int value = 0;
        // Layout "yyyy/mm/dd" with "2024/3/5": the month at 6 reads "3/", which is not a number.
        // It then reads "3", and the day's position 9 becomes 8, which points at "5".
        if (!plat::TryStrToInt(plat::Copy(AField, at, 2), value)) {
            if (!plat::TryStrToInt(plat::Copy(AField, at, 1), value))
                throw notADate();
            for (int k = 0; k < 3; ++k) {
                if (pos[k] > at)
                    --pos[k];
            }
        }
        parts[token] = value;
    }
    plat::TDateTime result = 0;
    // An impossible date such as month 13 or 30 February is refused here.
    if (!plat::TryEncodeDate(parts[kYear], parts[kMonth], parts[kDay], result))
        throw notADate();
    return result;
}

bool TImportManager::TryStrToDateTimeEx(const QString& Fmt, const QString& iStr, plat::TDateTime& oDateTime) const
{
    // The short date format is changed on a copy, so the shared format settings stay as they were.
    plat::TFormatSettings settings = plat::FormatSettings();
    settings.ShortDateFormat = Fmt;
    return plat::TryStrToDateTime(iStr, oDateTime, settings);
}

QString TImportManager::ProgramBaseName()
{
    const QString name = gloOrvelLib_GetExeFileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // The last dot is cut: "imp.exe" gives "imp" and "a.b.exe" gives "a.b". A name starting with
    // its only dot stays whole.
    return dot > 0 ? name.left(dot) : name;
}
