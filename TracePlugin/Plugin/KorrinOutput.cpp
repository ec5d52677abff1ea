#include "TracePlugin/Plugin/KorrinOutput.h"

#include <cstdio>

#include "Framework/Base/Files/OutputStreams.h"

namespace korrin {

namespace {

constexpr size_t FileBufferBytes = 256 * 1024;

}  // namespace

Output standardOutput(int standard, const std::string& name)
{
    return std::make_shared<fab::CheckedFile>(standard, name);
}

std::pair<std::string, std::string> splitFileName(const std::string& name, const std::string& defaultName)
{
    if (name.empty())
        return defaultName.empty() ? std::make_pair(std::string(), std::string()) : splitFileName(defaultName, "");
    const std::string::size_type last = name.find_last_of("./\\");
    if (last == std::string::npos)
        return {name, ""};
    if (name[last] == '.')
        return {name.substr(0, last), name.substr(last)};
    // A directory without a default file name to put in it stays as it is.
    if (last + 1 < name.size() || defaultName.empty())
        return {name, ""};
    const std::string::size_type defaultSeparator = defaultName.find_last_of("/\\");
    const std::string file =
        defaultSeparator == std::string::npos ? defaultName : defaultName.substr(defaultSeparator + 1);
    return splitFileName(name + file, "");
}

Output openFile(const std::string& name, const std::string& owner, const ReportError& reportError,
                const ReportError& reportWaiting, fab::WrittenFile*& written, const char* suffix)
{
    const fab::OutputStream opened = fab::openOutputStream(name, owner, reportWaiting);
    written = opened.written;
    if (!opened.stream) {
        reportError("Failed to open trace-file '" + name + "'" + suffix + ": " + opened.failure);
        return Output();
    }
    Output file = std::make_shared<fab::CheckedFile>(opened.stream, name, fab::CheckedFile::Adopted{});
    // A trace writes some 100 MB per million instructions: large writes, few calls.
    std::setvbuf(file->stream(), nullptr, _IOFBF, FileBufferBytes);
    return file;
}

std::string writeFailure(const fab::CheckedFile& file)
{
    return "Failed to write trace-file '" + file.name() + "': " + file.cause();
}

}  // namespace korrin
