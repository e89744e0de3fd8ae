/*
 * Builds a single catalogue of settings keys. Each key ties an ini section and key in the server
 * or terminal file to one value of THVSetUp, along with a default, an optional read rule, read and
 * write conditions, and write options. The key-group functions append keys through
 * TCatalogueBuilder. ReadSetUpKeys and WriteSetUpKeys then walk the catalogue in that same order,
 * so any key whose default, rule or condition looks at user codes or context flags must come after
 * the keys that set them. Values pass through a TSetUpValue variant holding bool, int, double or
 * QString, and ToValue and FromValue convert to and from each field's real type. A TSetUpContext
 * from NewSetUpContext supplies one clock reading, the executable folder and credential defaults,
 * and carries flags from one key to the next during a read.
 */
#include "util/hv_setup_catalogue.h"

#include <QStringList>

#include <type_traits>
#include <utility>

#include "util/cv_ini_file.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/exception.h"
#include "platform/folders.h"

namespace {

// ---- Values and fields -----------------------------------------------------------

template <typename T>
TSetUpValue ToValue(const T& value)
{
    // Maps a field type onto one of the variant's four alternatives. bool and QString pass through
    // unchanged, any floating type widens to double, and every other type is cast to int with
    // static_cast.
    if constexpr (std::is_same_v<T, bool>)
        return value;
    else if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(value);
    else
        return static_cast<int>(value); // integers, bytes, colours, enumerations
}

// Does the reverse of ToValue. Each branch pulls out the alternative ToValue would have produced
// for T, so a variant holding a different alternative makes std::get throw
// std::bad_variant_access. The key's TSetUpKeyType decides, through ReadValue, which alternative a
// read value holds, so it must agree with the field's type.
template <typename T>
void FromValue(const TSetUpValue& value, T& target)
{
    // Worked example for the byte branch: an int of 300 stored into a std::uint8_t field becomes
    // 300 & 0xFF = 44. Plain integer and enumeration fields take the int as it is.
    if constexpr (std::is_same_v<T, bool>)
        target = std::get<bool>(value);
    else if constexpr (std::is_same_v<T, QString>)
        target = std::get<QString>(value);
    else if constexpr (std::is_floating_point_v<T>)
        target = std::get<double>(value);
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        target = static_cast<std::uint8_t>(std::get<int>(value) & 0xFF); // a byte keeps its low eight bits
    else
        target = static_cast<T>(std::get<int>(value));
}

// A pair of accessors that lets a catalogue key read and write one value of THVSetUp through the
// variant, whatever the field's real type. Field, Prop, Member and NoField each build one, and
// TCatalogueBuilder::Add moves both into the key.
struct TBinding
{
    // Reads the value and wraps it with ToValue. WriteSetUpKeys uses it, and so does the default
    // of keys built with Current().
    TSetUpGetFunc Get;
    // Unwraps the variant with FromValue and stores it. ReadSetUpKeys calls it once per read key,
    // after the key's rule has run.
    TSetUpSetFunc Set;
};

// A field reached through a function that returns a reference to it.
template <typename Ref>
TBinding Field(Ref ref)
{
    // The reference function is called anew on each access. That lets the lambda index arrays or
    // reach into sub-objects, as EVENTCD and the layout keys do.
    TBinding b;
    // Reading never changes the object; the reference function just has one form.
    b.Get = [ref](const THVSetUp& s) { return ToValue(ref(const_cast<THVSetUp&>(s))); };
    // Writing goes straight into the referenced storage. No setter of THVSetUp takes part; keys
    // that must go through a setter use Prop instead.
    b.Set = [ref](THVSetUp& s, const TSetUpValue& v) { FromValue(v, ref(s)); };
    return b;
}

// A property with a getter and a setter of its own.
template <typename G, typename S>
TBinding Prop(G get, S set)
{
    // For values that THVSetUp exposes only through a getter and a setter method.
    TBinding b;
    // The getter's return type picks the ToValue branch, so a getter returning bool yields a bool
    // variant.
    b.Get = [get](const THVSetUp& s) { return ToValue(get(s)); };
    b.Set = [get, set](THVSetUp& s, const TSetUpValue& v) {
        // The setter receives a fresh, value-initialised object of the getter's decayed return
        // type, which FromValue then fills. So that type must be default-constructible and
        // accepted by the setter.
        std::decay_t<decltype(get(s))> value{};
        FromValue(v, value);
        set(s, value);
    };
    return b;
}

// A plain field of the settings object.
template <typename T>
TBinding Member(T THVSetUp::*member)
{
    // Binds through a pointer to a data member, so one binding serves whichever THVSetUp instance
    // is passed in.
    TBinding b;
    b.Get = [member](const THVSetUp& s) { return ToValue(s.*member); };
    b.Set = [member](THVSetUp& s, const TSetUpValue& v) { FromValue(v, s.*member); };
    return b;
}

// A key whose value goes nowhere.
TBinding NoField()
{
    // Lets a key be read, with its default and rule run, while the result is discarded. Get always
    // reports int 0, so it only fits Integer keys; std::get for any other key type would throw on
    // that int.
    TBinding b;
    b.Get = [](const THVSetUp&) { return TSetUpValue(0); };
    b.Set = [](THVSetUp&, const TSetUpValue&) {};
    return b;
}

// FIELD(X) binds the plain member THVSetUp::X by member pointer.
#define FIELD(member) Member(&THVSetUp::member)
// EVENTCD(X) binds member X of the EventCD sub-object. The explicit auto& return type makes the
// lambda return a reference. With a deduced plain return it would yield a copy, and FromValue's
// non-const reference parameter could not bind to that.
#define EVENTCD(member) Field([](THVSetUp& s) -> auto& { return s.EventCD.member; })
// PROP(G, S) binds s.G() and s.S(v). The setter lambda takes const auto&, so it accepts whatever
// type Prop deduced from the getter.
#define PROP(getter, setter) \
    Prop([](const THVSetUp& s) { return s.getter(); }, [](THVSetUp& s, const auto& v) { s.setter(v); })

// ---- Defaults --------------------------------------------------------------------

TSetUpDefaultFunc Const(TSetUpValue value)
{
    // The value is captured once, when the catalogue is built, and returned unchanged on every
    // read. It ignores both the object and the context.
    return [value = std::move(value)](const THVSetUp&, const TSetUpContext&) { return value; };
}

TSetUpDefaultFunc Today(int days)
{
    // Offsets count from the context's date, not from a fresh clock reading, so every key in one
    // read pass sees the same day. Today(60) gives the context's date plus 60.
    return [days](const THVSetUp&, const TSetUpContext& c) { return TSetUpValue(c.Today + days); };
}

TSetUpDefaultFunc Now()
{
    // The context's full date and time, taken once in NewSetUpContext.
    return [](const THVSetUp&, const TSetUpContext& c) { return TSetUpValue(c.Now); };
}

TSetUpDefaultFunc TimeNow()
{
    // Only the time-of-day part of the context's moment, through plat::TimeOf, for Time keys.
    return [](const THVSetUp&, const TSetUpContext& c) { return TSetUpValue(plat::TimeOf(c.Now)); };
}

TSetUpDefaultFunc CurrentYear()
{
    // The calendar year of the context's date, used as an integer default.
    return [](const THVSetUp&, const TSetUpContext& c) { return TSetUpValue(plat::YearOf(c.Today)); };
}

TSetUpDefaultFunc ExeFolder()
{
    // The executable folder recorded in the context.
    return [](const THVSetUp&, const TSetUpContext& c) { return TSetUpValue(c.ExeFolder); };
}

TSetUpDefaultFunc Credential(const QString& key)
{
    // Looks the key up in the credential table loaded from the shipped defaults file. A missing
    // entry gives an empty QString, as QHash::value does for absent keys. The table's names are
    // upper-cased, so every key passed here is upper case.
    return [key](const THVSetUp&, const TSetUpContext& c) { return TSetUpValue(c.Credentials.value(key)); };
}

TSetUpDefaultFunc Caption(const QString& key)
{
    // The caption is fetched through gloOrvelLib_GetCaption each time the key is read, not when
    // the catalogue is built.
    return [key](const THVSetUp&, const TSetUpContext&) { return TSetUpValue(gloOrvelLib_GetCaption(key)); };
}

// The field's value as it stands: the default of keys that keep what the
// object already holds (the builder fills it in from the field).
TSetUpDefaultFunc Current()
{
    // A null function is the signal: Add sees it empty and substitutes the key's own Get. So a
    // missing key reads back what the field held before the read, and OutsideToDefault then also
    // leaves such a field unchanged.
    return nullptr;
}

TSetUpDefaultFunc NotWithUserCode(int n)
{
    // The default is the negation of user code n: true when the code is off, false when it is on.
    // It reads UserCode at read time, so the USERCODE keys must already have been read earlier in
    // the same pass.
    return [n](const THVSetUp& s, const TSetUpContext&) { return TSetUpValue(!s.GetUserCode(n)); };
}

// ---- Rules and conditions --------------------------------------------------------

TSetUpRuleFunc BlankTo(const QString& replacement)
{
    // A value made only of whitespace counts as blank. Two spaces become the replacement, while
    // yy/mm/dd stays. The rule runs on whatever ReadValue returned, whether that is the file's
    // value or the default.
    return [replacement](TSetUpValue& v, const TSetUpValue&, const THVSetUp&, TSetUpContext&) {
        if (std::get<QString>(v).trimmed().isEmpty())
            v = replacement;
    };
}

TSetUpRuleFunc EmptyTo(const QString& replacement)
{
    // Unlike BlankTo, only an exactly empty string is replaced; a value of spaces is kept as read.
    return [replacement](TSetUpValue& v, const TSetUpValue&, const THVSetUp&, TSetUpContext&) {
        if (std::get<QString>(v).isEmpty())
            v = replacement;
    };
}

TSetUpRuleFunc EmptyToCredential(const QString& key)
{
    // Fills an empty value from the credential table at read time. If that credential is missing
    // too, the value stays empty.
    return [key](TSetUpValue& v, const TSetUpValue&, const THVSetUp&, TSetUpContext& c) {
        if (std::get<QString>(v).isEmpty())
            v = c.Credentials.value(key);
    };
}

TSetUpRuleFunc OutsideTo(int low, int high, int replacement)
{
    // The bounds are inclusive. With OutsideTo(0, 1, 0), a stored 0 or 1 stays, while 5 or -1
    // becomes 0.
    return [=](TSetUpValue& v, const TSetUpValue&, const THVSetUp&, TSetUpContext&) {
        const int i = std::get<int>(v);
        if (i < low || i > high)
            v = replacement;
    };
}

// An enumeration field must never hold a value outside its type: such a
// value counts as unreadable and the default stands.
TSetUpRuleFunc OutsideToDefault(int low, int high)
{
    // The replacement is the default this key computed for the current read, which ReadSetUpKeys
    // passes in. With a Current() default, that is the field's value from before the read.
    return [=](TSetUpValue& v, const TSetUpValue& def, const THVSetUp&, TSetUpContext&) {
        const int i = std::get<int>(v);
        if (i < low || i > high)
            v = def;
    };
}

TSetUpRuleFunc TrueWithUserCode(int n)
{
    // This rule only ever turns the value on. When user code n is set, the field reads as true
    // whatever the file holds; otherwise the file value or the default stands. The keys that use
    // it are NotWritten, so a forced true is never stored back.
    return [n](TSetUpValue& v, const TSetUpValue&, const THVSetUp& s, TSetUpContext&) {
        if (s.GetUserCode(n))
            v = true;
    };
}

TSetUpRuleFunc BasicPasswordRule()
{
    // Besides substituting the EMPTYPASSWORD credential for an empty value, it records in the
    // context that the stored basic password was empty. BASICPASSWORD2, later in the catalogue, is
    // read only when this flag is set, which is why the context is non-const during reads.
    return [](TSetUpValue& v, const TSetUpValue&, const THVSetUp&, TSetUpContext& c) {
        if (std::get<QString>(v).isEmpty()) {
            c.BasicPasswordWasEmpty = true;
            v = c.Credentials.value(QStringLiteral("EMPTYPASSWORD"));
        }
    };
}

TSetUpRuleFunc DecodedBasicPassword()
{
    // Decodes the stored text with gloOrvelLib_DecodePassword. An Exception from the decoder is
    // caught here, so one bad entry does not abort the rest of ReadSetUpKeys.
    return [](TSetUpValue& v, const TSetUpValue&, const THVSetUp& s, TSetUpContext&) {
        QString decoded;
        try {
            decoded = gloOrvelLib_DecodePassword(std::get<QString>(v));
        } catch (const Exception&) {
            // A stored form that is not one reads as no password, like an
            // empty one: the settings stay readable.
            decoded.clear();
        }
        // When decoding yields nothing, the value falls back to the object's BasicPassWord.
        // BASICPASSWORD has already filled that field earlier in the same pass, so this rule
        // depends on that order.
        v = decoded.isEmpty() ? s.BasicPassWord : decoded;
    };
}

TSetUpConditionFunc UserCodeSet(int n)
{
    // Reads user code n from the object as it stands at that point in the pass. The same function
    // serves as a read condition and as a write condition.
    return [n](const THVSetUp& s, const TSetUpContext&) { return s.GetUserCode(n); };
}

TSetUpConditionFunc BasicPasswordWasEmpty()
{
    // True only after BasicPasswordRule has run and found an empty value. This file sets the flag
    // but never clears it, so it lasts as long as the context does.
    return [](const THVSetUp&, const TSetUpContext& c) { return c.BasicPasswordWasEmpty; };
}

// A field set to a fixed value when its key is not read.
template <typename T>
std::function<void(THVSetUp&)> Assign(T THVSetUp::*member, T value)
{
    // Used as an Otherwise action. When a key's read condition fails, the field gets this fixed
    // value instead of keeping what it held. The value is copied into the lambda when the
    // catalogue is built.
    return [member, value](THVSetUp& s) { s.*member = value; };
}

// ---- Writer texts ----------------------------------------------------------------

TSetUpWriteTextFunc FormattedAs(const QString& pattern)
{
    // Writes a date or time value as text through plat::FormatDateTime and the pattern, instead of
    // the typed Write call. The value must be a double, as Date, Time and DateTime keys produce.
    return [pattern](const TSetUpValue& v, const THVSetUp&, const TSetUpContext&) {
        return plat::FormatDateTime(pattern, std::get<double>(v));
    };
}

TSetUpWriteTextFunc ExeFolderText()
{
    // Ignores the field's value and writes the context's executable folder. So SERVERFOLDER is
    // stored as the folder of the running program at write time.
    return [](const TSetUpValue&, const THVSetUp&, const TSetUpContext& c) { return c.ExeFolder; };
}

TSetUpWriteTextFunc PasswordText()
{
    return [](const TSetUpValue& v, const THVSetUp& s, const TSetUpContext&) {
        // When CryptLevel is 2, the password is written as an empty string; at any other level it
        // is written as held. CryptLevel is taken from the object at write time.
        return s.CryptLevel == 2 ? QString() : std::get<QString>(v);
    };
}

TSetUpWriteTextFunc EncodedBasicPassword()
{
    return [](const TSetUpValue& v, const THVSetUp&, const TSetUpContext&) {
        // Stores the value in the form produced by gloOrvelLib_EncodePassword.
        // DecodedBasicPassword turns it back on the next read.
        return gloOrvelLib_EncodePassword(std::get<QString>(v));
    };
}

QStringList IntOrDecNames()
{
    // The position in this list is the stored enumeration value: INTEGER is 0 and DECIMAL is 1.
    // Reordering the names changes which field value each stored text maps to.
    return {QStringLiteral("INTEGER"), QStringLiteral("DECIMAL")};
}

QStringList CutTypeNames()
{
    // Same mapping for the cut types: CUTOFF, CUTOUT and ROUND stand for 0, 1 and 2 in list order.
    return {QStringLiteral("CUTOFF"), QStringLiteral("CUTOUT"), QStringLiteral("ROUND")};
}

// ---- The builder -----------------------------------------------------------------

class TKeyEdit
{
public:
    // Chained editor over the key that TCatalogueBuilder has just appended. It holds a reference
    // into the builder's vector, so it is valid only until the next Add, whose push_back may
    // reallocate. Each use in this file chains directly on Add's result.
    explicit TKeyEdit(TSetUpKey& key) : FKey(key) {}
    // Each setter replaces one field of the key, so calling the same setter twice keeps only the
    // last function.
    TKeyEdit& Rule(TSetUpRuleFunc f)
    {
        FKey.Rule = std::move(f);
        return *this;
    }
    // When this condition is set and false at read time, ReadSetUpKeys skips the file read and
    // Set, and runs Otherwise instead.
    TKeyEdit& ReadIf(TSetUpConditionFunc f)
    {
        FKey.ReadCondition = std::move(f);
        return *this;
    }
    // Runs only when ReadIf's condition fails. Without it, the field keeps whatever it already
    // held.
    TKeyEdit& Otherwise(std::function<void(THVSetUp&)> f)
    {
        FKey.Otherwise = std::move(f);
        return *this;
    }
    // Checked at write time. When it is false, WriteSetUpKeys leaves the key out of the file.
    TKeyEdit& WriteIf(TSetUpConditionFunc f)
    {
        FKey.WriteCondition = std::move(f);
        return *this;
    }
    // Replaces the typed Write call with WriteString of this function's text, whatever the key
    // type.
    TKeyEdit& WriteText(TSetUpWriteTextFunc f)
    {
        FKey.WriteText = std::move(f);
        return *this;
    }
    // Writes under a different name from the one read. WriteSetUpKeys falls back to Key when
    // WriteKey is empty.
    TKeyEdit& WriteKey(const QString& key)
    {
        FKey.WriteKey = key;
        return *this;
    }
    // Sends the key to another file on write, while it is still read from the file of its section.
    TKeyEdit& WriteTo(TSetUpFile file)
    {
        FKey.WriteFile = file;
        return *this;
    }
    // The key is read into the object, but WriteSetUpKeys skips it.
    TKeyEdit& NotWritten()
    {
        FKey.Written = false;
        return *this;
    }
    // Marks a key that overrides an earlier entry. ReadSetUpKeys reads it like any other key, but
    // SetUpKeyCount leaves it out.
    TKeyEdit& SecondRead()
    {
        FKey.SecondRead = true;
        return *this;
    }
    // ReadSetUpKeys skips this key and SetUpKeyCount leaves it out, but WriteSetUpKeys still
    // stores it.
    TKeyEdit& WriteOnly()
    {
        FKey.Read = false;
        return *this;
    }

private:
    TSetUpKey& FKey;
};

// Appends keys to a vector owned by the caller, stamping each with the file and section last given
// to Section. Keys keep the order they were added in, and that is the order of reading and
// writing.
class TCatalogueBuilder
{
public:
    explicit TCatalogueBuilder(std::vector<TSetUpKey>& keys) : FKeys(keys) {}

