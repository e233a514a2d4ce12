// A private temporary folder for COM links, for programs that publish a simulated line and open
// it through the device libraries.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace q8sim {

// Set as Q8_PORT_DIR while it lives (the previous value
// is restored afterwards). Not thread-safe: create it before any thread reads the environment.
class PortDir {
  public:
    PortDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "q8-ports-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        path_ = pattern;
        if (const char* old = std::getenv("Q8_PORT_DIR")) previous_ = old;
        ::setenv("Q8_PORT_DIR", path_.c_str(), 1);
    }
    ~PortDir() {
        if (previous_) {
            ::setenv("Q8_PORT_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("Q8_PORT_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PortDir(const PortDir&) = delete;
    PortDir& operator=(const PortDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace q8sim
