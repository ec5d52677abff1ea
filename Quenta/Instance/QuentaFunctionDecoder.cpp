#include "Quenta/Instance/QuentaFunctionDecoder.h"

#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Instance/QuentaFunctionInfo.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {


const char* const malformattedMessageText =
    "Received malformatted request. Expecting optional id (NumberU64), mandatory method (String), optional "
    "params (Object).";

// One element of the "functions" argument of "instance_checkFunctionSupport".
struct FunctionSupportQuery
{
    std::string name;
    std::vector<std::string> args;
    bool hasArgs = false;
};

const QuentaFunctionRow<QuentaFunctionDecoder> decoderFunctions[] = {
    {"instance_getFunctionInfo", &QuentaFunctionDecoder::impl_instance_getFunctionInfo},
    {"instance_checkFunctionSupport", &QuentaFunctionDecoder::impl_instance_checkFunctionSupport},
    {"instance_registerProxyFunction", &QuentaFunctionDecoder::impl_instance_registerProxyFunction},
    {"instance_unregisterProxyFunction", &QuentaFunctionDecoder::impl_instance_unregisterProxyFunction},
};

// The argument names a description declares; false when it has no "args" member.
bool declaredArguments(const QuentaValue& functionInfo, std::set<std::string>& names)
{
    const QuentaValue::Type type = functionInfo.getType();
    if (type != QuentaValue::Type::Array && type != QuentaValue::Type::Object && type != QuentaValue::Type::Message)
        throw QuentaInternalError(
            "QuentaU64JsonReader::init(QuentaValue&) called for type other than array, object or message.");
    size_t numWords = 0;
    const uint64_t* words = functionInfo.getU64JsonDataForObjectOrArray(numWords);
    QuentaU64JsonReader reader(words, words + numWords);
    QuentaU64JsonReader::Object description = reader.openObject();
    if (!description.find("args"))
        return false;
    QuentaU64JsonReader::Object args = reader.openObject();
    for (uint64_t i = 0; i < args.getNumMembers(); ++i) {
        std::string name;
        reader.persist(name, true);
        reader.skip();
        names.insert(name);
    }
    return true;
}

}  // namespace

template <>
struct QuentaRecordMembers<FunctionSupportQuery>
{
    static const auto& list()
    {
        using R = FunctionSupportQuery;
        static const auto members =
            std::make_tuple(quentaMandatory("name", &R::name), quentaFlagged("args", &R::args, &R::hasArgs));
        return members;
    }
};

void sendQuentaResponse(QuentaInterface* sending, QuentaReceivedRequest& request)
{
    request.closeResponse();
    if (!request.isNotification() && sending)
        sending->quentaHandleMessage(request.getResponseWriter().getStart());
}

QuentaFunctionDecoder::QuentaFunctionDecoder(QuentaLogger& logger, QuentaInstance* owner)
    : logger_(logger), checkUnsupportedArguments_(getEnvU64("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS", 0) != 0),
      owner_(owner)
{
    registerFunctions(this, decoderFunctions, "QuentaFunctionDecoder");
}

QuentaFunctionDecoder::~QuentaFunctionDecoder() = default;

void QuentaFunctionDecoder::addFunction(const std::string& name, std::unique_ptr<FunctionMapEntry> entry,
                                        const std::string& description, const std::string& loggerName)
{
    if (functions_.count(name))
        throw QuentaInternalError("QuentaFunctionDecoder::registerFunction(" + name + "): function is already registered");
    entry->functionInfo = parsedDescription(name, description, loggerName);
    functions_[name] = std::move(entry);
}

std::shared_ptr<const QuentaValue> QuentaFunctionDecoder::parsedDescription(const std::string& name,
                                                                           const std::string& description,
                                                                           const std::string& loggerName)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const QuentaValue>> parsed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = parsed.find(description);
        if (found != parsed.end())
            return found->second;
    }
    auto value = std::make_shared<QuentaValue>();
    try {
        QuentaU64JsonWriter words;
        convertJsonToU64Json(description, words);
        words.copyToQuentaValue(*value);
    } catch (const QuentaErrorException& failure) {
        QuentaLogger(loggerName).error("Error while parsing FunctionInfo JSON for function '%s':\n%s\n", name.c_str(),
                                       failure.what());
        return std::make_shared<const QuentaValue>();
    }
    std::lock_guard<std::mutex> lock(mutex);
    return parsed.emplace(description, std::move(value)).first->second;
}

void QuentaFunctionDecoder::unregisterFunction(const std::string& name)
{
    functions_.erase(name);
}

void QuentaFunctionDecoder::quentaHandleMessage(const uint64_t* message)
{
    if ((message[0] & u64json::c_msb7mask) == u64json::c_request) {
        quentaHandleRequest(message);
        return;
    }
    if (!responseHandler_)
        throw QuentaInternalError("QuentaFunctionDecoder::quentaHandleResponse() called but no local response handler "
                                  "was set (forwardResponsesTo() was not called)");
    responseHandler_->quentaHandleMessage(message);
}

void QuentaFunctionDecoder::quentaHandleRequest(const uint64_t* message)
{
    if (beforeFirstRequest_) {
        const std::function<void()> fill = std::move(beforeFirstRequest_);
        beforeFirstRequest_ = nullptr;
        fill();
    }
    std::optional<QuentaReceivedRequest> request;
    try {
        request.emplace(message);
    } catch (const QuentaErrorException&) {
        throw QuentaErrorExceptionCString(E_malformatted_request, malformattedMessageText);
    }
    try {
        dispatch(*request, message);
    } catch (const QuentaErrorException& failure) {
        if (request->isNotification() || !sendingInterface_)
            logger_.error("Caught exception in QuentaFunctionDecoder::quentaHandleRequest(): %s\nCall was: %s\n",
                          failure.what(), messageToString(message, IncorrectSingleLineFormat).c_str());
        else
            send(request->generateErrorResponse(failure.getErrorCode(), failure.getMessage(), failure.getData()));
    }
}

