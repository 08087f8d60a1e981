#pragma once
// One file in the transfer queue, as the queue pane shows it and the queue
// database keeps it. Paths are kept as UTF-8, so that a queue of a hundred
// thousand files stays small.

#include <cstdint>
#include <string>

#include "transfer/TransferMode.h"

enum class QueueState : std::uint8_t {
    Waiting = 0,
    Running = 1,
    // Its connection was lost: it waits for the job to log on again.
    Reconnecting = 2,
    // Its job waits for the user's answer to a question.
    NeedsAnswer = 3,
    // Arrived, size checked (and the checksum, where the server sums files).
    Done = 4,
    Failed = 5,
    // The user stopped it.
    Stopped = 6,
};

// The state's text in the queue ("failed: reason" adds the reason).
const wchar_t* QueueStateText(QueueState state);

struct QueueItem {
    // The item's row in the queue database (0 when there is none).
    std::int64_t id = 0;
    // The background job it belongs to.
    std::int64_t job = 0;
    std::int64_t size = 0;
    std::int64_t moved = 0;
    std::string localPath;
    std::string remotePath;
    // Why it failed ("" otherwise).
    std::string reason;
    // Download or upload.
    TransferMode direction = ModeDownload;
    QueueState state = QueueState::Waiting;
    // What it is: a file of a planned job, or an entry the user chose
    // (a file or a folder) of a job not planned yet.
    enum class Kind : std::uint8_t { File = 0, ChosenFile = 1, ChosenFolder = 2 };
    Kind kind = Kind::File;
    // Planned over: its job's files stand in its place (taken off the list
    // by the window thread).
    bool replaced = false;
    // Its place among its job's files (or chosen entries).
    std::int32_t index = 0;
    // Seconds since the queue started when it ended (Done), for taking it
    // off the list a while later.
    std::uint32_t endedAt = 0;

    bool Finished() const { return state == QueueState::Done; }
    bool Settled() const {
        return state == QueueState::Done || state == QueueState::Failed ||
               state == QueueState::Stopped;
    }
};
