#include "windows/pipe_input.h"

#include <condition_variable>
#include <mutex>

#include "console/read_budget.h"

namespace console_IO {

struct PipeInput::Shared {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE ready = nullptr;  // manual reset: set by the reader, reset once taken
    std::mutex mutex;
    std::condition_variable room;  // bytes has room for more, or the reader is to stop
    std::string bytes;
    bool ended = false;
    bool closing = false;
    // The thread's own reference, handed to it at its start.
    std::shared_ptr<Shared> self;

    ~Shared() {
        if (ready != nullptr) CloseHandle(ready);
    }
};

PipeInput::PipeInput(HANDLE input) : shared_(std::make_shared<Shared>()) {
    shared_->input = input;
    shared_->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (shared_->ready == nullptr) {
        shared_->ended = true;  // cannot wait for it: as good as closed
        return;
    }
    shared_->self = shared_;
    thread_ = CreateThread(nullptr, 0, read_all, shared_.get(), 0, nullptr);
    if (thread_ == nullptr) {
        shared_->self.reset();
        shared_->ended = true;
        SetEvent(shared_->ready);
    }
}

PipeInput::~PipeInput() {
    if (thread_ == nullptr) return;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->room.notify_all();
    // A read still blocked is called off; where that is not possible the
    // thread ends with its read, holding its own share of what it needs.
    CancelSynchronousIo(thread_);
    WaitForSingleObject(thread_, 100);
    CloseHandle(thread_);
}

HANDLE PipeInput::ready() const {
    return shared_->ready;
}

bool PipeInput::take(std::string* bytes) {
    bool ended = false;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        bytes->append(shared_->bytes);
        shared_->bytes.clear();
        if (!shared_->ended) ResetEvent(shared_->ready);
        ended = shared_->ended;
    }
    shared_->room.notify_all();
    return ended;
}

DWORD WINAPI PipeInput::read_all(void* param) {
    const std::shared_ptr<Shared> shared = std::move(static_cast<Shared*>(param)->self);
    char buffer[4096];
    for (;;) {
        {
            // No more is read ahead than the game takes: input that never
            // stops waits in the pipe, not in memory.
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->room.wait(
                lock, [&] { return shared->bytes.size() < kReadAheadBytes || shared->closing; });
            if (shared->closing) return 0;
        }
        DWORD got = 0;
        // Zero bytes is the end too: a Unix pipe under wine ends so, and a
        // reader that took it for "nothing yet" would read again at once,
        // for ever.
        const bool ok = ReadFile(shared->input, buffer, sizeof buffer, &got, nullptr) && got > 0;
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (ok)
            shared->bytes.append(buffer, got);
        else
            shared->ended = true;
        SetEvent(shared->ready);
        if (!ok) return 0;
    }
}

}  // namespace console_IO
