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
#include <vector>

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

class QuentaFunctionDecoder;

// The functions that every decoder of one kind of owner serves alike, in one table built
// once and shared, sorted by name: hundreds of instances carry the same dozen functions,
// and each of their decoders keeps only which of these it still serves.
class QuentaSharedFunctions
{
public:
    static constexpr size_t CAPACITY = 64;
    using Call = std::function<void(QuentaFunctionDecoder&, QuentaReceivedRequest&)>;
    struct Function
    {
        std::string name;
        Call call;
        std::shared_ptr<const QuentaValue> functionInfo;
    };

    // Holds the decoder's own functions.
    QuentaSharedFunctions();
    // A table of only those.
    static const QuentaSharedFunctions& decoderOnly();

    // QuentaInternalError when `name` is taken or the table is full; a description that
    // does not parse is logged under `loggerName` and the function still added.
    void add(const std::string& name, Call call, const std::string& description, const std::string& loggerName);
    // Every row of `rows`, served by the object `objectOf` finds for a decoder.
    template <typename T, size_t N>
    void add(T& (*objectOf)(QuentaFunctionDecoder&), const QuentaFunctionRow<T> (&rows)[N],
             const std::string& loggerName)
    {
        for (const QuentaFunctionRow<T>& row : rows) {
            const auto function = row.function;
            add(row.name,
                [objectOf, function](QuentaFunctionDecoder& decoder, QuentaReceivedRequest& request) {
                    (objectOf(decoder).*function)(request);
                },
                row.description ? std::string(row.description) : quentaFunctionDescription(row.name), loggerName);
        }
    }

    const std::vector<Function>& functions() const { return functions_; }
    // The index of the function of that name; -1 when there is none.
    int find(const std::string& name) const;

private:
    // Every request looks its method up here: an open-addressing index by the name's hash,
    // at most half full, holds each function's position + 1 (0: an empty slot).
    static constexpr size_t SLOTS = 2 * CAPACITY;
    void reindex();

    std::vector<Function> functions_;
    uint8_t slots_[SLOTS] = {};
};

// The description's parsed form, parsed once per text in the process; an empty value,
// logged under `loggerName`, when it does not parse.
std::shared_ptr<const QuentaValue> parsedQuentaFunctionDescription(const std::string& name,
                                                                   const std::string& description,
                                                                   const std::string& loggerName);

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

    // Serves every function of `shared` until one is unregistered.
    QuentaFunctionDecoder(QuentaLogger& logger, QuentaInstance* owner,
                          const QuentaSharedFunctions& shared = QuentaSharedFunctions::decoderOnly());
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
    QuentaInstance* getOwner() const { return owner_; }
    // `fill` runs once, before the first request is looked up: an owner that describes
    // itself only when asked registers its functions there.
    void setBeforeFirstRequest(std::function<void()> fill) { beforeFirstRequest_ = std::move(fill); }
    bool hasFunction(const std::string& name) const { return functions_.count(name) != 0 || sharedIndex(name) >= 0; }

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
    // A function this decoder serves, from its own map or the shared table.
    struct Served
    {
        FunctionMapEntry* own = nullptr;
        const QuentaSharedFunctions::Function* shared = nullptr;
        explicit operator bool() const { return own || shared; }
        const QuentaValue& functionInfo() const { return own ? *own->functionInfo : *shared->functionInfo; }
    };

    void addFunction(const std::string& name, std::unique_ptr<FunctionMapEntry> entry, const std::string& description,
                     const std::string& loggerName);
    // The index in the shared table of a function still served from it; -1 otherwise.
    int sharedIndex(const std::string& name) const;
    Served find(const std::string& name);
    // Every function served, by name.
    template <typename Visit>
    void forEachFunction(const Visit& visit) const;
    void send(const uint64_t* message);
    void sendError(QuentaReceivedRequest& request, QuentaErrorCode code, const std::string& message);
    void dispatch(QuentaReceivedRequest& request, const uint64_t* message);

    std::map<std::string, std::unique_ptr<FunctionMapEntry>> functions_;
    const QuentaSharedFunctions& shared_;
    uint64_t sharedServed_;  // bit i: the shared function i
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
