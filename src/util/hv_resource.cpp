#include "util/hv_resource.h"

#include <algorithm>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

// Owned by this unit and released by FreeHVResource, never by static
// destruction, so that the program decides when it goes (after the central
// data module, whose destruction still reads texts).
THVResource* Instance = nullptr;
std::mutex InstanceLock;

// Markers of getFontValue for a value the file does not give.
constexpr int kNoCharset = 64;
constexpr int kNoSize = 100;
constexpr int kDefaultSize = 9;
const QString kDefaultFontName = QStringLiteral("Tahoma");

// Qt fonts carry no character set: the charset of the screen's menu font is
// the default one, which lets the system choose by the text.
constexpr std::uint8_t kMenuFontCharset = 1;

QString FontSuffix(TCaptionType CaptionType)
{
    return CaptionType == ctInput ? QStringLiteral("_I") : QStringLiteral("_V");
}

// The lines of a text file split at CR LF, LF or CR; a line break at the end
// ends the last line rather than starting an empty one.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(line);
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

THVResource::THVResource(TLangType LangType)
{
    FReadFlag = true;
    FCaptionTypeRecI.Flg = false;
    FCaptionTypeRecV.Flg = false;
    FCreating = true;
    try {
        SetLangType(LangType);
    } catch (...) {
        FCreating = false;
        throw;
    }
    FCreating = false;
}

THVResource::~THVResource() = default;

void THVResource::SetLangType(TLangType Value)
{
    FLangType = Value;
    ChooseFileNames();
    LoadResource();
    if (OnLanguageChanged && !FCreating && !FDesignMode)
        OnLanguageChanged(this);
}

void THVResource::SetRuleType(int Value)
{
    FRuleType = Value;
    SetLangType(GetLangTypeParam());
}

void THVResource::ChooseFileNames()
{
    FDesignMode = false;
    // With METAFRAME every user has an own SetUp folder under USERS; its
    // creation failures are left to the file read. Beside the executable a
    // folder that cannot be created raises.
    const QString folder = gloOrvelLib_IsMetaFrame() ? gloOrvelLib_GetUserFolder(QStringLiteral("SetUp"))
                                                     : plat::EnsureAppFolder(QStringLiteral("Setup"));
    const int lang = static_cast<int>(FLangType);
    if (FRuleType == 1) {
        FResFileName = plat::ResolveEntry(folder, QStringLiteral("DISP_%1.txt").arg(lang));
        FHintName = plat::ResolveEntry(folder, QStringLiteral("HINT_%1.txt").arg(lang));
        FKihonFileName.clear();
    } else {
        const QString suffix = lang == 0 ? QString() : QString::number(lang);
        FResFileName = plat::ResolveEntry(folder, QStringLiteral("Resource%1.txt").arg(suffix));
        FKihonFileName = plat::ResolveEntry(folder, QStringLiteral("KihonStr%1.txt").arg(suffix));
        FHintName.clear();
    }
}

void THVResource::LoadResource()
{
    QStringList lines;
    if (QFileInfo(FResFileName).isFile()) {
        QFile file(FResFileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EHVResourceError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(FResFileName, file.errorString()));
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        // Not UTF-8: the store keeps what it held.
        if (decoder.hasError())
            return;
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        lines = SplitLines(text);
    }

    SaveStr.clear();
    SaveStrIndex.clear();
    FResourceStr.clear();
    for (const QString& line : lines) {
        // A line without "=" gives nothing a lookup could find.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        auto entry = std::make_unique<TResource>();
        entry->Key = line.left(eq);
        entry->Value = line.mid(eq + 1);
        FResourceStr.push_back(std::move(entry));
    }
    std::stable_sort(FResourceStr.begin(), FResourceStr.end(),
                     [](const auto& a, const auto& b) { return plat::CompareStr(a->Key, b->Key) < 0; });
    // A key written more than once keeps its first line, so that the binary
    // search gives one answer whatever the number of entries.
    FResourceStr.erase(std::unique(FResourceStr.begin(), FResourceStr.end(),
                                   [](const auto& a, const auto& b) { return a->Key == b->Key; }),
                       FResourceStr.end());
}

void THVResource::Refresh()
{
    FReadFlag = true;
    FResourceStr.clear();
    FKihonStr.clear();
    LoadResource();
}

QString THVResource::getResource(const QString& Key)
{
    if (Key.startsWith(u'#'))
        return Key.mid(1);
    const QString key = plat::UpperCase(Key);
    if (key.isEmpty())
        return QString();
    if (FDesignMode)
        LoadResource();
    if (key == QLatin1String("SPACE"))
        return QString();
    if (!FReadFlag)
        Refresh();

    QString convertKey = key;
    if (OnConvertKeyInto)
        OnConvertKeyInto(key, convertKey);

    QString result;
    int lo = 0;
    int hi = Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const TResource& entry = *FResourceStr[static_cast<std::size_t>(mid)];
        const int cmp = plat::CompareStr(entry.Key, convertKey);
        if (cmp == 0) {
            result = entry.Value;
            break;
        }
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }

    if (convertKey == QLatin1String("HVCLOSE")) {
        // The close button's text is centred with blanks to a width of at least nine.
        result.remove(QChar(0x3000));
        result = plat::Trim(result);
        while (result.size() <= 8)
            result = u' ' + result + u' ';
    }
    if (result.isEmpty())
        result = u'*' + key;
    return result;
}

QString THVResource::ResToCaption(const QString& ResourceKey)
{
    return getResource(ResourceKey).replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"));
}

void THVResource::getFontValue(TCaptionType CaptionType)
{
    TCaptionTypeRec rec = CaptionType == ctInput ? FCaptionTypeRecI : FCaptionTypeRecV;
    if (!rec.Flg) {
        const QString suffix = FontSuffix(CaptionType);
        const int charset = plat::StrToIntDef(getResource(QStringLiteral("@FONT@CHAR") + suffix), kNoCharset) & 0xFF;
        rec.Charset = charset == kNoCharset ? kMenuFontCharset : static_cast<std::uint8_t>(charset);
        const int size = plat::StrToIntDef(getResource(QStringLiteral("@FONT@SIZE") + suffix), kNoSize);
        rec.Size = size == kNoSize ? kDefaultSize : size;
        const QString nameKey = QStringLiteral("@FONT@NAME") + suffix;
        const QString name = getResource(nameKey);
        rec.Name = name == u'*' + nameKey ? kDefaultFontName : name;
        rec.Flg = true;
    }
    FFontValue = rec;
}

void THVResource::FontFlgReset(TCaptionType CaptionType)
{
    (CaptionType == ctInput ? FCaptionTypeRecI : FCaptionTypeRecV).Flg = false;
}

TLangType GetLangTypeParam()
{
    return GetLangTypeParam(gloOrvelLib_CommandLineParams());
}

TLangType GetLangTypeParam(const QStringList& Params)
{
    for (const QString& param : Params) {
        if (param == QLatin1String("LANG=LANG1"))
            return ltLang1;
        if (param == QLatin1String("LANG=LANG2"))
            return ltLang2;
        if (param == QLatin1String("LANG=LANG3"))
            return ltLang3;
    }
    return ltNormal;
}

THVResource& HVResource()
{
    std::lock_guard guard(InstanceLock);
    if (!Instance)
        Instance = new THVResource(GetLangTypeParam()); // an exception leaves no instance behind
    return *Instance;
}

bool HVResourceAssigned()
{
    std::lock_guard guard(InstanceLock);
    return Instance != nullptr;
}

void FreeHVResource()
{
    std::lock_guard guard(InstanceLock);
    delete Instance;
    Instance = nullptr;
}
