#pragma once
// Sets an environment variable for the life of the object and puts back what
// was there before (or its absence).

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class CScopedEnvironment {
public:
    CScopedEnvironment(std::string variable, const std::string& value)
        : CScopedEnvironment(std::move(variable), std::optional<std::string>(value)) {}
    // Unsets the variable when value is none.
    CScopedEnvironment(std::string variable, const std::optional<std::string>& value)
        : name(std::move(variable)) {
        if (const char* old = std::getenv(name.c_str())) {
            saved = old;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~CScopedEnvironment() {
        if (saved) {
            ::setenv(name.c_str(), saved->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

    // What the variable held before, if anything.
    const std::optional<std::string>& Saved() const { return saved; }

private:
    std::string name;
    std::optional<std::string> saved;
};

} // namespace testsupport
