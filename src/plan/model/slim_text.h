#pragma once

#include <QString>

#include <cstdint>
#include <utility>

// A text field of a part or step record: a 32-bit handle, 0 (nothing held)
// while the text is empty. A step carries over eighty text fields and most
// of them stay empty, so a plain QString (three words) per field made the
// records of a large order several kilobytes each, and a QString behind a
// pointer still cost a word and a heap block of its own per text.
//
// A non-empty text lives in a slot of one process-wide store of QStrings
// (TSlimTextStore below): the slot belongs to the one field that holds its
// handle, so reading and rewriting it need no lock; only taking and giving
// back a slot do. The store's memory is kept for later texts, never handed
// back.
//
// Reads like a const QString (an empty text reads as the null QString);
// writing any QString stores it. Empty and null are not told apart. A
// reference from Str() stays valid until the field is changed or freed.
namespace TSlimTextStore {
// A slot holding Text (not empty); its handle, never 0.
std::uint32_t Take(QString&& Text);
// Frees the slot of Id.
void Give(std::uint32_t Id);
// The text of slot Id (not 0).
QString& At(std::uint32_t Id);
// The slots in use now.
std::uint64_t InUse();
} // namespace TSlimTextStore

class TSlimText
{
public:
    TSlimText() = default;
    TSlimText(const QString& S) { Assign(S); }
    TSlimText(QString&& S) { Assign(std::move(S)); }
    TSlimText(const TSlimText& Other) { Assign(Other.Str()); }
    TSlimText(TSlimText&& Other) noexcept : FId(std::exchange(Other.FId, 0)) {}
    ~TSlimText() { clear(); }

    TSlimText& operator=(const TSlimText& Other)
    {
        if (this != &Other)
            Assign(Other.Str());
        return *this;
    }
    TSlimText& operator=(TSlimText&& Other) noexcept
    {
        if (this != &Other) {
            clear();
            FId = std::exchange(Other.FId, 0);
        }
        return *this;
    }
    TSlimText& operator=(const QString& S)
    {
        Assign(S);
        return *this;
    }
    TSlimText& operator=(QString&& S)
    {
        Assign(std::move(S));
        return *this;
    }
    TSlimText& operator+=(const QString& S)
    {
        Assign(Str() + S);
        return *this;
    }

    const QString& Str() const { return FId ? TSlimTextStore::At(FId) : NullText(); }
    operator const QString&() const { return Str(); }

    // The QString readers the records' users call on their fields.
    bool isEmpty() const { return !FId; }
    qsizetype size() const { return Str().size(); }
    void clear()
    {
        if (FId)
            TSlimTextStore::Give(std::exchange(FId, 0));
    }
    QString left(qsizetype N) const { return Str().left(N); }
    qsizetype indexOf(const QString& S, qsizetype From = 0) const { return Str().indexOf(S, From); }
    // Replaces one character by another (the text keeps its length).
    TSlimText& replace(QChar Before, QChar After)
    {
        if (FId)
            TSlimTextStore::At(FId).replace(Before, After);
        return *this;
    }

    friend bool operator==(const TSlimText& A, const TSlimText& B) { return A.Str() == B.Str(); }
    friend bool operator!=(const TSlimText& A, const TSlimText& B) { return A.Str() != B.Str(); }
    friend bool operator==(const TSlimText& A, const QString& B) { return A.Str() == B; }
    friend bool operator!=(const TSlimText& A, const QString& B) { return A.Str() != B; }
    friend bool operator==(const QString& A, const TSlimText& B) { return A == B.Str(); }
    friend bool operator!=(const QString& A, const TSlimText& B) { return A != B.Str(); }
    friend QString operator+(const TSlimText& A, const QString& B) { return A.Str() + B; }
    friend QString operator+(const QString& A, const TSlimText& B) { return A + B.Str(); }

private:
    static const QString& NullText()
    {
        static const QString Null;
        return Null;
    }
    template <class S> void Assign(S&& Text)
    {
        if (Text.isEmpty())
            clear();
        else if (FId)
            TSlimTextStore::At(FId) = std::forward<S>(Text);
        else
            FId = TSlimTextStore::Take(QString(std::forward<S>(Text)));
    }

    std::uint32_t FId = 0;
};
