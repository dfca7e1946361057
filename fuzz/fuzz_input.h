// What the fuzz targets share: reading typed values off the fuzzer's bytes, and stopping
// loudly when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Reports the broken invariant and aborts, which libFuzzer counts as a finding (it saves
// the input as crash-*).
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// Takes values off the input front to back; past its end every value reads as zero, so
// every input, however short, is a complete run.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - pos_; }

    uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    bool Bit() { return (Byte() & 1) != 0; }

    // A value in low..high (both included), from as few bytes as the range needs.
    int64_t Range(int64_t low, int64_t high) {
        const uint64_t span = static_cast<uint64_t>(high - low);
        uint64_t v = Byte();
        if (span > 0xFF) v |= static_cast<uint64_t>(Byte()) << 8;
        if (span > 0xFFFF) v |= static_cast<uint64_t>(U16()) << 16;
        if (span > 0xFFFFFFFFu) v |= static_cast<uint64_t>(U32()) << 32;
        return low + static_cast<int64_t>(span == UINT64_MAX ? v : v % (span + 1));
    }

    // One of the n entries of a table.
    template <typename T, size_t n>
    const T& Pick(const T (&table)[n]) {
        return table[static_cast<size_t>(Range(0, static_cast<int64_t>(n) - 1))];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzz
