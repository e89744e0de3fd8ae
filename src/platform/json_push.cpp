#include "platform/json_push.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "platform/http_client.h"
#include "platform/json_limits.h"

namespace plat {

namespace {

// The bytes of a long string gathered in a mapping of their own, grown in
// place: never in a heap block grown by doubling, whose freed copies a heap
// that reused free room for them keeps in memory beside the string.
class TMappedBytes
{
public:
    TMappedBytes() = default;
    TMappedBytes(const TMappedBytes&) = delete;
    TMappedBytes& operator=(const TMappedBytes&) = delete;
    ~TMappedBytes() { Clear(); }
    std::size_t Size() const { return FSize; }
    const char* Data() const { return FData; }
    void Append(const char* Bytes, std::size_t N)
    {
        if (FSize + N > FRoom) {
            std::size_t room = std::max<std::size_t>(FRoom * 2, 4 * 1024 * 1024);
            while (room < FSize + N)
                room *= 2;
            void* grown = FData ? ::mremap(FData, FRoom, room, MREMAP_MAYMOVE)
                                : ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (grown == MAP_FAILED)
                throw std::bad_alloc();
            FData = static_cast<char*>(grown);
            FRoom = room;
        }
        std::memcpy(FData + FSize, Bytes, N);
        FSize += N;
    }
    void Clear()
    {
        if (FData)
            ::munmap(FData, FRoom);
        FData = nullptr;
        FSize = FRoom = 0;
    }

private:
    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FRoom = 0;
};

} // namespace

namespace {

// What a byte is inside a string: most bytes need nothing but a step.
enum : std::uint8_t { kPlain = 0, kQuote, kBackslash, kControl, kHigh };

struct TByteKinds
{
    std::uint8_t Kind[256];
    constexpr TByteKinds() : Kind{}
    {
        for (int c = 0; c < 256; ++c)
            Kind[c] = c < 0x20 ? kControl : c == '"' ? kQuote : c == '\\' ? kBackslash : c >= 0x80 ? kHigh : kPlain;
    }
};
constexpr TByteKinds kStringBytes;

constexpr bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

constexpr bool IsNumberByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& Out, std::uint32_t Code)
{
    if (Code < 0x80) {
        Out.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

// The byte as an error names it: a printable character quoted, else its code.
QString ByteText(unsigned char c)
{
    if (c >= 0x20 && c < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(static_cast<char>(c)));
    return QStringLiteral("byte 0x%1").arg(static_cast<int>(c), 2, 16, QLatin1Char('0'));
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; Integral when it has
// neither fraction nor exponent.
bool IsJsonNumber(std::string_view Text, bool& Integral)
{
    std::size_t i = 0;
    const std::size_t n = Text.size();
    if (i < n && Text[i] == '-')
        ++i;
    if (i >= n)
        return false;
    if (Text[i] == '0') {
        ++i;
    } else if (Text[i] >= '1' && Text[i] <= '9') {
        while (i < n && Text[i] >= '0' && Text[i] <= '9')
            ++i;
    } else {
        return false;
    }
    Integral = true;
    if (i < n && Text[i] == '.') {
        Integral = false;
        const std::size_t from = ++i;
        while (i < n && Text[i] >= '0' && Text[i] <= '9')
            ++i;
        if (i == from)
            return false;
    }
    if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
        Integral = false;
        ++i;
        if (i < n && (Text[i] == '+' || Text[i] == '-'))
            ++i;
        const std::size_t from = i;
        while (i < n && Text[i] >= '0' && Text[i] <= '9')
            ++i;
        if (i == from)
            return false;
    }
    return i == n;
}

// Whether a number that a double cannot hold is too large (not too small):
// the power of ten of its first significant digit is positive.
bool Overflows(std::string_view Text)
{
    long long power = 0;
    std::size_t i = Text.front() == '-' ? 1 : 0;
    bool significant = false;
    long long intDigits = 0;
    for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
        significant = significant || Text[i] != '0';
        if (significant)
            ++intDigits;
    }
    power = intDigits;
    if (!significant && i < Text.size() && Text[i] == '.') {
        for (++i; i < Text.size() && Text[i] == '0'; ++i)
            --power;
    }
    const auto e = Text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t k = e + 1;
        const bool negative = Text[k] == '-';
        if (Text[k] == '+' || Text[k] == '-')
            ++k;
        long long exponent = 0;
        for (; k < Text.size(); ++k)
            exponent = std::min<long long>(exponent * 10 + (Text[k] - '0'), 1000000000LL);
        power += negative ? -exponent : exponent;
    }
    return power > 0;
}

} // namespace

