// Bytes of a debug-server client after its handshake, in the format the first byte picks,
// through the connection's receive path on a real router.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "FuzzChecks.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"

namespace halvane_fuzz {

namespace {

using quenta::impl::QuentaRpcAdapterTcp;
using quenta::impl::QuentaTcpSocket;

const char* const handshakes[] = {
    "CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaU64Json\r\n\r\n",
    "CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaJson\r\n\r\n",
    "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
    "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Protocol: QuentaU64Json\r\n\r\n",
    "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Protocol: QuentaJson\r\n\r\n",
};

// What the server sent back so far.
size_t drain(int fd)
{
    size_t total = 0;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
        total += size_t(n);
    return total;
}

// Writes everything, reading the replies meanwhile so that neither side blocks.
void feed(QuentaTcpSocket& socket, QuentaRpcAdapterTcp& adapter, int peer, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size() && socket.isConnected()) {
        const ssize_t n = ::send(peer, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += size_t(n);
        socket.sendReceive();
        adapter.processEventsServer();
        drain(peer);
    }
    socket.sendReceive();
    adapter.processEventsServer();
}

}  // namespace

void checkQuentaReceive(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    static quenta::r0main::QuentaGlobalInstance router;
    static quenta::r0main::QuentaLogger logger("fuzz.QuentaReceive");
    int ends[2];
    require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "socketpair");
    QuentaTcpSocket socket(&logger, 0);
    socket.adopt(ends[0]);
    {
        QuentaRpcAdapterTcp adapter(&socket, nullptr, &router, QuentaRpcAdapterTcp::ServerSide, logger, 0);
        const std::string handshake = handshakes[data[0] % 5];
        feed(socket, adapter, ends[1], handshake);
        require(adapter.getState() == QuentaRpcAdapterTcp::Connected, "the handshake connects");
        feed(socket, adapter, ends[1], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        while (socket.isConnected() && socket.getPendingSendDataSize()) {
            socket.sendPendingData();
            drain(ends[1]);
        }
        drain(ends[1]);
        // What waits stays waiting: a second pass over the same bytes sends nothing.
        const uint32_t state = adapter.getState();
        adapter.handleIncomingMessages();
        require(state != QuentaRpcAdapterTcp::Connected || drain(ends[1]) == 0,
                "a second pass over waiting bytes does nothing");
        adapter.cancelInFlightRequests();
    }
    ::close(ends[1]);
}

}  // namespace halvane_fuzz