    // Applies to every later Add until the next call. Nothing resets it between the key-group
    // functions, so each group opens with its own Section call.
    void Section(TSetUpFile file, const QString& section)
    {
        FFile = file;
        FSection = section;
    }

    // Builds a key whose read file and write file start out the same; WriteTo may change the write
    // file later. The key takes over the binding's accessors.
    TKeyEdit Add(const QString& key, TSetUpKeyType type, TSetUpDefaultFunc def, TBinding field)
    {
        TSetUpKey k;
        k.Key = key;
        k.File = FFile;
        k.WriteFile = FFile;
        k.Section = FSection;
        k.Type = type;
        k.Get = std::move(field.Get);
        // A null default, as Current() gives, becomes a function that returns the field's current
        // value through a copy of Get.
        if (def)
            k.Default = std::move(def);
        else
            k.Default = [get = k.Get](const THVSetUp& s, const TSetUpContext&) { return get(s); };
        k.Set = std::move(field.Set);
        // push_back may reallocate. The editor returned below points at back() as it is after this
        // push, so an editor from an earlier Add must not be kept.
        FKeys.push_back(std::move(k));
        return TKeyEdit(FKeys.back());
    }

    // Literal defaults are wrapped with Const. Each overload fixes the key type, so the default
    // holds the alternative that ReadValue will std::get: bool here, int for Int, double for
    // Float, Date and Time, QString for Str.
    TKeyEdit Bool(const QString& key, bool def, TBinding f) { return Add(key, TSetUpKeyType::Bool, Const(def), std::move(f)); }
    TKeyEdit Bool(const QString& key, TSetUpDefaultFunc def, TBinding f)
    {
        return Add(key, TSetUpKeyType::Bool, std::move(def), std::move(f));
    }
    TKeyEdit Int(const QString& key, int def, TBinding f) { return Add(key, TSetUpKeyType::Integer, Const(def), std::move(f)); }
    TKeyEdit Int(const QString& key, TSetUpDefaultFunc def, TBinding f)
    {
        return Add(key, TSetUpKeyType::Integer, std::move(def), std::move(f));
    }
    TKeyEdit Float(const QString& key, double def, TBinding f)
    {
        return Add(key, TSetUpKeyType::Float, Const(def), std::move(f));
    }
    TKeyEdit Str(const QString& key, const QString& def, TBinding f)
    {
        return Add(key, TSetUpKeyType::String, Const(def), std::move(f));
    }
    TKeyEdit Str(const QString& key, TSetUpDefaultFunc def, TBinding f)
    {
        return Add(key, TSetUpKeyType::String, std::move(def), std::move(f));
    }
    TKeyEdit Date(const QString& key, double def, TBinding f) { return Add(key, TSetUpKeyType::Date, Const(def), std::move(f)); }
    TKeyEdit Date(const QString& key, TSetUpDefaultFunc def, TBinding f)
    {
        return Add(key, TSetUpKeyType::Date, std::move(def), std::move(f));
    }
    TKeyEdit Time(const QString& key, double def, TBinding f) { return Add(key, TSetUpKeyType::Time, Const(def), std::move(f)); }
    TKeyEdit Time(const QString& key, TSetUpDefaultFunc def, TBinding f)
    {
        return Add(key, TSetUpKeyType::Time, std::move(def), std::move(f));
    }
    // Date-time keys take only a function default, such as Now().
    TKeyEdit DateTime(const QString& key, TSetUpDefaultFunc def, TBinding f)
    {
        return Add(key, TSetUpKeyType::DateTime, std::move(def), std::move(f));
    }

