#pragma once

#include <exception>
#include <string>

namespace kv {

/// The toolkit's one exception. Its message is echoed to standard error when it is
/// constructed, so it reaches the application log even when a caller catches it.
class exception : public std::exception {
public:
    explicit exception(const std::string& message);
    const char* what() const noexcept override;

private:
    std::string message_;
};

}  // namespace kv
