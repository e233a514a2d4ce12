// Publishing a line under its port name: <portDir>/COM<n> is a symbolic link to the pty slave.
#ifndef Q8SIM_PORT_LINK_H
#define Q8SIM_PORT_LINK_H

#include <filesystem>

namespace q8sim {

// $Q8_PORT_DIR if set, else ${XDG_CONFIG_HOME:-$HOME/.config}/q8/ports.
std::filesystem::path defaultPortDir();
std::filesystem::path portLinkPath(const std::filesystem::path& portDir, int portNumber);

// Creates the link (and the folder), replacing a link left behind by a line that is gone; removes
// it again on destruction if it still points where this one put it. Throws std::runtime_error
// when the name is taken by something that is not a link, or the folder cannot be written.
class PortLink {
  public:
    PortLink(const std::filesystem::path& portDir, int portNumber,
             const std::filesystem::path& target);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    const std::filesystem::path& path() const { return link_; }

  private:
    std::filesystem::path link_;
    std::filesystem::path target_;
};

}  // namespace q8sim

#endif
