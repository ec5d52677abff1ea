/*
 * Builds outgoing calls as 64-bit words, keeps and decodes their replies, and answers received
 * calls in a separate buffer. On the calling side a request is begun, filled through its open view
 * and closed; the reply is then copied in by setResponse before decodeResponse can split it into a
 * result or an error. On the serving side the message is checked on construction, and a reply is
 * either generated whole or started, given one value and closed. Both sides rely on the same
 * response layout: header, id, upper half of the id, code, then the body.
 */
#include "Quenta/Core/QuentaRequest.h"

#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"

namespace quenta {
namespace r0main {

using namespace u64json;

const char* const MalformattedRequestText =
    "Received malformatted request. Expecting optional id (NumberU64), mandatory method (String), optional "
    "params (Object).";

namespace {

// Word 1 and word 2 of a response to the request with this id.
void addressResponse(QuentaU64JsonWriter& writer, size_t header, uint64_t requestId)
{
    // Word 1 takes the whole id and word 2 its upper half, the caller's instance id:
    // 0x0000000700000003 puts 7 in word 2. A notification has id 0, so both words are 0.
    writer[header + 1] = requestId;
    writer[header + 2] = requestId >> 32;
}

// Patches an open view's header a last time and drops the view, also when the message is
// too long to encode: that is reported once and the message stays closed.
template <typename View>
void closeView(std::optional<View>& open)
{
    if (!open)
        return;
    // The local's destructor also runs while an exception from makeConsistent unwinds, so the view
    // is gone on either path.
    struct Release
    {
        std::optional<View>& open;
        ~Release() { open.reset(); }
    } release{open};
    open->makeConsistent();
}

}  // namespace

// The inline words are left unset: only what a message fills is read.
QuentaRequest::QuentaRequest() = default;

QuentaRequest::~QuentaRequest()
{
    releaseResponse();
}

void QuentaRequest::releaseResponse()
{
    // Taking the pointer out first leaves null behind, so a second release does nothing. Only a
    // heap copy is deleted, never the inline array; pointers from getResponse are void afterwards.
    uint64_t* response = response_.exchange(nullptr, std::memory_order_acq_rel);
    if (response != responseWords_)
        delete[] response;
}

void QuentaRequest::initRequest(const QuentaU64StringConstant& method, uint64_t instId)
{
    open_.reset();
    open_.emplace(&writer_, method, instId);
    open_->makeConsistent();
}

void QuentaRequest::initRequest(const std::string& method, uint64_t instId)
{
    open_.reset();
    open_.emplace(&writer_, method, instId);
    open_->makeConsistent();
}

void QuentaRequest::closeRequest()
{
    closeView(open_);
}

void QuentaRequest::clear()
{
    // The view goes before the writer is cleared, because it refers to words in that buffer.
    open_.reset();
    writer_.clear();
    releaseResponse();
    errorCode_ = E_no_response_yet;
    errorMessage_.clear();
    expectsResponse_ = true;
    requestId_ = ~uint64_t(0);
}

void QuentaRequest::setResponse(const uint64_t* response)
{
    // The old response goes first because the inline words may be reused, so the argument must not
    // be this request's own stored response.
    releaseResponse();
    // The low 48 bits of the header count the words of the whole message: 0xE220000000000005 gives
    // 5. Up to 16 words stay inline; 17 are allocated.
    const uint64_t length = response[0] & c_msg_max;
    uint64_t* copy = length <= InlineWords ? responseWords_ : new uint64_t[length];
    std::copy(response, response + length, copy);
    // Published only after the copy is complete; this release store pairs with the acquire load in
    // getResponse, so a thread that sees the pointer also sees the words.
    response_.store(copy, std::memory_order_release);
}

void QuentaRequest::decodeResponse()
{
    const uint64_t* response = getResponse();
    if (!response)
        throw QuentaErrorU64JsonEncodingError("Out of data.");
    QuentaU64JsonReader body = QuentaU64JsonReader::openResponseBody(response, "Out of data.");
    // Narrowing to 32 bits undoes the sign extension of generateErrorResponse: a word of all ones
    // becomes -1.
    errorCode_ = static_cast<QuentaErrorCode>(static_cast<int32_t>(response[3]));
    if (errorCode_ == E_ok) {
        result_.initToSingleValue(body);
        return;
    }
    body.persist(errorMessage_);
    // Emptied first, so that an error without data does not show the data of an earlier one.
    errorData_ = QuentaU64JsonReader();
    if (body.hasData())
        errorData_.initToSingleValue(body);
}

QuentaReceivedRequest::QuentaReceivedRequest(const uint64_t* message)
    : reader_(message, message + QuentaU64JsonReader::getSizeOfValue(message)), message_(message)
{
    try {
        request_.emplace(reader_.openRequest());
    } catch (const QuentaErrorException&) {
        // Whatever decoding error openRequest raises, the caller sees one code and one text.
        throw QuentaErrorExceptionCString(E_malformatted_request, MalformattedRequestText);
    }
    method_ = request_->getMethod();
}

QuentaReceivedRequest::~QuentaReceivedRequest() = default;

std::string QuentaReceivedRequest::getCallText() const
{
    // The method string starts at word 3, after the header and two id words, and the params follow
    // it.
    const uint64_t* params = message_ + 3 + QuentaU64JsonReader::getSizeOfValue(message_ + 3);
    const std::string object = messageToString(params, IncorrectSingleLineFormat);
    // The members without the object's braces.
    return method_ + "(" + object.substr(1, object.size() - 2) + ")";
}

void QuentaReceivedRequest::openResponse()
{
    open_.reset();
    open_.emplace(&response_, 0);
    open_->makeConsistent();
    addressResponse(response_, open_->getHeaderIndex(), getRequestId());
}

QuentaU64JsonWriter& QuentaReceivedRequest::startOkResponse()
{
    openResponse();
    const size_t header = open_->getHeaderIndex();
    response_[header + 3] = 0;
    // Cuts off the null result at word 4 so that the caller's value takes its place. The header's
    // length is right again only after closeResponse.
    response_.truncate(header + 4);
    return response_;
}

const uint64_t* QuentaReceivedRequest::generateOkNullResponse()
{
    openResponse();
    closeResponse();
    return response_.getStart();
}

const uint64_t* QuentaReceivedRequest::generateErrorResponse(QuentaErrorCode code, const std::string& message,
                                                             const std::string& data)
{
    if (open_) {
        // Detached before it is dropped, so that the view does not patch a response that is being
        // thrown away.
        open_->detach();
        open_.reset();
    }
    response_.clear();
    openResponse();
    // After the clear the response starts at index 0, hence the fixed indices. Message and then
    // data must follow in this order, as decodeResponse reads them so.
    response_[3] = static_cast<uint64_t>(static_cast<int64_t>(code));
    response_.truncate(4);
    response_.persist(message);
    if (!data.empty())
        convertJsonToU64Json(data, response_);
    closeResponse();
    return response_.getStart();
}

void QuentaReceivedRequest::closeResponse()
{
    closeView(open_);
}

QuentaErrorExceptionRequest::QuentaErrorExceptionRequest(const QuentaRequest& request, const std::string& callerText,
                                                         const std::string& calleeText)
    : QuentaErrorExceptionString(request.getErrorCode(), request.getErrorMessage(), std::string()),
      requestWords_(request.getWriter().getStart(), request.getWriter().getEnd()),
      callerText_(callerText),
      calleeText_(calleeText)
{
    const QuentaU64JsonReader& data = request.getErrorData();
    if (data.hasData())
        setData(messageToString(data.getPosition(), IncorrectSingleLineFormat));
}

std::string QuentaErrorExceptionRequest::getCallContext() const
{
    if (requestWords_.empty())
        return "(no message)";
    const uint64_t* words = requestWords_.data();
    // The received-request constructor takes its end from the header's own length, so a copy with
    // fewer words than that must be refused before it is decoded.
    if (QuentaU64JsonReader::getSizeOfValue(words) > requestWords_.size())
        throw QuentaErrorExceptionCString(E_malformatted_request, MalformattedRequestText);
    const QuentaReceivedRequest received(words);
    const std::string context = received.isNotification() ? "Notification:" : "";
    return context + callerText_ + "->" + calleeText_ + "." + received.getCallText();
}

}  // namespace r0main
}  // namespace quenta
