#include "platform/MessageService.h"

#include <atomic>
#include <cstdio>

#include "platform/ShownText.h"

namespace platform {
namespace {

std::atomic<IMessageService*> installedService{nullptr};

} // namespace

void SetMessageService(IMessageService* service) {
    installedService.store(service, std::memory_order_release);
}

int ShowMessage(const std::wstring& message, const std::wstring& caption, unsigned flags) {
    // Server text reaches boxes through here: a reply of a megabyte or
    // hidden bidirectional overrides are never laid out as they came.
    const std::wstring text = ShownText(message);
    if (IMessageService* service = installedService.load(std::memory_order_acquire)) {
        return service->ShowMessage(text, caption, flags);
    }
    std::fprintf(stderr, "%ls: %ls\n", caption.c_str(), text.c_str());
    return (flags & 0xF) == MbYesNo ? IdYes : IdOk;
}

} // namespace platform
