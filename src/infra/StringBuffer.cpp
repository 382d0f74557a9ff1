/*
 * Wraps a std::string that grows by at least doubling its capacity when an append would overflow
 * it. Take moves the contents out and leaves the buffer empty.
 */
#include "infra/StringBuffer.h"

#include <algorithm>
#include <utility>

namespace korvant {

TStringBuffer::TStringBuffer(size_t initialCapacity) {
    data_.reserve(initialCapacity);
}

void TStringBuffer::Append(std::string_view bytes) {
    // Doubling keeps many small appends linear even when the standard library grows less eagerly.
    if (data_.size() + bytes.size() > data_.capacity())
        data_.reserve(std::max(data_.capacity() * 2, data_.size() + bytes.size()));
    data_.append(bytes);
}

void TStringBuffer::Append(char c) {
    Append(std::string_view(&c, 1));
}

void TStringBuffer::Append(const void* data, size_t size) {
    // A zero size is skipped, so data may be null when size is 0.
    if (size > 0) Append(std::string_view(static_cast<const char*>(data), size));
}

std::string TStringBuffer::Copy(size_t offset, size_t count) const {
    // An offset at or past the end gives empty, and substr clips count: with 10 bytes, Copy(8, 5)
    // returns 2 bytes.
    if (offset >= data_.size()) return {};
    return data_.substr(offset, count);
}

std::string TStringBuffer::Take() {
    std::string out = std::move(data_);
    // A moved-from string is valid but unspecified, so it is cleared to guarantee emptiness.
    data_.clear();
    return out;
}

} // namespace korvant