    // An enumeration stored as one of its names (exact text). The default is
    // the field's own name, so a missing key or another text leaves it alone.
    TKeyEdit Enum(const QString& key, const QStringList& names, TBinding f)
    {
        // Wraps the integer binding so the file holds a name. Get turns index i into names[i], or
        // an empty string when i is out of range. Set looks the text up with a case-sensitive
        // indexOf and ignores texts not in the list. For RATE_CALC_INTORDEC, a field holding 1 is
        // written as DECIMAL; reading DECIMAL stores 1, while decimal is ignored.
        TBinding named;
        named.Get = [names, get = f.Get](const THVSetUp& s) {
            const int i = std::get<int>(get(s));
            return TSetUpValue(i >= 0 && i < names.size() ? names[i] : QString());
        };
        named.Set = [names, set = f.Set](THVSetUp& s, const TSetUpValue& v) {
            const qsizetype i = names.indexOf(std::get<QString>(v));
            if (i >= 0)
                set(s, TSetUpValue(static_cast<int>(i)));
        };
        // If the field currently holds an index outside the list, this default is an empty string,
        // which Set then ignores.
        TSetUpDefaultFunc current = [get = named.Get](const THVSetUp& s, const TSetUpContext&) { return get(s); };
        return Add(key, TSetUpKeyType::EnumText, std::move(current), std::move(named));
    }

private:
    // Not owned; the vector must outlive the builder and any editor it hands out.
    std::vector<TSetUpKey>& FKeys;
    // Starts at ServerSetUp with an empty section. Each key group calls Section before adding
    // keys.
    TSetUpFile FFile = TSetUpFile::ServerSetUp;
    QString FSection;
};

// The same section name is used in both files; the key's File tells them apart.
const QString SettingSection = QStringLiteral("Setting");
const QString LocalSection = QStringLiteral("LOCAL");

// Joins prefix, index and suffix with no separator. Indexed("CCUSTOM", 3) gives CCUSTOM3, and
// Indexed("HB_Nouhinsyos", 2, "_LSyamei") gives HB_Nouhinsyos2_LSyamei.
QString Indexed(const char* prefix, int i, const char* suffix = "")
{
    return QLatin1String(prefix) + QString::number(i) + QLatin1String(suffix);
}

void ServerKeys(TCatalogueBuilder& b)
{
    // Keys of the Setting section of the server file, read in the order listed here.
    b.Section(TSetUpFile::ServerSetUp, SettingSection);
    // The customer switches come first: other keys of this file depend on them.
    for (int n = 1; n <= 180; ++n) {
        // The keys run from USERCODE01 to USERCODE180. The number is padded to at least two
        // digits, so n = 7 gives USERCODE07 and n = 125 gives USERCODE125. UserCode is indexed by
        // n itself, from 1 upward.
        b.Bool(QStringLiteral("USERCODE%1").arg(n, 2, 10, QLatin1Char('0')), false,
            Field([n](THVSetUp& s) -> bool& { return s.UserCode[static_cast<std::size_t>(n)]; }));
    }
    b.Bool("LDAPAUTH", false, FIELD(LDAPAuth));
    b.Bool("LQP_BUHINMEMO", false, FIELD(LQP_BuhinMemo));
    b.Bool("WRB_BUHINMEMO", false, FIELD(WRB_BUHINMEMO));
    b.Bool("JFURYOUPD", false, FIELD(WrbFuryoCDUpdate));
    b.Bool("JSAGYOUPD", false, FIELD(WrbSagyoCDUpdate));
    b.Bool("GENKAINST", false, FIELD(HvGSw));
    b.Bool("JISEKITANKA_KEIKAKU_YUJINMUJINTANKA", false, FIELD(JISEKITANKA_KEIKAKU_YUJINMUJINTANKA));
    b.Bool("SagyoCD", false, FIELD(SagyoCD));
    b.Bool("FuryoCD", false, FIELD(FuryoCD));
    b.Bool("HOLIDAYFLG", false, FIELD(HOLIDAYFLG));
    b.Bool("LQPFURYO", false, FIELD(LQPFURYO));
    b.Bool("LQPSAGYO", false, FIELD(LQPSAGYO));
    b.Bool("WRBFURYO", false, FIELD(WRBFURYO));
    b.Bool("WRBSAGYO", false, FIELD(WRBSAGYO));
    b.Bool("ZOJFURYO", false, FIELD(ZOJFURYO));
    b.Bool("ZOJSAGYO", false, FIELD(ZOJSAGYO));
    b.Bool("WRBSAGYOCDCLEAR", false, FIELD(WRBSAGYOCDCLEAR));
    b.Bool("ZANKOUSUMSG", false, FIELD(ZANKOUSUMSG));
    b.Bool("MSTSEIZOOPT1", false, FIELD(MstSeizoOpt1));
    b.Bool("MSTSEIZOOPT2", false, FIELD(MstSeizoOpt2));
    b.Bool("MSTSEIZOOPT3", false, FIELD(MstSeizoOpt3));
    b.Bool("MSTSEIZOOPT4", false, FIELD(MstSeizoOpt4));
    b.Bool("MSTSEIZOOPT5", false, FIELD(MstSeizoOpt5));
    b.Bool("MSTBUHINOPT1", false, FIELD(MstBuhinOpt1));
    b.Bool("MSTBUHINOPT2", false, FIELD(MstBuhinOpt2));
    b.Bool("MSTBUHINOPT3", false, FIELD(MstBuhinOpt3));
    b.Bool("MSTBUHINOPT4", false, FIELD(MstBuhinOpt4));
    b.Bool("MSTBUHINOPT5", false, FIELD(MstBuhinOpt5));
    b.Bool("MSTBUHINOPT6", false, FIELD(MstBuhinOpt6));
    b.Bool("MSTBUHINOPT7", false, FIELD(MstBuhinOpt7));
    b.Bool("MSTBUHINOPT8", false, FIELD(MstBuhinOpt8));
    b.Bool("MSTKOTEIOPT1", false, FIELD(MstKoteiOpt1));
    b.Bool("MSTKOTEIOPT2", false, FIELD(MstKoteiOpt2));
    b.Bool("MSTKOTEIOPT3", false, FIELD(MstKoteiOpt3));
    b.Bool("WRBBUHINCD", false, FIELD(WRBBUHINCD));
    b.Bool("WRBJKOTEICD", false, FIELD(WRBJKOTEICD));
    b.Bool("JGENKA_KIKAICD", false, FIELD(JGenka_KikaiCD_Check));
    b.Bool("JGENKA_JIGUCD", false, FIELD(JGenka_JiguCD_Check));
    b.Bool("KOTEI_DELETE_PERMISSION", false, FIELD(Kotei_Delete_Permission));
    b.Bool("KOTEI_PARTSINF_UPDATE", false, FIELD(KOTEI_PARTSINF_UPDATE));
    b.Bool("RenzokuKoteiGR_Use", false, FIELD(RenzokuKoteiGR_Use));
    b.Bool("FMUST_KEIKOTEICD_JD", false, FIELD(MUST_KEIKOTEICD_JD));
    b.Bool("FMUST_KEIKOTEICD_SD", false, FIELD(MUST_KEIKOTEICD_SD));
    b.Bool("GANTTMSGSET1", false, FIELD(GANTTMSGSET1));
    b.Bool("GANTTMSGSET2", false, FIELD(GANTTMSGSET2));
    b.Bool("GANTTMSGSET3", false, FIELD(GANTTMSGSET3));
    b.Bool("GANTTMSGSET4", false, FIELD(GANTTMSGSET4));
    b.Bool("GANTTOPTION1", false, FIELD(GANTTOPTION1));
    b.Bool("GANTTOPTION2", false, FIELD(GANTTOPTION2));
    b.Bool("GANTTOPTION3", false, FIELD(GANTTOPTION3));
    b.Bool("GANTTOPTION4", false, FIELD(GANTTOPTION4));
    b.Bool("GANTTOPTION5", false, FIELD(GANTTOPTION5));
    b.Bool("PassWordSet", false, FIELD(PassWordSetFlg));
    b.Bool("RATE_USE", false, FIELD(Rate_use));
    b.Bool("USE_CALENDAR", false, FIELD(Use_Calendar));
    b.Bool("USE_JISEKIHISTORY", false, FIELD(USE_JISEKIHISTORY));
    b.Bool("USE_HACYUHISTORY", false, FIELD(USE_HACYUHISTORY));
    b.Bool("USE_SIIREHISTORY", false, FIELD(USE_SIIREHISTORY));
    b.Bool("PARTNUMBERUNIQE", false, FIELD(PartNumberUniqe));
    b.Bool("KOUBAI_HACYU_SAI", false, FIELD(KOUBAI_HACYU_SAI));
    b.Bool("KOUBAI_0ENSYORI", false, FIELD(KOUBAI_0ENSYORI));
    b.Bool("KOUBAI_HACYUKIN_SAI", false, FIELD(KOUBAI_HACYUKIN_SAI));
    b.Bool("KOUBAI_HACYUTANKA_SAI", false, FIELD(KOUBAI_HACYUTANKA_SAI));
    b.Bool("KOUBAI_MINUS", false, FIELD(KOUBAI_MINUS));
    b.Bool("KOUBAI_HISSU_MITUMORI_MODE_HACYUIRAI", false, FIELD(KB_Hissu_Mitumori_Mode_Hacyuirai));
    b.Bool("KOUBAI_HATUBAN_HACYUNO_CREATE_HACYUMST", false, FIELD(KB_Hatuban_HACYUNO_Create_HACYUMST));
    b.Bool("KOUBAI_OVERWRITE_KKAMOKUCD_CHANGE_GKOTEICD", false, FIELD(KB_OverWrite_KKAMOKUCD_Change_GKOTEICD));
    b.Bool("KANDATECHECK", false, FIELD(KanDateCheck));
    b.Bool("KENDATECHECK", false, FIELD(KenDateCheck));
    b.Bool("UseGanttSimpleComp", false, FIELD(UseGanttSimpleComp));
    b.Bool("WARNING_NOMANHOURS", false, FIELD(WARNING_NOMANHOURS));
    b.Bool("J2_MaedanCyakusyu", false, FIELD(J2_MaedanCyakusyu));
    b.Bool("J2_Maedankeizoku", false, FIELD(J2_Maedankeizoku));
    b.Bool("J2_MaedanCyudan", false, FIELD(J2_MaedanCyudan));
    b.Bool("J2_MaedanKanryo", false, FIELD(J2_MaedanKanryo));
    b.Bool("J2_MujinCyakusyu", false, FIELD(J2_MujinCyakusyu));
    b.Bool("J2_Mujinkeizoku", false, FIELD(J2_Mujinkeizoku));
    b.Bool("J2_MujinCyudan", false, FIELD(J2_MujinCyudan));
    b.Bool("J2_MujinKanryo", false, FIELD(J2_MujinKanryo));
    b.Bool("J2_AtodanCyakusyu", false, FIELD(J2_AtodanCyakusyu));
    b.Bool("J2_Atodankeizoku", false, FIELD(J2_Atodankeizoku));
    b.Bool("J2_AtodanCyudan", false, FIELD(J2_AtodanCyudan));
    b.Bool("J2_AtodanKanryo", false, FIELD(J2_AtodanKanryo));
    b.Bool("J2_YujinCyakusyu", false, FIELD(J2_YujinCyakusyu));
    b.Bool("J2_Yujinkeizoku", false, FIELD(J2_Yujinkeizoku));
    b.Bool("J2_YujinCyudan", false, FIELD(J2_YujinCyudan));
    b.Bool("J2_YujinKanryo", false, FIELD(J2_YujinKanryo));
    b.Bool("LQP_KNaiyou", false, FIELD(LQP_KNaiyou));
    b.Bool("LQP_KoteiBikou", false, FIELD(LQP_KoteiBikou));
    b.Bool("LQP_Memo", false, FIELD(LQP_Memo));
    b.Bool("LQP_BuhinBikou", false, FIELD(LQP_BuhinBikou));
    b.Bool("WRB_KNaiyou", false, FIELD(WRB_KNaiyou));
    b.Bool("WRB_KoteiBikou", false, FIELD(WRB_KoteiBikou));
    b.Bool("WRB_Memo", false, FIELD(WRB_Memo));
    b.Bool("WRB_BuhinBikou", false, FIELD(WRB_BuhinBikou));
    b.Bool("GNT_KNaiyou", false, FIELD(GNT_KNaiyou));
    b.Bool("GNT_KoteiBikou", false, FIELD(GNT_KoteiBikou));
    b.Bool("GNT_BuhinBikou", false, FIELD(GNT_BuhinBikou));
    b.Bool("WRBINPONLYTODAY", false, PROP(WrbInpOnlyTodayFlag, SetWrbInpOnlyToday));
    b.Bool("FWRB_ClearZanH_SagyoKirikae_TM_NP_PR_GC", false, FIELD(WRB_ClearZanH_SagyoKirikae_TM_NP_PR_GC));
    b.Bool("FWRB_ClearZanH_SagyoKirikae_TP", false, FIELD(WRB_ClearZanH_SagyoKirikae_TP));
    b.Bool("WRB_Disp_ChudanSaiwarituke_SikakariTab", false, FIELD(WRB_Disp_ChudanSaiwarituke_SikakariTab));
    b.Bool("BUHINSYUBETUKANRI", false, FIELD(BUHINSYUBETUKANRI));
    b.Bool("KBTyouhyo_Mitumorisyo_AutoFontResizeFlg", false, FIELD(KBTyouhyo_Mitumorisyo_AutoFontResizeFlg));
    b.Bool("KBTyouhyo_Tyumonsyo15_TyukiFlg", false, FIELD(KBTyouhyo_Tyumonsyo15_TyukiFlg));
    b.Bool("KB_KBBuhinAddEditDeleteNgFlg", false, FIELD(KB_KBBuhinAddEditDeleteNgFlg));
    b.Bool("ChumonOriginal", false, FIELD(ChumonOriginal));
    b.Bool("MitumoriOriginal", false, FIELD(MitumoriOriginal));
    b.Bool("OPT-USEDDD", false, FIELD(Opt_UseDDD));
    b.Bool("ZeroYenAutoKensyuFlg", false, FIELD(ZeroyenAutoKensyu));
    b.Bool("ZeroYenKensyuNashi", false, FIELD(ZeroYenKensyuNashi));
    b.Bool("KariNouhinShoKingakuPrtFlg1", false, PROP(KariNouhinShoKingakuPrtFlg1, SetKariNouhinShoKingakuPrtFlg1));
    b.Bool("KariNouhinShoKingakuPrtFlg2", false, PROP(KariNouhinShoKingakuPrtFlg2, SetKariNouhinShoKingakuPrtFlg2));
    b.Bool("KariNouhinShoKingakuPrtFlg3", false, PROP(KariNouhinShoKingakuPrtFlg3, SetKariNouhinShoKingakuPrtFlg3));
    b.Bool("KanryoSeizoMstUpdFlg", false, FIELD(KanryoSeizoMstUpdFlg));
    b.Bool("SeizoNasiNouhinNGFlg", false, FIELD(SeizoNasiNouhinNGFlg));
    b.Bool("JyucyuInput_Add_MituSansyoFlg", false, FIELD(JyucyuInput_Add_MituSansyoFlg));
    b.Bool("JyucyuInput_Add_NouhinKensyuFlg", false, FIELD(JyucyuInput_Add_NouhinKensyuFlg));
    b.Bool("HBIsSyncWithPro", false, FIELD(HBIsSyncWithPro));
    b.Bool("SiireKKamokuCDHissuFlg", false, FIELD(SiireKKamokuCDHissuFlg));
    b.Bool("Kanagata_AutoCreate", false, FIELD(Kanagata_AutoCreate));
    // Tied to user code 78 for both reading and writing. With the code off, the key is not read,
    // the field is forced false, and nothing is written for it.
    b.Bool("LQPBUCD", false, FIELD(LQPBUCD)).ReadIf(UserCodeSet(78)).Otherwise(Assign(&THVSetUp::LQPBUCD, false)).WriteIf(UserCodeSet(78));
    b.Bool("WrbInpDouituKikaiTantoTimeNG", false, FIELD(WrbInpDouituKikaiTantoTimeNG));
    b.Bool("EditDeleteNG_ExistsHacyuData", false, FIELD(EditDeleteNG_ExistsHacyuData));
    b.Bool("MSTCACHEMODE", false, FIELD(MstCacheMode));
    b.Bool("HIKADOINP", false, FIELD(HikadoInput));
    b.Bool("KANRYOKOTEICYAKUSYU", false, FIELD(KANRYOKOTEICYAKUSYU));
    b.Bool("NoUDP", false, FIELD(NoUDP));
    b.Bool("VG_MakeShortSchedule_NotImport_KATACD", false, FIELD(VG_MakeShortSchedule_NotImport_KATACD));
    // These flags are read normally, but are forced true when user code 125 is set, and are never
    // written back.
    b.Bool("VG_ChoiceTargetFukazumi", false, FIELD(VG_ChoiceTargetFukazumi)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("VG_VG4700_SaveData_OnlySaveBtton", false, FIELD(VG_VG4700_SaveData_OnlySaveBtton)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("VG_WideGanttBar_Keikaku_Jisseki", false, FIELD(VG_WideGanttBar_Keikaku_Jisseki)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("VG_UpdateKey_VGQTX5200KEY_Only", false, FIELD(VG_UpdateKey_VGQTX5200KEY_Only)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("VG_Use_TempTable", false, FIELD(VG_Use_TempTable)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("VG_Disp_GanttBarHint_Memo_JissekiInfo", false, FIELD(VG_Disp_GanttBarHint_Memo_JissekiInfo)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("VG_Use_NitteiHenkoKouho", false, FIELD(VG_Use_NitteiHenkoKouho)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("VG_Use_DaikoteiMst_TemplateSeizoNo", false, FIELD(VG_Use_DaikoteiMst_TemplateSeizoNo)).Rule(TrueWithUserCode(125)).NotWritten();
    b.Bool("JKENSYUZUMI", true, FIELD(WrbKensyuFlag));
    b.Bool("HVINST", true, FIELD(HvKSw));
    b.Bool("WRBKIKAN", true, FIELD(JisekInp));
    b.Bool("GAIKIKAN", true, FIELD(GaiInp));
    b.Bool("OKIBAKANRI", true, FIELD(OKIBAKANRI));
    b.Bool("KANSETUINP", true, FIELD(KANSETUINP));
    b.Bool("EDITZANKOUSU", true, FIELD(EDITZANKOUSU));
    b.Bool("DOUJIKAKOU_USE", true, FIELD(DOUJIKAKOU_USE));
    b.Bool("GAICYUKOUHO_SEIBAN_USE", true, FIELD(GAICYUKOUHO_SEIBAN_USE));
    b.Bool("GAICYUKOUHO_BUHIN_USE", true, FIELD(GaicyuKouho_buhin_Use));
    b.Bool("GAICYUKOUHO_KOUTEI_USE", true, FIELD(GAICYUKOUHO_KOUTEI_USE));
    b.Bool("TADAIBUNKATU_USE", true, FIELD(TADAIBUNKATU_USE));
    b.Bool("FTADAIWARITUKE_USE", true, FIELD(TadaiWarituke_Use));
    b.Bool("FRENZOKUWARITUKE_USE", true, FIELD(RenzokuWarituke_Use));
    b.Bool("FKOROGASIWARITUKE_USE", true, FIELD(KorogasiWarituke_Use));
    b.Bool("Zangyo_AutoLevel", true, FIELD(Zangyo_AutoLevel));
    b.Bool("KOUBAI_USE_SYOUNIN", true, FIELD(KOUBAI_USE_SYOUNIN));
    b.Bool("KOUBAI_HACYUKIN", true, FIELD(KOUBAI_HACYUKIN));
    b.Bool("KOUBAI_KEISYOU_JISYA", true, FIELD(KOUBAI_KEISYOU_JISYA));
    // Read as KOUBAI_KEISYOU_Tori but written as KOUBAI_KEISYOU_TORI.
    b.Bool("KOUBAI_KEISYOU_Tori", true, FIELD(KOUBAI_KEISYOU_Tori)).WriteKey(QStringLiteral("KOUBAI_KEISYOU_TORI"));
    b.Bool("KOUBAI_EDITAFTERORDER", true, FIELD(KOUBAI_EDITAFTERORDER));
    b.Bool("KOUBAI_USE_PASSWORD", true, FIELD(KOUBAI_USE_PASSWORD));
    b.Bool("KOUBAI_OVERWRITE_RENKEI_KOUTEIINFO", true, FIELD(KB_Overwrite_Renkei_KouteiInfo));
    b.Bool("GAIJISUPDGENKAFLG", true, FIELD(GAIJISUPDGENKAFLG));
    b.Bool("GANTCHARTHENSYUFLG", true, FIELD(GANTCHARTHENSYUFLG));
    b.Bool("WRB_NyuryokuMore_WarningMsg", true, FIELD(WRB_NyuryokuMore_WarningMsg));
    b.Bool("WRB_NyuryokuMore_Mikan_Comp", true, FIELD(WRB_NyuryokuMore_Mikan_Comp));
    b.Bool("WRB_Edit_JKoteiCD", true, FIELD(WRB_Edit_JKoteiCD));
    b.Bool("WRB_Warning_Selected_Kotei_NoUnyo", true, FIELD(WRB_Warning_Selected_Kotei_NoUnyo));
    b.Bool("KBTyouhyo_Mitumorisyo_LoginTantoFlg", true, FIELD(KBTyouhyo_Mitumorisyo_LoginTantoFlg));
    b.Bool("KBTyouhyo_Tyumonsyo15_HikaeFlg", true, FIELD(KBTyouhyo_Tyumonsyo15_HikaeFlg));
    b.Bool("KBTyouhyo_Tyumonsyo15_SealranFlg", true, FIELD(KBTyouhyo_Tyumonsyo15_SealranFlg));
    b.Bool("KBTyouhyo_Tyumonsyo15_DispTankaColFlg", true, FIELD(KBTyouhyo_Tyumonsyo15_DispTankaColFlg));
    b.Bool("KBTyouhyo_Tyumonsyo15_DispKingakuColFlg", true, FIELD(KBTyouhyo_Tyumonsyo15_DispKingakuColFlg));
    b.Bool("LimitByTorikbn", true, FIELD(LimitByTorikbn));
    b.Bool("NouhinShoKingakuPrtFlg1", true, PROP(NouhinShoKingakuPrtFlg1, SetNouhinShoKingakuPrtFlg1));
    b.Bool("NouhinShoKingakuPrtFlg2", true, PROP(NouhinShoKingakuPrtFlg2, SetNouhinShoKingakuPrtFlg2));
    b.Bool("NouhinShoKingakuPrtFlg3", true, PROP(NouhinShoKingakuPrtFlg3, SetNouhinShoKingakuPrtFlg3));
    b.Bool("UriKensyuFlg", true, FIELD(UriKensyuFlg));
    b.Bool("SeikyuNyukinMPrtFlg", true, FIELD(SeikyuNyukinMPrtFlg));
    b.Bool("SiireMeisaiSiharaiMPrtFlg", true, FIELD(SiireMeisaiSiharaiMPrtFlg));
    b.Bool("IME_UseFlg_LQP_SEIZONO", true, FIELD(IME_UseFlg_LQP_SEIZONO));
    b.Bool("IME_UseFlg_LQP_SZUBAN", true, FIELD(IME_UseFlg_LQP_SZUBAN));
    b.Bool("IME_UseFlg_LQP_HINNM1", true, FIELD(IME_UseFlg_LQP_HINNM1));
    b.Bool("IME_UseFlg_LQP_KYAKUHINBAN", true, FIELD(IME_UseFlg_LQP_KYAKUHINBAN));
    b.Bool("IME_UseFlg_LQP_MEMO01", true, FIELD(IME_UseFlg_LQP_MEMO01));
    b.Bool("IME_UseFlg_LQP_SOPTION1", true, FIELD(IME_UseFlg_LQP_SOPTION1));
    b.Bool("IME_UseFlg_LQP_SOPTION2", true, FIELD(IME_UseFlg_LQP_SOPTION2));
    b.Bool("IME_UseFlg_LQP_BUBAN", true, FIELD(IME_UseFlg_LQP_BUBAN));
    b.Bool("IME_UseFlg_LQP_BUNM", true, FIELD(IME_UseFlg_LQP_BUNM));
    b.Bool("IME_UseFlg_LQP_OYABUBAN", true, FIELD(IME_UseFlg_LQP_OYABUBAN));
    b.Bool("IME_UseFlg_LQP_BUZAICD", true, FIELD(IME_UseFlg_LQP_BUZAICD));
    b.Bool("IME_UseFlg_LQP_ZAISITUNM", true, FIELD(IME_UseFlg_LQP_ZAISITUNM));
    b.Bool("IME_UseFlg_ZOJ_TANINM", true, FIELD(IME_UseFlg_ZOJ_TANINM));
    b.Bool("IME_UseFlg_YOQ_MAKERNM_S", true, FIELD(IME_UseFlg_YOQ_MAKERNM_S));
    b.Bool("Web_Disp_Miwarituke", true, FIELD(Web_Disp_Miwarituke));
    b.Bool("Web_Use_Shift_YMDS", true, FIELD(Web_Use_Shift_YMDS));
    // The default depends on user code 92: true when the code is off, false when it is on. A value
    // present in the file wins over either.
    b.Bool("KOUBAI_OVERWRITE_RENKEI_KOUTEI_KNAIYOU", NotWithUserCode(92), FIELD(KB_Overwrite_Renkei_Koutei_KNaiyou));
    // Read with default -1 into NoField, so the value changes nothing in the object and is never
    // written.
    b.Int("DAINITTEI_SEIBANIKOU_TYOKUKBN", -1, NoField()).NotWritten();
    // PasswordText reads CryptLevel when the password keys of the terminal file are written.
    b.Int("CRYPTLEVEL", 0, FIELD(CryptLevel));
    b.Int("JTANKA", 0, FIELD(JTanka));
    b.Int("JSURYO", 0, FIELD(JSuryo));
    b.Int("JKINGAKU", 0, FIELD(JKingaku));
    b.Int("SHOSU1", 0, FIELD(DecimalType1));
    b.Int("KOSUTYPE", 0, FIELD(KousuType));
    b.Int("KANKAKUD", 0, FIELD(KankakuD));
    b.Int("KANKAKUT", 0, FIELD(KankakuT));
    b.Int("OffsetHour", 0, FIELD(OffsetHour));
    b.Int("HACYUHATUBAN", 0, FIELD(HaccyuNoKbn));
    b.Int("KEIKAKUSANSYO", 0, FIELD(KeikakuSansyoKbn));
    b.Int("GENKAHACYUFLG", 0, FIELD(GENKAHACYUFLG));
    b.Int("HACYUDENPYONOKBN", 0, FIELD(HACYUDENPYONOKBN));
    b.Int("SIIREHATUBAN", 0, FIELD(ShiireNoKbn));
    b.Int("BUKANRI", 0, FIELD(BuhinKanri));
    b.Int("SHIIRUNYOU", 0, FIELD(SHIIRUNYOU));
    b.Int("KATAKANRI", 0, FIELD(KanagataKanri));
    b.Int("HACYUKANRI", 0, FIELD(HACYUKANRI));
    b.Int("JISEKITANKA", 0, FIELD(JisekiTanka));
    b.Int("DandoriTanto", 0, FIELD(DandoriTanto));
    b.Int("YUJINKIKAI", 0, FIELD(YUJINKIKAI));
    b.Int("DANDORIKIKAI", 0, FIELD(DANDORIKIKAI));
    b.Int("DANDORIKOTEI", 0, FIELD(DandoriKoutei));
    b.Int("YUJINKOTEI", 0, FIELD(YujinKoutei));
    b.Int("MUJINKOTEI", 0, FIELD(MujinKoutei));
    b.Int("SIIRE_KIJYUNYMD", 0, FIELD(SIIRE_KIJYUNYMD));
    b.Int("JISSEKIDEFTIME", 0, FIELD(JISSEKIDEFTIME));
    b.Int("LOGDELETE", 0, FIELD(LOGDELETE));
    b.Int("WRBTIMES", 0, FIELD(JisekInpTimeS));
    b.Int("WRBTIMEE", 0, FIELD(JisekInpTimeE));
    b.Int("GAITIMES", 0, FIELD(GaiInpTimeS));
    b.Int("GAITIMEE", 0, FIELD(GaiInpTimeE));
    b.Int("KataKanJiseki", 0, FIELD(KataKanJiseki));
    b.Int("KataKanJisekiYmd", 0, FIELD(KataKanJisekiYmd));
    b.Int("KataKanryo", 0, FIELD(KataKanryo));
    b.Int("KataKanryoYmd", 0, FIELD(KataKanryoYmd));
    b.Int("KOTEIGAICYUFLG", 0, FIELD(KOTEIGAICYUFLG));
    b.Int("GENKASHIIREFLGN", 0, FIELD(GenkaShiireFlg));
    b.Int("KENSYUKBN", 0, FIELD(KENSYUKBN));
    b.Int("WZN5300_QRCodeKbn", 0, FIELD(WZN5300_QRCodeKbn));
    b.Int("WRBCYAKUSYU", 0, FIELD(WrbInpChakusyu));
    b.Int("WRBKANRYO", 0, FIELD(WrbInpkanryo));
    b.Int("WRBKEIZOKU", 0, FIELD(WrbInpKeizoku));
    b.Int("WRBCHUDAN", 0, FIELD(WrbInpChudan));
    b.Int("WRBKEIKAKUGAI", 0, FIELD(WrbInpKeikakugai));
    b.Int("WRBNYUKADATETIME", 0, FIELD(WrbInpNyukaDateTime));
    b.Int("KOTEI_EDIT_LIMIT", 0, FIELD(Kotei_Edit_Limit));
    b.Int("KOTEI_SAGYOCD_BTOK", 0, FIELD(Kotei_SagyoCD_BToK));
    b.Int("HD_HACYU_DELETE_PERMISSION", 0, FIELD(HD_Hacyu_Delete_Permission));
    b.Int("HD_KENSYU_DELETE_PERMISSION", 0, FIELD(HD_Kensyu_Delete_Permission));
    b.Int("SD_NYUKA_DELETE_PERMISSION", 0, FIELD(SD_Nyuka_Delete_Permission));
    b.Int("SD_KENSYU_DELETE_PERMISSION", 0, FIELD(SD_Kensyu_Delete_Permission));
    b.Int("SD_EDIT_KKBN", 0, FIELD(SD_EDIT_KKBN));
    b.Int("SEIZOCOLOR", 0, FIELD(SeizoColor));
    b.Int("KINGAKU_DECIMAL", 0, FIELD(KingakuDecimal));
    b.Int("TANKA_DECIMAL", 0, FIELD(TankaDecimal));
    b.Int("WARIJOUKEN", 0, FIELD(WaritukeJyouken));
    b.Int("ZANGYO", 0, FIELD(ZangyoLevel));
    b.Int("JisekiDefInpTimeType", 0, FIELD(JisekiDefInpTimeType));
    b.Int("RATE_CALC_PLACE", 0, FIELD(Rate_Calc_Place));
    b.Int("USE_CALENDARTYPE", 0, FIELD(Use_CalendarType));
    b.Int("BUZAICD_OVERWRITETYPE", 0, FIELD(BUZAICD_OVERWRITETYPE));
    b.Int("DECIMAL_ZAIRYO", 0, FIELD(Decimal_Zairyo));
    b.Int("DECIMAL_HIJYUU", 0, FIELD(Decimal_Hijyuu));
    b.Int("DECIMAL_TAISEKI", 0, FIELD(Decimal_Taiseki));
    b.Int("DECIMAL_JYUURYO", 0, FIELD(Decimal_Jyuuryo));
    b.Int("DECIMAL_SURYO", 0, FIELD(Decimal_Suryo));
    b.Int("KOUBAI_SHIIRUNYOU", 0, FIELD(KOUBAI_SHIIRUNYOU));
    b.Int("Koubai_KinCalcKbn", 0, FIELD(Koubai_KinCalcKbn));
    b.Int("Koubai_ZeiCalcKbn", 0, FIELD(Koubai_ZeiCalcKbn));
    b.Int("ZEROKOUSU_PRINT", 0, FIELD(ZEROKOUSU_PRINT));
    b.Int("ZEROHKOTEI_PRINT", 0, FIELD(ZEROHKOTEI_PRINT));
    b.Int("GNT_KOUTEIHANI", 0, FIELD(GNT_KOUTEIHANI));
    b.Int("GNT_DOUITUWARIGR", 0, FIELD(GNT_DOUITUWARIGR));
    b.Int("CYAKUSYUFUKACALC", 0, FIELD(CYAKUSYUFUKACALC));
    b.Int("GNT_CYUDANWARI", 0, FIELD(GNT_CYUDANWARI));
    b.Int("WRB_NyuryokuMore", 0, FIELD(WRB_NyuryokuMore));
    b.Int("WRB_Init_JKBN", 0, FIELD(WRB_Init_JKBN));
    b.Int("WRB_Init_IraiKbn", 0, FIELD(WRB_Init_IraiKbn));
    b.Int("SaisouSaichiCalKbn", 0, FIELD(SaisouSaichiCalKbn));
    b.Int("ZEI_CALC_PLACE", 0, FIELD(Zei_Calc_Place));
    // Only 0 and 1 are kept; any other stored number becomes 0.
    b.Int("KBTyouhyo_Mitumorisyo_NewPageCondition", 0, FIELD(KBTyouhyo_Mitumorisyo_NewPageCondition)).Rule(OutsideTo(0, 1, 0));
    b.Int("KBTyouhyo_Tyumonsyo15_KaisyaLogoBlobSeqNo", 0, FIELD(KBTyouhyo_Tyumonsyo15_KaisyaLogoBlobSeqNo));
    b.Int("KBTyouhyo_Tyumonsyo15_NewPageCondition", 0, FIELD(KBTyouhyo_Tyumonsyo15_NewPageCondition)).Rule(OutsideTo(0, 1, 0));
    b.Int("KakuinBlobSeqNo", 0, FIELD(KakuinBlobSeqNo));
    b.Int("KaisyaLogoBlobSeqNo", 0, FIELD(KaisyaLogoBlobSeqNo));
    b.Int("KataKanKoutei", 0, FIELD(KataKanKoutei));
    b.Int("KataKanKouteiYmd", 0, FIELD(KataKanKouteiYmd));
    // Goes through SetSuryoDecimal rather than the field, so the setter sees each value read.
    b.Int("SURYO_DECIMAL", 0, PROP(SuryoDecimal, SetSuryoDecimal));
    b.Int("GMOVELEV", 1, FIELD(GanttMoveLevel));
    b.Int("JANBUN", 1, FIELD(WrbAnbun));
    b.Int("SHOSU2", 1, FIELD(DecimalType2));
    b.Int("JTANI", 1, FIELD(JisekTani));
    b.Int("KOTEI_PARTS_DEFSURYO", 1, FIELD(Kotei_Parts_DefSuryo));
    b.Int("KOTEI_KETUGOUCLICKS", 1, FIELD(Kotei_ketugouClicks));
    b.Int("WARITAISYO", 1, FIELD(WaritukeTaisyo));
    b.Int("JisekiHyou_ZeroPrint", 1, FIELD(JisekiHyou_ZeroPrint));
    b.Int("JisekiHyou_KansetuPrint", 1, FIELD(JisekiHyou_KansetuPrint));
    b.Int("KANRYOSELKBN", 1, FIELD(Kanryo_Condition));
    b.Int("KENSYUSELKBN", 1, FIELD(Kensyu_Condition));
    b.Int("GNT_CHUDANSAIWARITUKEKAIJO", 1, FIELD(GNT_CHUDANSAIWARITUKEKAIJO));
    b.Int("GNT_CYAKUSYUSAIWARITUKE", 1, FIELD(GNT_CYAKUSYUSAIWARITUKE));
    b.Int("GNT_JIKANKAKUSYUKUSYO", 1, FIELD(GNT_JIKANKAKUSYUKUSYO));
    b.Int("KTANI", 1, FIELD(KeikakuTani));
    b.Int("JishaSiharaiJouken1", 1, FIELD(JishaSiharaiJouken1));
    b.Int("GTANKA", 2, FIELD(GTanka));
    b.Int("GSURYO", 2, FIELD(GSuryo));
    b.Int("GKINGAKU", 2, FIELD(GKingaku));
    b.Int("SHOSU3", 2, FIELD(DecimalType3));
    b.Int("LOGDELETETANI", 2, FIELD(LOGDELETETANI));
    b.Int("Zangyo_AutoLevel_DefNo", 2, FIELD(Zangyo_AutoLevel_DefNo));
    b.Int("KANRYODISP", 3, FIELD(KANRYODISP));
    b.Int("WZN_DEFKIKAN", 3, FIELD(WZN_DEFKIKAN));
    b.Int("NendoBeginMonth", 4, FIELD(NendBeginMonth));
    b.Int("LITE_WZN_DEFKIKAN", 4, FIELD(LITE_WZN_DEFKIKAN));
    b.Int("YMAECHECK", 5, FIELD(MaeCheckNest));
    b.Int("DBATEMARUME", 5, FIELD(DateMarume));
    b.Int("TAXRATE", 5, FIELD(TaxRate));
    b.Int("WARITUKEDISP", 7, FIELD(WARITUKEDISP));
    b.Int("JishaSiharaiJouken2", 10, FIELD(JishaSiharaiJouken2));
    b.Int("Web_Shift_YMDS_Interval", 10, FIELD(Web_Shift_YMDS_Interval));
    b.Int("JishaSimebi", 20, FIELD(JishaSimebi));
    b.Int("WTANI", 60, FIELD(WaritukeTani));
    b.Int("KB_RingiSyoukaritu", 100, FIELD(KB_RingiSyoukaritu));
    b.Int("TAIRYUWARN", 480, FIELD(TAIRYUWARN));
    b.Int("JKANRYO", 65535, FIELD(JColKanryo));
    b.Int("JATODANCYAKU", 5547943, FIELD(JColAtoDanCyaku));
    b.Int("JCYUDAN", 7303167, FIELD(JColCyudan));
    b.Int("JKEIZOKU", 10223615, FIELD(JColKeizoku));
    b.Int("ColPanelEdit", 10543344, FIELD(ColPanelEdit));
    b.Int("ColTitle", 16690328, FIELD(ColTitle));
    b.Int("ColPanelDark", 16699842, FIELD(ColPanelDark));
    b.Int("ColPanelLight", 16706018, FIELD(ColPanelLight));
    b.Int("JYUJINCYAKU", 16730879, FIELD(JColYujinCyaku));
    b.Int("JMUJINCYAKU", 16749459, FIELD(JColMujinCyaku));
    b.Int("JMAEDANCYAKU", 16753919, FIELD(JColMaeDanCyaku));
    b.Int("COMCOLMICYAKU", 16777215, FIELD(COMCOLMICYAKU));
    b.Int("COMCOLNCCYAKU", 16777215, FIELD(COMCOLNCCYAKU));
    b.Int("COMCOLKAKOGO", 16777215, FIELD(COMCOLKAKOGO));
    b.Int("COMCOLCYAKU", 16777215, FIELD(COMCOLCYAKU));
    b.Int("COMCOLKANRYO", 16777215, FIELD(COMCOLKANRYO));
    b.Int("COMCOLCYUDAN", 16777215, FIELD(COMCOLCYUDAN));
    b.Int("COMCOLMIHACYU", 16777215, FIELD(COMCOLMIHACYU));
    b.Int("COMCOLHACYU", 16777215, FIELD(COMCOLHACYU));
    b.Int("COMCOLNYUKA", 16777215, FIELD(COMCOLNYUKA));
    b.Int("COMCOLSHANAI", 16777215, FIELD(COMCOLSHANAI));
    b.Int("COMCOLGAICYU", 16777215, FIELD(COMCOLGAICYU));
    // The default is the THVSetUp::clWindow constant.
    b.Int("COLOR_GRIDSTRIPE", THVSetUp::clWindow, FIELD(ColGrid_Stripe));
    // The default is the year of the context's date, computed at each read.
    b.Int("CALSTART", CurrentYear(), FIELD(CalStart));
    b.Float("SHOUHIZEIRITU", 5.0, FIELD(ShouhiZeiritu));
    b.Str("COMMASEPARATE", QStringLiteral(","), FIELD(CommaSeparator));
    b.Str("SHOSUTENMOJI", QStringLiteral("."), FIELD(ShousuTenMoji));
    b.Str("TimeZone", QStringLiteral("09:00"), FIELD(TimeZone));
    b.Str("BREXP1", QStringLiteral("9"), FIELD(BREXP1));
    b.Str("STNNO", QStringLiteral("902"), FIELD(STNNO));
    b.Str("NouhinDenpyoNoFormat", QStringLiteral("<SEQNO8>"), FIELD(NouhinDenpyoNoFormat));
    b.Str("JyucyuNoFormat", QStringLiteral("<SEQNO8>"), FIELD(JyucyuNoFormat));
    b.Str("MituNoFormat", QStringLiteral("<SEQNO8>"), FIELD(MituNoFormat));
    b.Str("SeikyuDenpyoNoFormat", QStringLiteral("<SEQNO8>"), FIELD(SeikyuDenpyoNoFormat));
    b.Str("NyukinDenpyoNoFormat", QStringLiteral("<SEQNO8>"), FIELD(NyukinDenpyoNoFormat));
    b.Str("SiireMeisaiDenpyoNoFormat", QStringLiteral("<SEQNO8>"), FIELD(SiireMeisaiDenpyoNoFormat));
    b.Str("SiharaiDenpyoNoFormat", QStringLiteral("<SEQNO8>"), FIELD(SiharaiDenpyoNoFormat));
    // An explicitly empty value in the file is replaced by A, just as a missing key gets A by
    // default; a value of spaces is kept.
    b.Str("KOTEI_EDIT_PERMISSION", QStringLiteral("A"), FIELD(Kotei_Edit_Permission)).Rule(EmptyTo(QStringLiteral("A")));
    b.Str("HACYU_EDIT_PERMISSION", QStringLiteral("A"), FIELD(Hacyu_Edit_Permission));
    b.Str("SIIRE_EDIT_PERMISSION", QStringLiteral("A"), FIELD(Siire_Edit_Permission));
    b.Str("WRBINPONLYTODAYLV", QStringLiteral("B"), FIELD(WrbInpOnlyTodayLV));
    b.Str("TOLM_MITUMORILEVEL", QStringLiteral("C"), FIELD(TOLM_MITUMORILEVEL));
    b.Str("ORACLECHARSET", QStringLiteral("JA16SJISTILDE"), FIELD(OracleCharSet));
    b.Str("ORACLEDATE", QStringLiteral("YY/MM/DD"), FIELD(OracleDateFormat));
    b.Str("GANTTEDITMENULV", QStringLiteral("Z"), FIELD(GanttEditMenuLv));
    b.Str("JISSEKIEDITLEVEL", QStringLiteral("Z"), FIELD(JISSEKIEDITLEVEL));
    b.Str("TOLM_SYADOKULEVEL", QStringLiteral("Z"), FIELD(TOLM_SYADOKULEVEL));
    b.Str("MASTER_EDIT_LEVEL", QStringLiteral("Z"), FIELD(Master_Edit_Level));
    // A blank stored format falls back to yyyy/mm/dd, not to this key's own yy/mm/dd default.
    b.Str("SHORTYMD", QStringLiteral("yy/mm/dd"), FIELD(ShortYMD)).Rule(BlankTo(QStringLiteral("yyyy/mm/dd")));
    b.Str("YMD", QStringLiteral("yyyy/mm/dd"), FIELD(YMD)).Rule(BlankTo(QStringLiteral("yyyy/mm/dd")));
    // Missing title keys keep the value the object already held. The values are read and written
    // through the paired getter and setter.
    b.Str("NouhinTitle1", Current(), PROP(NouhinTitle1, SetNouhinTitle1));
    b.Str("NouhinTitle2", Current(), PROP(NouhinTitle2, SetNouhinTitle2));
    b.Str("NouhinTitle3", Current(), PROP(NouhinTitle3, SetNouhinTitle3));
    b.Str("KariNouhinTitle1", Current(), PROP(KariNouhinTitle1, SetKariNouhinTitle1));
    b.Str("KariNouhinTitle2", Current(), PROP(KariNouhinTitle2, SetKariNouhinTitle2));
    b.Str("KariNouhinTitle3", Current(), PROP(KariNouhinTitle3, SetKariNouhinTitle3));
    b.Str("LDAPSERVER", QString(), FIELD(AuthServer));
    b.Str("LDAPDOMAIN", QString(), FIELD(Domain));
    b.Str("KOTEI_TANTOGR", QString(), FIELD(Kotei_TantoWariGR));
    b.Str("KOTEI_EIGYOGR", QString(), FIELD(Kotei_EigyoTantoWariGR));
    b.Str("KOTEI_SEKKEIGR", QString(), FIELD(Kotei_SekkeiTantoWariGR));
    b.Str("KOTIE_SEIZOGR", QString(), FIELD(Kotei_SeizoTantoWariGR));
    b.Str("NippoFileName", QString(), FIELD(NippoFileName));
    b.Str("YUUSEN", QString(), FIELD(Yuusen));
    b.Str("DEFSAGYOCD", QString(), FIELD(DefaultSagyoCD));
    b.Str("KANRIRCD", QString(), FIELD(KANRIRCD));
    b.Str("MIGAICYU", QString(), FIELD(MikakuteiGaicyuCD));
    b.Str("GKOTEI1", QString(), FIELD(GaibuKOTEI1));
    b.Str("GDBNAME", QString(), FIELD(GaibuDBName));
    b.Str("GUSERNAME", QString(), FIELD(GaibuUserName));
    b.Str("GPASSWORD", QString(), FIELD(GaibuPassWord));
    b.Str("WZN5300HL1", QString(), FIELD(WZN5300HL1));
    b.Str("WZN5300HL2", QString(), FIELD(WZN5300HL2));
    b.Str("WZN5300HL3", QString(), FIELD(WZN5300HL3));
    b.Str("WZN5300FL1", QString(), FIELD(WZN5300FL1));
    b.Str("WZN5300FL2", QString(), FIELD(WZN5300FL2));
    b.Str("WZN5300FL3", QString(), FIELD(WZN5300FL3));
    b.Str("WZN5300FR1", QString(), FIELD(WZN5300FR1));
    b.Str("WZN5300FR2", QString(), FIELD(WZN5300FR2));
    b.Str("WZN5300FR3", QString(), FIELD(WZN5300FR3));
    b.Str("KOUBAI_LINKFILE1", QString(), FIELD(Koubai_Linkfile1));
    b.Str("KOUBAI_LINKFOLDER1", QString(), FIELD(Koubai_LinkFolder1));
    b.Str("KOUBAI_LINKFOLDER2", QString(), FIELD(Koubai_LinkFolder2));
    b.Str("KOUBAI_USE_HTANKA1_SEIZONO", QString(), FIELD(KOUBAI_USE_HTANKA1_SEIZONO));
    b.Str("KOUBAI_USE_HTANKA2_SEIZONO", QString(), FIELD(KOUBAI_USE_HTANKA2_SEIZONO));
    b.Str("KOUBAI_KOUBAIBUMONCD", QString(), FIELD(KB_KoubaiBumonCD));
    b.Str("NDT_SAVEDIR", QString(), FIELD(NDT_SaveDir));
    b.Str("ChumonPgName", QString(), FIELD(ChumonPgName));
    b.Str("MitumoriPgName", QString(), FIELD(MitumoriPgName));
    b.Str("PortalAddress", QString(), FIELD(PortalAddress));
    b.Str("HoujinCD", QString(), FIELD(HoujinCD));
    b.Str("StdRateCD", QString(), FIELD(StdRateCD));
    b.Str("KyotenCD", QString(), FIELD(KyotenCD));
    b.Str("GAICYUGKOTEICD", QString(), FIELD(GAICYUGKOTEICD));
    b.Str("DEFHIKADO", QString(), FIELD(DefaultHikadoCode));
    b.Str("VardekoFolder1", QString(), FIELD(VardekoFolder1));
    b.Str("VardekoFolder2", QString(), FIELD(VardekoFolder2));
    b.Str("PATLITEFolder", QString(), FIELD(PATLITEFolder));
    b.Str("ConnectPlanFile", QString(), FIELD(ConnectPlanFile));
    b.Str("Web_TANTOCD_MujinKousu", QString(), FIELD(Web_TANTOCD_MujinKousu));
    b.Str("Web_TANTOCD_ZeroKousu", QString(), FIELD(Web_TANTOCD_ZeroKousu));
    b.Str("WEB_API", QString(), FIELD(WEB_API));
    b.Str("OptionFile_Seizo_OptionFile1", QString(), FIELD(OptionFile_Seizo_OptionFile1));
    b.Str("OptionFile_Seizo_OptionFile2", QString(), FIELD(OptionFile_Seizo_OptionFile2));
    b.Str("OptionFile_Buhin_OptionFile1", QString(), FIELD(OptionFile_Buhin_OptionFile1));
    b.Str("OptionFile_Buhin_OptionFile2", QString(), FIELD(OptionFile_Buhin_OptionFile2));
    b.Str("OptionFile_Koutei_OptionFile1", QString(), FIELD(OptionFile_Koutei_OptionFile1));
    b.Str("OptionFile_Koutei_OptionFile2", QString(), FIELD(OptionFile_Koutei_OptionFile2));
    b.Str("OptionFile_TemplateFile1", QString(), FIELD(OptionFile_TemplateFile1));
    b.Str("OptionFile_TemplateFile2", QString(), FIELD(OptionFile_TemplateFile2));
    // These keys go through EVENTCD into the EventCD sub-object.
    b.Str("JyuYMD", QString(), EVENTCD(JyuYMD));
    b.Str("SyutuzuYMD", QString(), EVENTCD(SyutuzuYMD));
    b.Str("CyakuYMD", QString(), EVENTCD(CyakuYMD));
    b.Str("KNoukiYMD", QString(), EVENTCD(KNoukiYMD));
    b.Str("ENoukiYMD", QString(), EVENTCD(ENoukiYMD));
    b.Str("OptionDate1", QString(), EVENTCD(OptionDate1));
    b.Str("OptionDate2", QString(), EVENTCD(OptionDate2));
    b.Str("OptionDate3", QString(), EVENTCD(OptionDate3));
    // A missing key defaults to the executable folder from the context.
    b.Str("OPTFOLDER1", ExeFolder(), FIELD(OPTFOLDER1));
    b.Str("OPTFOLDER2", ExeFolder(), FIELD(OPTFOLDER2));
    b.Str("OPTFOLDER3", ExeFolder(), FIELD(OPTFOLDER3));
    b.Str("OPTFOLDER4", ExeFolder(), FIELD(OPTFOLDER4));
    b.Str("OPTFOLDER5", ExeFolder(), FIELD(OPTFOLDER5));
    // Read like the other folders, but always written as the context's executable folder rather
    // than the field's value.
    b.Str("SERVERFOLDER", ExeFolder(), FIELD(ServerFolder)).WriteText(ExeFolderText());
    // Stored as INTEGER or DECIMAL. An unknown text or a missing key leaves the field as it was.
    b.Enum("RATE_CALC_INTORDEC", IntOrDecNames(), FIELD(Rate_Calc_IntOrDec));
    b.Enum("RATE_CALC_CUTTYPE", CutTypeNames(), FIELD(Rate_Calc_CutType));
    b.Enum("ZEI_CALC_INTORDEC", IntOrDecNames(), FIELD(Zei_Calc_IntOrDec));
    b.Enum("ZEI_CALC_CUTTYPE", CutTypeNames(), FIELD(Zei_Calc_CutType));
    b.Date("KANDATES", 0.0, FIELD(KanDateS));
    b.Date("KANDATEE", 0.0, FIELD(KanDateE));
    b.Date("KENDATES", 0.0, FIELD(KenDateS));
    b.Date("KENDATEE", 0.0, FIELD(KenDateE));
    // The input periods default to the context's date for the start and that date plus 60 for the
    // end.
    b.Date("WRBDATES", Today(0), FIELD(JisekInpDateS));
    b.Date("GAIDATES", Today(0), FIELD(GaiInpDateS));
    b.Date("WRBDATEE", Today(60), FIELD(JisekInpDateE));
    b.Date("GAIDATEE", Today(60), FIELD(GaiInpDateE));
    // Time keys are read with ReadTime but written as hh:nn:ss text instead of through WriteTime.
    b.Time("YakanS", plat::EncodeTime(15, 0, 0), FIELD(YakanStartTime)).WriteText(FormattedAs(QStringLiteral("hh:nn:ss")));
    b.Time("DCHGTIMEE", plat::EncodeTime(17, 0, 0), FIELD(DayChgTimeE)).WriteText(FormattedAs(QStringLiteral("hh:nn:ss")));
    b.Time("DCHGTIME", plat::EncodeTime(8, 0, 0), FIELD(DayChgTime)).WriteText(FormattedAs(QStringLiteral("hh:nn:ss")));
    b.Time("SAICHITIME", plat::EncodeTime(8, 0, 0), FIELD(SaichiTime)).WriteText(FormattedAs(QStringLiteral("hh:nn:ss")));
    // The default is the time of day at which the context was made.
    b.Time("SAISYUJT", TimeNow(), FIELD(SaisyuJissekiT)).WriteText(FormattedAs(QStringLiteral("hh:nn:ss")));
    // Read as a date and time, but written as text using only the date pattern.
    b.DateTime("SAISYUJ", Now(), FIELD(SaisyuJisseki)).WriteText(FormattedAs(QStringLiteral("yyyy/mm/dd")));
}

void ServerLayoutKeys(TCatalogueBuilder& b)
{
    // Repeated layout keys of the server Setting section. They are built in loops, so each index
    // gets its own key and its own reference lambda.
    b.Section(TSetUpFile::ServerSetUp, SettingSection);

    // Purchase-order layouts.
    static const int leftNames[3] = {kbtstHacyusakimei, kbtstHacyusakimei, kbtstZisyamei};
    // Per-layout defaults for the left and right name slots. Layout i uses leftNames[i] and
    // rightNames[i], so layouts 0 and 1 share one pair and layout 2 has them swapped.
    static const int rightNames[3] = {kbtstZisyamei, kbtstZisyamei, kbtstHacyusakimei};
    for (int i = 0; i < 3; ++i) {
        // x is captured by value in each lambda, so every key keeps pointing at its own array
        // element after the loop ends.
        const std::size_t x = static_cast<std::size_t>(i);
        // For i = 1, key("_Title") gives KBTyouhyo_Tyumonsyos1_Title.
        auto key = [i](const char* suffix) { return Indexed("KBTyouhyo_Tyumonsyos", i, suffix); };
        b.Str(key("_Title"), Current(),
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].Title; }));
        // A stored number outside kbtstZisyamei to kbtstBlank falls back to this layout's default.
        b.Int(key("_LSyamei"), leftNames[i], Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].LSyamei; }))
            .Rule(OutsideToDefault(kbtstZisyamei, kbtstBlank));
        b.Int(key("_RSyamei"), rightNames[i], Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].RSyamei; }))
            .Rule(OutsideToDefault(kbtstZisyamei, kbtstBlank));
        for (int j = 0; j <= 2; ++j) {
            const std::size_t y = static_cast<std::size_t>(j);
            // The suffix comes first, then the index: i = 0 and j = 2 give
            // KBTyouhyo_Tyumonsyos0_StampImage2.
            b.Str(key("_StampImage") + QString::number(j), QString(),
                Field([x, y](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].StampImagePaths[y]; }));
        }
        b.Bool(key("_TyukiFlg"), false, Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].TyukiFlg; }));
        for (int j = 0; j <= 4; ++j) {
            const std::size_t y = static_cast<std::size_t>(j);
            b.Str(key("_TyukiStrs") + QString::number(j), QString(),
                Field([x, y](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].TyukiStrs[y]; }));
        }
        for (int j = 0; j <= 3; ++j) {
            const std::size_t y = static_cast<std::size_t>(j);
            b.Str(key("_StampFrameNM") + QString::number(j), QString(),
                Field([x, y](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].StampFrameNMs[y]; }));
        }
        b.Bool(key("_DispTankaColFlg"), true,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispTankaColFlg; }));
        b.Bool(key("_DispKingakuColFlg"), true,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispKingakuColFlg; }));
        // The column captions default to resource captions fetched at read time.
        b.Str(key("_DispSuryoColNM"), Caption(QStringLiteral("SURYO")),
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispSuryoColNM; }));
        b.Str(key("_DispTankaColNM"), Caption(QStringLiteral("TANKA")),
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispTankaColNM; }));
        b.Str(key("_DispKingakuColNM"), Caption(QStringLiteral("KINGAKU")),
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispKingakuColNM; }));
        b.Bool(key("_DispSuryoColInputFlg"), false,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispSuryoColInputFlg; }));
        b.Bool(key("_DispTankaColInputFlg"), false,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispTankaColInputFlg; }));
        b.Bool(key("_DispKingakuColInputFlg"), false,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispKingakuColInputFlg; }));
        b.Bool(key("_DispSignDateFlg"), false,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispSignDateFlg; }));
        b.Str(key("_DispSignNM"), QString(), Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispSignNM; }));
        b.Bool(key("_LSealMarkFlg"), false, Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].LSealMarkFlg; }));
        b.Bool(key("_RSealMarkFlg"), false, Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].RSealMarkFlg; }));
        b.Bool(key("_AutoFontResizeFlg"), false,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].AutoFontResizeFlg; }));
        // These two keys have no underscore before the suffix.
        b.Bool(key("DispLoginTantoFlg"), true,
            Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispLoginTantoFlg; }));
        b.Bool(key("DispZipCdFlg"), false, Field([x](THVSetUp& s) -> auto& { return s.KBTyouhyo_Tyumonsyos[x].DispZipCdFlg; }));
    }

    // Delivery-note layouts: the side names and seal flags keep the record's
    // value when missing; the header text defaults to a resource caption.
    for (int i = 0; i < 6; ++i) {
        // Six delivery-note layouts, HB_Nouhinsyos0 to HB_Nouhinsyos5, each bound to its own
        // element of HB_Nouhinsyos.
        const std::size_t x = static_cast<std::size_t>(i);
        auto key = [i](const char* suffix) { return Indexed("HB_Nouhinsyos", i, suffix); };
        auto lSyamei = Field([x](THVSetUp& s) -> auto& { return s.HB_Nouhinsyos[x].LSyamei; });
        auto rSyamei = Field([x](THVSetUp& s) -> auto& { return s.HB_Nouhinsyos[x].RSyamei; });
        auto lSeal = Field([x](THVSetUp& s) -> auto& { return s.HB_Nouhinsyos[x].LSealMarkFlg; });
        auto rSeal = Field([x](THVSetUp& s) -> auto& { return s.HB_Nouhinsyos[x].RSealMarkFlg; });
        // With a Current() default, an out-of-range stored number leaves the field as it was
        // before the read.
        b.Int(key("_LSyamei"), Current(), lSyamei).Rule(OutsideToDefault(hbtstZisyamei, hbtstBlank));
        b.Int(key("_RSyamei"), Current(), rSyamei).Rule(OutsideToDefault(hbtstZisyamei, hbtstBlank));
        b.Bool(key("_LSealMarkFlg"), Current(), lSeal);
        b.Bool(key("_RSealMarkFlg"), Current(), rSeal);
        // Layouts 1 and 4 get MES_KAKISEIKYU as their header default; the other four get
        // MES_KAKINOUHINSASYU.
        const bool seikyu = i == 1 || i == 4;
        b.Str(key("_HeaderInfo"), Caption(seikyu ? QStringLiteral("MES_KAKISEIKYU") : QStringLiteral("MES_KAKINOUHINSASYU")),
            Field([x](THVSetUp& s) -> auto& { return s.HB_Nouhinsyos[x].HeaderInfo; }));
    }

    // Indexed purchase-order texts, through the indexed setters.
    for (int i = 0; i <= 2; ++i) {
        // The keys KBTyouhyo_Tyumonsyo15_StampFrameNMs0 to KBTyouhyo_Tyumonsyo15_StampFrameNMs2 go
        // through the indexed getter and setter, using the captured i.
        b.Str(Indexed("KBTyouhyo_Tyumonsyo15_StampFrameNMs", i), QString(),
            Prop([i](const THVSetUp& s) { return s.GetKBTyouhyo_Tyumonsyo15_StampFrameNMs(i); },
                [i](THVSetUp& s, const QString& v) { s.SetKBTyouhyo_Tyumonsyo15_StampFrameNMs(i, v); }));
    }
    for (int i = 0; i <= 2; ++i) {
        b.Str(Indexed("KBTyouhyo_Tyumonsyo15_TyukiStrs", i), QString(),
            Prop([i](const THVSetUp& s) { return s.GetKBTyouhyo_Tyumonsyo15_TyukiStrs(i); },
                [i](THVSetUp& s, const QString& v) { s.SetKBTyouhyo_Tyumonsyo15_TyukiStrs(i, v); }));
    }
}

