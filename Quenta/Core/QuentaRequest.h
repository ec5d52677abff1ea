#pragma once

// One call framed from both ends: QuentaRequest is a call being made (its encoded request
// while it is built, then its response once it has come back), QuentaReceivedRequest a
// call being served (the received message checked, typed access to its arguments with
// fixed codes, and one response built in a buffer of its own). A call answered with an
// error becomes a QuentaErrorExceptionRequest on the caller's side.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"

namespace quenta {
namespace r0main {

class QuentaRequest
{
public:
    QuentaRequest();
    QuentaRequest(const QuentaRequest&) = delete;
    QuentaRequest& operator=(const QuentaRequest&) = delete;
    ~QuentaRequest();

    // Begins a notification to `instId` at the writer's end, with the params member
    // "instId"; further arguments go into the open params (getOpenRequest).
    void initRequest(const QuentaU64StringConstant& method, uint64_t instId);
    void initRequest(const std::string& method, uint64_t instId);
    QuentaU64JsonWriter& getWriter() { return writer_; }
    const QuentaU64JsonWriter& getWriter() const { return writer_; }
    // Null once the request is closed.
    QuentaU64JsonWriter::Request* getOpenRequest() { return open_ ? &*open_ : nullptr; }
    // Patches the headers a last time; the request is then complete.
    void closeRequest();
    // Back to a fresh request that keeps its buffer, for a caller that sends one message
    // object again and again.
    void clear();

    bool getExpectsResponse() const { return expectsResponse_; }
    void setExpectsResponse(bool expects) { expectsResponse_ = expects; }
    uint64_t getRequestId() const { return requestId_; }
    void setRequestId(uint64_t id) { requestId_ = id; }

    // Called by the thread that received the response: keeps a copy of the whole
    // response, in the request's own words when it fits.
    void setResponse(const uint64_t* response);
    const uint64_t* getResponse() const { return response_.load(std::memory_order_acquire); }
    // Reads the stored response into the error code, message and data, or the result.
    void decodeResponse();

    QuentaErrorCode getErrorCode() const { return errorCode_; }
    const std::string& getErrorMessage() const { return errorMessage_; }
    // The result value of a success response.
    QuentaU64JsonReader& getResult() { return result_; }
    // The data value of an error response; empty when it carried none.
    const QuentaU64JsonReader& getErrorData() const { return errorData_; }

private:
    // Room for a short request and its response, so that a call through the router
    // allocates nothing on the caller's side.
    static constexpr size_t InlineWords = 16;

    void releaseResponse();

    uint64_t requestWords_[InlineWords];
    uint64_t responseWords_[InlineWords];
    std::atomic<uint64_t*> response_{nullptr};
    QuentaU64JsonReader result_;
    QuentaU64JsonReader errorData_;
    QuentaU64JsonWriter writer_{requestWords_, InlineWords};
    std::optional<QuentaU64JsonWriter::Request> open_;
    QuentaErrorCode errorCode_ = E_no_response_yet;
    std::string errorMessage_;
    bool expectsResponse_ = true;
    uint64_t requestId_ = ~uint64_t(0);
};

// The text of E_malformatted_request: the answer to a message that is no request.
extern const char* const MalformattedRequestText;

class QuentaReceivedRequest
{
public:
    // The complete message there, which outlives this object; a message that is no
    // request throws QuentaErrorExceptionCString with E_malformatted_request.
    explicit QuentaReceivedRequest(const uint64_t* message);
    QuentaReceivedRequest(const QuentaReceivedRequest&) = delete;
    QuentaReceivedRequest& operator=(const QuentaReceivedRequest&) = delete;
    ~QuentaReceivedRequest();

    const std::string& getMethod() const { return method_; }
    // The message as received.
    const uint64_t* getMessage() const { return message_; }
    bool isNotification() const { return request_->isNotification(); }
    // Word 1; 0 for a notification.
    uint64_t getRequestId() const { return isNotification() ? 0 : request_->getRequestId(); }
    // The caller's instance id: the upper half of the request id, 0 for a notification.
    uint64_t getCallerInstId() const { return getRequestId() >> 32; }
    // "method(params)", the params in IncorrectSingleLineFormat without their braces.
    std::string getCallText() const;

    // The mandatory argument: E_missing_mandatory_argument when absent,
    // E_argument_type_mismatch when of another type, both naming it.
    template <typename T>
    void getArg(const QuentaU64StringConstant& name, T& out)
    {
        if (!getOptionalArg(name, out)) {
            QuentaErrorUnknownMember missing(name);
            missing.setErrorCode(E_missing_mandatory_argument);
            missing.setMessage("Missing mandatory argument.");
            throw missing;
        }
    }
    // False, and `out` untouched, when the argument is absent.
    template <typename T>
    bool getOptionalArg(const QuentaU64StringConstant& name, T& out)
    {
        try {
            return request_->getParams().memberOptional(name, out);
        } catch (QuentaErrorTypeMismatch& mismatch) {
            mismatch.setErrorCode(E_argument_type_mismatch);
            throw;
        }
    }

    // A success response left open for the caller's one result value.
    QuentaU64JsonWriter& startOkResponse();
    // A complete success response with a null result; its first word.
    const uint64_t* generateOkNullResponse();
    // A complete error response (a success response begun before is dropped); `data` is
    // JSON text, empty for none.
    const uint64_t* generateErrorResponse(QuentaErrorCode code, const std::string& message, const std::string& data);
    // Patches the open response's header; the response is then complete. The destructor
    // closes a response still open.
    void closeResponse();
    const QuentaU64JsonWriter& getResponseWriter() const { return response_; }

private:
    // Opens the five words of a success response with a null result.
    void openResponse();

    QuentaU64JsonReader reader_;
    std::string method_;
    std::optional<QuentaU64JsonReader::Request> request_;
    QuentaU64JsonWriter response_;
    std::optional<QuentaU64JsonWriter::Response> open_;
    const uint64_t* message_;
};

// Thrown by a caller whose call was answered with an error response: keeps a copy of the
// request, so that its texts name the call that failed.
class QuentaErrorExceptionRequest : public QuentaErrorExceptionString
{
public:
    // From a request whose error response has been decoded; the texts name both ends.
    QuentaErrorExceptionRequest(const QuentaRequest& request, const std::string& callerText,
                                const std::string& calleeText);

    // "[Notification:]caller->callee.method(params)", or "(no message)".
    std::string getCallContext() const override;
    const char* type() const override { return "QuentaErrorExceptionRequest"; }

private:
    std::vector<uint64_t> requestWords_;
    std::string callerText_;
    std::string calleeText_;
};

}  // namespace r0main
}  // namespace quenta
