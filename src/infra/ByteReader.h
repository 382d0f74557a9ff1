// The one bounds-checked reader that binary parsers go through: a read past the end yields
// zeros and clears Ok(), it never touches memory outside the buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korvant {

// Only views the bytes, so the buffer must outlive the reader. Ok() is sticky: no method sets it
// back to true.
class TByteReader {
public:
    explicit TByteReader(std::string_view data, size_t position = 0) : data_(data), pos_(position) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return data_.size(); }
    // Clamped to zero because the constructor does not check that its position lies inside the
    // data.
    size_t Remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    bool Ok() const { return ok_; }

    // Seeking exactly to Size() is valid. Beyond that, the position stops at the end and Ok() is
    // cleared.
    void Seek(size_t position) {
        if (position > data_.size()) {
            ok_ = false;
            position = data_.size();
        }
        pos_ = position;
    }
    // Comparing with Remaining() avoids overflowing pos_ + count. With size 10 at position 8,
    // Skip(3) seeks to 11, which ends at 10 with Ok() cleared.
    void Skip(size_t count) { Seek(count > Remaining() ? data_.size() + 1 : pos_ + count); }

    uint8_t U8() { return static_cast<uint8_t>(Unsigned<1>(true)); }
    uint16_t U16BE() { return static_cast<uint16_t>(Unsigned<2>(true)); }
    uint32_t U32BE() { return static_cast<uint32_t>(Unsigned<4>(true)); }
    uint64_t U64BE() { return Unsigned<8>(true); }
    uint16_t U16LE() { return static_cast<uint16_t>(Unsigned<2>(false)); }
    uint32_t U32LE() { return static_cast<uint32_t>(Unsigned<4>(false)); }
    uint64_t U64LE() { return Unsigned<8>(false); }
    // Signed reads reinterpret the unsigned bits as two's complement, so the bytes FF FF give -1.
    int16_t I16BE() { return static_cast<int16_t>(U16BE()); }
    int32_t I32BE() { return static_cast<int32_t>(U32BE()); }
    int64_t I64BE() { return static_cast<int64_t>(U64BE()); }
    int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
    int32_t I32LE() { return static_cast<int32_t>(U32LE()); }
    // Byte order is applied to the integer first, then its bits are copied into the floating type.
    float F32LE() { return FromBits<float>(U32LE()); }
    double F64LE() { return FromBits<double>(U64LE()); }
    float F32BE() { return FromBits<float>(U32BE()); }
    double F64BE() { return FromBits<double>(U64BE()); }

    // Up to `count` bytes (fewer at the end, which clears Ok()).
    std::string_view Bytes(size_t count) {
        // A short read returns what is left and moves to the end. The substr start is clamped in
        // case the starting position lies beyond the data.
        const size_t n = count <= Remaining() ? count : Remaining();
        if (n < count) ok_ = false;
        const auto out = data_.substr(pos_ < data_.size() ? pos_ : data_.size(), n);
        pos_ += n;
        return out;
    }

private:
    // A read with too few bytes left consumes the rest and returns 0. Otherwise bytes 12 34 give
    // 0x1234 big-endian and 0x3412 little-endian.
    template <int N> uint64_t Unsigned(bool bigEndian) {
        if (Remaining() < N) {
            ok_ = false;
            pos_ = data_.size();
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < N; ++i) {
            const uint64_t b = static_cast<unsigned char>(data_[pos_ + i]);
            v |= bigEndian ? b << (8 * (N - 1 - i)) : b << (8 * i);
        }
        pos_ += N;
        return v;
    }
    template <typename F, typename U> static F FromBits(U bits) {
        static_assert(sizeof(F) == sizeof(U));
        F value;
        // memcpy reinterprets the bits without breaking aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::string_view data_;
    size_t pos_;
    bool ok_ = true;
};

// Appends big- and little-endian numbers to a byte string (the writer side of TByteReader).
inline void PutU16LE(std::string& out, uint16_t v) {
    // Little-endian writers append the lowest byte first; the big-endian ones below append the
    // highest first.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
inline void PutU32LE(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutU64LE(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutU16BE(std::string& out, uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}
inline void PutU32BE(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutU64BE(std::string& out, uint64_t v) {
    for (int i = 7; i >= 0; --i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Bits most significant first, with the Exp-Golomb codes of video headers; a read past the
// end yields zeros and clears Ok().
class TBitReader {
public:
    explicit TBitReader(std::string_view data) : data_(data) {}
    bool Ok() const { return ok_; }
    uint32_t Bit() {
        if (pos_ >= data_.size() * 8) {
            ok_ = false;
            return 0;
        }
        // Bit pos_ sits in byte pos_/8, counted from the top bit. For example, position 10 reads
        // byte 1 shifted right by 5.
        const uint32_t bit = static_cast<uint8_t>(data_[pos_ / 8]) >> (7 - pos_ % 8) & 1;
        ++pos_;
        return bit;
    }
    // Up to 32 bits as an unsigned number.
    uint32_t Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | Bit();
        return value;
    }
    // An unsigned Exp-Golomb code.
    uint32_t Ue() {
        int zeros = 0;
        // Counts the zeros before the first 1. The loop also stops when a read runs past the end.
        while (Bit() == 0 && ok_)
            if (++zeros > 31) ok_ = false;
        if (!ok_) return 0;
        // The value is 2^zeros − 1 plus the next `zeros` bits. For 00101 that is two zeros, then
        // bits 01, giving 3 + 1 = 4.
        return (uint32_t{1} << zeros) - 1 + Bits(zeros);
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace korvant
