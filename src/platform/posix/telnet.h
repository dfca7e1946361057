// The Telnet side of a network serial port (RFC 854 with the COM-PORT-OPTION of RFC 2217):
// a state machine that takes the bytes a server sends and gives back the line's data, the
// replies owed to the server and the server's answers to the port settings asked for. It
// does no input or output of its own, so it is checked on its own with any split of the
// byte stream (network.cpp drives it over the socket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::telnet {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

// The options this client takes part in.
constexpr uint8_t kBinary = 0;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// COM-PORT-OPTION commands, as the client sends them; a server's answer is the command
// plus kServerAnswer.
enum ComPortCommand : uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
constexpr uint8_t kServerAnswer = 100;

// SET-PARITY values, SET-STOPSIZE values and the SET-CONTROL values this client sends.
enum ComPortParity : uint8_t { kParityNone = 1, kParityOdd, kParityEven, kParityMark, kParitySpace };
enum ComPortStopSize : uint8_t { kStopOne = 1, kStopTwo = 2, kStopOneAndHalf = 3 };
enum ComPortControl : uint8_t {
    kFlowNone = 1,
    kFlowXonXoff = 2,
    kFlowHardware = 3,
    kBreakOn = 8,
    kBreakOff = 9,
    kDtrOn = 11,
    kDtrOff = 12,
    kRtsOn = 14,
    kRtsOff = 15,
};
// PURGE-DATA: both of the server's buffers.
constexpr uint8_t kPurgeBoth = 3;

// A server's answer to a COM-PORT-OPTION command: the command it answers (without
// kServerAnswer) and its value (SET-BAUDRATE's four bytes in network order, else one byte;
// 0 when the server sent none).
struct ComPortAnswer {
    uint8_t command = 0;
    uint32_t value = 0;
    bool operator==(const ComPortAnswer&) const = default;
};

// One connection's Telnet state. Both sides' options start off; the client offers what it
// wants once (Offer) and answers every request of the server's at most once per change of
// state (RFC 1143's rule), so no exchange of WILL/DO can loop.
class Session {
public:
    // `comPort`: the client offers the COM-PORT-OPTION (rfc2217://); without it the session
    // still takes part in BINARY and SUPPRESS-GO-AHEAD.
    explicit Session(bool comPort) : comPort_(comPort) {}

    // The client's offers, sent once at the start: WILL and DO BINARY, WILL and DO
    // SUPPRESS-GO-AHEAD, WILL COM-PORT-OPTION.
    std::string Offer();

    // Takes `n` bytes from the server, in any pieces: the line's data (IAC IAC undone) is
    // appended to *data, what is owed to the server (WILL/WONT/DO/DONT) to *reply, and the
    // COM-PORT-OPTION answers to *answers. Commands other than option negotiation and
    // subnegotiation (NOP, GA, AYT, ...) are taken and dropped; so are subnegotiations of
    // other options, and NOTIFY-LINESTATE, NOTIFY-MODEMSTATE and the flow-control
    // suspend/resume of the server.
    void Receive(const uint8_t* in, size_t n, std::string* data, std::string* reply,
                 std::vector<ComPortAnswer>* answers);

    // Whether the server agreed to the COM-PORT-OPTION (it sent DO COM-PORT-OPTION).
    bool ComPortAgreed() const { return us_[kComPort] == State::Yes; }
    // Whether the server refused it (DONT to our offer): no RFC 2217 there.
    bool ComPortRefused() const { return offered_ && us_[kComPort] == State::No; }

    // Appends `n` bytes of line data to *out with every 0xFF doubled.
    static void Escape(const uint8_t* in, size_t n, std::string* out);

    // A COM-PORT-OPTION command with its value bytes (0xFF doubled), as it goes out.
    static std::string Command(uint8_t command, const std::vector<uint8_t>& value);
    // SET-BAUDRATE: the four bytes of `baud` in network order.
    static std::string SetBaudRate(uint32_t baud);

private:
    enum class State : uint8_t { No, WantYes, Yes };
    enum class Parse : uint8_t { Data, Iac, Option, Sub, SubIac };

    bool WeWant(uint8_t option) const;
    bool HeShould(uint8_t option) const;
    void Negotiate(uint8_t verb, uint8_t option, std::string* reply);
    void EndSubnegotiation(std::vector<ComPortAnswer>* answers);

    bool comPort_;
    bool offered_ = false;  // the COM-PORT-OPTION was offered
    State us_[256] = {};   // our side of each option (WILL)
    State him_[256] = {};  // the server's side of each option (DO)
    Parse parse_ = Parse::Data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sub_;  // the subnegotiation so far, option byte first
};

}  // namespace platform::telnet
