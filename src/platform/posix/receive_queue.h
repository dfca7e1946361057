// The receive queue of a serial handle and the reader thread that fills it while the line
// floods; the program's looks into it and ReadFile's hand-out, for serial.cpp and files.cpp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/posix/serial.h"
#include "platform/wince.h"

namespace platform::serial {

// The receive queue: a ring of kQueueBytes, [begin, end) held (positions count every byte
// ever queued; the ring index is the position modulo the size; an emptied queue starts
// again at 0, so a slow line only ever touches its first pages). Filled by one side at a
// time: by the program's looks while `readerWanted` is off, by the reader thread while it
// is on. Everything below is guarded by `lock`; reads of the device into the ring happen
// under it too, so bytes enter the queue in the order the device gave them whoever reads.
struct ReceiveQueue {
    ~ReceiveQueue() { StopReader(); }

    uint64_t Held() const { return end - begin; }

    // Reads once from `fd` into the free part of the ring, at most `most` bytes: the count,
    // or what read() returned. Needs room.
    ssize_t ReadFrom(int fd, size_t most);

    // The free part of the ring.
    uint64_t Room() const;
    // Queues `n` bytes that came another way than ReadFrom (a network port's line data,
    // taken out of the Telnet stream); needs room for them.
    void Put(const uint8_t* src, size_t n);

    // Hands out up to `want` held bytes into `dst`; returns how many.
    uint32_t Take(uint8_t* dst, uint32_t want);

    // Hands the filling over to the reader thread, started at the first flood. False when
    // no thread can be had (the program's looks go on filling the queue).
    bool StartReader(int fd);

    // Ends the reader thread, if one runs; the held bytes stay. Called without `lock`.
    void StopReader();

    void Wake() const;

    // Notes that the block ending at `end` came now (arrival times kept): a mark of its own,
    // or, with kMarks marks waiting, joined to the newest.
    void NoteArrival();
    // Forgets the marks of blocks wholly handed out.
    void DropTakenMarks();

    // The reader thread: while wanted, reads whatever the device brings into the ring as
    // soon as it comes; sleeps on `wake` while not wanted or while the ring is full. It
    // hands the filling back to the program's looks when the line slows down, hangs up or
    // fails: the look that follows meets the hang-up or the failure itself.
    void ReaderLoop(int fd);

    std::mutex lock;
    std::unique_ptr<uint8_t[]> bytes;  // the ring, allocated at the first byte
    uint64_t begin = 0;
    uint64_t end = 0;
    bool readerWanted = false;        // the reader thread fills the queue, the looks do not
    bool readerWaitsForRoom = false;  // the ring was full: wake the reader once there is room
    bool stop = false;                // the reader thread is to end
    int wake = -1;                    // eventfd that wakes the reader thread
    std::thread reader;

    // Arrival times (SetCommArrivalTimes): while `keepTimes`, every read into the ring marks
    // where its block ends and when it came, oldest first, in a ring of kMarks.
    struct Arrival {
        uint64_t end;  // queue position just past the block's last byte
        int64_t ns;    // the wall clock when the read returned
    };
    static constexpr size_t kMarks = 4096;
    bool keepTimes = false;
    std::unique_ptr<Arrival[]> marks;  // allocated when keeping first starts
    size_t markFirst = 0;
    size_t markCount = 0;
};

// The hand-over rule between the program's looks and the reader thread, apart from the
// threads and devices it steers so that it can be checked on its own.
//
// Whether a look that took `got` bytes from the tty found its buffer full (it holds 4095
// bytes in raw mode): the line delivers faster than the program looks, and the reader
// thread takes over the filling of the queue.
bool LookStartsReader(size_t got);

// Where the reader thread stands in its measuring window, having brought `bytes` in `spent`
// since the window began: Open until 50 ms have passed; then Keep (a new window begins)
// when the line brought at least 8 KiB in it (some 160 KB/s), else HandBack: the program's
// looks fill the queue again and the reader sleeps, so a slow line wakes no thread for each
// byte it brings.
enum class ReaderWindow { Open, Keep, HandBack };
ReaderWindow JudgeReaderWindow(uint64_t bytes, std::chrono::steady_clock::duration spent);

// A look of the program's at an empty queue (`quiet`: the caller already holds bytes to hand
// out, so a hang-up or failure is left for the next look), with the queue's lock held:
// unless the reader thread fills the queue, reads the device into it. A look that finds the
// tty full meets a line faster than the looks: the reader takes over.
// False with *err set when the device failed or hung up.
bool LookIntoQueue(SerialHandle& e, bool quiet, int* err);

// ReadFile on a device: never blocks. Hands out the receive queue first, then, unless the
// reader thread fills it, reads the device for the rest. False with the error set on
// failure; a vanished device fails once its queue is empty.
bool Read(SerialHandle& e, void* buf, DWORD want, DWORD* got);

// ReadCommBlock on a device: as Read, but from the queue only and never past the end of
// the oldest marked block; *arrived its time (that of the call for unmarked bytes).
bool ReadBlock(SerialHandle& e, void* buf, DWORD want, DWORD* got, SYSTEMTIME* arrived);

// SetCommArrivalTimes on a live device: false with the error set.
bool KeepArrivalTimes(SerialHandle& e, bool keep);

}  // namespace platform::serial
