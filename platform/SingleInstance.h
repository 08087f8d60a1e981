#pragma once
// One running copy of the program per settings folder: two copies on the
// same settings would each keep their own view of the sites. The first copy
// holds a lock and listens on a socket in the settings folder; a later start
// finds the lock held, asks the first copy to come to the front, and ends.

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace platform {

class CSingleInstance {
public:
    // Takes the lock of the folder (the settings folder, private to the user).
    explicit CSingleInstance(const std::filesystem::path& folder);
    // Stops listening and lets the lock go.
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True for the first copy (or where no lock can be taken at all).
    bool First() const { return first; }
    // The first copy: starts listening; raise is called, on a thread of its
    // own, each time a later start asks for the front.
    void Listen(std::function<void()> raise);
    // A later copy: asks the first one to come to the front; true when it
    // took the request.
    bool AskFirstToRaise() const;

private:
    std::filesystem::path socketPath;
    int lockFd = -1;
    int listenFd = -1;
    int stopFds[2] = {-1, -1};
    bool first = true;
    std::thread listener;
};

} // namespace platform
