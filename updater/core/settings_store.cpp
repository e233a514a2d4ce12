/*
 * Keeps the settings file as a list of raw lines and interprets a line anew whenever it is looked
 * at. Comments, blank lines, unknown keys and unreadable lines therefore survive a load and save
 * in their places. Load fills the list, Value and SetValue work on it in memory, and Save writes
 * the whole list back. Because Save knows nothing but this list, saving without a successful Load
 * first replaces an existing file with only what was set since.
 */
#include "core/settings_store.h"

#include <QDir>
#include <QFileInfo>

#include "core/durable_file.h"

namespace q8 {

namespace {

const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// "[name]" -> name
std::optional<QString> SectionName(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']')) return std::nullopt;
    return QString::fromUtf8(t.mid(1, t.size() - 2)).trimmed();
}

bool IsComment(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    return t.startsWith(';') || t.startsWith('#');
}

// "key = value" -> key; nullopt for lines that hold no key.
std::optional<QString> KeyOf(const QByteArray& line) {
    // The order matters: ";a=1" and "[a=1]" both contain an equals sign but are a comment and a
    // section. "=1" has no key and is refused below.
    if (IsComment(line) || SectionName(line)) return std::nullopt;
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0) return std::nullopt;
    QString key = QString::fromUtf8(line.left(eq)).trimmed();
    if (key.isEmpty()) return std::nullopt;
    return key;
}

// A line the store understands: blank, a comment, a section or a key with its value.
bool IsReadable(const QByteArray& line) {
    return line.trimmed().isEmpty() || IsComment(line) || SectionName(line) || KeyOf(line);
}

// Meant for lines in which KeyOf found a key. Only the first equals sign separates, so "a=b=c" has
// the value "b=c".
QString ValueOf(const QByteArray& line) {
    return QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed();
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray KeyLine(const QString& key, const QString& value) {
    return key.toUtf8() + '=' + value.toUtf8();
}

}  // namespace

QString SettingsFilePath(const QString& applicationName) {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.config";
    return QDir(base).filePath(applicationName + ".ini");
}

// Only a pointer to the calls is kept, so they must outlive the store.
SettingsStore::SettingsStore(QString filePath, FileCalls& calls)
    : filePath_(std::move(filePath)), calls_(&calls) {}

std::optional<QString> SettingsStore::Load() {
    // Cleared before reading, so after a failure the store is empty and each lookup finds nothing,
    // rather than giving values from an earlier load.
    lines_.clear();
    unreadableLines_.clear();
    byteOrderMark_ = false;
    RemoveStaleTemporaries(QFileInfo(filePath_).absolutePath(), *calls_);
    const FileReading reading = ReadWholeFile(filePath_, FileKind::Settings, *calls_);
    // A missing file is no failure: it loads as an empty store, and the callers' defaults apply.
    if (reading.outcome == FileReading::Outcome::Failed) return reading.error;
    QByteArray content = reading.content;
    // Editors on some systems start a UTF-8 file with a byte-order mark; it is kept for the
    // write back, but it is not part of the first line's key.
    if (content.startsWith(kByteOrderMark)) {
        byteOrderMark_ = true;
        content.remove(0, kByteOrderMark.size());
    }
    for (QByteArray line : content.split('\n')) {
        // Save ends each line with a line feed alone, so a file with carriage returns loses them
        // when it is written back.
        if (line.endsWith('\r')) line.chop(1);
        lines_.push_back(std::move(line));
    }
    // split() yields an empty last piece for a file that ends in a line break.
    if (!lines_.empty() && lines_.back().isEmpty()) lines_.pop_back();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!IsReadable(lines_[i])) {
            // The line is only reported; it stays in the list and is written back unchanged.
            unreadableLines_ << QStringLiteral(
                                    "Line %1 of the settings file %2 cannot be read "
                                    "and is ignored: \"%3\"")
                                    .arg(i + 1)
                                    .arg(filePath_, QString::fromUtf8(lines_[i]));
        }
    }
    return std::nullopt;
}

// The first section of that name counts, in any letter case; keys in a later one of the same name
// are not found.
std::optional<std::size_t> SettingsStore::FindSection(const QString& section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i]);
        if (name && SameName(*name, section)) return i;
    }
    return std::nullopt;
}

// The index just past the section: the next section's line, or the number of lines for the last
// section.
std::size_t SettingsStore::EndOfSection(std::size_t sectionLine) const {
    std::size_t i = sectionLine + 1;
    while (i < lines_.size() && !SectionName(lines_[i])) ++i;
    return i;
}

// With a key given twice the first line wins. Value and SetValue both search here, so a value set
// is the one read back.
std::optional<std::size_t> SettingsStore::FindKey(std::size_t sectionLine,
                                                  const QString& key) const {
    const std::size_t end = EndOfSection(sectionLine);
    for (std::size_t i = sectionLine + 1; i < end; ++i) {
        const auto name = KeyOf(lines_[i]);
        if (name && SameName(*name, key)) return i;
    }
    return std::nullopt;
}

std::optional<QString> SettingsStore::Value(const QString& section, const QString& key) const {
    const auto sectionLine = FindSection(section);
    if (!sectionLine) return std::nullopt;
    const auto keyLine = FindKey(*sectionLine, key);
    if (!keyLine) return std::nullopt;
    return ValueOf(lines_[*keyLine]);
}

bool SettingsStore::SetValue(const QString& section, const QString& key, const QString& value) {
    // A line break would split the value into two lines at the next load. Nothing is changed in
    // this case.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) return false;
    auto sectionLine = FindSection(section);
    if (!sectionLine) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines_.empty() && !lines_.back().trimmed().isEmpty()) lines_.emplace_back();
        lines_.push_back('[' + section.toUtf8() + ']');
        sectionLine = lines_.size() - 1;
    }
    if (const auto keyLine = FindKey(*sectionLine, key)) {
        lines_[*keyLine] = KeyLine(key, value);
        return true;
    }
    // After the section's last key, so that blank lines before the next section stay there.
    std::size_t insertAt = *sectionLine + 1;
    const std::size_t end = EndOfSection(*sectionLine);
    for (std::size_t i = *sectionLine + 1; i < end; ++i) {
        // With "[s]", "a=1", "" and "[t]" at 0 to 3, insertAt ends at 2, so a new key goes
        // directly below "a=1". Comments count as filled lines, too.
        if (!lines_[i].trimmed().isEmpty()) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), KeyLine(key, value));
    return true;
}

// On failure the lines stay in memory, so the call can be repeated.
std::optional<QString> SettingsStore::Save() const {
    QByteArray content = byteOrderMark_ ? kByteOrderMark : QByteArray();
    for (const QByteArray& line : lines_) content += line + '\n';
    QString error = WriteFileAtomically(filePath_, content, FileKind::Settings, *calls_);
    if (error.isEmpty()) return std::nullopt;
    return error;
}

}  // namespace q8
