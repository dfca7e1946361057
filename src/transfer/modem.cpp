// XMODEM and YMODEM, both ends, as one state machine (see modem.h for the rules kept).
#include "transfer/modem.h"

namespace {

const BYTE SOH = 0x01;
const BYTE STX = 0x02;
const BYTE EOT = 0x04;
const BYTE ACK = 0x06;
const BYTE BS = 0x08;
const BYTE NAK = 0x15;
const BYTE CAN = 0x18;
const BYTE SUB = 0x1A;
const BYTE ASK_CRC = 'C';

const DWORD kSmallBlock = 128;
const DWORD kCancelBytes = 8;
// A receiver's requests before the first block: this many 'C', then NAK.
const int32_t kCrcRequests = 3;
// NAKs in a row of a 1K block before the rest goes in 128-byte blocks.
const BYTE kOneKRefusals = 3;
// The longest pause inside a block, and the quiet that ends a purge.
const DWORD kQuietMs = 1000;

enum Step : BYTE {
    SEND_START,       // waits for the receiver's 'C' or NAK (YMODEM: before each block 0)
    SEND_ANSWER,      // waits for ACK or NAK of the frame sent
    SEND_DATA_START,  // YMODEM: block 0 acknowledged, waits for 'C' before the data
    RECV_HEADER,      // waits for SOH, STX, EOT (or CAN CAN)
    RECV_BLOCK,       // gathers the rest of a block
    RECV_PURGE,       // drops what comes until the line is quiet, then NAK
    ENDED,
};

enum FrameKind : BYTE { FRAME_DATA, FRAME_NAME, FRAME_EOT, FRAME_CLOSE };

BOOL OutDrained(const ModemTransfer* x) { return x->outSent >= x->outCount; }

void Queue(ModemTransfer* x, const BYTE* bytes, DWORD count) {
    if (OutDrained(x)) x->outCount = x->outSent = 0;
    memcpy(x->out + x->outCount, bytes, count);
    x->outCount += count;
}

void QueueByte(ModemTransfer* x, BYTE b) { Queue(x, &b, 1); }

DWORD QuietMs(const ModemTransfer* x) { return x->timeoutMs < kQuietMs ? x->timeoutMs : kQuietMs; }

void CloseFile(ModemTransfer* x) {
    if (x->file != INVALID_HANDLE_VALUE && x->file != nullptr) CloseHandle(x->file);
    x->file = INVALID_HANDLE_VALUE;
}

void End(ModemTransfer* x, ModemResult result) {
    x->result = result;
    x->step = ENDED;
}

// Ends the transfer and tells the peer: CANs behind whatever is being written.
void Fail(ModemTransfer* x, ModemResult result) {
    End(x, result);
    x->draining = 1;
    BYTE bytes[2 * kCancelBytes];
    memset(bytes, CAN, kCancelBytes);
    memset(bytes + kCancelBytes, BS, kCancelBytes);
    Queue(x, bytes, sizeof bytes);
}

// Two CANs in a row where a control byte is expected end the transfer.
BOOL PeerCancels(ModemTransfer* x, BYTE b) {
    if (b != CAN) {
        x->cans = 0;
        return 0;
    }
    if (++x->cans < 2) return 0;
    End(x, MODEM_PEER_CANCELLED);
    return 1;
}

// Adds the CRC or the checksum behind `size` data bytes at frame + 3; sets frameLength.
void Seal(ModemTransfer* x, DWORD size) {
    BYTE* data = x->frame + 3;
    if (x->crc) {
        const WORD crc = ModemCrc(data, size);
        data[size] = static_cast<BYTE>(crc >> 8);
        data[size + 1] = static_cast<BYTE>(crc);
        x->frameLength = 3 + size + 2;
        return;
    }
    BYTE sum = 0;
    for (DWORD i = 0; i < size; ++i) sum = static_cast<BYTE>(sum + data[i]);
    data[size] = sum;
    x->frameLength = 3 + size + 1;
}

void StartFrame(ModemTransfer* x, DWORD size) {
    x->frame[0] = size == MODEM_BLOCK_MAX ? STX : SOH;
    x->frame[1] = x->blockNo;
    x->frame[2] = static_cast<BYTE>(255 - x->blockNo);
}

void SendFrame(ModemTransfer* x, DWORD now) {
    Queue(x, x->frame, x->frameLength);
    x->step = SEND_ANSWER;
    x->waitFrom = now;
}

// ---- Sending ------------------------------------------------------------------------

// The last part of a path, for the status line and block 0.
const WCHAR* LastPart(const WCHAR* path) {
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p != 0; ++p) {
        if (*p == u'/') name = p + 1;
    }
    return name;
}

