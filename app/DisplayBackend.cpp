/*
 * Sets GDK_BACKEND to x11 only when a Wayland display is set and no backend was chosen, then
 * removes it for child programs.
 */
#include "app/DisplayBackend.h"

#include <cstdlib>

bool PreferX11UnderWayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* chosen = std::getenv("GDK_BACKEND");
    if (!wayland || !*wayland || (chosen && *chosen)) {
        return false;
    }
    return setenv("GDK_BACKEND", "x11", 1) == 0;
}

void ForgetChosenBackend() {
    unsetenv("GDK_BACKEND");
}
