#pragma once

// The application icon (desktop/pellixftp.svg) as a NUL-terminated text.
extern const char AppIconSvg[];
