#pragma once

#include <QString>

#include <exception>
#include <string>

// Base of every exception the program raises itself. Carries a message text,
// like the runtime's exception class that the original code derives from.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    ~Exception() override = default;

    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& message)
    {
        FMessage = message;
        FUtf8 = FMessage.toStdString();
    }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// A text that cannot be converted to a number or a date.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// An argument outside its range (for example an amount beyond the fixed-point range).
class EArgumentException : public Exception
{
public:
    using Exception::Exception;
};

// A text that cannot be encoded in or decoded from the system code page.
class EEncodingError : public Exception
{
public:
    using Exception::Exception;
};
