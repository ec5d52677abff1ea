#include "DebugServer/DataBlock.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "DebugServer/ipccommon.h"

namespace vadedi {

DataBlock::DataBlock(char* bytes, int size, bool reference)
{
    setData(bytes, size, reference, false);
}

DataBlock::DataBlock(int size)
{
    setSize(size);
}

DataBlock::DataBlock(DataBlock&& other) noexcept
{
    *this = std::move(other);
}

DataBlock& DataBlock::operator=(DataBlock&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_cursor = std::exchange(other.m_cursor, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_ownsData = std::exchange(other.m_ownsData, false);
        m_adoptsData = std::exchange(other.m_adoptsData, false);
    }
    return *this;
}

DataBlock::~DataBlock()
{
    release();
}

void DataBlock::release()
{
    if (m_ownsData || m_adoptsData)
        delete[] m_data;
    m_data = m_cursor = nullptr;
    m_size = 0;
    m_ownsData = m_adoptsData = false;
}

void DataBlock::setData(char* bytes, int size, bool reference, bool adopt)
{
    release();
    m_adoptsData = adopt;
    m_size = size > 0 ? size : 0;
    if (reference || adopt) {
        m_data = bytes;
    } else if (m_size > 0) {
        m_data = new char[m_size];
        std::memcpy(m_data, bytes, m_size);
        m_ownsData = true;
    }
    m_cursor = m_data;
}

void DataBlock::setSize(int size)
{
    if (size <= m_size) {
        m_size = size > 0 ? size : 0;
        if (m_size == 0 && m_ownsData)
            release();
        return;
    }
    release();
    m_data = m_cursor = new char[size];
    m_size = size;
    m_ownsData = true;
}

template <typename T>
bool DataBlock::readValue(T& value)
{
    if (remaining() < static_cast<int>(sizeof value))
        return false;
    std::memcpy(&value, m_cursor, sizeof value);
    m_cursor += sizeof value;
    return true;
}

template <typename T>
bool DataBlock::writeValue(T value)
{
    if (remaining() < static_cast<int>(sizeof value))
        return false;
    std::memcpy(m_cursor, &value, sizeof value);
    m_cursor += sizeof value;
    return true;
}

bool DataBlock::read(uint32_t& value)
{
    return readValue(value);
}

bool DataBlock::read(uint64_t& value)
{
    return readValue(value);
}

bool DataBlock::write(uint32_t value)
{
    return writeValue(value);
}

bool DataBlock::write(uint64_t value)
{
    return writeValue(value);
}

bool DataBlock::read(std::string& text)
{
    const void* terminator = remaining() > 0 ? std::memchr(m_cursor, 0, remaining()) : nullptr;
    if (!terminator)
        return false;
    const std::size_t length = static_cast<const char*>(terminator) - m_cursor;
    text.assign(m_cursor, length);
    m_cursor += length;
    return true;
}

bool DataBlock::write(const std::string& text)
{
    if (remaining() < static_cast<int>(text.size()) + 1)
        return false;
    std::memcpy(m_cursor, text.c_str(), text.size() + 1);
    m_cursor += text.size();
    return true;
}

std::string DataBlock::toString() const
{
    if (m_size < 4)
        return STR_NULL;
    if (m_size == 4) {
        uint32_t value;
        std::memcpy(&value, m_data, sizeof value);
        return std::to_string(value);
    }
    std::string text;
    for (int i = 0; i < m_size; ++i) {
        const unsigned char byte = static_cast<unsigned char>(m_data[i]);
        if (std::isprint(byte)) {
            text += static_cast<char>(byte);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            text += hex;
        }
    }
    return text;
}

}  // namespace vadedi
