// XMODEM and YMODEM: the sending and receiving ends as one state machine, fed the bytes
// the line brought and the time, giving back the bytes to write. Nothing here waits: the
// driver (transfer/transfer.h) calls it from the timer ticks.
//
// Rules this end keeps, where the protocol leaves a choice:
// - Sending: the receiver's first 'C' asks for CRC-16, its first NAK for the arithmetic
//   checksum. With CRC, a block carries 1,024 bytes (STX) while at least 1,024 bytes of
//   the file are left, and 128 bytes (SOH) for the rest, so a file's padding is under 128
//   bytes; a receiver that refuses a 1K block three times running gets 128-byte blocks
//   from then on. The checksum mode always sends 128-byte blocks. The last block is padded
//   with SUB (0x1A). YMODEM: block 0 holds the name and the size in decimal; an empty
//   block 0 closes the batch.
// - Receiving: asks with 'C' (CRC) three times, then with NAK (checksum) for the
//   receiver's other tries; YMODEM asks with 'C' only. XMODEM does not carry the size, so
//   trailing SUB bytes of the last block are cut: a file whose own last bytes are SUB
//   loses them (YMODEM carries the size and keeps them). A YMODEM size cuts the padding.
// - Timeouts: a sender waits MODEM_START_WAITS x timeoutMs for the receiver's first
//   request; every other wait (an answer to a block, the next block) is timeoutMs, tried
//   MODEM_RETRIES times; a block that stops arriving for a second (at most timeoutMs) is
//   answered with NAK once the line has been quiet that long.
// - Cancelling (ours, or the end of a failed transfer): a block already being written is
//   written to its end, then 8 CAN and 8 BS (the BS erase the CANs when the far end is
//   back at a shell prompt). What the peer still sends (the rest of a block it was
//   writing) is then dropped until the line has been quiet for a second (at most
//   timeoutMs), so it does not reach the terminal as text. Two CANs in a row from the peer
//   end the transfer.
#pragma once

#include "platform/wince.h"

#define MODEM_BLOCK_MAX 1024
#define MODEM_FRAME_MAX (3 + MODEM_BLOCK_MAX + 2)
#define MODEM_RETRIES 10
#define MODEM_START_WAITS 6
#define MODEM_TIMEOUT_MS 10000u
#define MODEM_FILES_MAX 8
#define MODEM_NAME_UNITS MAX_PATH

// How a transfer ended.
enum ModemResult : BYTE {
    MODEM_RUNNING,
    MODEM_DONE,
    MODEM_CANCELLED,       // by us (Escape, Cancel Transfer, the port closed)
    MODEM_PEER_CANCELLED,  // the peer sent CAN CAN
    MODEM_NO_ANSWER,       // the peer never answered, or stopped answering
    MODEM_TOO_MANY_ERRORS, // a block refused or broken MODEM_RETRIES times
    MODEM_READ_ERROR,      // the file to send could not be read
    MODEM_WRITE_ERROR,     // the received file could not be written (or created)
    MODEM_OUT_OF_STEP,     // a block number neither the next nor the last one
};

struct ModemTransfer {
    BOOL sending;
    BOOL batch;   // YMODEM
    BYTE step;    // what the machine waits for (modem.cpp)
    BYTE result;  // ModemResult
    BOOL crc;     // CRC-16, else the checksum
    BOOL oneK;    // sending: 1K blocks allowed
    BYTE blockNo; // sending: the number of the frame in `frame`; receiving: the one expected
    BYTE frameKind;
    BYTE naksOfOneK;
    BYTE cans;     // CANs in a row
    BOOL begun;    // receiving: a block of this file (or block 0) came
    BOOL draining; // ended by our CANs: what the peer still sends is dropped until it is quiet
    int32_t tries;
    DWORD timeoutMs;
    DWORD waitFrom;    // when the present wait began
    DWORD lastByteAt;  // receiving: when the last byte of a block came

    // The frame last built (sending, kept to be sent again) or being gathered (receiving).
    BYTE frame[MODEM_FRAME_MAX];
    DWORD frameLength;
    DWORD framePayload;  // sending: file bytes in the frame
    // Receiving without a size: the last block, held back until EOT says it was the last.
    BYTE held[MODEM_BLOCK_MAX];
    DWORD heldCount;
    // What waits to be written to the line, from outSent on.
    BYTE out[MODEM_FRAME_MAX + 24];
    DWORD outCount;
    DWORD outSent;

    // The file in hand.
    HANDLE file;
    WCHAR fileName[MODEM_NAME_UNITS];  // the name shown (sending: the path's last part)
    uint64_t fileSize;                 // receiving: valid when sizeKnown
    BOOL sizeKnown;
    uint64_t fileDone;  // bytes of it acknowledged (sending) or received (receiving)
    uint64_t allDone;   // bytes of all files so far
    uint64_t allSize;   // sending: of all files

    // Sending: the files of the batch (XMODEM: the first only).
    WCHAR files[MODEM_FILES_MAX][MAX_PATH];
    int32_t fileCount;
    int32_t fileIndex;
    // Receiving: the folder new files go to (with its trailing '/'), and for XMODEM the
    // file's whole path.
    WCHAR folder[MAX_PATH];
};

// Starts a transfer on a record whose files (sending), folder or fileName (receiving) and
// timeoutMs are set. Sending waits for the receiver's request; receiving queues the
// first request ('C').
void ModemStart(ModemTransfer* x, BOOL sending, BOOL batch, DWORD now);
// Takes received bytes; returns how many it took. It stops taking once it has queued
// bytes to write (the driver writes them before feeding more) and once the transfer has
// ended: what is left belongs to the terminal.
DWORD ModemFeed(ModemTransfer* x, const BYTE* bytes, DWORD count, DWORD now);
// Lets time pass: a wait that timed out is answered (a frame sent again, a request
// repeated) or ends the transfer.
void ModemTime(ModemTransfer* x, DWORD now);
// Ends the transfer as cancelled by us: CANs queued behind a frame being written.
void ModemCancel(ModemTransfer* x);
// How many received bytes could move the transfer on now: the rest of a block being
// gathered, else 1 (an answer, a request, a block's first byte).
DWORD ModemAwaited(const ModemTransfer* x);
// Whether the transfer has ended, all it queued has been written and, after our CANs, the
// line has gone quiet.
BOOL ModemFinished(const ModemTransfer* x);

// CRC-16 of XMODEM (polynomial 0x1021, start 0).
WORD ModemCrc(const BYTE* bytes, DWORD count);
// A received YMODEM name made safe to create in the receive folder: its last path part
// (after '/' or '\'), control characters (below U+0020, U+007F to U+009F) left out;
// nothing left, ".", or "..": "empfangen". UTF-8 is decoded, other bytes read as
// Latin-1. `units` is the room in `safe` (terminator included; longer names are cut).
void ModemSafeName(const BYTE* name, DWORD count, WCHAR* safe, DWORD units);

// Provided by the driver: opens (creates) the received file `name` (safe already) in the
// folder. INVALID_HANDLE_VALUE when it cannot be written or the user refused it.
HANDLE ModemOpenReceived(ModemTransfer* x, const WCHAR* name);
