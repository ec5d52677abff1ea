// The UART's input file. The input is the file; software has the FIFOs on and reads the
// data register after every byte time. What it receives must be the file's bytes in
// order with only escape lines left out (each waits for a prompt nobody sends here, so
// the feed may stop there), and a file without escape lines arrives whole.

#include <unistd.h>

#include <memory>
#include <string>

#include "Framework/Bus/ACE.h"
#include "Framework/Bus/PVBusMasterHelper.h"
#include "Framework/Bus/PVBusSlave.h"
#include "Framework/Components/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "FuzzChecks.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/XELTO_Uart.h"
#include "support/TestScheduler.h"

namespace halvane_fuzz {

namespace {

enum Register : uint64_t
{
    DR = 0x00,
    FR = 0x18,
    LCR_H = 0x2C,
};
constexpr uint32_t ReceiveFifoEmpty = 0x10;

// Software's 32-bit accesses to the UART's registers.
class Software
{
public:
    explicit Software(fab::Port& target)
    {
        master.init(0, "cpu", nullptr, nullptr);
        master >> target;
    }
    uint32_t read(uint64_t address)
    {
        uint64_t data = 0;
        auto record = buffer(&data);
        ACE::Payload ace;
        master.read(&attributes, &ace, address, &record);
        return uint32_t(data);
    }
    void write(uint64_t address, uint32_t value)
    {
        uint64_t data = value;
        auto record = buffer(&data);
        ACE::Payload ace;
        master.write(&attributes, &ace, address, &record);
    }

private:
    static pv::RandomContextTransactionGenerator::buffer_t buffer(uint64_t* data)
    {
        pv::RandomContextTransactionGenerator::buffer_t record;
        record.widthCode = pv::accessWidthFromBytes(4);
        record.beatCount = 1;
        record.data = reinterpret_cast<uint8_t*>(data);
        return record;
    }

    pv::TransactionAttributes attributes;
    pv::pvbusmaster_t master;
};

// Whether `got` is `file` with some of its bytes left out, in order.
bool isSubsequence(const std::string& got, const std::string& file)
{
    size_t at = 0;
    for (const char c : got) {
        at = file.find(c, at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    return true;
}

}  // namespace

void checkUartInput(const uint8_t* data, size_t size)
{
    halvane_test::TestScheduler& scheduler = checkScheduler();
    const std::string file(reinterpret_cast<const char*>(data), size);
    std::string path = "/tmp/uart-fuzz-XXXXXX";
    const int fd = mkstemp(&path[0]);
    require(fd >= 0 && write(fd, data, size) == ssize_t(size), "cannot write the input file");
    close(fd);

    fab::Params params;
    params.set("uart_enable", "true");
    params.set("in_file", path);
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::XELTO_Uart_GetFactory();
    std::unique_ptr<IoT_Halvane_2400_NMS::Component__XELTO_Uart> uart(
        static_cast<IoT_Halvane_2400_NMS::Component__XELTO_Uart*>(
            factory->instantiate("uart0", scheduler.context(), params)));
    factory->dereference();
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 parent;
    parent >> uart->findPort("$control");
    parent.configure(fab::Params());
    parent.init();
    parent.interconnect();
    parent.reset(0);
    {
        Software software(uart->findPort("pvbus"));
        software.write(LCR_H, 0x70);
        std::string got;
        for (size_t time = 0; time < size + 8; ++time) {
            uart->handleByteClockSignal();
            if (!(software.read(FR) & ReceiveFifoEmpty))
                got.push_back(char(software.read(DR)));
        }
        require(isSubsequence(got, file), "the UART received bytes that are not the file's, in its order");
        require(file.find("##") != std::string::npos || got == file, "a file without escape lines arrived in part");
    }
    parent.terminate();
    uart.reset();
    std::remove(path.c_str());
}

}  // namespace halvane_fuzz
