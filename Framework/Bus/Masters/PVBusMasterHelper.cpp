#include "Framework/Bus/Masters/PVBusMasterHelper.h"

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Connectors/VectoredDelegate.h"

namespace pv {

namespace {

using SnoopBinding = fab::VectoredDelegate<void(ACE::SnoopRequest*)>;

}  // namespace

pvbusmaster_t::pvbusmaster_t() = default;

pvbusmaster_t::~pvbusmaster_t()
{
    delete generator_;
    delete ownedMaster_;
    aceSnoopRequest.deleteIndexedBinding(SnoopBinding(id_, device_, &device_if::aceSnoopRequest));
    debugACESnoopRequest.deleteIndexedBinding(SnoopBinding(id_, device_, &device_if::debugACESnoopRequest));
}

void pvbusmaster_t::init(uint32_t id, const std::string& name, fab::Component* parent, device_if* device)
{
    id_ = id;
    device_ = device;
    const std::string masterName = name + "[" + std::to_string(id) + "].pvbusmaster";
    BusMasterFactory* factory = PVBusMaster_GetFactory();
    fab::ComponentBase* master =
        factory->instantiate(parent ? parent->subcompHierName(masterName) : masterName, nullptr, fab::Params());
    factory->dereference();
    if (parent)
        parent->add(master);
    else
        ownedMaster_ = master;

    control_ >> master->findPort("control");
    master->findPort("pvbus_m") >> *this;
    if (device) {
        aceSnoopRequest.bind_vector_behaviour(id, device, &device_if::aceSnoopRequest);
        debugACESnoopRequest.bind_vector_behaviour(id, device, &device_if::debugACESnoopRequest);
    }
    generator_ = control_.createRandomContextTransactionGenerator();
    setNumberOfChannels(1000);
}

void pvbusmaster_t::setNumberOfChannels(uint32_t count)
{
    generator_->setNumberOfChannels(count);
}

Tx_Result pvbusmaster_t::read(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                              RandomContextTransactionGenerator::buffer_t* buffer)
{
    return generator_->read(attributes, ace, address, buffer);
}

Tx_Result pvbusmaster_t::write(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                               const RandomContextTransactionGenerator::buffer_t* buffer)
{
    RandomContextTransactionGenerator::buffer_t copy = *buffer;
    return generator_->write(attributes, ace, address, &copy);
}

}  // namespace pv
