#pragma once
// What one control connection has sent ahead of the replies it waits for:
// the passive port asked for the next transfer, and that transfer's own
// command (RETR, or STOR) sent right behind it, so that the next file costs
// fewer round trips. A command ahead always has its port; both belong to
// exactly the next transfer, and any other command drops them first.

#include <optional>
#include <string>

#include "Common/TransferNotification.h"

namespace nsFTP {

class CSentAhead {
public:
    struct Command {
        DataCommand command;
        std::wstring path;
    };

    bool HasPort() const { return port.has_value(); }
    bool HasCommand() const { return command.has_value(); }
    const std::optional<Command>& PendingCommand() const { return command; }
    // The command ahead is exactly this one.
    bool Holds(DataCommand kind, const std::wstring& path) const {
        return command && command->command == kind && command->path == path;
    }

    void SetPort(unsigned short value) { port = value; }
    // Only with a port: the server answers a command without one at once.
    void SetCommand(DataCommand kind, std::wstring path) {
        if (port) {
            command = Command{kind, std::move(path)};
        }
    }
    // Takes the port for the transfer that uses it; the command goes with it.
    unsigned short TakePort() {
        const unsigned short value = port.value_or(0);
        Clear();
        return value;
    }
    void Clear() {
        port.reset();
        command.reset();
    }

    // While one lives, commands go out without dropping what is ahead (they
    // are the ones sent ahead, or the end of one that is not taken up).
    class CSending {
    public:
        explicit CSending(CSentAhead& owner) : ahead(owner), was(owner.sending) {
            ahead.sending = true;
        }
        ~CSending() { ahead.sending = was; }
        CSending(const CSending&) = delete;
        CSending& operator=(const CSending&) = delete;

    private:
        CSentAhead& ahead;
        bool was;
    };
    bool Sending() const { return sending; }

private:
    std::optional<unsigned short> port;
    std::optional<Command> command;
    bool sending = false;
};

} // namespace nsFTP
