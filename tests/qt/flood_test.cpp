// The real program on the Qt backend, run by WinMain's own loop, while the far end floods
// the line without pause: the window keeps taking keys (they reach the far end) and keeps
// repainting. Each tick ends after its share of the stream, so the loop returns to Qt.
#include <poll.h>
#include <unistd.h>

#include <QEvent>
#include <QImage>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "pty.h"
#include "qt_harness.h"

namespace {

QWidget* View() { return qtui::ClientWidget(terminal.hMainWnd); }

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// The far end: writes bytes of every value at the pty master as fast as the pty takes
// them until told to stop (or until a guard ends a run that would otherwise never let the
// window's loop rest), and collects what the program sends back.
class Flood {
public:
    explicit Flood(int master) : master_(master) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Flood() { Stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool flooding() const { return !stop_ && !gaveUp_; }
    bool gaveUp() const { return gaveUp_; }
    size_t sent() const { return sent_; }
    std::vector<uint8_t> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void Run() {
        std::vector<uint8_t> chunk(65536);
        uint32_t x = 2463534242u;
        for (uint8_t& b : chunk) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t at = 0;
        while (!stop_) {
            if (!gaveUp_ && std::chrono::steady_clock::now() > guard) gaveUp_ = true;
            pollfd p{master_, static_cast<short>(POLLIN | (gaveUp_ ? 0 : POLLOUT)), 0};
            poll(&p, 1, 20);
            if (p.revents & POLLIN) {
                uint8_t back[256];
                const ssize_t n = read(master_, back, sizeof back);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.insert(received_.end(), back, back + n);
                }
            }
            if (!gaveUp_ && (p.revents & POLLOUT)) {
                const ssize_t n = write(master_, chunk.data() + at, chunk.size() - at);
                if (n > 0) {
                    sent_ += static_cast<size_t>(n);
                    at = (at + static_cast<size_t>(n)) % chunk.size();
                }
            }
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gaveUp_{false};
    std::atomic<size_t> sent_{0};
    std::mutex mutex_;
    std::vector<uint8_t> received_;
    std::thread thread_;
};

TEST(QtFlood, KeysGetThroughAndTheWindowRepaintsWhileTheLineFloods) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    platform::ResetPlatform();
    terminal = TerminalState{};

    const std::string keys = "floodingneverfreezes";
    std::unique_ptr<Flood> flood;
    PaintCounter paints;
    int paintsAtStart = 0;
    size_t typed = 0;
    QImage firstLook;
    bool looksChanged = false;
    std::vector<uint8_t> arrived;
    size_t sentWhileTyping = 0;
    bool finished = false;

    // Runs from Qt's event loop, which WinMain's loop serves whenever it waits.
    Watch(qApp, [&] {
        QWidget* view = View();
        if (view == nullptr || !view->isVisible()) return false;
        if (!flood) {
            view->installEventFilter(&paints);
            flood = std::make_unique<Flood>(pty.master());
            return false;
        }
        if (firstLook.isNull()) {
            // Wait until the flood shows, then start typing.
            if (flood->sent() < 65536) return false;
            paintsAtStart = paints.count();
            firstLook = view->grab().toImage();
            return false;
        }
        if (!looksChanged) looksChanged = view->grab().toImage() != firstLook;
        if (typed < keys.size() && flood->flooding()) {
            QTest::keyClick(view, static_cast<Qt::Key>(Qt::Key_A + (keys[typed] - 'a')));
            ++typed;
        }
        arrived = flood->Received();
        const bool allArrived = arrived.size() >= keys.size();
        const bool repainted = paints.count() - paintsAtStart >= 3 && looksChanged;
        if (!(allArrived && repainted) && flood->flooding()) return false;
        sentWhileTyping = flood->sent();
        finished = flood->flooding();
        flood->Stop();
        PostMessageW(terminal.hMainWnd, WM_CLOSE, 0, 0);
        return true;
    });
    WCHAR commandLine[] = u"";
    EXPECT_EQ(WinMain(TestInstance(), nullptr, commandLine, SW_SHOW), 0);

    ASSERT_TRUE(flood != nullptr) << "the window never showed";
    EXPECT_TRUE(finished) << "the keys or the repaints did not get through the flood";
    EXPECT_FALSE(flood->gaveUp());
    EXPECT_EQ(std::string(arrived.begin(), arrived.end()), keys);
    EXPECT_GE(paints.count() - paintsAtStart, 3);
    EXPECT_TRUE(looksChanged) << "the view never showed new text";
    EXPECT_GT(sentWhileTyping, size_t{65536}) << "the line was not flooded";
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE) << "the port is closed on the way out";
    platform::ResetPlatform();
}

}  // namespace