// `text` as UTF-8 in at most `room` bytes (whole characters only); returns the bytes.
DWORD EncodeUtf8(const WCHAR* text, BYTE* to, DWORD room) {
    DWORD n = 0;
    for (const WCHAR* p = text; *p != 0; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        BYTE seq[4];
        DWORD len = 0;
        if (c < 0x80) {
            seq[len++] = static_cast<BYTE>(c);
        } else if (c < 0x800) {
            seq[len++] = static_cast<BYTE>(0xC0 | (c >> 6));
            seq[len++] = static_cast<BYTE>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            seq[len++] = static_cast<BYTE>(0xE0 | (c >> 12));
            seq[len++] = static_cast<BYTE>(0x80 | ((c >> 6) & 0x3F));
            seq[len++] = static_cast<BYTE>(0x80 | (c & 0x3F));
        } else {
            seq[len++] = static_cast<BYTE>(0xF0 | (c >> 18));
            seq[len++] = static_cast<BYTE>(0x80 | ((c >> 12) & 0x3F));
            seq[len++] = static_cast<BYTE>(0x80 | ((c >> 6) & 0x3F));
            seq[len++] = static_cast<BYTE>(0x80 | (c & 0x3F));
        }
        if (n + len > room) break;
        memcpy(to + n, seq, len);
        n += len;
    }
    return n;
}

// Decodes well-formed UTF-8 into at most `room` units; 0 when a sequence is not (or does
// not fit).
DWORD DecodeUtf8(const BYTE* bytes, DWORD count, WCHAR* to, DWORD room) {
    DWORD n = 0;
    for (DWORD i = 0; i < count;) {
        const BYTE lead = bytes[i];
        DWORD len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                  : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > count) return 0;
        uint32_t c = len == 1 ? lead : lead & (0x7Fu >> len);
        for (DWORD k = 1; k < len; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return 0;
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        if (n + (c >= 0x10000 ? 2 : 1) > room) return 0;
        if (c >= 0x10000) {
            to[n++] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
            to[n++] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            to[n++] = static_cast<WCHAR>(c);
        }
        i += len;
    }
    return n;
}

