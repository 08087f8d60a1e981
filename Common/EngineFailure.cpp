/*
 * Hands a failure's text to the socket layer's error box; its kind and code are not used.
 */
#include "Common/EngineFailure.h"

#include "Common/BlockingSocket.h"

namespace nsFTP {

void ShowFailureBox(const EngineFailure& failure) {
    nsSocket::ShowError(failure.text);
}

} // namespace nsFTP
