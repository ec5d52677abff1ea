#pragma once

// Writing to a FIFO the user named without letting a FIFO nobody reads hold the run: the
// open waits for a reader, saying so once, until one opens the FIFO or the run is asked
// to end (fab::endOfRunAsked).

#include <functional>
#include <string>

namespace fab {

// Told what a wait for the output's reader comes to, in a line each, once: "waiting for a
// reader on FIFO 'NAME'" as the wait begins, "48 KiB not taken by the reader of NAME" at
// the close (fab::untakenText); the output's owner says it in its own words around it.
using ReaderWait = std::function<void(const std::string& text)>;

// `text` told through `notice`, or, without one, as a warning of "output".
void tellReaderNotice(const ReaderWait& notice, const std::string& text);

// A descriptor that writes to the FIFO `name` once a reader has it open. Until then it
// waits, telling so once through `waiting` as the wait begins (tellReaderNotice); a run asked to end gives the wait up:
// -1 with errno EPIPE. -1 with errno set for any other failure.
int openFifoForWriting(const std::string& name, const ReaderWait& waiting);

}  // namespace fab