void LocalKeys(TCatalogueBuilder& b)
{
    // Keys of the LOCAL section of the terminal file.
    b.Section(TSetUpFile::SetUp, LocalSection);
    b.Bool("Automatic", false, FIELD(AutomaticFlg));
    b.Int("MKAKUTEIKBN2", 0, FIELD(ColKB_MKAKUTEIKBN2));
    b.Int("MKAKUTEIKBN4", 0, FIELD(ColKB_MKAKUTEIKBN4));
    b.Int("KEIKAKUASW", 0, FIELD(WinKeikakuA_SelectSW));
    b.Int("KEIKAKUA", 0, FIELD(WinKeikakuA_Select));
    b.Int("CCHUDAN", 255, FIELD(ColChudan));
    b.Int("CKEIKAKUNG", 255, FIELD(ColKeikakuNG));
    b.Int("CYKEIKAKUNG", 255, FIELD(ColYujinKeikakuNG));
    b.Int("SEIBANNOUKICHIENMUJIN", 255, FIELD(ColSeibanNoukiChienMujin));
    b.Int("SEIBANNOUKICHIENYUJIN", 255, FIELD(ColSeibanNoukiChienYujin));
    b.Int("MKAKUTEIKBN3", 255, FIELD(ColKB_MKAKUTEIKBN3));
    b.Int("CKEIKAKU", 32768, FIELD(ColKeikaku));
    b.Int("MKAKUTEIKBN0", 32768, FIELD(ColKB_MKAKUTEIKBN0));
    b.Int("CSINCHOKU", 32896, FIELD(ColSinchoku));
    b.Int("CYSINCHOKU", 32896, FIELD(ColYujinSinchoku));
    b.Int("CMITUMORIZUMI", 49407, FIELD(ColMitumoriZumi));
    b.Int("CKANRYO", 65535, FIELD(ColKanryo));
    b.Int("CKENSYUKAN", 65535, FIELD(ColKensyuKan));
    b.Int("CWARIKO", 8421504, FIELD(ColWaritukeKotei));
    b.Int("CSAGYO", 16706018, FIELD(ColSagyoJikan));
    b.Int("CYCHAKKOU", 16711680, FIELD(ColYujinChakkou));
    b.Int("MKAKUTEIKBN1", 16711680, FIELD(ColKB_MKAKUTEIKBN1));
    b.Int("CCHAKKOU", 16711935, FIELD(ColChakkou));
    b.Int("CYKEIKAKU", 16776960, FIELD(ColYujinKeikaku));
    b.Int("CMIKEIKAKU", 16777215, FIELD(ColMikeikaku));
    b.Str("TANMATUCD", QStringLiteral("LOCAL"), FIELD(TanmatuCD));
    b.Str("SEIZONO", QString(), FIELD(Zenkai_Seizono));
    b.Str("SEIZONOS", QString(), FIELD(Zenkai_SeizonoS));
    b.Str("SEIZONOE", QString(), FIELD(Zenkai_SeizonoE));
    b.Str("KATACD", QString(), FIELD(Zenkai_KanagataCD));
    b.Str("TOKUICD", QString(), FIELD(Zenkai_TokuiCD));
    b.Str("KATATANTOCD", QString(), FIELD(Zenkai_KataTantoCD));
    b.Str("OPTION1", QString(), FIELD(Zenkai_Option1));
    b.Str("OPTION2", QString(), FIELD(Zenkai_Option2));
    // The previous search ranges default to the context's moment when missing.
    b.DateTime("JYUCHUS", Now(), FIELD(Zenkai_JyucyuBiS));
    b.DateTime("JYUCHUE", Now(), FIELD(Zenkai_JyucyuBiE));
    b.DateTime("KNOUKIS", Now(), FIELD(Zenkai_KnoukiS));
    b.DateTime("KNOUKIE", Now(), FIELD(Zenkai_KnoukiE));
    b.DateTime("ENOUKIS", Now(), FIELD(Zenkai_EnoukiS));
    b.DateTime("ENOUKIE", Now(), FIELD(Zenkai_EnoukiE));
    // CCUSTOM0 to CCUSTOM15 are read into ColCustom[0] to ColCustom[15], each with a default of 0.
    for (int i = 0; i < 16; ++i) {
        const std::size_t x = static_cast<std::size_t>(i);
        b.Int(Indexed("CCUSTOM", i), 0, Field([x](THVSetUp& s) -> auto& { return s.ColCustom[x]; }));
    }
}

