// The per-user settings store: text values addressed by section and key in one INI file.
// Section and key names match in any letter case; lines the program does not own are kept
// byte for byte when the file is written back, a leading UTF-8 byte-order mark too.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/file_calls.h"

namespace q8 {

// ${XDG_CONFIG_HOME:-$HOME/.config}/<applicationName>.ini
QString SettingsFilePath(const QString& applicationName);

class SettingsStore {
  public:
    explicit SettingsStore(QString filePath, FileCalls& calls = RealFileCalls());

    const QString& FilePath() const { return filePath_; }

    // Reads the file. A missing file is an empty store; an unreadable one gives the reason
    // (naming the file) and leaves the store empty.
    std::optional<QString> Load();
    // The lines of the last Load that are neither blank, a comment, a section nor a key, each
    // as a message naming the file, the line number and the text. They are kept as they are.
    const QStringList& UnreadableLines() const { return unreadableLines_; }

    std::optional<QString> Value(const QString& section, const QString& key) const;
    // A value must fit on one line; one with a line break is refused (false) and the key keeps
    // its old text.
    bool SetValue(const QString& section, const QString& key, const QString& value);

    // Writes the file (atomically, creating its folder); the reason when that failed, and the
    // file is then as it was.
    std::optional<QString> Save() const;

  private:
    std::optional<std::size_t> FindSection(const QString& section) const;
    std::optional<std::size_t> FindKey(std::size_t sectionLine, const QString& key) const;
    std::size_t EndOfSection(std::size_t sectionLine) const;

    QString filePath_;
    FileCalls* calls_;
    std::vector<QByteArray> lines_;  // as read, without line breaks
    bool byteOrderMark_ = false;     // the file began with a UTF-8 byte-order mark
    QStringList unreadableLines_;
};

}  // namespace q8
