// The global functions that set and report the execution state of every instance at
// once. The registered ids are copied under the registry lock and the instances called
// after it is released: on the simulation thread a wait for an answer runs queued work,
// which may take the lock again.

#include <algorithm>
#include <map>

#include "Quenta/QuentaGlobalInstance.h"

namespace quenta {
namespace r0main {

namespace {

// The member "enable" of a "perInstanceExecution_getState" result; false when absent.
bool enabledIn(QuentaRequest& call)
{
    std::map<std::string, bool> members;
    QuentaU64JsonReader& result = call.getResult();
    QuentaU64JsonReader::Object object = result.openObject();
    for (uint64_t i = 0; i < object.getNumMembers(); ++i) {
        std::string name;
        result.persist(name, true);
        result.persist(members[name]);
    }
    return members["enable"];
}

}  // namespace

void QuentaGlobalInstance::impl_perInstanceExecution_setStateAll(QuentaReceivedRequest& request)
{
    std::vector<uint64_t> instanceSet;
    bool enable = false;
    request.getArg("instanceSet", instanceSet);
    request.getArg("enable", enable);
    std::vector<uint64_t> registered;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex());
        for (uint64_t instId : instanceSet)
            if (!registry_.isRegistered(instId)) {
                answerError(request, E_unknown_instance_id, "Found an unknown instance id in instanceSet");
                return;
            }
        registered = registry_.registeredIds();
    }
    for (uint64_t instId : registered) {
        const bool listed = std::find(instanceSet.begin(), instanceSet.end(), instId) != instanceSet.end();
        // An instance without per-instance execution answers with an error, which changes nothing.
        ownInstance_.getNonThrowingAdapter().perInstanceExecution_setState(instId, listed ? enable : !enable);
    }
    request.generateOkNullResponse();
    answer(request);
}

void QuentaGlobalInstance::impl_perInstanceExecution_getStateAll(QuentaReceivedRequest& request)
{
    std::vector<uint64_t> registered;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex());
        registered = registry_.registeredIds();
    }
    std::vector<uint64_t> enabledSet;
    std::vector<uint64_t> disabledSet;
    for (uint64_t instId : registered) {
        try {
            QuentaRequest call;
            call.initRequest(std::string("perInstanceExecution_getState"), instId);
            ownInstance_.getThrowingAdapter().call(call);
            (enabledIn(call) ? enabledSet : disabledSet).push_back(instId);
        } catch (const QuentaErrorException&) {
            // An instance that cannot tell its state is in neither set.
        }
    }
    {
        QuentaU64JsonWriter::Object result(&request.startOkResponse());
        result.member("enabledSet", enabledSet);
        result.member("disabledSet", disabledSet);
    }
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
