#pragma once
// A signal that cuts every blocking wait of the sockets that share it short:
// another thread raises it, and the socket operation that is waiting (or the
// next one) throws at once. The sockets poll its descriptor beside their own.

namespace nsSocket {

class CAbortSignal {
public:
    CAbortSignal();
    ~CAbortSignal();
    CAbortSignal(const CAbortSignal&) = delete;
    CAbortSignal& operator=(const CAbortSignal&) = delete;

    // Any thread. Stays raised until Reset.
    void Raise();
    // Lets socket operations run again; call while none is waiting.
    void Reset();
    bool IsRaised() const;
    // Readable while the signal is raised.
    int Descriptor() const { return fd; }

private:
    int fd;
};

} // namespace nsSocket
