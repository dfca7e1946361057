// The Telnet state machine of a network serial port: option negotiation by RFC 1143's
// rule, IAC doubling, and the COM-PORT-OPTION answers.
#include "platform/posix/telnet.h"

namespace platform::telnet {
namespace {

// A subnegotiation longer than this (a server's signature text, say) is kept only in part:
// the answers this client reads are a few bytes, and a server must not make it hold more.
constexpr size_t kSubnegotiationBytes = 64;

void Put(std::string* out, uint8_t a, uint8_t b, uint8_t c) {
    out->push_back(static_cast<char>(a));
    out->push_back(static_cast<char>(b));
    out->push_back(static_cast<char>(c));
}

}  // namespace

bool Session::WeWant(uint8_t option) const {
    return option == kBinary || option == kSuppressGoAhead || (comPort_ && option == kComPort);
}

bool Session::HeShould(uint8_t option) const {
    return option == kBinary || option == kSuppressGoAhead;
}

std::string Session::Offer() {
    std::string out;
    for (uint8_t option : {kBinary, kSuppressGoAhead, kComPort}) {
        if (WeWant(option) && us_[option] == State::No) {
            us_[option] = State::WantYes;
            offered_ = offered_ || option == kComPort;
            Put(&out, kIac, kWill, option);
        }
        if (HeShould(option) && him_[option] == State::No) {
            him_[option] = State::WantYes;
            Put(&out, kIac, kDo, option);
        }
    }
    return out;
}

// RFC 1143, without the queue bits (this client never changes its mind): a request that
// changes nothing is not answered, a refusal is answered once, and an answer to our own
// offer is not answered again.
void Session::Negotiate(uint8_t verb, uint8_t option, std::string* reply) {
    const bool aboutUs = verb == kDo || verb == kDont;
    State& state = aboutUs ? us_[option] : him_[option];
    const bool wanted = aboutUs ? WeWant(option) : HeShould(option);
    const uint8_t yes = aboutUs ? kWill : kDo;
    const uint8_t no = aboutUs ? kWont : kDont;
    if (verb == kDo || verb == kWill) {
        if (state == State::Yes) return;
        if (state == State::WantYes) {
            state = State::Yes;
        } else if (wanted) {
            state = State::Yes;
            Put(reply, kIac, yes, option);
        } else {
            Put(reply, kIac, no, option);
        }
        return;
    }
    // DONT or WONT.
    if (state == State::Yes) Put(reply, kIac, no, option);
    state = State::No;
}

void Session::EndSubnegotiation(std::vector<ComPortAnswer>* answers) {
    if (sub_.size() < 2 || sub_[0] != kComPort || sub_[1] < kServerAnswer) return;
    ComPortAnswer answer;
    answer.command = static_cast<uint8_t>(sub_[1] - kServerAnswer);
    if (answer.command == kSetBaudRate) {
        if (sub_.size() < 6) return;
        answer.value = uint32_t{sub_[2]} << 24 | uint32_t{sub_[3]} << 16 |
                       uint32_t{sub_[4]} << 8 | sub_[5];
    } else if (sub_.size() > 2) {
        answer.value = sub_[2];
    }
    answers->push_back(answer);
}

void Session::Receive(const uint8_t* in, size_t n, std::string* data, std::string* reply,
                      std::vector<ComPortAnswer>* answers) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = in[i];
        switch (parse_) {
            case Parse::Data: {
                // Runs of plain data go in one piece.
                size_t end = i;
                while (end < n && in[end] != kIac) ++end;
                data->append(reinterpret_cast<const char*>(in + i), end - i);
                if (end < n) parse_ = Parse::Iac;
                i = end;
                break;
            }
            case Parse::Iac:
                if (b == kIac) {
                    data->push_back(static_cast<char>(kIac));
                    parse_ = Parse::Data;
                } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                    verb_ = b;
                    parse_ = Parse::Option;
                } else if (b == kSb) {
                    sub_.clear();
                    parse_ = Parse::Sub;
                } else {
                    parse_ = Parse::Data;  // NOP, GA, AYT, a stray SE: nothing for the line
                }
                break;
            case Parse::Option:
                Negotiate(verb_, b, reply);
                parse_ = Parse::Data;
                break;
            case Parse::Sub:
                if (b == kIac) {
                    parse_ = Parse::SubIac;
                } else if (sub_.size() < kSubnegotiationBytes) {
                    sub_.push_back(b);
                }
                break;
            case Parse::SubIac:
                if (b == kSe) {
                    EndSubnegotiation(answers);
                    parse_ = Parse::Data;
                } else {
                    // IAC IAC is a 0xFF of the value; anything else after IAC ends the
                    // subnegotiation badly: it is dropped.
                    if (b == kIac && sub_.size() < kSubnegotiationBytes) sub_.push_back(b);
                    parse_ = b == kIac ? Parse::Sub : Parse::Data;
                }
                break;
        }
    }
}

void Session::Escape(const uint8_t* in, size_t n, std::string* out) {
    out->reserve(out->size() + n + n / 64);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (in[i] != kIac) continue;
        out->append(reinterpret_cast<const char*>(in + start), i + 1 - start);
        out->push_back(static_cast<char>(kIac));
        start = i + 1;
    }
    out->append(reinterpret_cast<const char*>(in + start), n - start);
}

std::string Session::Command(uint8_t command, const std::vector<uint8_t>& value) {
    std::string out;
    Put(&out, kIac, kSb, kComPort);
    out.push_back(static_cast<char>(command));
    Escape(value.data(), value.size(), &out);
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSe));
    return out;
}

std::string Session::SetBaudRate(uint32_t baud) {
    return Command(kSetBaudRate, {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                                  static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)});
}

}  // namespace platform::telnet