void SettingKeys(TCatalogueBuilder& b)
{
    // Keys of the Setting section of the terminal file: database names and logins among others.
    b.Section(TSetUpFile::SetUp, SettingSection);
    b.Int("DBTYPE", 0, FIELD(DatabaseType));
    // Read from the terminal file but written to the server file.
    b.Int("CAPTION_RULETYPE", 0, FIELD(CAPTION_RULETYPE)).WriteTo(TSetUpFile::ServerSetUp);
    b.Str("DBDIR", QStringLiteral("C:\\HelvinCS\\SetUp"), FIELD(DatabaseDirectry));
    b.Str("DBNAME", QStringLiteral("HELVIN"), FIELD(DatabaseName));
    b.Str("BASICDBNAME", QStringLiteral("HELVIN"), FIELD(BasicDatabaseName));
    b.Str("GLOBALDBNAME", QStringLiteral("HELVIN"), FIELD(GlobalDatabaseName));
    // Login defaults come from the shipped defaults file, through the context's credential table.
    b.Str("BASICUSERNAME", Credential(QStringLiteral("BASICUSERNAME")), FIELD(BasicUserName));
    b.Str("USERNAME", Credential(QStringLiteral("USERNAME")), FIELD(UserName));
    b.Str("GLOBALUSERNAME", Credential(QStringLiteral("GLOBALUSERNAME")), FIELD(GlobalUserName));
    // An empty stored password becomes the EMPTYPASSWORD credential. The written text is empty
    // when CryptLevel is 2.
    b.Str("PASSWORD", Credential(QStringLiteral("PASSWORD")), FIELD(PassWord)).Rule(EmptyToCredential(QStringLiteral("EMPTYPASSWORD"))).WriteText(PasswordText());
    // Must stay before BASICPASSWORD2, because its rule sets the flag that decides whether that
    // key is read.
    b.Str("BASICPASSWORD", Credential(QStringLiteral("BASICPASSWORD")), FIELD(BasicPassWord)).Rule(BasicPasswordRule()).WriteText(PasswordText());
    b.Str("GLOBALPASSWORD", Credential(QStringLiteral("GLOBALPASSWORD")), FIELD(GlobalPassWord)).WriteText(PasswordText());
    // The SQLSVR keys are read but never written.
    b.Str("SQLSVR_DATABASENAME", QStringLiteral("ZELK"), FIELD(SQLSVR_DatabaseName)).NotWritten();
    b.Str("SQLSVR_USERNAME", Credential(QStringLiteral("SQLSVR_USERNAME")), FIELD(SQLSVR_UserName)).NotWritten();
    b.Str("SQLSVR_PASSWORD", Credential(QStringLiteral("SQLSVR_PASSWORD")), FIELD(SQLSVR_Password)).NotWritten();
    b.Str("DBDISPNAME", QString(), FIELD(DBDispName));
    b.Str("DIRECTDBNAME", QString(), FIELD(DirectDBName));
    b.Str("DIRECTBASICDBNAME", QString(), FIELD(DirectBasicDBName));
    // Read only when the stored BASICPASSWORD was empty. The text is decoded on read and encoded
    // on write, and it is written whether or not the flag was set.
    b.Str("BASICPASSWORD2", QString(), FIELD(BasicPassWord2)).ReadIf(BasicPasswordWasEmpty()).Rule(DecodedBasicPassword()).WriteText(EncodedBasicPassword());
    b.Str("GLOBALDBDISPNAME", QString(), FIELD(GlobalDBDispName));
    b.Str("GLOBALDIRECTDBNAME", QString(), FIELD(GlobalDirectDBName));
    b.Str("SQLSVR_SERVERNAME", QString(), FIELD(SQLSVR_ServerName)).NotWritten();
    b.Str("SEIYUSENST", QString(), FIELD(SeiYuusenDoSt));
    b.Str("SEIYUSENED", QString(), FIELD(SeiYuusenDoEn));
    b.Str("SITEISEINO", QString(), FIELD(SITEISEINO));
    b.Str("TEHAIKBN0", QString(), FIELD(TehaiKbn0));
    b.Str("TEHAIKBN1", QString(), FIELD(TehaiKbn1));
    b.Str("TEHAIKBN2", QString(), FIELD(TehaiKbn2));
    b.Str("TEHAIKBN3", QString(), FIELD(TehaiKbn3));
}

