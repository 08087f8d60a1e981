#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens a file or address with the desktop's default handler (xdg-open) and
// returns without waiting for it. False when the handler could not be
// started; failed, when given, is called (on a thread of its own) if the
// handler ends with an error (no program for the file, or none that works).
bool OpenWithDesktop(const std::wstring& target, std::function<void()> failed = {});

} // namespace platform
