#include "Quenta/Adapter/VESKQuentaAdapter.h"

#include <algorithm>
#include <cstring>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPRecordOwner.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

using namespace quenta::r0main;

namespace {

// The words of one parameter value of `bitWidth` bits, the bits above it cleared.
std::vector<uint64_t> parameterWords(int64_t value, uint64_t bitWidth)
{
    const uint64_t word = static_cast<uint64_t>(value);
    return {bitWidth >= 64 ? word : word & ((uint64_t(1) << bitWidth) - 1)};
}

void setProperties(QuentaValueMap& properties, const std::string& componentName, const std::string& version,
                   const std::string& componentType, const std::string& description, bool executesSoftware)
{
    properties["componentName"] = QuentaValue(componentName);
    properties["version"] = QuentaValue(version);
    properties["componentType"] = QuentaValue(componentType);
    properties["description"] = QuentaValue(description);
    properties["executesSoftware"] = QuentaValue(uint64_t(executesSoftware ? 1 : 0));
}

template <typename T>
T* obtain(vadedi::CAInterface* target, uint32_t revision)
{
    return target ? static_cast<T*>(target->ObtainInterface(T::IFNAME(), revision, nullptr)) : nullptr;
}

}  // namespace

VESKQuentaAdapter::VESKQuentaAdapter(QuentaInstance* instance, vadedi::CAInterface* target,
                                     v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                                     const vadedi::VESKTargetInfo_t* targetInfo)
    : vesk_(obtain<vadedi::VESK>(target, 0)),
      trace_(obtain<ZIVO::v1::ComponentTraceInterface>(target, 2)),
      instance_(instance),
      scheduler_(scheduler),
      link_(std::make_shared<VESKQuentaAdapter*>(this))
{
    if (targetInfo)
        buildProperties(*targetInfo);
    instance_->setAdapterMark();
    // Hundreds of targets get an instance at start, and few of them are ever asked more
    // than their properties: the rest is described when the instance is first asked.
    cp::CheckpointInterface* checkpoint = vesk_ ? obtain<cp::CheckpointInterface>(target, 0) : nullptr;
    std::shared_ptr<VESKQuentaAdapter*> link = link_;
    instance_->getFunctionDecoder().setBeforeFirstRequest([link, checkpoint] {
        if (*link)
            (*link)->describe(checkpoint);
    });
}

void VESKQuentaAdapter::describe(cp::CheckpointInterface* checkpoint)
{
    if (scheduler_)
        instance_->registerCppInterface(
            "SchedulerInterfaceForComponents", scheduler_,
            "Returns the host pointer to the scheduler interface fab::SchedulerInterfaceForComponents.");
    if (vesk_) {
        buildRegisters();
        buildParameters();
        buildMemory();
        buildCheckpoint(checkpoint);
    }
    if (trace_)
        buildEvents();
}

VESKQuentaAdapter::~VESKQuentaAdapter()
{
    *link_ = nullptr;
}

void VESKQuentaAdapter::buildProperties(const vadedi::VESKTargetInfo_t& targetInfo)
{
    instance_->setPropertiesFill([componentName = veskText(targetInfo.targetName),
                                  version = veskText(targetInfo.version),
                                  componentType = veskText(targetInfo.componentType),
                                  description = veskText(targetInfo.description),
                                  executesSoftware = targetInfo.executesSoftware](QuentaValueMap& properties) {
        setProperties(properties, componentName, version, componentType, description, executesSoftware);
    });
}

void VESKQuentaAdapter::buildTraceProperties()
{
    std::shared_ptr<VESKQuentaAdapter*> link = link_;
    instance_->setPropertiesFill([link](QuentaValueMap& properties) {
        VESKQuentaAdapter* adapter = *link;
        if (!adapter || !adapter->trace_)
            return;
        const auto text = [](const char* value) { return std::string(value ? value : ""); };
        setProperties(properties, text(adapter->trace_->GetComponentType()),
                      text(adapter->trace_->GetComponentVersion()), "", "", false);
    });
}

void VESKQuentaAdapter::buildParameters()
{
    const auto parameters = readVeskList<vadedi::VESKParameterInfo_t>(
        [this](uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKParameterInfo_t* records) {
            return vesk_->VESKGetParameters(start, desired, actual, records);
        });
    if (parameters.empty())
        return;
    QuentaInstanceBuilder& builder = *instance_->getBuilder();
    builder.setDefaultReadDelegate(bind(&VESKQuentaAdapter::readNumericParameter));
    builder.setDefaultWriteDelegate(bind(&VESKQuentaAdapter::writeNumericParameter));
    builder.beginResourceGroup("Parameters", "Group containing parameters of this component.", QUENTA_UINT64_MAX, "");
    for (const vadedi::VESKParameterInfo_t& parameter : parameters)
        if (veskText(parameter.description) != "null")
            addParameter(parameter);
}

void VESKQuentaAdapter::addParameter(const vadedi::VESKParameterInfo_t& parameter)
{
    QuentaInstanceBuilder& builder = *instance_->getBuilder();
    const std::string name = veskText(parameter.name);
    const std::string description = veskText(parameter.description);
    QuentaInstanceResource::ResourceInfoAndAccess* added;
    if (parameter.dataType == vadedi::VESK_PARAM_STRING) {
        added = &builder.addStringParameter(name, description);
        added->info.parameterInfo.defaultString = veskText(parameter.defaultString);
        added->read = bind(&VESKQuentaAdapter::readStringParameter);
        added->write = bind(&VESKQuentaAdapter::writeStringParameter);
    } else if (parameter.dataType == vadedi::VESK_PARAM_BOOL) {
        added = &builder.addParameter(name, 1, description);
        added->info.parameterInfo.defaultData = parameterWords(parameter.defaultValue != 0 ? 1 : 0, 1);
    } else {
        added = &builder.addParameter(name, 64, description);
        if (parameter.minValue < std::min<int64_t>(parameter.maxValue, 0))
            added->info.type = "numericSigned";
        ParameterInfo& info = added->info.parameterInfo;
        info.defaultData = parameterWords(parameter.defaultValue, 64);
        info.min = parameterWords(parameter.minValue, 64);
        info.max = parameterWords(parameter.maxValue, 64);
    }
    added->info.subRscId = parameter.id;
    added->info.parameterInfo.initOnly = parameter.isRunTime == 0;
    added->info.rwMode = parameter.isRunTime == 0 ? "r" : "";
}

