// A growable byte buffer for texts built piece by piece (track exports, downloads).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvant {

class TStringBuffer {
public:
    explicit TStringBuffer(size_t initialCapacity = 0);

    void Append(std::string_view bytes);
    void Append(char c);
    void Append(const void* data, size_t size);
    TStringBuffer& operator<<(std::string_view bytes) {
        Append(bytes);
        return *this;
    }

    size_t Length() const { return data_.size(); }
    bool Empty() const { return data_.empty(); }
    // Bytes [offset, offset + count), clipped to what the buffer holds.
    std::string Copy(size_t offset, size_t count) const;
    // The whole contents.
    const std::string& Text() const { return data_; }
    std::string_view View() const { return data_; }
    // Hands the contents over and leaves the buffer empty.
    std::string Take();
    // Room for `capacity` bytes in all, so that a text of about known length is never copied to grow.
    void Reserve(size_t capacity) { data_.reserve(capacity); }
    // Empties the buffer; the capacity is kept for the next use.
    void Clear() { data_.clear(); }

private:
    std::string data_;
};

} // namespace korvant