// Keys that reread terminal values from the server file. Because they come after SettingKeys,
// their Set overwrites what that group stored.
void SecondReads(TCatalogueBuilder& b)
{
    // The site may decide the terminal's arrangement kinds: then the site
    // value replaces the terminal value (and the writer stores it there).
    b.Section(TSetUpFile::ServerSetUp, SettingSection);
    // TEHAIKBN0 has two entries here. It is read from the server file when user code 49 or 71 is
    // set, and the later code-71 entry wins when both codes are set. On write, this entry is
    // skipped when code 71 is set, so the server file gets TEHAIKBN0 only once.
    b.Str(QStringLiteral("TEHAIKBN0"), QString(), FIELD(TehaiKbn0)).SecondRead().ReadIf(UserCodeSet(49)).WriteIf(
        [](const THVSetUp& s, const TSetUpContext&) { return s.GetUserCode(49) && !s.GetUserCode(71); });
    // With user code 71 set, all four TEHAIKBN keys are taken from the server file and written
    // back there too. The terminal file still gets its own copies from SettingKeys.
    b.Str(QStringLiteral("TEHAIKBN0"), QString(), FIELD(TehaiKbn0)).SecondRead().ReadIf(UserCodeSet(71)).WriteIf(UserCodeSet(71));
    b.Str(QStringLiteral("TEHAIKBN1"), QString(), FIELD(TehaiKbn1)).SecondRead().ReadIf(UserCodeSet(71)).WriteIf(UserCodeSet(71));
    b.Str(QStringLiteral("TEHAIKBN2"), QString(), FIELD(TehaiKbn2)).SecondRead().ReadIf(UserCodeSet(71)).WriteIf(UserCodeSet(71));
    b.Str(QStringLiteral("TEHAIKBN3"), QString(), FIELD(TehaiKbn3)).SecondRead().ReadIf(UserCodeSet(71)).WriteIf(UserCodeSet(71));
}

