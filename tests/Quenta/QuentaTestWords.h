#pragma once

// Helpers of the debug-server tests: word vectors, the content of a writer, and what a
// failing call threw.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"

namespace quenta_test {

using Words = std::vector<uint64_t>;

// Short strings as the wire carries them: the key "instId" and the text "bad".
const uint64_t keyInstId = 0x20644974736E6906;
const uint64_t textBad = 0x2000000064616203;

inline Words operator+(Words a, const Words& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Words contentOf(const quenta::r0main::QuentaU64JsonWriter& writer)
{
    return Words(writer.getStart(), writer.getEnd());
}

// The words of one value as the writer writes it.
template <typename T>
Words encoded(const T& value)
{
    quenta::r0main::QuentaU64JsonWriter writer;
    writer.persist(value);
    return contentOf(writer);
}

// "<type>: <message>" of the family exception that `call` throws, "no exception" when it
// returns, "foreign: <what>" for any other exception.
template <typename Call>
std::string failureOf(Call call)
{
    try {
        call();
    } catch (const quenta::r0main::QuentaErrorException& error) {
        return std::string(error.type()) + ": " + error.getMessage();
    } catch (const std::exception& error) {
        return std::string("foreign: ") + error.what();
    }
    return "no exception";
}

}  // namespace quenta_test