// Opens file `index` of the batch for reading. A shared lock (share != 0): another reader
// may read it meanwhile.
BOOL OpenToSend(ModemTransfer* x, int32_t index) {
    CloseFile(x);
    x->file = CreateFileW(x->files[index], GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr);
    if (x->file == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(x->file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
    x->fileSize = (static_cast<uint64_t>(high) << 32) | low;
    x->fileDone = 0;
    x->sizeKnown = 1;
    wcscpy(x->fileName, LastPart(x->files[index]));
    return 1;
}

// The next data block of the file, or EOT at its end.
void SendNextData(ModemTransfer* x, DWORD now) {
    const uint64_t left = x->fileSize - x->fileDone;
    if (left == 0) {
        x->frame[0] = EOT;
        x->frameLength = 1;
        x->framePayload = 0;
        x->frameKind = FRAME_EOT;
        SendFrame(x, now);
        return;
    }
    const DWORD size = x->crc && x->oneK && left >= MODEM_BLOCK_MAX ? MODEM_BLOCK_MAX : kSmallBlock;
    const DWORD want = left < size ? static_cast<DWORD>(left) : size;
    LONG high = static_cast<LONG>(x->fileDone >> 32);
    const DWORD at = SetFilePointer(x->file, static_cast<LONG>(x->fileDone & 0xFFFFFFFFu), &high,
                                    FILE_BEGIN);
    DWORD got = 0;
    if ((at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ||
        !ReadFile(x->file, x->frame + 3, want, &got, nullptr) || got != want) {
        Fail(x, MODEM_READ_ERROR);
        return;
    }
    memset(x->frame + 3 + want, SUB, size - want);
    StartFrame(x, size);
    Seal(x, size);
    x->framePayload = want;
    x->frameKind = FRAME_DATA;
    SendFrame(x, now);
}

// YMODEM block 0: the next file's name and size, or empty when the batch is done.
void SendNameBlock(ModemTransfer* x, DWORD now) {
    x->blockNo = 0;
    memset(x->frame + 3, 0, kSmallBlock);
    x->frameKind = FRAME_CLOSE;
    if (x->fileIndex < x->fileCount) {
        if (!OpenToSend(x, x->fileIndex)) {
            Fail(x, MODEM_READ_ERROR);
            return;
        }
        // The name as UTF-8, then NUL and the size; both must fit in the 128 bytes.
        BYTE* at = x->frame + 3;
        DWORD used = EncodeUtf8(x->fileName, at, kSmallBlock - 24);
        at[used++] = 0;
        WCHAR digits[24];
        swprintf(digits, 24, u"%u", static_cast<unsigned>(x->fileSize));
        for (DWORD i = 0; digits[i] != 0; ++i) at[used++] = static_cast<BYTE>(digits[i]);
        x->frameKind = FRAME_NAME;
    }
    StartFrame(x, kSmallBlock);
    Seal(x, kSmallBlock);
    x->framePayload = 0;
    SendFrame(x, now);
}

void SendOnRequest(ModemTransfer* x, BYTE b, DWORD now) {
    if (PeerCancels(x, b) || (b != ASK_CRC && b != NAK)) return;
    x->crc = b == ASK_CRC;
    x->tries = 0;
    if (x->batch) {
        SendNameBlock(x, now);
    } else {
        x->blockNo = 1;
        SendNextData(x, now);
    }
}

void SendOnAcknowledged(ModemTransfer* x, DWORD now) {
    x->tries = 0;
    x->naksOfOneK = 0;
    switch (x->frameKind) {
        case FRAME_DATA:
            x->fileDone += x->framePayload;
            x->allDone += x->framePayload;
            ++x->blockNo;
            SendNextData(x, now);
            return;
        case FRAME_NAME:
            x->step = SEND_DATA_START;
            x->waitFrom = now;
            return;
        case FRAME_EOT:
            CloseFile(x);
            if (!x->batch) {
                End(x, MODEM_DONE);
                return;
            }
            ++x->fileIndex;
            x->step = SEND_START;
            x->waitFrom = now;
            return;
        default:  // the closing block 0
            End(x, MODEM_DONE);
    }
}

void SendOnRefused(ModemTransfer* x, DWORD now) {
    if (++x->tries > MODEM_RETRIES) {
        Fail(x, MODEM_TOO_MANY_ERRORS);
        return;
    }
    if (x->frameKind == FRAME_DATA && x->frame[0] == STX && ++x->naksOfOneK >= kOneKRefusals) {
        x->oneK = 0;
        SendNextData(x, now);  // the same data in 128-byte blocks
        return;
    }
    SendFrame(x, now);
}

void SendOnAnswer(ModemTransfer* x, BYTE b, DWORD now) {
    if (PeerCancels(x, b)) return;
    if (b == ACK) SendOnAcknowledged(x, now);
    if (b == NAK) SendOnRefused(x, now);
    // Anything else (a late 'C', noise) is not an answer.
}

void SendOnDataRequest(ModemTransfer* x, BYTE b, DWORD now) {
    if (PeerCancels(x, b) || (b != ASK_CRC && b != NAK)) return;
    x->blockNo = 1;
    SendNextData(x, now);
}

// ---- Receiving ----------------------------------------------------------------------

void Request(ModemTransfer* x) { QueueByte(x, x->crc && !x->begun ? ASK_CRC : NAK); }

void AwaitHeader(ModemTransfer* x, DWORD now) {
    x->step = RECV_HEADER;
    x->waitFrom = now;
}

BOOL WriteAll(ModemTransfer* x, const BYTE* bytes, DWORD count) {
    if (count == 0) return 1;
    DWORD written = 0;
    return WriteFile(x->file, bytes, count, &written, nullptr) && written == count;
}

// A broken block, a pause inside one or a request unanswered: asks again, until the tries
// run out.
void AskAgain(ModemTransfer* x, DWORD now, ModemResult giveUp) {
    if (++x->tries >= MODEM_RETRIES) {
        CloseFile(x);
        Fail(x, giveUp);
        return;
    }
    if (!x->begun && !x->batch && x->tries >= kCrcRequests) x->crc = 0;
    Request(x);
    AwaitHeader(x, now);
}

// Block 0 of YMODEM: a name (empty: the batch is done) and the size.
void TakeNameBlock(ModemTransfer* x, const BYTE* data, DWORD size, DWORD now) {
    DWORD nameLength = 0;
    while (nameLength < size && data[nameLength] != 0) ++nameLength;
    if (nameLength == 0) {
        QueueByte(x, ACK);
        End(x, MODEM_DONE);
        return;
    }
    WCHAR safe[MODEM_NAME_UNITS];
    ModemSafeName(data, nameLength, safe, MODEM_NAME_UNITS);
    x->sizeKnown = 0;
    x->fileSize = 0;
    for (DWORD i = nameLength + 1; i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
        x->fileSize = x->fileSize * 10 + (data[i] - '0');
        x->sizeKnown = 1;
    }
    x->fileDone = 0;
    x->heldCount = 0;
    wcscpy(x->fileName, safe);
    x->file = ModemOpenReceived(x, safe);
    if (x->file == INVALID_HANDLE_VALUE) {
        Fail(x, MODEM_WRITE_ERROR);
        return;
    }
    const BYTE answer[2] = {ACK, ASK_CRC};
    Queue(x, answer, sizeof answer);
    x->blockNo = 1;
    x->begun = 1;
    AwaitHeader(x, now);
}

void TakeData(ModemTransfer* x, const BYTE* data, DWORD size, DWORD now) {
    BOOL written = 1;
    if (x->sizeKnown) {
        const uint64_t left = x->fileSize - x->fileDone;
        const DWORD keep = left < size ? static_cast<DWORD>(left) : size;
        written = WriteAll(x, data, keep);
        x->fileDone += keep;
        x->allDone += keep;
    } else {
        // Held back until the next block or EOT says whether it was the last.
        written = WriteAll(x, x->held, x->heldCount);
        memcpy(x->held, data, size);
        x->heldCount = size;
        x->fileDone += size;
        x->allDone += size;
    }
    if (!written) {
        CloseFile(x);
        Fail(x, MODEM_WRITE_ERROR);
        return;
    }
    QueueByte(x, ACK);
    ++x->blockNo;
    x->begun = 1;
    x->tries = 0;
    AwaitHeader(x, now);
}

void CheckBlock(ModemTransfer* x, DWORD now) {
    const DWORD size = x->frame[0] == STX ? MODEM_BLOCK_MAX : kSmallBlock;
    const BYTE* data = x->frame + 3;
    BOOL good = x->frame[1] == static_cast<BYTE>(255 - x->frame[2]);
    if (good && x->crc) {
        const WORD crc = ModemCrc(data, size);
        good = data[size] == static_cast<BYTE>(crc >> 8) && data[size + 1] == static_cast<BYTE>(crc);
    } else if (good) {
        BYTE sum = 0;
        for (DWORD i = 0; i < size; ++i) sum = static_cast<BYTE>(sum + data[i]);
        good = data[size] == sum;
    }
    if (!good) {
        x->step = RECV_PURGE;
        x->lastByteAt = now;
        return;
    }
    const BYTE number = x->frame[1];
    if (number == static_cast<BYTE>(x->blockNo - 1) && x->begun) {
        // The sender missed our ACK and sent the block again: acknowledged, not kept.
        QueueByte(x, ACK);
        if (x->batch && number == 0) QueueByte(x, ASK_CRC);
        AwaitHeader(x, now);
        return;
    }
    if (number != x->blockNo) {
        CloseFile(x);
        Fail(x, MODEM_OUT_OF_STEP);
        return;
    }
    if (x->batch && number == 0 && x->file == INVALID_HANDLE_VALUE) {
        TakeNameBlock(x, data, size, now);
    } else {
        TakeData(x, data, size, now);
    }
}

// EOT: the file is complete. Without a size, the held last block loses its SUB padding.
void TakeEnd(ModemTransfer* x, DWORD now) {
    while (x->heldCount > 0 && x->held[x->heldCount - 1] == SUB) {
        --x->heldCount;
        --x->fileDone;
        --x->allDone;
    }
    const BOOL written = WriteAll(x, x->held, x->heldCount);
    x->heldCount = 0;
    CloseFile(x);
    if (!written) {
        Fail(x, MODEM_WRITE_ERROR);
        return;
    }
    QueueByte(x, ACK);
    if (!x->batch) {
        End(x, MODEM_DONE);
        return;
    }
    // The next block 0: another file, or the empty one that closes the batch.
    QueueByte(x, ASK_CRC);
    x->blockNo = 0;
    x->begun = 0;
    x->tries = 0;
    AwaitHeader(x, now);
}

void ReceiveHeader(ModemTransfer* x, BYTE b, DWORD now) {
    if (PeerCancels(x, b)) {
        CloseFile(x);
        return;
    }
    if (b == SOH || b == STX) {
        x->frame[0] = b;
        x->frameLength = 1;
        x->lastByteAt = now;
        x->step = RECV_BLOCK;
        return;
    }
    // An EOT before a file is open (YMODEM between files) is noise.
    if (b == EOT && x->file != INVALID_HANDLE_VALUE) TakeEnd(x, now);
}

void ReceiveBlockByte(ModemTransfer* x, BYTE b, DWORD now) {
    x->frame[x->frameLength++] = b;
    x->lastByteAt = now;
    const DWORD size = x->frame[0] == STX ? MODEM_BLOCK_MAX : kSmallBlock;
    if (x->frameLength == 3 + size + (x->crc ? 2u : 1u)) CheckBlock(x, now);
}

}  // namespace

DWORD ModemAwaited(const ModemTransfer* x) {
    if (x->step != RECV_BLOCK) return 1;
    const DWORD size = x->frame[0] == STX ? MODEM_BLOCK_MAX : kSmallBlock;
    const DWORD whole = 3 + size + (x->crc ? 2u : 1u);
    return x->frameLength < whole ? whole - x->frameLength : 1;
}

namespace {

void Step(ModemTransfer* x, BYTE b, DWORD now) {
    switch (x->step) {
        case SEND_START:      SendOnRequest(x, b, now); break;
        case SEND_ANSWER:     SendOnAnswer(x, b, now); break;
        case SEND_DATA_START: SendOnDataRequest(x, b, now); break;
        case RECV_HEADER:     ReceiveHeader(x, b, now); break;
        case RECV_BLOCK:      ReceiveBlockByte(x, b, now); break;
        case RECV_PURGE:      x->lastByteAt = now; break;
        default:              break;
    }
}

}  // namespace

WORD ModemCrc(const BYTE* bytes, DWORD count) {
    WORD crc = 0;
    for (DWORD i = 0; i < count; ++i) {
        crc = static_cast<WORD>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<WORD>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void ModemStart(ModemTransfer* x, BOOL sending, BOOL batch, DWORD now) {
    x->sending = sending;
    x->batch = batch;
    x->result = MODEM_RUNNING;
    x->oneK = 1;
    x->crc = 1;
    x->tries = 0;
    x->cans = 0;
    x->begun = 0;
    x->allDone = 0;
    x->heldCount = 0;
    x->outCount = x->outSent = 0;
    x->waitFrom = now;
    if (sending) {
        x->fileIndex = 0;
        x->allSize = 0;
        for (int32_t i = 0; i < x->fileCount; ++i) {
            if (!OpenToSend(x, i)) {
                CloseFile(x);
                End(x, MODEM_READ_ERROR);
                return;
            }
            x->allSize += x->fileSize;
        }
        // XMODEM reads its one file from the handle open now; YMODEM opens each at its turn.
        if (batch || !OpenToSend(x, 0)) CloseFile(x);
        if (!batch && x->file == INVALID_HANDLE_VALUE) {
            End(x, MODEM_READ_ERROR);
            return;
        }
        if (batch) wcscpy(x->fileName, LastPart(x->files[0]));
        x->step = SEND_START;
        return;
    }
    x->blockNo = batch ? 0 : 1;
    Request(x);
    AwaitHeader(x, now);
}

DWORD ModemFeed(ModemTransfer* x, const BYTE* bytes, DWORD count, DWORD now) {
    if (x->draining && OutDrained(x)) {
        if (count > 0) x->lastByteAt = now;
        return count;
    }
    DWORD taken = 0;
    while (taken < count && x->result == MODEM_RUNNING && OutDrained(x)) Step(x, bytes[taken++], now);
    return taken;
}

void ModemTime(ModemTransfer* x, DWORD now) {
    if (x->draining && OutDrained(x)) {
        // Quiet since the CANs went out (the driver sets waitFrom then) and since the last
        // byte the peer still sent.
        const DWORD since = now - x->waitFrom < now - x->lastByteAt ? x->waitFrom : x->lastByteAt;
        if (now - since >= QuietMs(x)) x->draining = 0;
        return;
    }
    if (x->result != MODEM_RUNNING || !OutDrained(x)) return;
    const DWORD waited = now - x->waitFrom;
    switch (x->step) {
        case SEND_START:
        case SEND_DATA_START:
            if (waited < x->timeoutMs) return;
            x->waitFrom = now;
            if (++x->tries < (x->step == SEND_START ? MODEM_START_WAITS : MODEM_RETRIES)) return;
            CloseFile(x);
            Fail(x, MODEM_NO_ANSWER);
            return;
        case SEND_ANSWER:
            if (waited < x->timeoutMs) return;
            if (++x->tries > MODEM_RETRIES) {
                CloseFile(x);
                Fail(x, MODEM_NO_ANSWER);
                return;
            }
            SendFrame(x, now);
            return;
        case RECV_HEADER:
            // Before the first block the requests come faster: the sender may start late.
            if (waited < (x->begun ? x->timeoutMs : x->timeoutMs / 3 + 1)) return;
            AskAgain(x, now, MODEM_NO_ANSWER);
            return;
        case RECV_BLOCK:
        case RECV_PURGE:
            if (now - x->lastByteAt < QuietMs(x)) return;
            AskAgain(x, now, MODEM_TOO_MANY_ERRORS);
            return;
        default:
            return;
    }
}

void ModemCancel(ModemTransfer* x) {
    if (x->result != MODEM_RUNNING) return;
    CloseFile(x);
    Fail(x, MODEM_CANCELLED);
}

BOOL ModemFinished(const ModemTransfer* x) {
    return x->result != MODEM_RUNNING && OutDrained(x) && !x->draining;
}

void ModemSafeName(const BYTE* name, DWORD count, WCHAR* safe, DWORD units) {
    // Decoded whole first: UTF-8 when every sequence is well formed, else Latin-1.
    WCHAR decoded[MODEM_NAME_UNITS];
    DWORD n = 0;
    n = DecodeUtf8(name, count, decoded, MODEM_NAME_UNITS - 1);
    if (n == 0) {
        for (; n < count && n < MODEM_NAME_UNITS - 1; ++n) decoded[n] = name[n];
    }
    DWORD start = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (decoded[i] == u'/' || decoded[i] == u'\\') start = i + 1;
    }
    DWORD length = 0;
    for (DWORD i = start; i < n && length + 1 < units; ++i) {
        const WCHAR unit = decoded[i];
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) continue;
        safe[length++] = unit;
    }
    safe[length] = 0;
    const BOOL dots = (length == 1 && safe[0] == u'.') ||
                      (length == 2 && safe[0] == u'.' && safe[1] == u'.');
    if (length == 0 || dots) wcscpy(safe, u"empfangen");
}