void WrittenOnlyKeys(TCatalogueBuilder& b)
{
    // Keys that are written but never read.
    b.Section(TSetUpFile::SetUp, SettingSection);
    // GlobalDatabaseType is stored in the terminal file, but this catalogue never reads it back.
    b.Int(QStringLiteral("GLOBALDBTYPE"), 0, FIELD(GlobalDatabaseType)).WriteOnly();
}

std::vector<TSetUpKey> BuildCatalogue()
{
    // The order of the group calls is the read order. The user codes in ServerKeys come before
    // every key that tests them, and SecondReads follows SettingKeys so it can override it.
    std::vector<TSetUpKey> keys;
    // Only a capacity hint. More keys than this just cause a reallocation, and no TKeyEdit is held
    // across an Add.
    keys.reserve(900);
    TCatalogueBuilder b(keys);
    ServerKeys(b);
    ServerLayoutKeys(b);
    LocalKeys(b);
    SettingKeys(b);
    SecondReads(b);
    WrittenOnlyKeys(b);
    return keys;
}

const TCvMemIniFile& IniOf(TSetUpFile file, const TCvMemIniFile& server, const TCvMemIniFile& setup)
{
    // Picks the server or terminal ini by file; any value other than ServerSetUp selects the
    // terminal file.
    return file == TSetUpFile::ServerSetUp ? server : setup;
}

