/*
 * Keeps the latest text of each of ten status panes in mutex-guarded slots and forwards every post
 * to the registered status bar, if one is set. Posts may come from any thread; the text is stored
 * before it is forwarded, so StatusSlotText returns it even when no status bar is set.
 */
#include "platform/StatusText.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/ShownText.h"
#include "platform/WindowTarget.h"

namespace platform {
namespace {

constexpr int SlotCount = 10;

struct StatusSlots {
    std::mutex lock;
    std::array<std::wstring, SlotCount> texts;
};

// A function-local static, so the slots exist before the first post, whatever the start-up order.
StatusSlots& Slots() {
    static StatusSlots slots;
    return slots;
}

std::atomic<IStatusBarTarget*> statusBarWindow{nullptr};

} // namespace

void SetStatusBarWindow(IStatusBarTarget* statusBar) {
    statusBarWindow.store(statusBar, std::memory_order_release);
}

void PostStatusText(int index, std::wstring_view posted) {
    if (index < 0 || index >= SlotCount) {
        return;
    }
    const std::wstring text = ShownText(posted);
    {
        StatusSlots& slots = Slots();
        std::lock_guard guard(slots.lock);
        slots.texts[static_cast<std::size_t>(index)] = text;
    }
    // Acquire pairs with the release in SetStatusBarWindow; a null target only skips the forward.
    if (IStatusBarTarget* target = statusBarWindow.load(std::memory_order_acquire)) {
        target->PostPaneText(index, text);
    }
}

void ClearCountPanes() {
    for (int pane : {PaneDirectories, PaneFiles, PaneBytes}) {
        PostStatusText(pane, L"");
    }
}

StatusSink StatusBarSink() {
    return [](int pane, std::wstring_view text) { PostStatusText(pane, text); };
}

std::wstring StatusSlotText(int index) {
    if (index < 0 || index >= SlotCount) {
        return {};
    }
    StatusSlots& slots = Slots();
    std::lock_guard guard(slots.lock);
    return slots.texts[static_cast<std::size_t>(index)];
}

} // namespace platform
