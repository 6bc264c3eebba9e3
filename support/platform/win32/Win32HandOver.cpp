#include "Win32HandOver.h"
#include "../HandOverWire.h"

#include <windows.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace platform::win32
{

namespace
{

constexpr DWORD kPeerTimeoutMs = handover::kPeerTimeoutSeconds * 1000;

/// A kernel object, closed with its owner.
class Handle
{
  public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle()
    {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    HANDLE get() const { return m_handle; }

  private:
    HANDLE m_handle;
};

/// \\.\pipe\tarvolin-hand-over-<channel>-<session>-<user>: a pipe name holds
/// anything but a backslash.
std::wstring pipeName(const std::string& name)
{
    DWORD session = 0;
    (void)ProcessIdToSessionId(GetCurrentProcessId(), &session);
    wchar_t user[257] = L"";
    DWORD userLength = 257;
    if (!GetUserNameW(user, &userLength)) {
        user[0] = L'\0';
    }
    std::wstring text = L"\\\\.\\pipe\\tarvolin-hand-over-";
    for (const char c : name) {
        text.push_back(c == '\\' ? L'_' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    text += L"-" + std::to_wstring(session) + L"-";
    for (const wchar_t* c = user; *c != L'\0'; ++c) {
        text.push_back(*c == L'\\' ? L'_' : *c);
    }
    return text;
}

/// Waits for an overlapped call on handle, or for stop; false (the call
/// cancelled) on stop, a timeout or a failure.
bool finish(HANDLE handle, OVERLAPPED& overlapped, HANDLE stop, DWORD timeoutMs, DWORD& transferred)
{
    const HANDLE events[2] = {overlapped.hEvent, stop};
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeoutMs);
    if (woken != WAIT_OBJECT_0) {
        CancelIo(handle);
        (void)GetOverlappedResult(handle, &overlapped, &transferred, TRUE);
        return false;
    }
    return GetOverlappedResult(handle, &overlapped, &transferred, FALSE) != 0;
}

/// Serves the pipe's first instance on a thread of its own until destroyed.
class HandOverChannel : public Lease
{
  public:
    HandOverChannel(Handle pipe, Handle stop, Handle io, Processes::HandOverReceiver receive)
        : m_pipe(std::move(pipe)), m_stop(std::move(stop)), m_io(std::move(io)), m_receive(std::move(receive)),
          m_thread([this] { serve(); })
    {
    }
    ~HandOverChannel() override
    {
        SetEvent(m_stop.get());
        m_thread.join();
    }

  private:
    void serve()
    {
        while (WaitForSingleObject(m_stop.get(), 0) == WAIT_TIMEOUT) {
            if (connect()) {
                takeFromPeer();
            }
            DisconnectNamedPipe(m_pipe.get());
        }
    }

    bool connect()
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_io.get();
        if (ConnectNamedPipe(m_pipe.get(), &overlapped)) {
            return true;
        }
        const DWORD error = GetLastError();
        DWORD unused = 0;
        return error == ERROR_PIPE_CONNECTED ||
               (error == ERROR_IO_PENDING && finish(m_pipe.get(), overlapped, m_stop.get(), INFINITE, unused));
    }

    bool readExactly(void* buffer, std::size_t length)
    {
        auto* at = static_cast<char*>(buffer);
        while (length > 0) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = m_io.get();
            DWORD got = 0;
            const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(length, 1 << 20));
            if (!ReadFile(m_pipe.get(), at, ask, &got, &overlapped) &&
                (GetLastError() != ERROR_IO_PENDING ||
                 !finish(m_pipe.get(), overlapped, m_stop.get(), kPeerTimeoutMs, got))) {
                return false;
            }
            if (got == 0) {
                return false;
            }
            at += got;
            length -= got;
        }
        return true;
    }

    void takeFromPeer()
    {
        auto items = handover::decode([this](void* buffer, std::size_t length) { return readExactly(buffer, length); });
        if (!items) {
            return;
        }
        m_receive(std::move(*items));
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_io.get();
        const char taken = handover::kTaken;
        DWORD written = 0;
        if (!WriteFile(m_pipe.get(), &taken, 1, &written, &overlapped) && GetLastError() == ERROR_IO_PENDING) {
            (void)finish(m_pipe.get(), overlapped, m_stop.get(), kPeerTimeoutMs, written);
        }
        FlushFileBuffers(m_pipe.get()); // the answer is read before the pipe is cut
    }

    Handle m_pipe;
    Handle m_stop;
    Handle m_io;
    Processes::HandOverReceiver m_receive;
    std::thread m_thread; // last: starts once the members it uses are there
};

bool writeAll(HANDLE pipe, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
        if (!WriteFile(pipe, data.data() + done, ask, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

/// The holder's end of the pipe, waiting while it serves another copy.
Handle openPipe(const std::wstring& name, SysError& error)
{
    const ULONGLONG giveUp = GetTickCount64() + kPeerTimeoutMs;
    for (;;) {
        Handle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe.get() != nullptr) {
            error = 0;
            return pipe;
        }
        error = static_cast<SysError>(GetLastError());
        if (error != ERROR_PIPE_BUSY || GetTickCount64() > giveUp) {
            if (error == ERROR_FILE_NOT_FOUND) {
                error = errNotFound();
            }
            return Handle();
        }
        (void)WaitNamedPipeW(name.c_str(), 500);
    }
}

} // namespace

std::unique_ptr<Lease> claimHandOver(const std::string& name, Processes::HandOverReceiver receive, SysError& error)
{
    // The default security lets other users only read the pipe; remote
    // clients are turned away.
    Handle pipe(CreateNamedPipeW(
        pipeName(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 64 * 1024, 0, nullptr));
    if (pipe.get() == nullptr) {
        const DWORD failure = GetLastError();
        error =
            failure == ERROR_ACCESS_DENIED || failure == ERROR_PIPE_BUSY ? errExists() : static_cast<SysError>(failure);
        return nullptr;
    }
    Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle io(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (stop.get() == nullptr || io.get() == nullptr) {
        error = static_cast<SysError>(GetLastError());
        return nullptr;
    }
    error = 0;
    return std::make_unique<HandOverChannel>(std::move(pipe), std::move(stop), std::move(io), std::move(receive));
}

SysError handOver(const std::string& name, const std::vector<std::string>& items)
{
    SysError error = 0;
    const Handle pipe = openPipe(pipeName(name), error);
    if (pipe.get() == nullptr) {
        return error;
    }
    // The running copy may bring its window to the front.
    (void)AllowSetForegroundWindow(ASFW_ANY);
    char answer = 0;
    DWORD got = 0;
    if (!writeAll(pipe.get(), handover::encode(items)) || !ReadFile(pipe.get(), &answer, 1, &got, nullptr) ||
        got != 1) {
        const DWORD failure = GetLastError();
        return failure != 0 ? static_cast<SysError>(failure) : ERROR_BROKEN_PIPE;
    }
    return answer == handover::kTaken ? 0 : ERROR_INVALID_DATA;
}

} // namespace platform::win32
