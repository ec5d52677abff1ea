#pragma once

// Checks of the readers of outside input, one per libFuzzer target. Each takes any bytes,
// runs the reader on them and compares what it did with an independent expectation (a
// strict reference reader, or a round trip); a difference throws CheckFailed. The same
// checks replay the seeds and every input that once failed in the test suite.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace halvane_test {
class TestScheduler;
}

namespace halvane_fuzz {

class CheckFailed : public std::logic_error
{
public:
    explicit CheckFailed(const std::string& what) : std::logic_error(what) {}
};

// Throws CheckFailed with `what` unless `holds`.
void require(bool holds, const std::string& what);
// 0 to 15 for a hexadecimal digit of either case, else -1.
int hexDigit(char c);
// The one scheduler the checks run their components on: a process's times cache the
// first scheduler they find.
halvane_test::TestScheduler& checkScheduler();

// The JSON dialect against a strict reference reader.
void checkJsonReader(const uint8_t* data, size_t size);
// Slave-memory and exclusive-monitor restores: a failed restore changes nothing, a
// successful one saves back to what it restored.
void checkCheckpointRestore(const uint8_t* data, size_t size);
// The FastRAM configuration file against a reference reading of its lines.
void checkFastRAMConfig(const uint8_t* data, size_t size);
// Typed reads of a parameter value against a reference conversion.
void checkParamValues(const uint8_t* data, size_t size);
// Glob matching against the recursive definition of the grammar.
void checkGlobMatch(const uint8_t* data, size_t size);
// Frames of the remote debug transport, arriving in pieces, against a reference reading.
void checkVeskFrames(const uint8_t* data, size_t size);
// The remote debug record decoders: nothing read past the message, texts terminated,
// what they decode encodes and decodes again to the same bytes.
void checkVeskRecords(const uint8_t* data, size_t size);
// The debug server's word reader on arbitrary words: only its own exceptions, no read
// outside the words.
void checkU64JsonReader(const uint8_t* data, size_t size);
// The debug server's JSON text parser: only its own exceptions, and what it accepts
// renders and parses again.
void checkJsonParser(const uint8_t* data, size_t size);
// Program files: what reads writes back to the same file, what does not read changes nothing.
void checkProgramFile(const uint8_t* data, size_t size);
// The assembler on source text: what assembles writes a program file that reads back.
void checkAssembler(const uint8_t* data, size_t size);
// The command line as a whole against a reference reading of the option rules.
void checkCommandLine(const uint8_t* data, size_t size);
// The parameter file of `-f`: settings and faulty lines in line order, simple lines as the
// rules read them.
void checkParameterFile(const uint8_t* data, size_t size);
// Virtqueue chains as a guest lays them out: what the device takes lies in what it was
// given, and taking ends.
void checkVirtioChains(const uint8_t* data, size_t size);
// Guest frames into the user-mode network stack on a host that sends nothing out: what
// comes back to the guest is whole, and no host socket outlives the stack.
void checkUserStack(const uint8_t* data, size_t size);
// Messages of the Ethernet packet pipe as they arrive, against a reference framing.
void checkPacketPipe(const uint8_t* data, size_t size);
// Checkpoint restores of every device that keeps one, the device picked by the first
// byte: a corrupt checkpoint changes nothing, a good one round-trips.
void checkDeviceCheckpoints(const uint8_t* data, size_t size);
// SD card images: every block inside the file served with its bytes, none past it, and
// the card's writes in the file written back.
void checkCardImage(const uint8_t* data, size_t size);
// The firewall's region file: faults reported, never thrown, and whole entries taken
// from a sound file.
void checkRegionFile(const uint8_t* data, size_t size);
// Flash images loaded at start and written back at the end: a plain image lands byte
// for byte, and what is written back is what the flash holds.
void checkFlashImage(const uint8_t* data, size_t size);
// The UART's input file: the file's bytes arrive in order, escape lines left out.
void checkUartInput(const uint8_t* data, size_t size);
// The event recorder's playback file: read line by line and played without fault.
void checkRecordingFile(const uint8_t* data, size_t size);
// The Ethernet controller under a guest's register accesses and frames from the link:
// no frame to the link longer than the packet memory.
void checkEthernetGuest(const uint8_t* data, size_t size);
// The terminal's telnet stream from a loopback client, in raw or telnet mode and split
// anywhere: the software reads exactly the bytes sent after the negotiation.
void checkTelnetStream(const uint8_t* data, size_t size);
// CPI files: a load succeeds or says why, CR-LF reads as LF, and a built file's profiles
// answer positive CPIs only.
void checkCpiFile(const uint8_t* data, size_t size);
// The crypto accelerator under a guest's request words, descriptors and key records:
// memory touched only inside the descriptors, secrets kept out of its events and lines.
void checkCryptoRequests(const uint8_t* data, size_t size);
// A debug-server client's bytes after its handshake, in the format the first byte picks:
// the receive path ends in messages, logged errors or waiting, never reading outside.
void checkQuentaReceive(const uint8_t* data, size_t size);
// One call to the remote debug server's dispatch on a fake target: nothing read past the
// call, at most one answer, with the call's header and within every bound.
void checkVeskDispatch(const uint8_t* data, size_t size);
// Several clients of the debug server's TCP transport, handshakes included, on a router
// with a component: served without fault, and no instance of a client outlives it.
void checkQuentaServer(const uint8_t* data, size_t size);
// The list of a whole save's records: exactly what a save writes reads, a list cut inside
// a line is named so, anything else is refused, against a reference reading.
void checkSaveListing(const uint8_t* data, size_t size);
// The settling of a save folder's journal, killed in a switch and then damaged: one whole
// save, or a refusal naming the journal with nothing changed.
void checkSaveJournal(const uint8_t* data, size_t size);
// Several debuggers of the remote debug server over loopback, binding and calling: each
// gets its connect check and whole frames, and the server keeps answering.
void checkDebugServer(const uint8_t* data, size_t size);
// A library file's build note read from a descriptor, against a reference reading of the
// whole file in memory: the same build or none, nothing read outside the file.
void checkLibraryBuild(const uint8_t* data, size_t size);

}  // namespace halvane_fuzz
