#pragma once

// The debug server's error exceptions: every failure that is not returned as a code is
// thrown as one of this family. Each carries a code and may carry a message, a data text
// (JSON) and a call context; the code, message and data travel back to a remote caller
// in an error response.

#include <exception>
#include <string>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaU64Json.h"

namespace quenta {
namespace r0main {

class QuentaErrorException : public std::exception
{
public:
    explicit QuentaErrorException(QuentaErrorCode code) : code_(code) {}
    // A copy builds its own display text.
    QuentaErrorException(const QuentaErrorException& other) : std::exception(other), code_(other.code_) {}
    QuentaErrorException& operator=(const QuentaErrorException& other)
    {
        code_ = other.code_;
        display_.clear();
        return *this;
    }
    ~QuentaErrorException() override = default;

    // "Type(errorCode=name, message=..., data=..., call=...)", built once.
    const char* what() const noexcept override;
    virtual std::string getMessage() const { return std::string(); }
    virtual void setMessage(const std::string&) {}
    virtual std::string getData() const { return std::string(); }
    virtual std::string getCallContext() const { return std::string(); }
    // "name: message (data=...) (call=...)", built at every call.
    virtual std::string errorMessage() const;
    virtual const char* type() const { return "QuentaErrorException"; }

    QuentaErrorCode getErrorCode() const { return code_; }
    void setErrorCode(QuentaErrorCode code) { code_ = code; }

private:
    QuentaErrorCode code_;
    mutable std::string display_;  // empty until the first what()
};

// A message of static lifetime, never copied.
class QuentaErrorExceptionCString : public QuentaErrorException
{
public:
    QuentaErrorExceptionCString(QuentaErrorCode code, const char* message) : QuentaErrorException(code), message_(message)
    {
    }
    std::string getMessage() const override { return message_; }
    const char* type() const override { return "QuentaErrorExceptionCString"; }

private:
    const char* message_;
};

class QuentaErrorExceptionString : public QuentaErrorException
{
public:
    QuentaErrorExceptionString(QuentaErrorCode code, const std::string& message, const std::string& data)
        : QuentaErrorException(code), message_(message), data_(data)
    {
    }
    std::string getMessage() const override { return message_; }
    void setMessage(const std::string& message) override { message_ = message; }
    std::string getData() const override { return data_; }
    const char* type() const override { return "QuentaErrorExceptionString"; }

protected:
    void setData(const std::string& data) { data_ = data; }

private:
    std::string message_;
    std::string data_;
};

// The data text naming a member or argument: {name:"instId"}.
std::string quentaMemberData(const std::string& name);

class QuentaInternalError : public QuentaErrorExceptionString
{
public:
    explicit QuentaInternalError(const std::string& message)
        : QuentaErrorExceptionString(E_internal_error, message, std::string())
    {
    }
    const char* type() const override { return "QuentaInternalError"; }
};

// Encoded words that are damaged.
class QuentaErrorU64JsonEncodingError : public QuentaErrorExceptionString
{
public:
    explicit QuentaErrorU64JsonEncodingError(const std::string& message)
        : QuentaErrorExceptionString(E_u64json_encoding_error, message, std::string())
    {
    }
    const char* type() const override { return "QuentaErrorU64JsonEncodingError"; }
};

class QuentaErrorJsonParseError : public QuentaErrorExceptionString
{
public:
    explicit QuentaErrorJsonParseError(const std::string& message)
        : QuentaErrorExceptionString(E_json_parse_error, message, std::string())
    {
    }
    const char* type() const override { return "QuentaErrorJsonParseError"; }
};

// A value of another type than the one asked for; the data names the member read, if any.
class QuentaErrorTypeMismatch : public QuentaErrorExceptionString
{
public:
    QuentaErrorTypeMismatch(const std::string& message, const std::string& name = std::string(),
                            QuentaErrorCode code = E_type_mismatch)
        : QuentaErrorExceptionString(code, message, name.empty() ? std::string() : quentaMemberData(name))
    {
    }
    void setName(const std::string& name) { setData(quentaMemberData(name)); }
    void setName(const char* name) { setName(std::string(name)); }
    void setName(const QuentaU64StringConstant& name) { setName(name.getText()); }
    const char* type() const override { return "QuentaErrorTypeMismatch"; }
};

// A mandatory member that is absent.
class QuentaErrorUnknownMember : public QuentaErrorExceptionString
{
public:
    explicit QuentaErrorUnknownMember(const std::string& name)
        : QuentaErrorExceptionString(E_unknown_member, "Unknown object member.", quentaMemberData(name))
    {
    }
    explicit QuentaErrorUnknownMember(const char* name) : QuentaErrorUnknownMember(std::string(name)) {}
    explicit QuentaErrorUnknownMember(const QuentaU64StringConstant& name) : QuentaErrorUnknownMember(name.getText())
    {
    }
    const char* type() const override { return "QuentaErrorUnknownMember"; }
};

}  // namespace r0main
}  // namespace quenta
