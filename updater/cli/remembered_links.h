// The link each port's device was last found at, kept by q8ctl in a small file of its own
// ($XDG_STATE_HOME/q8/links, by default ~/.local/state/q8/links) so that a command at a port
// seen before tries that link first. A port is named by its /dev/serial/by-id name when one
// points at the same device (it survives re-plugging), else by its canonical path; a port behind
// a serial server by its URL without options ("rfc2217://plant-gw:4001"), whichever COM number
// it has.
//
// The file: a first line "q8ctl links 1", then one line a port:
//   <port key> TAB <address> TAB <framing> TAB <baud> TAB <parity>
// with the settings in their one text form. A file that is not such a file (damaged, foreign,
// too large) is ignored with one note on standard error and replaced at the next write.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>

#include "device/link_settings.h"

namespace q8::cli {

// $XDG_STATE_HOME/q8/links, or ~/.local/state/q8/links without it.
QString RememberedLinksPath();

// The name a device path is remembered under; empty for a path that names no device.
// byIdFolder: where the stable names are looked for (a test gives a folder of its own).
QString PortKey(const QString& devicePath,
                const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

// The name COM<port> is remembered under; empty when it names nothing.
QString PortKeyOfNumber(std::uint16_t port);

class RememberedLinks {
  public:
    // Reads the file; a missing one is empty, one that cannot be taken is noted and ignored.
    // quiet: without the note (the file was read, and noted, before in this command).
    static RememberedLinks Load(const QString& path, bool quiet = false);

    std::optional<LinkSettings> Find(const QString& key) const;
    void Set(const QString& key, const LinkSettings& link);
    // Writes the file atomically; an empty text on success, else what went wrong.
    QString Save() const;

    // The file's content, and the links a content holds (nullopt: not a links file).
    QByteArray Content() const;
    static std::optional<std::map<QString, LinkSettings>> Parse(const QByteArray& content);

  private:
    explicit RememberedLinks(QString path) : path_(std::move(path)) {}
    QString path_;
    std::map<QString, LinkSettings> links_;
};

// Remembers that the device on COM<port> answers at link (a note on standard error when the file
// cannot be written; the command's result does not depend on it). quiet: a file that is not a
// links file is replaced without the note (it was given when the file was read before).
void RememberLink(std::uint16_t port, const LinkSettings& link, bool quiet);
// The link remembered for COM<port>, if any.
std::optional<LinkSettings> RememberedLink(std::uint16_t port);

}  // namespace q8::cli
