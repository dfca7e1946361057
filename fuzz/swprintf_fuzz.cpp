// Fuzz target: the layer's swprintf over arbitrary formats (any units, flags, widths of
// any size, unknown conversions, a '%' at the end), arguments (numbers, texts, null
// texts) and buffer sizes (0 included). Each input formats once into a buffer that holds
// the whole result and once into a buffer of the fuzzed size, each followed by a guard
// region, and checks:
//   - nothing is written past `count` units (the guard), nor past the terminator;
//   - a result that fits returns its length, is terminated there and is the same text
//     the large buffer got;
//   - a result that does not fit returns -1 with the buffer filled by the result's first
//     count - 1 units and terminated; count 0 returns -1 and writes nothing;
//   - a count larger than any result (up to SIZE_MAX) writes only what the result needs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "platform/wince.h"

namespace {

using fuzz::Check;

// Arguments one call passes: a format that takes more is cut before the conversion that
// would take one too many.
constexpr size_t kMostArgs = 8;
// The large buffer; a result longer than this counts as cut there as well.
const size_t kLarge = 1 << 13;
// Units after the buffer that must keep their pattern.
const size_t kGuard = 64;

struct Arg {
    bool isText = false;
    int32_t number = 0;
    const WCHAR* text = nullptr;
};

// Calls swprintf with kMostArgs arguments, each an int or a text pointer as the format's
// conversions take them (the argument types must match; unused ones are numbers).
template <size_t i = 0, typename... Passed>
int Format(WCHAR* dst, size_t count, const WCHAR* format, const Arg* args, Passed... passed) {
    if constexpr (i == kMostArgs) {
        return swprintf(dst, count, format, passed...);
    } else if (args[i].isText) {
        return Format<i + 1>(dst, count, format, args, passed..., args[i].text);
    } else {
        return Format<i + 1>(dst, count, format, args, passed..., args[i].number);
    }
}

// The units formats are made of: mostly what conversions are written with, so the fuzzer
// meets flags, widths and conversions often; any other unit comes raw from the input.
const char16_t kAlphabet[] = u"%%%%-0123456789llddiuxXcss%% aZ\r";

std::vector<WCHAR> MakeFormat(fuzz::Input& in) {
    std::vector<WCHAR> format;
    const size_t n = static_cast<size_t>(in.Range(0, 600));
    for (size_t i = 0; i < n && !in.empty(); ++i) {
        const uint8_t b = in.Byte();
        WCHAR u;
        if (b < 0xE0) {
            u = kAlphabet[b % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
        } else if (b < 0xF0) {
            u = u'9';  // runs of digits: widths of any size
        } else {
            u = in.U16();
        }
        if (u == 0) break;
        format.push_back(u);
    }
    format.push_back(0);
    return format;
}

// What each conversion of the format takes, in order: flags '-' and '0', width digits,
// any number of 'l', then the conversion unit. Cuts the format before a conversion that
// would take more than kMostArgs arguments.
std::vector<bool> ArgumentKinds(std::vector<WCHAR>& format) {
    std::vector<bool> isText;
    for (size_t p = 0; format[p] != 0; ++p) {
        if (format[p] != u'%') continue;
        size_t q = p + 1;
        while (format[q] == u'-' || format[q] == u'0') ++q;
        while (format[q] >= u'0' && format[q] <= u'9') ++q;
        while (format[q] == u'l') ++q;
        const WCHAR c = format[q];
        const bool takesNumber = c == u'd' || c == u'i' || c == u'u' || c == u'x' ||
                                 c == u'X' || c == u'c';
        if (takesNumber || c == u's') {
            if (isText.size() == kMostArgs) {
                format[p] = 0;
                break;
            }
            isText.push_back(c == u's');
        }
        if (c == 0) break;
        p = q;
    }
    return isText;
}

std::vector<WCHAR> MakeText(fuzz::Input& in) {
    std::vector<WCHAR> text;
    const size_t n = static_cast<size_t>(in.Range(0, 120));
    for (size_t i = 0; i < n && !in.empty(); ++i) {
        const WCHAR u = in.U16();
        if (u == 0) break;
        text.push_back(u);
    }
    text.push_back(0);
    return text;
}

// Every byte of this is the pattern, so a buffer is filled and compared with memset and
// memcmp.
const uint8_t kPatternByte = 0xA5;
uint8_t patternBytes[(kLarge + kGuard) * sizeof(WCHAR)];

// The large buffers live as long as the process: a fresh 16 KiB each time would keep the
// allocator mapping new pages.
WCHAR whole[kLarge + kGuard];
WCHAR roomy[kLarge + kGuard];

void Fill(WCHAR* buffer, size_t units) { std::memset(buffer, kPatternByte, units * sizeof(WCHAR)); }

// True when units [from, end) still hold the pattern.
bool Untouched(const WCHAR* buffer, size_t from, size_t end) {
    return from >= end || std::memcmp(buffer + from, patternBytes, (end - from) * sizeof(WCHAR)) == 0;
}

bool SameUnits(const WCHAR* a, const WCHAR* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(WCHAR)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::memset(patternBytes, kPatternByte, sizeof patternBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // The size first, so that a fuzzer's change of the format keeps it.
    size_t count;
    switch (in.Byte() % 4) {
        case 0: count = 0; break;
        case 1: count = static_cast<size_t>(in.Range(1, 16)); break;
        case 2: count = static_cast<size_t>(in.Range(1, 700)); break;
        default: count = static_cast<size_t>(in.Range(1, kLarge)); break;
    }
    std::vector<WCHAR> format = MakeFormat(in);
    const std::vector<bool> kinds = ArgumentKinds(format);
    // Texts live in buffers of their exact size: AddressSanitizer sees a read past one.
    std::vector<std::vector<WCHAR>> texts;
    texts.reserve(kMostArgs);
    Arg args[kMostArgs];
    for (size_t i = 0; i < kinds.size(); ++i) {
        args[i].isText = kinds[i];
        if (!kinds[i]) {
            args[i].number = in.I32();
        } else if (in.Byte() % 8 != 0) {
            texts.push_back(MakeText(in));
            args[i].text = texts.back().data();
        }  // else a null text, printed as "(null)"
    }
    const std::vector<WCHAR> exactFormat(format.begin(), format.end());

    // The whole result, or its first kLarge - 1 units.
    Fill(whole, kLarge + kGuard);
    const int full = Format(whole, kLarge, exactFormat.data(), args);
    Check(full >= -1, "swprintf returned below -1");
    const size_t wholeUnits = full >= 0 ? static_cast<size_t>(full) : kLarge - 1;
    Check(full < static_cast<int>(kLarge), "a result that fits is longer than the buffer");
    Check(whole[wholeUnits] == 0, "the result is not terminated where it ends");
    Check(Untouched(whole, wholeUnits + 1, kLarge + kGuard), "swprintf wrote past the terminator");

    // The same into the fuzzed size, in a buffer of its own that ends with the guard, so
    // AddressSanitizer sees a write past the guard as well.
    const size_t units = count + kGuard;
    std::unique_ptr<WCHAR[]> out(new WCHAR[units]);
    Fill(out.get(), units);
    const int got = Format(out.get(), count, exactFormat.data(), args);
    Check(Untouched(out.get(), count, units), "swprintf wrote past count units");
    if (count == 0) {
        Check(got == -1, "count 0 did not return -1");
        Check(Untouched(out.get(), 0, units), "count 0 wrote");
    } else if (got >= 0) {
        const size_t n = static_cast<size_t>(got);
        Check(full == got, "a result that fits differs in length from the same call with room");
        Check(n < count && out[n] == 0, "a result that fits is not terminated at its length");
        Check(SameUnits(out.get(), whole, n), "a result that fits differs in its units");
        Check(Untouched(out.get(), n + 1, units), "swprintf wrote past the terminator");
    } else {
        Check(got == -1, "swprintf returned below -1");
        Check(full == -1 || static_cast<size_t>(full) >= count,
              "-1 for a result that fits the buffer");
        Check(out[count - 1] == 0, "a cut result does not fill the buffer up to its last unit");
        Check(SameUnits(out.get(), whole, count - 1), "a cut result is not the result's start");
    }

    // A count beyond any result: only what the result needs is written.
    if (full >= 0) {
        static const size_t kHuge[] = {SIZE_MAX, static_cast<size_t>(INT32_MAX) + 1,
                                       static_cast<size_t>(INT32_MAX), kLarge + 1};
        const size_t huge = in.Pick(kHuge);
        Fill(roomy, wholeUnits + 1 + kGuard);
        const int again = Format(roomy, huge, exactFormat.data(), args);
        Check(again == full, "a huge count changed the result's length");
        Check(SameUnits(roomy, whole, wholeUnits + 1), "a huge count changed the result");
        Check(Untouched(roomy, wholeUnits + 1, wholeUnits + 1 + kGuard),
              "a huge count wrote past the terminator");
    }
    return 0;
}
