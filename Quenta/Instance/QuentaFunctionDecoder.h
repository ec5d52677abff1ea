#pragma once

// The message endpoint of an instance: dispatches each received request or notification
// by its method name to the function registered under it, turns debug-server errors that
// escape a function into error responses (or log lines for notifications), hands
// responses to the instance's pending requests, and answers the functions that describe
// the instance's functions and those that proxy functions of other instances.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaValue.h"
#include "Quenta/Instance/QuentaFunctionDescriptions.h"
#include "Quenta/QuentaConnectionInterface.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

// One row of a class's function table: the name a function is called by, the member
// that serves it and its description; a row without one has the shared text of its name.
template <typename T>
struct QuentaFunctionRow
{
    const char* name;
    void (T::*function)(QuentaReceivedRequest&);
    const char* description = nullptr;
};

// Sends the response built on `request` into `sending`; a notification gets none.
void sendQuentaResponse(QuentaInterface* sending, QuentaReceivedRequest& request);

class QuentaFunctionDecoder : public QuentaInterface
{
public:
    class FunctionMapEntry
    {
    public:
        virtual ~FunctionMapEntry() {}
        virtual void call(QuentaReceivedRequest& request) = 0;

        // The parsed description text, shared by every function described by the same
        // text: hundreds of instances carry the same functions.
        std::shared_ptr<const QuentaValue> functionInfo;
    };

    template <typename T>
    class FunctionMapEntryFunctionoid : public FunctionMapEntry
    {
    public:
        using Function = void (T::*)(QuentaReceivedRequest&);
        FunctionMapEntryFunctionoid(T* object, Function function) : object_(object), function_(function) {}
        void call(QuentaReceivedRequest& request) override { (object_->*function_)(request); }

    private:
        T* object_;
        Function function_;
    };

    QuentaFunctionDecoder(QuentaLogger& logger, QuentaInstance* owner);
    QuentaFunctionDecoder(const QuentaFunctionDecoder&) = delete;
    QuentaFunctionDecoder& operator=(const QuentaFunctionDecoder&) = delete;
    ~QuentaFunctionDecoder() override;

    // QuentaInternalError when `name` is taken; a description that does not parse is
    // logged under `loggerName` and the function still registered.
    template <typename T>
    void registerFunction(T* object, const std::string& name, void (T::*function)(QuentaReceivedRequest&),
                          const std::string& description, const std::string& loggerName)
    {
        addFunction(name, std::unique_ptr<FunctionMapEntry>(new FunctionMapEntryFunctionoid<T>(object, function)),
                    description, loggerName);
    }
    // One row, or every row of `rows`, served by `object`.
    template <typename T>
    void registerFunction(T* object, const QuentaFunctionRow<T>& row, const std::string& loggerName)
    {
        registerFunction(object, row.name, row.function,
                         row.description ? std::string(row.description) : quentaFunctionDescription(row.name),
                         loggerName);
    }
    template <typename T, size_t N>
    void registerFunctions(T* object, const QuentaFunctionRow<T> (&rows)[N], const std::string& loggerName)
    {
        for (const QuentaFunctionRow<T>& row : rows)
            registerFunction(object, row, loggerName);
    }
    void unregisterFunction(const std::string& name);
    // `fill` runs once, before the first request is looked up: an owner that describes
    // itself only when asked registers its functions there.
    void setBeforeFirstRequest(std::function<void()> fill) { beforeFirstRequest_ = std::move(fill); }
    bool hasFunction(const std::string& name) const { return functions_.count(name) != 0; }

    void forwardResponsesTo(QuentaInterface* handler) { responseHandler_ = handler; }
    void setSendingInterface(QuentaInterface* sendingInterface) { sendingInterface_ = sendingInterface; }
    QuentaInterface* getSendingInterface() const { return sendingInterface_; }

    void quentaHandleMessage(const uint64_t* message) override;
    void quentaHandleRequest(const uint64_t* message);
    void checkUnsupportedArguments(const uint64_t* message, const QuentaValue& functionInfo);

    void impl_instance_getFunctionInfo(QuentaReceivedRequest& request);
    void impl_instance_checkFunctionSupport(QuentaReceivedRequest& request);
    void impl_instance_registerProxyFunction(QuentaReceivedRequest& request);
    void impl_instance_unregisterProxyFunction(QuentaReceivedRequest& request);
    void callProxiedFunction(QuentaReceivedRequest& request);

private:
    void addFunction(const std::string& name, std::unique_ptr<FunctionMapEntry> entry, const std::string& description,
                     const std::string& loggerName);
    // The description's parsed form, parsed once per text in the process; an empty value,
    // logged, when it does not parse.
    static std::shared_ptr<const QuentaValue> parsedDescription(const std::string& name, const std::string& description,
                                                                const std::string& loggerName);
    void send(const uint64_t* message);
    void sendError(QuentaReceivedRequest& request, QuentaErrorCode code, const std::string& message);
    void dispatch(QuentaReceivedRequest& request, const uint64_t* message);

    std::map<std::string, std::unique_ptr<FunctionMapEntry>> functions_;
    std::map<std::string, uint64_t> proxies_;
    QuentaInterface* responseHandler_ = nullptr;
    std::function<void()> beforeFirstRequest_;
    QuentaInterface* sendingInterface_ = nullptr;
    QuentaLogger& logger_;
    const bool checkUnsupportedArguments_;
    QuentaInstance* owner_;
};

}  // namespace r0main
}  // namespace quenta
