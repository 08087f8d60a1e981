/*
 * Maps each queue state to the lower-case word the queue shows for it; a value outside the
 * enumeration gives an empty string.
 */
#include "transfer/queue/QueueItem.h"

const wchar_t* QueueStateText(QueueState state) {
    switch (state) {
    case QueueState::Waiting:
        return L"waiting";
    case QueueState::Running:
        return L"running";
    case QueueState::Reconnecting:
        return L"reconnecting";
    case QueueState::NeedsAnswer:
        return L"needs an answer";
    case QueueState::Done:
        return L"done";
    case QueueState::Failed:
        return L"failed";
    case QueueState::Stopped:
        return L"stopped";
    }
    return L"";
}
