/*
 * Keeps the register state that a virtio transport exposes and turns guest register writes into
 * calls on the device behind it. The transport selects a queue first; every queue getter and
 * setter then works on that one bank entry, reading 0 or doing nothing while the selection is
 * invalid. Addresses, size and alignment only accumulate in the entry until a ready or page-number
 * write hands them to the device. The device must be given with setDevice before init, because the
 * lifecycle calls use it unchecked.
 */
#include "Components/networking/Virtio/VirtioComponent.h"

#include <algorithm>
#include <cctype>

#include "Components/networking/Virtio/VirtioDevice.h"
#include "Components/networking/Virtio/VirtioQueue.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"

namespace virtio_v1 {

namespace {

// Clearing the lowest set bit leaves nothing when at most one bit was set: 8 & 7 is 0, but 6 & 5
// is 4. Zero passes too, since 0 - 1 wraps to all ones and the AND is still 0.
bool powerOfTwoOrZero(uint32_t value)
{
    return (value & (value - 1)) == 0;
}

}  // namespace

VirtioComponent::VirtioComponent(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context)
{
    enabled = params.getWithDefault<bool>("enabled", false);
    legacy = lowerCased(params.getWithDefault<std::string>("transport", "")) == "legacy";

    pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
    fab::ComponentBase* master = factory->instantiate(subcompHierName("dma_master"), context, fab::Params());
    add(master);
    master->findPort("pvbus_m").connectTo(virtio_m, fab::EdgeLabelPtr());
    control.connectTo(master->findPort("control"), fab::EdgeLabelPtr());
    factory->dereference();

    publishSlavePort("pvbus", pvbus);
    publishMasterPort("virtio_m", virtio_m);
    getControlPort().init.addBinding(fab::memberBinding(this, &VirtioComponent::init));
    getControlPort().reset.addBinding(fab::memberBinding(this, &VirtioComponent::reset));
    getControlPort().terminate.addBinding(fab::memberBinding(this, &VirtioComponent::terminate));
}

// Left to the implicit order, members are destroyed in reverse of their declaration, which would
// free ownedPorts ahead of device; the explicit calls turn that round.
VirtioComponent::~VirtioComponent()
{
    // The device's ports and queues go before the ports they were connected to.
    device.reset();
    ownedPorts.clear();
    if (debugTarget)
        removeVESK("");
}

void VirtioComponent::setDevice(std::unique_ptr<VirtioDevice> created)
{
    device = std::move(created);
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void VirtioComponent::init()
{
    device->init();
    initTransport();
    // Bus accesses are bound last, so none arrives through devicePort before the device and the
    // transport are initialised.
    devicePort.read.addBinding(fab::memberBinding(this, &VirtioComponent::PVRead));
    devicePort.write.addBinding(fab::memberBinding(this, &VirtioComponent::PVWrite));
    devicePort.debugRead.addBinding(fab::memberBinding(this, &VirtioComponent::PVDebugRead));
    devicePort.debugWrite.addBinding(fab::memberBinding(this, &VirtioComponent::PVDebugWrite));
}

void VirtioComponent::reset(int)
{
    resetState();
    device->reset(true);
}

void VirtioComponent::terminate()
{
    device->terminate();
    terminateTransport();
}

void VirtioComponent::resetState()
{
    resetTransport();
    // The bank keeps its length; only the contents return to defaults, so queues already seen need
    // no new resize.
    std::fill(queueBank.begin(), queueBank.end(), VirtQueueConfig());
    selectedQueue = 0;
    selectionValid = false;
    deviceFeaturesSel = driverFeaturesSel = 0;
    lastQueueNotify = lastInterruptAck = 0;
}

// ---------------------------------------------------------------------------------------
// Queue selection and the selected queue's registers

void VirtioComponent::selectQueue(uint32_t queue)
{
    selectedQueue = queue;
    const bool exists = queue < device->queueSlots.size() && device->queueSlots[queue];
    // Entries appear on first selection, and only for queues the device has, so an arbitrary guest
    // number cannot grow the bank. Growing may move the entries: don't hold a pointer from
    // selected() across this call.
    if (exists && queueBank.size() <= queue)
        queueBank.resize(queue + 1);
    // A disabled component never has a valid selection, so all its queues read as absent.
    selectionValid = exists && enabled;
}

VirtioComponent::VirtQueueConfig* VirtioComponent::selected()
{
    return selectionValid ? &queueBank[selectedQueue] : nullptr;
}

const VirtioComponent::VirtQueueConfig* VirtioComponent::selected() const
{
    return selectionValid ? &queueBank[selectedQueue] : nullptr;
}

uint32_t VirtioComponent::getCurrQueueMaxSize() const
{
    if (!selected())
        return 0;
    // In legacy mode a queue that already has a base address reports 0, which marks it as in use.
    if (legacy)
        return selected()->desc == 0 ? MaxQueueSize : 0;
    return MaxQueueSize;
}

void VirtioComponent::setCurrQueueSize(uint32_t size)
{
    VirtQueueConfig* queue = selected();
    if (!queue)
        return;
    if (size > MaxQueueSize)
        msgStream(warningStream) << "Queue's size exceeds the maximum limit" << std::endl;
    else if (!powerOfTwoOrZero(size))
        msgStream(warningStream) << "Queue's size is not power of 2" << std::endl;
    else
        queue->size = uint16_t(size);
}

// The alignment shares the control field with the modern ready word. A legacy driver has to write
// it before the page number, because setCurrQueuePFN passes it on at that moment.
void VirtioComponent::setCurrQueueUsedAlign(uint32_t alignment)
{
    if (VirtQueueConfig* queue = selected())
        if (powerOfTwoOrZero(alignment))
            queue->control = alignment;
}

void VirtioComponent::setCurrQueueControl(uint32_t value)
{
    VirtQueueConfig* queue = selected();
    if (!queue)
        return;
    queue->control = value;
    // Bit 0 opens the queue with the values stored so far; later address or size writes reach the
    // device only with another ready write.
    if (value & 1)
        device->setupQueue(selectedQueue, queue->desc, queue->avail, queue->used, queue->size);
    else
        device->closeQueue(selectedQueue);
}

uint32_t VirtioComponent::getCurrQueuePFN() const
{
    return selected() ? uint32_t(selected()->desc >> pageShift) : 0;
}

void VirtioComponent::setCurrQueuePFN(uint32_t value)
{
    VirtQueueConfig* queue = selected();
    if (!queue)
        return;
    // With the default shift of 12, page 0x80000 becomes address 0x80000000. Widening before the
    // shift keeps the bits above 32, and a value of 0 closes the queue.
    queue->desc = uint64_t(value) << pageShift;
    if (queue->desc)
        device->setupQueue(selectedQueue, queue->desc, queue->control, queue->size);
    else
        device->closeQueue(selectedQueue);
}

void VirtioComponent::setAddressBits(uint64_t& address, uint32_t value, uint32_t shift)
{
    // Replaces one 32-bit half and keeps the other: shift 0 writes the low half, shift 32 the high
    // one.
    address = (address & ~(uint64_t(0xFFFFFFFFu) << shift)) | uint64_t(value) << shift;
}

void VirtioComponent::setCurrQueueDescAddr(uint32_t value, uint32_t shift)
{
    if (VirtQueueConfig* queue = selected())
        setAddressBits(queue->desc, value, shift);
}

void VirtioComponent::setCurrQueueAvailAddr(uint32_t value, uint32_t shift)
{
    if (VirtQueueConfig* queue = selected())
        setAddressBits(queue->avail, value, shift);
}

void VirtioComponent::setCurrQueueUsedAddr(uint32_t value, uint32_t shift)
{
    if (VirtQueueConfig* queue = selected())
        setAddressBits(queue->used, value, shift);
}

// ---------------------------------------------------------------------------------------
// Messages and debug registration

std::ostream& VirtioComponent::msgStream(std::ostream& stream)
{
    const std::string& name = getHierarchicalName();
    const std::size_t dot = name.find('.');
    // Drops the first level of the hierarchical name, so "top.net.dev" prints as "net.dev: ".
    return stream << (dot == std::string::npos ? name : name.substr(dot + 1)) << ": ";
}

void VirtioComponent::registerVESK()
{
    if (!debugTarget)
        return;
    addVESK("", debugTarget.get());
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
}

}  // namespace virtio_v1