TJsonKeep::TJsonKeep(std::initializer_list<std::string_view> Names,
                     std::initializer_list<std::pair<std::string_view, const TJsonKeep*>> Inner)
{
    FMembers.reserve(Names.size());
    for (const std::string_view name : Names) {
        FMembers.emplace(name, nullptr);
        FLongest = std::max(FLongest, name.size());
    }
    for (const auto& [name, rule] : Inner) {
        FMembers[name] = rule;
        FLongest = std::max(FLongest, name.size());
    }
}

class TJsonPushParser::TImpl
{
public:
    TImpl(std::initializer_list<std::string_view> Members, TJsonElementSink Sink, const TJsonKeep* Keep)
        : FStreamed(Members.begin(), Members.end()), FSink(std::move(Sink)), FRootKeep(Keep)
    {
    }

    void Feed(std::string_view Chunk)
    {
        if (FBroken)
            throw EJsonError(QStringLiteral("Invalid JSON: the parse has already failed."));
        try {
            Run(reinterpret_cast<const unsigned char*>(Chunk.data()), Chunk.size());
        } catch (...) {
            FBroken = true;
            throw;
        }
        FOffset += Chunk.size();
    }

    Json Finish()
    {
        if (FBroken)
            throw EJsonError(QStringLiteral("Invalid JSON: the parse has already failed."));
        FBroken = true;
        if (FState == sNumber) {
            EndNumber(FToken);
            FState = FDepth == 0 ? sDone : sCommaOrEnd;
        }
        if (FState != sDone) {
            if (FOffset == 0 || (FState == sValue && FDepth == 0 && !FRootStarted))
                throw EJsonError(QStringLiteral("Invalid JSON: the text holds no value."));
            throw EJsonError(
                QStringLiteral("Invalid JSON: the text ends at byte %1 before its value is complete.").arg(FOffset));
        }
        return std::move(FRoot);
    }

private:
    enum TState : std::uint8_t {
        sValue,      // a value (the root, after a colon or a comma in an array)
        sValueOrEnd, // after '[': a value or ']'
        sKey,        // after a comma in an object: a name
        sKeyOrEnd,   // after '{': a name or '}'
        sColon,
        sCommaOrEnd, // after a value in an array or object
        sDone,       // after the root value: blanks only
        sString,
        sNumber,
        sLiteral,
    };
    // Where a string's escape stands.
    enum TEscape : std::uint8_t {
        eNone,
        eBackslash, // after '\'
        eHex,       // in the four digits of \u
        eLowSlash,  // after a high surrogate: '\' of its low one expected
        eLowU,      // 'u' of the low surrogate expected
        eLowHex,    // in the low surrogate's four digits
    };

    using TMembers = Json::object_t::Container;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Objects with fewer members are searched one by one.
    static constexpr std::size_t kIndexFrom = 16;
    // Values between two looks at the program's end.
    static constexpr unsigned kTickEvents = 4096;

    // The names of a wide object: open addressing over the members'
    // positions, so that indexing a member copies no name.
    class TNameIndex
    {
    public:
        std::size_t Find(const TMembers& Members, std::string_view Name) const
        {
            for (std::size_t i = Hash(Name) & FMask;; i = (i + 1) & FMask) {
                const std::uint32_t slot = FSlots[i];
                if (slot == 0)
                    return kNone;
                if (Members[slot - 1].first == Name)
                    return slot - 1;
            }
        }
        // The last member, just appended.
        void Add(const TMembers& Members)
        {
            if (Members.size() * 2 > FSlots.size()) {
                Rebuild(Members);
                return;
            }
            Place(Members, Members.size() - 1);
        }
        void Rebuild(const TMembers& Members)
        {
            std::size_t size = 64;
            while (size < Members.size() * 4)
                size *= 2;
            FSlots.assign(size, 0);
            FMask = size - 1;
            for (std::size_t i = 0; i < Members.size(); ++i)
                Place(Members, i);
        }

