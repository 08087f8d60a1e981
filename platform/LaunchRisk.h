#pragma once
// Whether handing a file to the desktop would run something: a program, a
// script, a launcher. Decided by the desktop's own type database (GIO's
// shared MIME database), from the name and from the first bytes, so that a
// program named "notes.txt" is caught as well as a launcher named "x.desktop".

#include <filesystem>
#include <string>

namespace platform {

struct LaunchRisk {
    // Opening it may run a program.
    bool runs = false;
    // The type that says so ("application/x-shellscript"), or the file's
    // type when nothing runs; "" when unknown.
    std::string mimeType;
    // The type's description ("shell script").
    std::wstring description;
};

// Looks at the local file (its name and first bytes); executable: the file
// is marked executable (on the server or here).
LaunchRisk JudgeLaunch(const std::filesystem::path& file, bool executable);

} // namespace platform
