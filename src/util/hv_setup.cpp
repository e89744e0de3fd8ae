#include "util/hv_setup.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>

#include "util/cv_ini_file.h"
#include "util/hv_setup_catalogue.h"
#include "util/orvel_folders.h"
#include "util/orvel_numbers.h"
#include "platform/currency.h"
#include "platform/exception.h"
#include "platform/float_format.h"
#include "platform/folders.h"
#include "platform/format_settings.h"
#include "platform/text.h"

namespace {

// Decimals of the three rounding accessors: outside 0..5 they count as 0.
int UsableDecimals(int decimals)
{
    return decimals < 0 || decimals > 5 ? 0 : decimals;
}

// Value fixed to four decimals, as ticks of 1/10000 (a tie to the even tick).
std::int64_t Ticks(double value)
{
    return plat::Currency::FromDouble(value).Raw();
}

QString FormatTicks2(std::int64_t ticks)
{
    const bool negative = ticks < 0;
    std::int64_t m = negative ? -ticks : ticks;
    m = (m + 50) / 100; // hundredths, half away from zero
    QString text = QString::number(m / 100) + plat::FormatSettings().DecimalSeparator
        + QStringLiteral("%1").arg(m % 100, 2, 10, QLatin1Char('0'));
    if (negative && m != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

// Owned by this unit; released by FreeHVSetUp, never by static destruction,
// so the shutdown order stays in the program's hands. Created and freed on the
// main thread only (start-up, shutdown); other threads only read it.
THVSetUp* Instance = nullptr;

} // namespace

// ---- Records ---------------------------------------------------------------

void THB_Nouhinsyo::Init()
{
    Title.clear();
    KingakuPrtFlg = true;
    LSyamei = hbtstAitesakimei;
    RSyamei = hbtstZisyamei;
    LSealMarkFlg = false;
    RSealMarkFlg = false;
    HeaderInfo.clear();
}

QString TRecVersion::GetAPIVersion() const
{
    try {
        const QString year = plat::Copy(date, 3, 2);
        const QString month = plat::Copy(date, 6, 2);
        const int day = plat::StrToInt(plat::Copy(date, 9, 2));
        return QStringLiteral("API:") + year + month + QLatin1Char('.') + QString::number(day);
    } catch (...) {
        return QString();
    }
}

// ---- Lifecycle -----------------------------------------------------------------

THVSetUp::THVSetUp()
{
    SetCreationDefaults();
    ReadSetUp();
}

THVSetUp::~THVSetUp() = default;

void THVSetUp::SetCreationDefaults()
{
    OnAfterReadSetUp = nullptr;
    OnWriteSetUp = nullptr;
    GlobalMode = false;
    NoConnectBasicArea = false;
    HvLiteMode = false;
    TantoCDLength = 6;
    TantoCDJustify = 0;
    TantoCDBlock = 0;
    for (TKBTyouhyo_Tyumonsyo& layout : KBTyouhyo_Tyumonsyos)
        layout.Title.clear();
    JyucyuInput_Add_MituSansyoFlg = false;
    JyucyuInput_Add_NouhinKensyuFlg = false;
    for (THB_Nouhinsyo& note : HB_Nouhinsyos)
        note.Init();
    LDAPAuth = false;
    AuthServer.clear();
    Domain.clear();
}

namespace {

const QString ServerSetUpName = QStringLiteral("ServerSetUp.Ini");
const QString SetUpName = QStringLiteral("SetUp.Ini");
// The layout of the date keys in both files, whatever the site's date order.
const QString FileDateFormat = QStringLiteral("YYYY/MM/DD");

bool FileExists(const QString& path)
{
    return QFileInfo(path).isFile();
}

// Copies a file, replacing the target when asked; failures are the caller's
// to ignore.
bool CopyFile(const QString& source, const QString& target, bool overwrite)
{
    if (!FileExists(source))
        return false;
    if (FileExists(target)) {
        if (!overwrite)
            return false;
        QFile::remove(target);
    }
    return QFile::copy(source, target);
}

// Puts the program-wide short date format back to the site's YMD when a read
// or write ends, whichever way it ends.
class TDateFormatRestore
{
public:
    explicit TDateFormatRestore(THVSetUp& setUp) : FSetUp(setUp) {}
    ~TDateFormatRestore() { FSetUp.SetShortDateFormat(FSetUp.YMD); }
    TDateFormatRestore(const TDateFormatRestore&) = delete;
    TDateFormatRestore& operator=(const TDateFormatRestore&) = delete;

private:
    THVSetUp& FSetUp;
};

} // namespace

QString THVSetUp::SettingsFolder(bool Seed)
{
    if (!gloOrvelLib_IsMetaFrame()) {
        // Beside the executable; a folder that cannot be created raises.
        return plat::EnsureAppFolder(QStringLiteral("Setup")) + u'/';
    }
    // The user's own folder; creation failures are ignored here and leave the
    // read with no files, so every key takes its default.
    const QString folder = gloOrvelLib_GetUserFolder(QStringLiteral("SetUp"));
    if (Seed && !FileExists(plat::ResolveEntry(folder, SetUpName))) {
        const QString exeFolder = plat::AppDir();
        if (CopyFile(plat::ResolvePath(exeFolder, QStringLiteral("SetUp/SetUp.ini")), folder + QStringLiteral("SetUp.ini"),
                false)) {
            CopyFile(plat::ResolvePath(exeFolder, QStringLiteral("SetUp/ServerSetUp.Ini")),
                folder + QStringLiteral("ServerSetUp.Ini"), true);
            CopyFile(plat::ResolvePath(exeFolder, QStringLiteral("SetUp/User.dat")), folder + QStringLiteral("User.dat"), true);
        }
    }
    return folder;
}

void THVSetUp::CopyToSharedFolder(const QString& FileName, const QString& SharedName)
{
    if (!gloOrvelLib_IsMetaFrame())
        return;
    const QString shared = plat::EnsureAppFolder(QStringLiteral("Setup"));
    CopyFile(FileName, plat::ResolveEntry(shared, SharedName), true);
}

void THVSetUp::ReadSetUp()
{
    const QString folder = SettingsFolder(true);
    TCvIniFile setUpIni(plat::ResolveEntry(folder, SetUpName));
    TCvIniFile serverIni(plat::ResolveEntry(folder, ServerSetUpName));
    TSetUpContext context = NewSetUpContext();

    std::exception_ptr error;
    SetShortDateFormat(FileDateFormat);
    try {
        ReadSetUpKeys(*this, serverIni, setUpIni, context);
        Use_TimePanel = true;
    } catch (...) {
        error = std::current_exception();
    }
    // The finishing step runs whatever happened to the keys; the read's own
    // error is the one the caller sees.
    SetShortDateFormat(YMD);
    if (OnAfterReadSetUp) {
        try {
            OnAfterReadSetUp(&serverIni);
        } catch (...) {
            if (!error)
                throw;
        }
    }
    if (error)
        std::rethrow_exception(error);
}

void THVSetUp::WriteSetUp()
{
    const QString folder = SettingsFolder(false);
    const QString fileName = plat::ResolveEntry(folder, ServerSetUpName);
    const TSetUpContext context = NewSetUpContext();
    {
        TDateFormatRestore restore(*this);
        TCvMemIniFile ini(fileName);
        SetShortDateFormat(FileDateFormat);
        WriteSetUpKeys(*this, TSetUpFile::ServerSetUp, ini, context);
        ini.UpdateFile();
    }
    CopyToSharedFolder(fileName, ServerSetUpName);
    WriteLocalSetUp();
    if (OnWriteSetUp)
        OnWriteSetUp(this);
}

void THVSetUp::WriteLocalSetUp()
{
    const QString folder = SettingsFolder(false);
    const QString fileName = plat::ResolveEntry(folder, SetUpName);
    const TSetUpContext context = NewSetUpContext();
    {
        TDateFormatRestore restore(*this);
        TCvMemIniFile ini(fileName);
        SetShortDateFormat(FileDateFormat);
        WriteSetUpKeys(*this, TSetUpFile::SetUp, ini, context);
        ini.UpdateFile();
    }
    CopyToSharedFolder(fileName, SetUpName);
}

// ---- Accessors ---------------------------------------------------------------

plat::TDateTime THVSetUp::GetOffsetTime() const
{
    return OffsetHour / 24.0;
}

plat::TDateTime THVSetUp::Day_SaichiTime() const
{
    if (!UserCode[122])
        return DayChgTimeE;
    // A latest-finish time before the day change belongs to the next day.
    if (SaichiTime >= 0 && SaichiTime <= DayChgTime)
        return SaichiTime + 1;
    return SaichiTime;
}

THVSetUpJTankaKbn THVSetUp::JisekiTankaKbn() const
{
    if (JisekiTanka >= 0 && JisekiTanka <= 2)
        return static_cast<THVSetUpJTankaKbn>(JisekiTanka);
    return dsujtankaTantoKikai;
}

bool THVSetUp::WrbInpOnlyToday() const
{
    return UserCode[22] && FWrbInpOnlyToday;
}

void THVSetUp::SetWrbInpOnlyToday(bool value)
{
    FWrbInpOnlyToday = value;
}

void THVSetUp::SetSuryoDecimal(int value)
{
    FSuryoDecimal = value < 0 ? 0 : value;
}

QString THVSetUp::GetKBTyouhyo_Tyumonsyo15_StampFrameNMs(int index) const
{
    if (index < 0 || index > 2)
        return QString();
    return FKBTyouhyo_Tyumonsyo15_StampFrameNMs[static_cast<std::size_t>(index)];
}

void THVSetUp::SetKBTyouhyo_Tyumonsyo15_StampFrameNMs(int index, const QString& value)
{
    if (index >= 0 && index <= 2)
        FKBTyouhyo_Tyumonsyo15_StampFrameNMs[static_cast<std::size_t>(index)] = value;
}

QString THVSetUp::GetKBTyouhyo_Tyumonsyo15_TyukiStrs(int index) const
{
    if (index < 0 || index > 2)
        return QString();
    return FKBTyouhyo_Tyumonsyo15_TyukiStrs[static_cast<std::size_t>(index)];
}

void THVSetUp::SetKBTyouhyo_Tyumonsyo15_TyukiStrs(int index, const QString& value)
{
    if (index >= 0 && index <= 2)
        FKBTyouhyo_Tyumonsyo15_TyukiStrs[static_cast<std::size_t>(index)] = value;
}

bool THVSetUp::GetUserCode(int n) const
{
    return n >= 1 && n <= 180 && UserCode[static_cast<std::size_t>(n)];
}

void THVSetUp::SetUserCode(int n, bool value)
{
    if (n >= 1 && n <= 180)
        UserCode[static_cast<std::size_t>(n)] = value;
}

// ---- Calculations --------------------------------------------------------------

double THVSetUp::RoundTanka(double x) const
{
    return gloOrvelLib_RoundDown(x, UsableDecimals(TankaDecimal));
}

double THVSetUp::RoundSuryo(double x) const
{
    return gloOrvelLib_RoundDown(x, UsableDecimals(SuryoDecimal()));
}

double THVSetUp::RoundKingaku(double x) const
{
    return RoundKingaku(x, KingakuDecimal);
}

double THVSetUp::RoundKingaku(double x, int kingakuDecimal) const
{
    const int decimals = UsableDecimals(kingakuDecimal);
    if (!UserCode[30])
        return gloOrvelLib_RoundDown(x, decimals);
    // Rounded up: x × 10^decimals fixed to four decimals (which absorbs the
    // floating-point error of 12.00004), then the ceiling.
    std::int64_t p = 1;
    for (int i = 0; i < decimals; ++i)
        p *= 10;
    plat::Currency scaled;
    if (!plat::Currency::TryFromDouble(x * static_cast<double>(p), scaled))
        return x;
    const std::int64_t raw = scaled.Raw();
    const std::int64_t ceiling = raw >= 0 ? (raw + 9999) / 10000 : raw / 10000;
    return static_cast<double>(ceiling) / static_cast<double>(p);
}

bool THVSetUp::IsKetaOver(double x) const
{
    if (UserCode[71]) {
        // Digits of the general format: a sign and an exponent count too.
        const QString text = plat::FloatToStr(x);
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        const qsizetype length = dot < 0 ? text.size() : text.size() - 1;
        return length > 15;
    }
    return x > 9999999999.0 || x < -9999999999.0;
}

double THVSetUp::MiniteToKousuCoreToExtended(double value, int kousuType) const
{
    if (value == 0.0)
        return 0.0;
    const std::int64_t m = Ticks(value);
    switch (kousuType) {
    case 0: {
        const std::int64_t hours = m / 600000;
        const std::int64_t rest = m - hours * 600000; // minutes, in ticks
        // rest / 100 fixed to four decimals, a tie to the even tick.
        const plat::Currency part = plat::Currency::FromRaw(rest) / 100;
        return static_cast<double>(hours) + part.ToDouble();
    }
    case 1: {
        // Hours to the millionth (m × 100 / 60 in millionths; no ties occur).
        const std::int64_t num = m * 100;
        std::int64_t micro = num / 60;
        const std::int64_t rem = num % 60;
        if (rem * 2 >= 60)
            ++micro;
        else if (rem * 2 <= -60)
            --micro;
        std::int64_t hundredths = 0;
        if (UserCode[30])
            hundredths = micro >= 0 ? (micro + 5000) / 10000 : (micro - 5000) / 10000;
        else
            hundredths = micro / 10000;
        return static_cast<double>(hundredths) / 100.0;
    }
    default:
        return value;
    }
}

QString THVSetUp::MiniteToKousuCore(double value, int kousuType) const
{
    if (value == 0.0)
        return QString();
    std::int64_t k = Ticks(MiniteToKousuCoreToExtended(value, kousuType));
    switch (kousuType) {
    case 0: {
        const std::int64_t hundredths = (k % 10000) / 100;
        if (k > 0 && hundredths >= 60)
            k += 4000;
        else if (k <= 0 && hundredths <= -60)
            k -= 4000;
        return FormatTicks2(k);
    }
    case 1:
        return FormatTicks2(k);
    default:
        return QString::number(k / 10000);
    }
}

QString THVSetUp::FormatKousu(int value) const
{
    return MiniteToKousuCore(value, KousuType);
}

void THVSetUp::SetShortDateFormat(const QString& text)
{
    plat::FormatSettings().ShortDateFormat = text;
}

QString THVSetUp::GetShortDateFormat() const
{
    return plat::FormatSettings().ShortDateFormat;
}

// ---- Unit routines ---------------------------------------------------------------

namespace {
template <typename F>
double WithSettings(double x, F round)
{
    try {
        return round(HVSetUp());
    } catch (...) {
        // Without the settings object the value is cut to a whole number.
        return gloOrvelLib_RoundDown(x, 0);
    }
}
} // namespace

double RoundTanka(double x)
{
    return WithSettings(x, [x](const THVSetUp& s) { return s.RoundTanka(x); });
}

double RoundKingaku(double x)
{
    return WithSettings(x, [x](const THVSetUp& s) { return s.RoundKingaku(x); });
}

double RoundSuryo(double x)
{
    return WithSettings(x, [x](const THVSetUp& s) { return s.RoundSuryo(x); });
}

THVSetUp& HVSetUp()
{
    if (!Instance)
        Instance = new THVSetUp(); // an exception leaves no instance behind
    return *Instance;
}

bool HVSetUpAssigned()
{
    return Instance != nullptr;
}

void FreeHVSetUp()
{
    delete Instance;
    Instance = nullptr;
}