    private:
        static std::size_t Hash(std::string_view Name) { return std::hash<std::string_view>()(Name); }
        void Place(const TMembers& Members, std::size_t At)
        {
            std::size_t i = Hash(Members[At].first) & FMask;
            while (FSlots[i] != 0)
                i = (i + 1) & FMask;
            FSlots[i] = static_cast<std::uint32_t>(At + 1);
        }
        std::vector<std::uint32_t> FSlots;
        std::size_t FMask = 0;
    };

    // An open array or object. The levels are kept when they close: the
    // next object at the same depth reuses the name index's table and
    // starts from the names of the last one.
    struct TLevel
    {
        Json* Value = nullptr;
        bool Object = false;
        // The object's names so far are distinct and are the first names of
        // Names (the last object's at this depth, all distinct): a name that
        // is the next one of Names needs no search.
        bool OnNames = false;
        bool Indexed = false;
        TNameIndex Index;
        std::vector<std::string> Names;
        // The root member whose elements go to the sink; empty for none.
        std::string_view Streamed;
        // What is kept of the object's members or the array's elements
        // (null: all); Discard: nothing of it is built.
        const TJsonKeep* Keep = nullptr;
        bool Discard = false;
        // The rules of the object's members so far, by place, and those of
        // Names under the rule NamesKeep: a name met on Names needs no look-up.
        std::vector<const TJsonKeep*> Inners;
        std::vector<const TJsonKeep*> NameInners;
        const TJsonKeep* NamesKeep = nullptr;
    };

    // --- the scan ---------------------------------------------------------

    void Run(const unsigned char* p, std::size_t n)
    {
        const unsigned char* const begin = p;
        const unsigned char* const end = p + n;
        FChunkBegin = begin;
        if (FOffset == 0 && FBomLeft == 3 && n > 0 && p[0] != 0xEF)
            FBomLeft = 0;
        while (FBomLeft > 0 && p < end) {
            static constexpr unsigned char bom[] = {0xEF, 0xBB, 0xBF};
            if (*p != bom[3 - FBomLeft])
                Fail(p, QStringLiteral("an incomplete byte order mark"));
            ++p;
            --FBomLeft;
        }
        while (p < end) {
            switch (FState) {
            case sString:
                p = ScanString(p, end);
                break;
            case sNumber:
                p = ScanNumber(p, end);
                break;
            case sLiteral:
                p = ScanLiteral(p, end);
                break;
            default:
                while (p < end && IsBlank(*p))
                    ++p;
                if (p < end)
                    p = Structural(p, end);
                break;
            }
        }
    }

    [[noreturn]] void Fail(const unsigned char* At, const QString& What) const
    {
        throw EJsonError(QStringLiteral("Invalid JSON: %1 at byte %2.").arg(What).arg(Position(At)));
    }

    std::uint64_t Position(const unsigned char* At) const { return FOffset + static_cast<std::uint64_t>(At - FChunkBegin); }

    // A byte outside strings, numbers and literals.
    const unsigned char* Structural(const unsigned char* p, const unsigned char* end)
    {
        const unsigned char c = *p;
        switch (FState) {
        case sValue:
        case sValueOrEnd:
            if (c == ']' && FState == sValueOrEnd) {
                EndContainer(false);
                return p + 1;
            }
            return StartValue(p, end);
        case sKey:
        case sKeyOrEnd:
            if (c == '}' && FState == sKeyOrEnd) {
                EndContainer(true);
                return p + 1;
            }
            if (c != '"')
                Fail(p, QStringLiteral("a member name expected, %1 found").arg(ByteText(c)));
            return BeginString(p + 1, end, true);
        case sColon:
            if (c != ':')
                Fail(p, QStringLiteral("':' expected after a member name, %1 found").arg(ByteText(c)));
            FState = sValue;
            return p + 1;
        case sCommaOrEnd: {
            const bool object = Top().Object;
            if (c == ',') {
                FState = object ? sKey : sValue;
                return p + 1;
            }
            if (c == (object ? '}' : ']')) {
                EndContainer(object);
                return p + 1;
            }
            Fail(p, QStringLiteral("',' or '%1' expected, %2 found").arg(QString(QLatin1Char(object ? '}' : ']')), ByteText(c)));
        }
        case sDone:
            Fail(p, QStringLiteral("%1 after the value").arg(ByteText(c)));
        default:
            Fail(p, QStringLiteral("%1 unexpected").arg(ByteText(c)));
        }
    }