namespace {

vadedi::VESKParameterValue_t parameterValue(const ResourceInfo& info, vadedi::VESKValueDataType_t dataType)
{
    vadedi::VESKParameterValue_t value;
    std::memset(static_cast<void*>(&value), 0, sizeof value);
    value.parameterID = static_cast<uint32_t>(info.subRscId);
    value.dataType = dataType;
    return value;
}

vadedi::VESKValueDataType_t numericDataType(const ResourceInfo& info)
{
    return info.bitWidth == 1 ? vadedi::VESK_PARAM_BOOL : vadedi::VESK_PARAM_INT;
}

vadedi::VESKFactoryErrorMessage_t emptyFactoryError()
{
    vadedi::VESKFactoryErrorMessage_t error;
    std::memset(static_cast<void*>(&error), 0, sizeof error);
    error.erroneousParameterId = 0xFFFFFFFF;
    return error;
}

}  // namespace

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readNumericParameter(const ResourceInfo& info, ReadResult& result)
{
    vadedi::VESKParameterValue_t value = parameterValue(info, numericDataType(info));
    uint32_t count = 0;
    if (vesk_->VESKGetParameterValues(1, &count, &value) != vadedi::VESK_STATUS_OK)
        return E_error_reading_resource;
    result.data.push_back(static_cast<uint64_t>(value.intValue));
    return E_ok;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readStringParameter(const ResourceInfo& info, ReadResult& result)
{
    vadedi::VESKParameterValue_t value = parameterValue(info, vadedi::VESK_PARAM_STRING);
    uint32_t count = 0;
    if (vesk_->VESKGetParameterValues(1, &count, &value) != vadedi::VESK_STATUS_OK)
        return E_error_reading_resource;
    result.strings.push_back(veskText(value.stringValue));
    return E_ok;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::writeNumericParameter(const ResourceInfo& info,
                                                                      const WriteValue& value)
{
    vadedi::VESKParameterValue_t parameter = parameterValue(info, numericDataType(info));
    parameter.intValue = value.data ? static_cast<int64_t>(value.data[0]) : 0;
    vadedi::VESKFactoryErrorMessage_t error = emptyFactoryError();
    return vesk_->VESKSetParameters(1, &parameter, &error) == vadedi::VESK_STATUS_OK ? E_ok
                                                                                      : E_error_writing_resource;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::writeStringParameter(const ResourceInfo& info, const WriteValue& value)
{
    vadedi::VESKParameterValue_t parameter = parameterValue(info, vadedi::VESK_PARAM_STRING);
    if (value.string)
        value.string->copy(parameter.stringValue, sizeof parameter.stringValue - 1);
    vadedi::VESKFactoryErrorMessage_t error = emptyFactoryError();
    return vesk_->VESKSetParameters(1, &parameter, &error) == vadedi::VESK_STATUS_OK ? E_ok
                                                                                      : E_error_writing_resource;
}

void VESKQuentaAdapter::buildCheckpoint(cp::CheckpointInterface* checkpoint)
{
    checkpoint_ = checkpoint;
    // Bound also without an interface, so that a client learns that the component cannot
    // save or restore rather than that the instance has no such functions.
    QuentaInstanceCheckpoint* facet = instance_->getBuilder()->getQuentaInstanceCheckpoint();
    facet->setCheckpointSaveDelegate(bind(&VESKQuentaAdapter::checkpointSave));
    facet->setCheckpointRestoreDelegate(bind(&VESKQuentaAdapter::checkpointRestore));
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::checkpointSave(const std::string& directory)
{
    return transferCheckpoint(directory, true);
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::checkpointRestore(const std::string& directory)
{
    return transferCheckpoint(directory, false);
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::transferCheckpoint(const std::string& directory, bool save)
{
    const ErrorCode failure = save ? E_error_saving_checkpoint : E_error_restoring_checkpoint;
    if (!checkpoint_)
        return failure;
    // Saved under the instance's name; restored from either name of the component's record.
    const std::string& instance = instance_->getInstName();
    const size_t prefix = std::strlen(QUENTA_COMPONENT_INSTANCE_PREFIX);
    const std::string owner =
        save || !stringStartsWith(instance, QUENTA_COMPONENT_INSTANCE_PREFIX)
            ? instance
            : zav::stored_record_owner(zav::stream_file_prefixes(directory), instance.substr(prefix));
    // The store closes its streams when it goes, after the call either way.
    zav::ZAVStreamInterface store(directory, owner);
    const bool done = save ? checkpoint_->saveState(&store) : checkpoint_->restoreState(&store);
    if (done && !save)
        cp::driveRestoredOutputs(checkpoint_);
    // A save's failure is told by the store as it fails; a restore's cause is known only now.
    if (!done && !save)
        zav::zav_get_curr_report_handler()->report_warning(
            instance.c_str(), __FILE__, __LINE__, "the checkpoint in %s did not restore: %s", directory.c_str(),
            store.restore_failure(checkpoint_).c_str());
    return done ? E_ok : failure;
}

}  // namespace fab
