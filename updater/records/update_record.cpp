/*
 * Translates commands and outcomes to words and back, both ways through one table per enum, so a
 * word given out for a listed value can be read back.
 */
#include "records/update_record.h"

#include <array>
#include <utility>

namespace q8 {

namespace {

// A new enumerator needs a row here and a larger array size; without the row its word is empty and
// no word leads back to it.
constexpr std::array<std::pair<RecordCommand, const char*>, 4> kCommands{{
    {RecordCommand::Update, "update"},
    {RecordCommand::Resume, "resume"},
    {RecordCommand::Restore, "restore"},
    {RecordCommand::Set, "set"},
}};

constexpr std::array<std::pair<RecordOutcome, const char*>, 3> kOutcomes{{
    {RecordOutcome::Done, "done"},
    {RecordOutcome::Failed, "failed"},
    {RecordOutcome::Interrupted, "interrupted"},
}};

template <typename Value, std::size_t N>
const char* WordOf(const std::array<std::pair<Value, const char*>, N>& words, Value value) {
    for (const auto& [known, word] : words) {
        if (known == value) return word;
    }
    return "";
}

// The match is exact, case included: "done" gives Done, while "Done" or an empty text gives
// nothing.
template <typename Value, std::size_t N>
std::optional<Value> ValueOf(const std::array<std::pair<Value, const char*>, N>& words,
                             const QString& word) {
    for (const auto& [value, known] : words) {
        if (word == QLatin1String(known)) return value;
    }
    return std::nullopt;
}

}  // namespace

const char* CommandWord(RecordCommand command) {
    return WordOf(kCommands, command);
}

std::optional<RecordCommand> CommandOfWord(const QString& word) {
    return ValueOf(kCommands, word);
}

const char* OutcomeWord(RecordOutcome outcome) {
    return WordOf(kOutcomes, outcome);
}

std::optional<RecordOutcome> OutcomeOfWord(const QString& word) {
    return ValueOf(kOutcomes, word);
}

}  // namespace q8