void QuentaFunctionDecoder::dispatch(QuentaReceivedRequest& request, const uint64_t* message)
{
    const auto found = functions_.find(request.getMethod());
    if (found == functions_.end())
        throw QuentaErrorExceptionString(E_function_not_supported_by_instance,
                                         "QuentaFunctionDecoder::quentaHandleRequest(): Function '" +
                                             request.getMethod() +
                                             "' not supported by instance instId=" + std::to_string(message[2]),
                                         "");
    if (checkUnsupportedArguments_)
        checkUnsupportedArguments(message, *found->second->functionInfo);
    found->second->call(request);
}

void QuentaFunctionDecoder::checkUnsupportedArguments(const uint64_t* message, const QuentaValue& functionInfo)
{
    std::set<std::string> declared;
    declaredArguments(functionInfo, declared);
    QuentaU64JsonReader reader(message, message + QuentaU64JsonReader::getSizeOfValue(message));
    QuentaU64JsonReader::Request request = reader.openRequest();
    for (uint64_t i = 0; i < request.getParams().getNumMembers(); ++i) {
        std::string name;
        reader.persist(name, true);
        reader.skip();
        if (name == "instId" || declared.count(name))
            continue;
        QuentaErrorUnknownMember unsupported(name);
        unsupported.setErrorCode(E_unsupported_argument_name);
        unsupported.setMessage("Unsupported argument");
        throw unsupported;
    }
}

void QuentaFunctionDecoder::send(const uint64_t* message)
{
    if (sendingInterface_)
        sendingInterface_->quentaHandleMessage(message);
}

void QuentaFunctionDecoder::sendError(QuentaReceivedRequest& request, QuentaErrorCode code, const std::string& message)
{
    request.generateErrorResponse(code, message, "");
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaFunctionDecoder::impl_instance_getFunctionInfo(QuentaReceivedRequest& request)
{
    std::string prefix;
    request.getOptionalArg("prefix", prefix);
    QuentaU64JsonWriter& writer = request.startOkResponse();
    {
        QuentaU64JsonWriter::Object result(&writer);
        for (const auto& function : functions_) {
            if (!stringStartsWith(function.first, prefix))
                continue;
            result.key(function.first);
            writer.persist(*function.second->functionInfo);
        }
    }
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaFunctionDecoder::impl_instance_checkFunctionSupport(QuentaReceivedRequest& request)
{
    std::vector<FunctionSupportQuery> asked;
    request.getArg("functions", asked);
    bool supported = true;
    for (const FunctionSupportQuery& function : asked) {
        const auto found = functions_.find(function.name);
        if (found == functions_.end()) {
            supported = false;
            break;
        }
        if (!function.hasArgs)
            continue;
        std::set<std::string> declared;
        if (!declaredArguments(*found->second->functionInfo, declared))
            throw QuentaErrorUnknownMember("args");
        for (const std::string& arg : function.args)
            supported = supported && declared.count(arg);
        if (!supported)
            break;
    }
    request.startOkResponse().persist(supported);
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaFunctionDecoder::impl_instance_registerProxyFunction(QuentaReceivedRequest& request)
{
    std::string name;
    request.getArg("name", name);
    uint64_t target = request.isNotification() ? 0 : request.getRequestId() >> 32;
    request.getOptionalArg("targetInstId", target);
    if (functions_.count(name)) {
        sendError(request, E_function_already_registered,
                  "function was already registered, either as a proxy or a non-proxy function");
        return;
    }
    QuentaRequest ask;
    ask.initRequest(std::string("instance_getFunctionInfo"), target);
    if (!name.empty())
        ask.getOpenRequest()->member("prefix", name);
    owner_->getRequestManager().callAndPerhapsWaitForResponse(ask, false);
    if (ask.getErrorCode() != E_ok) {
        sendError(request, ask.getErrorCode(), "error getting function info for proxy function");
        return;
    }
    std::map<std::string, FunctionInfo> infos;
    PersistPSH<QuentaU64JsonReader, std::map<std::string, FunctionInfo>>::persist(ask.getResult(), infos);
    const auto found = infos.find(name);
    if (found == infos.end()) {
        sendError(request, E_unknown_function_name, "proxy function " + name + " not known in target instance");
        return;
    }
    QuentaU64JsonWriter words;
    PersistPSH<QuentaU64JsonWriter, FunctionInfo>::persist(words, found->second);
    std::ostringstream text;
    convertU64JsonToJson(NoSpacingFormat, words.getStart(), words.size(), text);
    registerFunction(this, name, &QuentaFunctionDecoder::callProxiedFunction, text.str(), "QuentaFunctionDecoder");
    proxies_[name] = target;
    request.generateOkNullResponse();
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaFunctionDecoder::impl_instance_unregisterProxyFunction(QuentaReceivedRequest& request)
{
    std::string name;
    request.getArg("name", name);
    if (!proxies_.erase(name)) {
        sendError(request, E_unknown_function_name, "function was not previously registered as proxy function");
        return;
    }
    functions_.erase(name);
    request.generateOkNullResponse();
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaFunctionDecoder::callProxiedFunction(QuentaReceivedRequest& request)
{
    const auto found = proxies_.find(request.getMethod());
    if (found == proxies_.end())
        throw QuentaInternalError("QuentaFunctionDecoder::callProxiedFunction() called for unregistered function");
    QuentaU64JsonWriter copy;
    copy.copyRequestAndModifyInstId(request.getMessage(), found->second);
    send(copy.getStart());
}

}  // namespace r0main
}  // namespace quenta
