/*
 * Opens a FIFO by polling without blocking, so that one loop can watch for both a reader and the
 * run's end.
 */
#include "Framework/Base/Files/FifoOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Streams/ReaderWrites.h"
#include "Framework/Base/Reporting.h"

namespace fab {

void tellReaderNotice(const ReaderWait& notice, const std::string& text)
{
    if (notice)
        notice(text);
    else
        report(ReportSeverity::Warning, "output", "%s", text.c_str());
}

int openFifoForWriting(const std::string& name, const ReaderWait& waiting)
{
    // Tried without blocking, so that a run asked to end is not held.
    for (bool announced = false;;) {
        const int descriptor = aboveStandard(::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (descriptor >= 0) {
            writeBlocking(descriptor);
            return descriptor;
        }
        // ENXIO says no reader has the FIFO open yet, EINTR that a signal cut in; both are tried
        // again.
        if (errno != ENXIO && errno != EINTR)
            return -1;
        // Looked at only after a failed try, so a FIFO that has its reader still opens once the
        // end is asked.
        if (endOfRunAsked()) {
            errno = EPIPE;
            return -1;
        }
        if (!announced)
            tellReaderNotice(waiting, "waiting for a reader on FIFO '" + name + "'");
        announced = true;
        // A reader or the end is noticed about one period late at most.
        std::this_thread::sleep_for(ReaderPollPeriod);
    }
}

}  // namespace fab
