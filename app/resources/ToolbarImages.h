#pragma once

#include <cstddef>

// The toolbar's images (app/resources/toolbar/*.svg), drawn on a 32 x 32
// grid, as NUL-terminated SVG texts in the toolbar's order: Connect,
// Disconnect, Copy, Paste, New, Rename, Delete, Properties, CHMOD, About.
extern const char* const ToolbarImageSvgs[];
extern const std::size_t ToolbarImageCount;
