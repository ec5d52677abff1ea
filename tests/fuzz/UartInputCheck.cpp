// The UART's input file. The input is the file; software has the FIFOs on and reads the
// data register after every byte time. What it receives must be the file's bytes in
// order with only escape lines left out (each waits for a prompt nobody sends here, so
// the feed may stop there), and a file without escape lines arrives whole.

#include <unistd.h>

#include <memory>
#include <string>

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "FuzzChecks.h"
#include "GuestBus.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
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
        GuestBus software(uart->findPort("pvbus"));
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