    const unsigned char* StartValue(const unsigned char* p, const unsigned char* end)
    {
        const unsigned char c = *p;
        FRootStarted = true;
        // A member's value has its rule from its name (Key); an element has
        // its array's.
        if (FDepth == 0) {
            FValueKeep = FRootKeep;
            FDiscard = false;
        } else if (!Top().Object) {
            FValueKeep = Top().Keep;
            FDiscard = Top().Discard;
        }
        switch (c) {
        case '{':
            Enter(true);
            FState = sKeyOrEnd;
            return p + 1;
        case '[':
            Enter(false);
            FState = sValueOrEnd;
            return p + 1;
        case '"':
            return BeginString(p + 1, end, false);
        case 't':
        case 'f':
        case 'n':
            FLiteral = c == 't' ? "true" : c == 'f' ? "false" : "null";
            FLiteralAt = 1;
            FState = sLiteral;
            return p + 1;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                FToken.clear();
                FState = sNumber;
                return ScanNumber(p, end);
            }
            Fail(p, QStringLiteral("a value expected, %1 found").arg(ByteText(c)));
        }
    }

    const unsigned char* ScanLiteral(const unsigned char* p, const unsigned char* end)
    {
        while (p < end && FLiteral[FLiteralAt] != '\0') {
            if (*p != static_cast<unsigned char>(FLiteral[FLiteralAt]))
                Fail(p, QStringLiteral("an invalid literal (not %1)").arg(QLatin1String(FLiteral)));
            ++p;
            ++FLiteralAt;
        }
        if (FLiteral[FLiteralAt] == '\0') {
            switch (FLiteral[0]) {
            case 't':
                Put(Json(true));
                break;
            case 'f':
                Put(Json(false));
                break;
            default:
                Put(Json(nullptr));
                break;
            }
        }
        return p;
    }

    const unsigned char* ScanNumber(const unsigned char* p, const unsigned char* end)
    {
        const unsigned char* from = p;
        while (p < end && IsNumberByte(*p))
            ++p;
        if (p == end) {
            FToken.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(p - from));
            if (FToken.size() > kMaxNumberBytes)
                Fail(p, QStringLiteral("a number longer than %1 bytes").arg(kMaxNumberBytes));
            return p;
        }
        FNumberEnd = p;
        if (FToken.empty()) {
            EndNumber(std::string_view(reinterpret_cast<const char*>(from), static_cast<std::size_t>(p - from)));
        } else {
            FToken.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(p - from));
            EndNumber(FToken);
        }
        return p;
    }

    void EndNumber(std::string_view Text)
    {
        bool integral = false;
        if (!IsJsonNumber(Text, integral))
            throw EJsonError(QStringLiteral("Invalid JSON: '%1' is not a number, ending at byte %2.")
                                 .arg(QString::fromLatin1(Text.data(), static_cast<qsizetype>(std::min<std::size_t>(Text.size(), 64))))
                                 .arg(FNumberEnd ? Position(FNumberEnd) : FOffset));
        FNumberEnd = nullptr;
        const char* first = Text.data();
        const char* last = first + Text.size();
        if (integral) {
            if (Text.front() == '-') {
                std::int64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) {
                    Put(Json(value));
                    return;
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) {
                    Put(Json(value));
                    return;
                }
            }
        }
        double value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc::result_out_of_range) {
            if (Overflows(Text))
                throw EJsonError(QStringLiteral("Invalid JSON: number overflow parsing '%1'.")
                                     .arg(QString::fromLatin1(first, static_cast<qsizetype>(std::min<std::size_t>(Text.size(), 64)))));
            value = Text.front() == '-' ? -0.0 : 0.0;
        } else if (result.ec != std::errc()) {
            throw EJsonError(QStringLiteral("Invalid JSON: '%1' is not a number.")
                                 .arg(QString::fromLatin1(first, static_cast<qsizetype>(std::min<std::size_t>(Text.size(), 64)))));
        }
        Put(Json(value));
    }

    const unsigned char* BeginString(const unsigned char* p, const unsigned char* end, bool Key)
    {
        FStringIsKey = Key;
        FState = sString;
        FEscape = eNone;
        FUtf8Need = 0;
        FBuffered = false;
        FToken.clear();
        FLong.Clear();
        FStringBytes = 0;
        // A string that is not kept is checked, not gathered; nor is a name
        // longer than any its object keeps.
        FKeepChars = !FDiscard;
        FKeyLimit = Key && !FDiscard && FDepth > 0 && Top().Keep ? Top().Keep->LongestName() : kNone;
        FRootStarted = true;
        return ScanString(p, end);
    }

    // Bytes of the string under way, gathered when it is kept.
    void Gather(const unsigned char* From, const unsigned char* To)
    {
        const std::size_t n = static_cast<std::size_t>(To - From);
        FStringBytes += n;
        if (!FKeepChars)
            return;
        FToken.append(reinterpret_cast<const char*>(From), n);
        if (FToken.size() > FKeyLimit) {
            // A name no rule of its object holds: looked up, it is not found.
            FKeepChars = false;
            FToken = std::string();
        }
        // A long value's bytes go on in a mapping of their own, FToken
        // holding the latest (its escapes included) until it is full.
        if (!FStringIsKey && FToken.size() >= kMapPieceBytes) {
            FLong.Append(FToken.data(), FToken.size());
            FToken.clear();
        }
    }

    // The string's bytes up to its closing quote or the piece's end. A string
    // met whole within one piece and without escapes is taken from the piece
    // as it stands; others are gathered in FToken.
    const unsigned char* ScanString(const unsigned char* p, const unsigned char* end)
    {
        const unsigned char* run = p;
        while (p < end) {
            if (FEscape != eNone || FUtf8Need != 0) {
                // Slow bytes: an escape or the rest of a UTF-8 sequence.
                if (FUtf8Need != 0) {
                    if (*p < FUtf8Low || *p > FUtf8High)
                        Fail(p, QStringLiteral("invalid UTF-8 (%1) in a string").arg(ByteText(*p)));
                    FUtf8Low = 0x80;
                    FUtf8High = 0xBF;
                    --FUtf8Need;
                    ++p;
                    continue;
                }
                const unsigned char* const at = p;
                p = EscapeByte(p);
                FStringBytes += static_cast<std::size_t>(p - at);
                run = p;
                continue;
            }
            // The tight loop: plain ASCII.
            while (p < end && kStringBytes.Kind[*p] == kPlain)
                ++p;
            if (p == end)
                break;
            switch (kStringBytes.Kind[*p]) {
            case kQuote: {
                if (FBuffered) {
                    Gather(run, p);
                    EndString(std::string_view(), true);
                } else {
                    FStringBytes = static_cast<std::size_t>(p - run);
                    EndString(std::string_view(reinterpret_cast<const char*>(run), FStringBytes), false);
                }
                return p + 1;
            }
            case kBackslash:
                Gather(run, p);
                FBuffered = true;
                FEscape = eBackslash;
                ++p;
                run = p;
                break;
            case kControl:
                Fail(p, QStringLiteral("a control character (%1) in a string").arg(ByteText(*p)));
            default:
                p = Utf8Lead(p);
                break;
            }
        }
        Gather(run, end);
        FBuffered = true;
        if (FStringBytes > kMaxStringBytes)
            Fail(end, QStringLiteral("a string longer than %1 bytes").arg(kMaxStringBytes));
        return end;
    }

    // The lead byte of a UTF-8 sequence (RFC 3629: no overlong forms, no
    // surrogates, nothing past U+10FFFF); its continuation bytes follow.
    const unsigned char* Utf8Lead(const unsigned char* p)
    {
        const unsigned char c = *p;
        FUtf8Low = 0x80;
        FUtf8High = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            FUtf8Need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            FUtf8Need = 2;
            if (c == 0xE0)
                FUtf8Low = 0xA0;
            else if (c == 0xED)
                FUtf8High = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            FUtf8Need = 3;
            if (c == 0xF0)
                FUtf8Low = 0x90;
            else if (c == 0xF4)
                FUtf8High = 0x8F;
        } else {
            Fail(p, QStringLiteral("invalid UTF-8 (%1) in a string").arg(ByteText(c)));
        }
        return p + 1;
    }

    const unsigned char* EscapeByte(const unsigned char* p)
    {
        const unsigned char c = *p;
        switch (FEscape) {
        case eBackslash: {
            char plain = 0;
            switch (c) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u':
                FEscape = eHex;
                FHexLeft = 4;
                FCode = 0;
                return p + 1;
            default:
                Fail(p, QStringLiteral("an invalid escape \\%1 in a string").arg(ByteText(c)));
            }
            if (FKeepChars)
                FToken.push_back(plain);
            FEscape = eNone;
            return p + 1;
        }
        case eHex:
        case eLowHex: {
            const int digit = HexValue(c);
            if (digit < 0)
                Fail(p, QStringLiteral("\\u must be followed by four hex digits, %1 found").arg(ByteText(c)));
            FCode = (FCode << 4) | static_cast<std::uint32_t>(digit);
            if (--FHexLeft > 0)
                return p + 1;
            if (FEscape == eHex) {
                if (FCode >= 0xD800 && FCode <= 0xDBFF) {
                    FHigh = FCode;
                    FEscape = eLowSlash;
                    return p + 1;
                }
                if (FCode >= 0xDC00 && FCode <= 0xDFFF)
                    Fail(p, QStringLiteral("a lone low surrogate \\u%1 in a string").arg(FCode, 4, 16, QLatin1Char('0')));
                if (FKeepChars)
                    AppendUtf8(FToken, FCode);
            } else {
                if (FCode < 0xDC00 || FCode > 0xDFFF)
                    Fail(p, QStringLiteral("a high surrogate not followed by a low one in a string"));
                if (FKeepChars)
                    AppendUtf8(FToken, 0x10000 + ((FHigh - 0xD800) << 10) + (FCode - 0xDC00));
            }
            FEscape = eNone;
            return p + 1;
        }
        case eLowSlash:
        case eLowU:
            if (c != (FEscape == eLowSlash ? '\\' : 'u'))
                Fail(p, QStringLiteral("a high surrogate not followed by a low one in a string"));
            if (FEscape == eLowSlash) {
                FEscape = eLowU;
            } else {
                FEscape = eLowHex;
                FHexLeft = 4;
                FCode = 0;
            }
            return p + 1;
        default:
            return p;
        }
    }

    // The string is complete: Text, or FToken when it was gathered.
    void EndString(std::string_view Text, bool Gathered)
    {
        if (FStringIsKey) {
            // A name cut short by its object's rule is no name it keeps.
            if (!FDiscard)
                Key(Gathered ? (FKeepChars ? std::string_view(FToken) : std::string_view()) : Text,
                    Gathered && !FKeepChars);
            FState = sColon;
            return;
        }
        if (FDiscard) {
            Tick();
            AfterValue();
            return;
        }
        if (!Gathered) {
            Put(Json(std::string(Text)));
            return;
        }
        if (FLong.Size() > 0) {
            // Made once, of its size, from the mapping, which goes.
            FLong.Append(FToken.data(), FToken.size());
            FToken.clear();
            std::string text(FLong.Data(), FLong.Size());
            FLong.Clear();
            Put(Json(std::move(text)));
            return;
        }
        // A long string gathered across pieces goes into the tree as it is,
        // its room cut to its size, rather than beside a copy of it; a short
        // one is copied and its room kept for the next.
        if (FToken.size() < kOwnFrom) {
            Put(Json(FToken));
            return;
        }
        std::string gathered;
        gathered.swap(FToken);
        if (gathered.capacity() - gathered.size() > gathered.size() / 16) {
            Json value(std::string(gathered.data(), gathered.size()));
            std::string().swap(gathered);
            Put(std::move(value));
            return;
        }
        Put(Json(std::move(gathered)));
    }

    // --- the tree ---------------------------------------------------------

    TLevel& Top() { return FLevels[FDepth - 1]; }

    std::string_view StreamedName(std::string_view Name) const
    {
        if (!FSink)
            return {};
        for (const std::string_view s : FStreamed)
            if (s == Name)
                return s;
        return {};
    }

    // Once the program is being ended, a parse that has run for the grace
    // time stops: the answers its last requests get (a save read back, the
    // log-out) take a fraction of it and are still read.
    void Tick()
    {
        if (++FEvents % kTickEvents != 0 || !HttpRequestsCancelled())
            return;
        const auto ran = std::chrono::steady_clock::now() - FStart;
        if (ran >= std::chrono::milliseconds(JsonEndGraceMs()))
            throw EJsonLimitError(QStringLiteral("Reading JSON stopped: the program is being ended."));
    }

    // Places a value: the root, the next element of an array or the value of
    // the member just named. Returns where it went.
    Json* Place(Json&& Value)
    {
        if (FDiscard)
            return nullptr;
        if (FDepth == 0) {
            FRoot = std::move(Value);
            return &FRoot;
        }
        TLevel& parent = Top();
        if (!parent.Object) {
            auto& elements = parent.Value->get_ref<Json::array_t&>();
            elements.push_back(std::move(Value));
            return &elements.back();
        }
        *FMember = std::move(Value);
        return FMember;
    }

    // A complete scalar.
    void Put(Json&& Value)
    {
        Tick();
        Place(std::move(Value));
        AfterValue();
    }

    void AfterValue()
    {
        if (FDepth == 0) {
            FState = sDone;
            FDiscard = false;
            return;
        }
        FState = sCommaOrEnd;
        FDiscard = Top().Discard;
        if (!Top().Streamed.empty())
            Offer(Top());
    }

    void Enter(bool Object)
    {
        Tick();
        if (static_cast<int>(FDepth) >= kJsonMaxDepth)
            throw EJsonLimitError(
                QStringLiteral("Invalid JSON: arrays and objects nest deeper than %1 levels.").arg(kJsonMaxDepth));
        std::string_view streamed;
        if (!Object && FDepth == 1 && FLevels[0].Object && !FDiscard)
            streamed = FStreamNext;
        Json* placed = FDiscard ? nullptr : Place(Object ? Json::object() : Json::array());
        if (FDepth == FLevels.size())
            FLevels.emplace_back();
        TLevel& level = FLevels[FDepth++];
        level.Value = placed;
        level.Object = Object;
        level.Indexed = false;
        level.Streamed = streamed;
        level.Discard = FDiscard;
        level.Keep = FDiscard ? nullptr : FValueKeep;
        level.OnNames = Object && !FDiscard;
        level.Inners.clear();
        if (level.OnNames && !level.Names.empty())
            placed->get_ref<Json::object_t&>().reserve(level.Names.size());
    }

    void EndContainer(bool Object)
    {
        TLevel& level = Top();
        if (Object && !level.Discard) {
            // The next object at this depth starts from these names, unless
            // they are the ones it already has.
            const auto& members = static_cast<const TMembers&>(level.Value->get_ref<const Json::object_t&>());
            if (!level.OnNames || members.size() != level.Names.size()) {
                level.Names.clear();
                for (const auto& member : members)
                    level.Names.push_back(member.first);
                level.NameInners.swap(level.Inners);
                level.NamesKeep = level.Keep;
            } else if (level.NamesKeep != level.Keep) {
                level.NameInners.swap(level.Inners);
                level.NamesKeep = level.Keep;
            }
        }
        --FDepth;
        AfterValue();
    }

    // A member's name in a kept object. Unknown: a name longer than any
    // its object's rule keeps, which it does not keep.
    void Key(std::string_view Name, bool Unknown)
    {
        Tick();
        TLevel& level = Top();
        auto& members = static_cast<TMembers&>(level.Value->get_ref<Json::object_t&>());
        FStreamNext = std::string_view();
        FValueKeep = nullptr;
        const std::size_t at = members.size();
        const bool onNames = level.OnNames && !Unknown && at < level.Names.size() && level.Names[at] == Name;
        if (level.Keep) {
            // A member its object does not keep is read and let go: no
            // place among the members, so the names kept still follow the
            // last object's.
            if (onNames && level.NamesKeep == level.Keep)
                FValueKeep = level.NameInners[at];
            else if (Unknown || !level.Keep->Kept(Name, FValueKeep)) {
                FDiscard = true;
                return;
            }
        }
        if (FDepth == 1)
            FStreamNext = StreamedName(Name);
        if (!onNames) {
            // Off the last object's names: the name is looked for among the
            // members so far.
            if (level.OnNames) {
                level.OnNames = false;
                if (at >= kIndexFrom) {
                    level.Indexed = true;
                    level.Index.Rebuild(members);
                }
            }
            std::size_t found = kNone;
            if (level.Indexed) {
                found = level.Index.Find(members, Name);
            } else {
                for (std::size_t i = 0; i < at; ++i)
                    if (members[i].first == Name) {
                        found = i;
                        break;
                    }
            }
            if (found != kNone) {
                if (!FStreamNext.empty())
                    throw EJsonError(QStringLiteral("Invalid JSON: the member \"%1\" is given twice.")
                                         .arg(QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size()))));
                FMember = &members[found].second;
                return;
            }
        }
        if (at >= static_cast<std::size_t>(kJsonMaxMembers))
            throw EJsonLimitError(
                QStringLiteral("Invalid JSON: an object holds more than %1 members.").arg(kJsonMaxMembers));
        if (at == members.capacity())
            Grow(members);
        members.emplace_back(std::string(Name), Json());
        level.Inners.push_back(FValueKeep);
        if (level.Indexed) {
            level.Index.Add(members);
        } else if (!level.OnNames && members.size() == kIndexFrom) {
            level.Indexed = true;
            level.Index.Rebuild(members);
        }
        FMember = &members.back().second;
    }

    // Room for more members. The vector's own growth would copy its
    // members (their names are const, so a member cannot be moved), and with
    // them every value already read, deeply: an order's arrays once per
    // doubling of the root. Here the values move; only the names are copied.
    static void Grow(TMembers& Members)
    {
        TMembers grown;
        grown.reserve(std::max<std::size_t>(8, Members.capacity() * 2));
        for (auto& member : Members)
            grown.emplace_back(member.first, std::move(member.second));
        Members.swap(grown);
    }

    // The streamed array's last element is complete: the sink may take it.
    void Offer(TLevel& Array)
    {
        auto& elements = Array.Value->get_ref<Json::array_t&>();
        if (FSink(Array.Streamed, FRoot, elements.back()))
            elements.pop_back();
    }

    // Past these a text is no longer read as a number or a string; no
    // answer of the suite comes near them (a value is at most 256 KiB).
    static constexpr std::size_t kMaxNumberBytes = 4096;
    static constexpr std::size_t kMaxStringBytes = std::size_t{1} << 30;
    // A gathered string from this size on is moved into the tree.
    static constexpr std::size_t kOwnFrom = 64 * 1024;
    // A value's gathered bytes past this go on in a mapping (FLong).
    static constexpr std::size_t kMapPieceBytes = 256 * 1024;

    const std::vector<std::string_view> FStreamed;
    const TJsonElementSink FSink;
    const TJsonKeep* const FRootKeep;
    // The value under way: what is kept of it, and whether nothing is.
    const TJsonKeep* FValueKeep = nullptr;
    bool FDiscard = false;
    Json FRoot;
    std::vector<TLevel> FLevels;
    std::size_t FDepth = 0;
    Json* FMember = nullptr;
    // The root member just named, when its elements go to the sink.
    std::string_view FStreamNext;
    TState FState = sValue;
    bool FRootStarted = false;
    bool FBroken = false;
    int FBomLeft = 3;
    std::uint64_t FOffset = 0;
    const unsigned char* FChunkBegin = nullptr;
    const unsigned char* FNumberEnd = nullptr;
    // A string, number or literal under way.
    std::string FToken;
    TMappedBytes FLong;
    bool FStringIsKey = false;
    bool FBuffered = false;
    bool FKeepChars = true;
    std::size_t FStringBytes = 0;
    std::size_t FKeyLimit = kNone;
    TEscape FEscape = eNone;
    int FHexLeft = 0;
    std::uint32_t FCode = 0;
    std::uint32_t FHigh = 0;
    int FUtf8Need = 0;
    unsigned char FUtf8Low = 0x80;
    unsigned char FUtf8High = 0xBF;
    const char* FLiteral = "";
    int FLiteralAt = 0;
    unsigned FEvents = 0;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

TJsonPushParser::TJsonPushParser(std::initializer_list<std::string_view> Members, TJsonElementSink Sink,
                                 const TJsonKeep* Keep)
    : FImpl(std::make_unique<TImpl>(Members, std::move(Sink), Keep))
{
}

TJsonPushParser::~TJsonPushParser() = default;

void TJsonPushParser::Feed(std::string_view Chunk)
{
    FImpl->Feed(Chunk);
}

Json TJsonPushParser::Finish()
{
    return FImpl->Finish();
}

} // namespace plat
