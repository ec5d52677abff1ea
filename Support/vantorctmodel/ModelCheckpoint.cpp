#include "Support/vantorctmodel/ModelCheckpoint.h"

#include <utility>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESKBase.h"

namespace vantorct {

namespace {

vadedi::CAInterfaceRegistryIF* registryOf(fab::VESKBase& target)
{
    return dynamic_cast<vadedi::CAInterfaceRegistryIF*>(
        target.ObtainInterface(vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
}

class ModelCheckpoint : public cp::BaseCheckpoint
{
public:
    ModelCheckpoint(fab::VESKBase& target, std::string model, RecordFunction record)
        : cp::BaseCheckpoint(&target), target(target), model(std::move(model)), record(std::move(record))
    {
    }
    ~ModelCheckpoint() override
    {
        if (vadedi::CAInterfaceRegistryIF* registry = registryOf(target))
            registry->UnregisterInterface(IFNAME());
    }

    void state() override { record(open_stream("root")); }
    // The model, whoever has named the debug target.
    std::string get_component_name() override { return model; }

private:
    fab::VESKBase& target;
    const std::string model;
    const RecordFunction record;
};

}  // namespace

std::unique_ptr<cp::BaseCheckpoint> registerModelCheckpoint(fab::VESKBase& target, std::string model,
                                                           RecordFunction record, std::function<void()> outputs)
{
    vadedi::CAInterfaceRegistryIF* registry = registryOf(target);
    if (!registry)
        return nullptr;
    auto checkpoint = std::make_unique<ModelCheckpoint>(target, std::move(model), std::move(record));
    checkpoint->set_output_driver(std::move(outputs));
    registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(),
                                checkpoint.get());
    return checkpoint;
}

void serializeFlags(cp::SerializationInterface* s, const char* name, std::vector<bool>& flags, size_t expected)
{
    uint64_t count = flags.size();
    s->start_array(name, &count);
    if (!s->serializing()) {
        if (count != expected)
            throw fab::JSONValue::SerializationException(std::string(name) + ": " + std::to_string(count) +
                                                         " entries, this model has " + std::to_string(expected));
        flags.assign(count, false);
    }
    for (size_t n = 0; n < flags.size(); ++n) {
        bool flag = flags[n];
        s->field(nullptr, flag);
        flags[n] = flag;
    }
    s->end_array(name);
}

}  // namespace vantorct