TSetUpValue ReadValue(const TCvMemIniFile& ini, const TSetUpKey& k, const TSetUpValue& def)
{
    // Calls the typed Read method that matches the key's type, passing the computed default so
    // that a missing key returns it. def must hold the alternative the type expects, or std::get
    // throws. String and enum keys break out of the switch and use ReadString below.
    switch (k.Type) {
    case TSetUpKeyType::Bool:
        return ini.ReadBool(k.Section, k.Key, std::get<bool>(def));
    case TSetUpKeyType::Integer:
        return ini.ReadInteger(k.Section, k.Key, std::get<int>(def));
    case TSetUpKeyType::Float:
        return ini.ReadFloat(k.Section, k.Key, std::get<double>(def));
    case TSetUpKeyType::Date:
        return ini.ReadDate(k.Section, k.Key, std::get<double>(def));
    case TSetUpKeyType::Time:
        return ini.ReadTime(k.Section, k.Key, std::get<double>(def));
    case TSetUpKeyType::DateTime:
        return ini.ReadDateTime(k.Section, k.Key, std::get<double>(def));
    case TSetUpKeyType::String:
    case TSetUpKeyType::EnumText:
        break;
    }
    return ini.ReadString(k.Section, k.Key, std::get<QString>(def));
}

} // namespace

const std::vector<TSetUpKey>& SetUpKeyCatalogue()
{
    // Built on first call and kept for the rest of the program. C++ initialises this
    // function-local static once, even when the first calls run concurrently.
    static const std::vector<TSetUpKey> catalogue = BuildCatalogue();
    return catalogue;
}

int SetUpKeyCount(TSetUpFile File, const QString& Section)
{
    // Counts the keys read in the main pass for one file and section, matching the section name
    // without regard to case. Write-only keys and second reads are left out. Keys with a read
    // condition are counted whether or not they will be read. For example, ServerSetUp with
    // "setting" counts the ServerKeys and ServerLayoutKeys entries but not the TEHAIKBN overrides.
    int count = 0;
    for (const TSetUpKey& k : SetUpKeyCatalogue()) {
        if (k.File == File && k.Section.compare(Section, Qt::CaseInsensitive) == 0 && k.Read && !k.SecondRead)
            ++count;
    }
    return count;
}

void ReadSetUpKeys(THVSetUp& SetUp, const TCvMemIniFile& ServerSetUpIni, const TCvMemIniFile& SetUpIni,
    TSetUpContext& Context)
{
    // Walks the catalogue once, in order, applying each key to SetUp as it goes. Later defaults,
    // rules and conditions therefore see the fields and context flags set by earlier keys.
    for (const TSetUpKey& k : SetUpKeyCatalogue()) {
        if (!k.Read)
            continue;
        // A failing condition skips the file read entirely. The field keeps its value unless
        // Otherwise assigns one.
        if (k.ReadCondition && !k.ReadCondition(SetUp, Context)) {
            if (k.Otherwise)
                k.Otherwise(SetUp);
            continue;
        }
        // The default is computed from the object as it stands before this key is read, and it is
        // also handed to the rule.
        const TSetUpValue def = k.Default(SetUp, Context);
        // Each key is read from its File, not from its WriteFile.
        TSetUpValue value = ReadValue(IniOf(k.File, ServerSetUpIni, SetUpIni), k, def);
        // The rule may change the value and, through the context, affect later keys.
        if (k.Rule)
            k.Rule(value, def, SetUp, Context);
        // Set runs for every key that gets this far, so a value equal to its default is still
        // stored.
        k.Set(SetUp, value);
    }
}

void WriteSetUpKeys(const THVSetUp& SetUp, TSetUpFile File, TCvMemIniFile& Ini, const TSetUpContext& Context)
{
    // Writes into one ini per call, so the caller runs it once per file. Keys go to the file named
    // by WriteFile, which can differ from the file they are read from.
    for (const TSetUpKey& k : SetUpKeyCatalogue()) {
        // Keys marked not written are skipped. Read plays no part here, so write-only keys are
        // stored.
        if (k.WriteFile != File || !k.Written)
            continue;
        if (k.WriteCondition && !k.WriteCondition(SetUp, Context))
            continue;
        // A non-empty WriteKey renames the entry on write only.
        const QString& key = k.WriteKey.isEmpty() ? k.Key : k.WriteKey;
        // The value comes from the object through Get. It is then either turned into text or
        // written with the typed call for the key's type.
        const TSetUpValue value = k.Get(SetUp);
        // A WriteText function takes precedence over the typed write, whatever the key type.
        if (k.WriteText) {
            Ini.WriteString(k.Section, key, k.WriteText(value, SetUp, Context));
            continue;
        }
        switch (k.Type) {
        case TSetUpKeyType::Bool:
            Ini.WriteBool(k.Section, key, std::get<bool>(value));
            break;
        case TSetUpKeyType::Integer:
            Ini.WriteInteger(k.Section, key, std::get<int>(value));
            break;
        case TSetUpKeyType::Float:
            Ini.WriteFloat(k.Section, key, std::get<double>(value));
            break;
        case TSetUpKeyType::Date:
            Ini.WriteDate(k.Section, key, std::get<double>(value));
            break;
        case TSetUpKeyType::Time:
            Ini.WriteTime(k.Section, key, std::get<double>(value));
            break;
        case TSetUpKeyType::DateTime:
            Ini.WriteDateTime(k.Section, key, std::get<double>(value));
            break;
        case TSetUpKeyType::String:
        case TSetUpKeyType::EnumText:
            Ini.WriteString(k.Section, key, std::get<QString>(value));
            break;
        }
    }
}

// ---- The shipped defaults file ---------------------------------------------------

QString SetUpDefaultsFileName()
{
    // Resolved against the application directory, not the current working directory.
    return plat::ResolvePath(plat::AppDir(), QStringLiteral("SetUp/SetUpDefaults.Ini"));
}

QHash<QString, QString> LoadSetUpDefaults()
{
    // Reads the Defaults section into a table keyed by upper-case names, so Credential lookups
    // must use upper-case keys.
    QHash<QString, QString> values;
    const TCvMemIniFile ini(SetUpDefaultsFileName());
    // The section's lines as they stand: these are defaults, so Ctrl+F5 must
    // not empty them.
    for (const QString& line : ini.ReadSectionValues(QStringLiteral("Defaults"))) {
        // Splits each line at its first '='. The name is trimmed and upper-cased, and the value is
        // kept as is, so a=b=c maps A to b=c. A line with no '=', or one starting with '=', is
        // skipped. When a name appears twice, the later line replaces the earlier one.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            values.insert(line.left(eq).trimmed().toUpper(), line.mid(eq + 1));
    }
    return values;
}

TSetUpContext NewSetUpContext()
{
    // Takes one clock reading, so Now, Today and every default derived from them agree across a
    // whole read. The credential table is loaded here, once per context.
    TSetUpContext c;
    c.Now = plat::Now();
    // Today is the date part of that same Now, not a second clock reading.
    c.Today = plat::DateOf(c.Now);
    c.ExeFolder = gloOrvelLib_GetExeFolder();
    c.Credentials = LoadSetUpDefaults();
    return c;
}
