#include "Quenta/Instance/QuentaFunctionDecoder.h"

#include <algorithm>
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
#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace quenta {
namespace r0main {

namespace {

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

std::shared_ptr<const QuentaValue> parsedQuentaFunctionDescription(const std::string& name,
                                                                   const std::string& description,
                                                                   const std::string& loggerName)
{
    static fab::ForkSafeMutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const QuentaValue>> parsed;
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(mutex);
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
    const std::lock_guard<fab::ForkSafeMutex> lock(mutex);
    return parsed.emplace(description, std::move(value)).first->second;
}

namespace {

bool nameBefore(const QuentaSharedFunctions::Function& function, const std::string& name)
{
    return function.name < name;
}

}  // namespace

QuentaSharedFunctions::QuentaSharedFunctions()
{
    add(+[](QuentaFunctionDecoder& decoder) -> QuentaFunctionDecoder& { return decoder; }, decoderFunctions,
        "QuentaFunctionDecoder");
}

// Never destroyed, as are the other shared tables: instances that threads or static
// objects end during the process's exit still reach theirs.
const QuentaSharedFunctions& QuentaSharedFunctions::decoderOnly()
{
    static const QuentaSharedFunctions* const table = new QuentaSharedFunctions();
    return *table;
}

void QuentaSharedFunctions::add(const std::string& name, Call call, const std::string& description,
                                const std::string& loggerName)
{
    if (find(name) >= 0 || functions_.size() == CAPACITY)
        throw QuentaInternalError("QuentaSharedFunctions::add(" + name + "): name taken or table full");
    const auto place = std::lower_bound(functions_.begin(), functions_.end(), name, nameBefore);
    functions_.insert(place,
                      Function{name, std::move(call), parsedQuentaFunctionDescription(name, description, loggerName)});
    reindex();
}

namespace {

size_t firstSlot(const std::string& name, size_t slots)
{
    return std::hash<std::string>()(name) & (slots - 1);
}

}  // namespace

void QuentaSharedFunctions::reindex()
{
    static_assert((SLOTS & (SLOTS - 1)) == 0 && CAPACITY < 256, "slots are a power of two, positions fit a byte");
    std::fill(std::begin(slots_), std::end(slots_), uint8_t(0));
    for (size_t index = 0; index < functions_.size(); ++index) {
        size_t slot = firstSlot(functions_[index].name, SLOTS);
        while (slots_[slot])
            slot = (slot + 1) & (SLOTS - 1);
        slots_[slot] = uint8_t(index + 1);
    }
}

int QuentaSharedFunctions::find(const std::string& name) const
{
    for (size_t slot = firstSlot(name, SLOTS); slots_[slot]; slot = (slot + 1) & (SLOTS - 1)) {
        const size_t index = slots_[slot] - 1u;
        if (functions_[index].name == name)
            return int(index);
    }
    return -1;
}

QuentaFunctionDecoder::QuentaFunctionDecoder(QuentaLogger& logger, QuentaInstance* owner,
                                             const QuentaSharedFunctions& shared)
    : shared_(shared),
      sharedServed_(shared.functions().size() == QuentaSharedFunctions::CAPACITY
                        ? ~uint64_t(0)
                        : (uint64_t(1) << shared.functions().size()) - 1),
      logger_(logger),
      checkUnsupportedArguments_(getEnvU64("QUENTA_CHECK_UNSUPPORTED_ARGUMENTS", 0) != 0),
      owner_(owner)
{
}

QuentaFunctionDecoder::~QuentaFunctionDecoder() = default;

void QuentaFunctionDecoder::addFunction(const std::string& name, std::unique_ptr<FunctionMapEntry> entry,
                                        const std::string& description, const std::string& loggerName)
{
    if (hasFunction(name))
        throw QuentaInternalError("QuentaFunctionDecoder::registerFunction(" + name + "): function is already registered");
    entry->functionInfo = parsedQuentaFunctionDescription(name, description, loggerName);
    functions_[name] = std::move(entry);
}

void QuentaFunctionDecoder::unregisterFunction(const std::string& name)
{
    if (functions_.erase(name))
        return;
    const int index = sharedIndex(name);
    if (index >= 0)
        sharedServed_ &= ~(uint64_t(1) << index);
}

int QuentaFunctionDecoder::sharedIndex(const std::string& name) const
{
    const int index = shared_.find(name);
    return index >= 0 && (sharedServed_ >> index & 1) ? index : -1;
}

QuentaFunctionDecoder::Served QuentaFunctionDecoder::find(const std::string& name)
{
    Served served;
    const auto own = functions_.find(name);
    const int index = own == functions_.end() ? sharedIndex(name) : -1;
    if (own != functions_.end())
        served.own = own->second.get();
    else if (index >= 0)
        served.shared = &shared_.functions()[size_t(index)];
    return served;
}

// Both sources are sorted by name: merged, the functions come in name order.
template <typename Visit>
void QuentaFunctionDecoder::forEachFunction(const Visit& visit) const
{
    const std::vector<QuentaSharedFunctions::Function>& shared = shared_.functions();
    size_t next = 0;
    const auto skipUnserved = [&] {
        while (next < shared.size() && !(sharedServed_ >> next & 1))
            ++next;
    };
    auto own = functions_.begin();
    for (skipUnserved(); next < shared.size() || own != functions_.end();) {
        if (next < shared.size() && (own == functions_.end() || shared[next].name < own->first)) {
            visit(shared[next].name, *shared[next].functionInfo);
            ++next;
            skipUnserved();
        } else {
            visit(own->first, *own->second->functionInfo);
            ++own;
        }
    }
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
        throw QuentaErrorExceptionCString(E_malformatted_request, MalformattedRequestText);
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
    const Served served = find(request.getMethod());
    if (!served)
        throw QuentaErrorExceptionString(E_function_not_supported_by_instance,
                                         "QuentaFunctionDecoder::quentaHandleRequest(): Function '" +
                                             request.getMethod() +
                                             "' not supported by instance instId=" + std::to_string(message[2]),
                                         "");
    if (checkUnsupportedArguments_)
        checkUnsupportedArguments(message, served.functionInfo());
    if (served.own)
        served.own->call(request);
    else
        served.shared->call(*this, request);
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
        forEachFunction([&](const std::string& name, const QuentaValue& functionInfo) {
            if (!stringStartsWith(name, prefix))
                return;
            result.key(name);
            writer.persist(functionInfo);
        });
    }
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaFunctionDecoder::impl_instance_checkFunctionSupport(QuentaReceivedRequest& request)
{
    std::vector<FunctionSupportQuery> asked;
    request.getArg("functions", asked);
    bool supported = true;
    for (const FunctionSupportQuery& function : asked) {
        const Served found = find(function.name);
        if (!found) {
            supported = false;
            break;
        }
        if (!function.hasArgs)
            continue;
        std::set<std::string> declared;
        if (!declaredArguments(found.functionInfo(), declared))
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
    if (hasFunction(name)) {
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
