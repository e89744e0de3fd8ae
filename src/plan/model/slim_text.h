#pragma once

#include <QString>

#include <memory>

// A text field of a part or step record: one pointer, empty (nothing
// allocated) while the text is empty. A step carries over a hundred text
// fields and most of them stay empty, so a plain QString (three words) per
// field made the records of a large order several kilobytes each.
//
// Reads like a const QString (an empty text reads as the null QString);
// writing any QString stores it. Empty and null are not told apart.
class TSlimText
{
public:
    TSlimText() = default;
    TSlimText(const QString& S) { Assign(S); }
    TSlimText(QString&& S) { Assign(std::move(S)); }
    TSlimText(const char* S) { Assign(QString::fromUtf8(S)); }
    TSlimText(const TSlimText& Other) { Assign(Other.Str()); }
    TSlimText(TSlimText&& Other) noexcept = default;
    ~TSlimText() = default;

    TSlimText& operator=(const TSlimText& Other)
    {
        if (this != &Other)
            Assign(Other.Str());
        return *this;
    }
    TSlimText& operator=(TSlimText&& Other) noexcept = default;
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
    TSlimText& operator=(const char* S)
    {
        Assign(QString::fromUtf8(S));
        return *this;
    }
    TSlimText& operator+=(const QString& S)
    {
        Assign(Str() + S);
        return *this;
    }

    const QString& Str() const { return FText ? *FText : NullText(); }
    operator const QString&() const { return Str(); }

    // The QString readers the records' users call on their fields.
    bool isEmpty() const { return !FText; }
    bool isNull() const { return !FText; }
    qsizetype size() const { return FText ? FText->size() : 0; }
    qsizetype length() const { return size(); }
    void clear() { FText.reset(); }
    QString trimmed() const { return Str().trimmed(); }
    QString left(qsizetype N) const { return Str().left(N); }
    QString right(qsizetype N) const { return Str().right(N); }
    QString mid(qsizetype Pos, qsizetype N = -1) const { return Str().mid(Pos, N); }
    int toInt(bool* Ok = nullptr, int Base = 10) const { return Str().toInt(Ok, Base); }
    double toDouble(bool* Ok = nullptr) const { return Str().toDouble(Ok); }
    QByteArray toUtf8() const { return Str().toUtf8(); }
    std::string toStdString() const { return Str().toStdString(); }
    QChar at(qsizetype I) const { return Str().at(I); }
    qsizetype indexOf(const QString& S, qsizetype From = 0) const { return Str().indexOf(S, From); }
    qsizetype indexOf(QChar C, qsizetype From = 0) const { return Str().indexOf(C, From); }
    // Replaces one character by another (the text keeps its length).
    TSlimText& replace(QChar Before, QChar After)
    {
        if (FText)
            FText->replace(Before, After);
        return *this;
    }
    bool startsWith(const QString& S, Qt::CaseSensitivity Cs = Qt::CaseSensitive) const
    {
        return Str().startsWith(S, Cs);
    }
    bool contains(const QString& S, Qt::CaseSensitivity Cs = Qt::CaseSensitive) const
    {
        return Str().contains(S, Cs);
    }

    friend bool operator==(const TSlimText& A, const TSlimText& B) { return A.Str() == B.Str(); }
    friend bool operator!=(const TSlimText& A, const TSlimText& B) { return A.Str() != B.Str(); }
    friend bool operator==(const TSlimText& A, const QString& B) { return A.Str() == B; }
    friend bool operator!=(const TSlimText& A, const QString& B) { return A.Str() != B; }
    friend bool operator==(const QString& A, const TSlimText& B) { return A == B.Str(); }
    friend bool operator!=(const QString& A, const TSlimText& B) { return A != B.Str(); }
    friend bool operator==(const TSlimText& A, const char* B) { return A.Str() == QString::fromUtf8(B); }
    friend bool operator!=(const TSlimText& A, const char* B) { return A.Str() != QString::fromUtf8(B); }
    friend bool operator<(const TSlimText& A, const TSlimText& B) { return A.Str() < B.Str(); }
    friend QString operator+(const TSlimText& A, const QString& B) { return A.Str() + B; }
    friend QString operator+(const QString& A, const TSlimText& B) { return A + B.Str(); }
    friend QString operator+(const TSlimText& A, const TSlimText& B) { return A.Str() + B.Str(); }
    friend QString operator+(const TSlimText& A, const char* B) { return A.Str() + QString::fromUtf8(B); }
    friend QString operator+(const char* A, const TSlimText& B) { return QString::fromUtf8(A) + B.Str(); }

private:
    static const QString& NullText()
    {
        static const QString Null;
        return Null;
    }
    template <class S> void Assign(S&& Text)
    {
        if (Text.isEmpty())
            FText.reset();
        else if (FText)
            *FText = std::forward<S>(Text);
        else
            FText = std::make_unique<QString>(std::forward<S>(Text));
    }

    std::unique_ptr<QString> FText;
};
