// A view for tests of the updater's operations: it keeps what the operations showed, in order,
// answers their prompts as the test says, and lets messages through like a window would, without
// any platform.
#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/updater_view.h"

namespace q8::test {

// Stands in for the updater's window in tests: calls from the operations are stored in public
// fields, and prompts are answered from fields the test fills in beforehand. A test sets the
// answers, runs an operation, then reads the records back. Value texts and address changes also go
// into one shared event list, so their order relative to each other can be checked. Label names in
// that list come from a table indexed by the enum's integer value, so the table must follow the
// order of ValueLabel.
inline QString NameOf(ValueLabel label) {
    // The array size is tied to the enum: more names than kValueLabelCount would not compile, but
    // a missing one would leave a null entry at the end.
    static const char* const names[kValueLabelCount] = {"lblCOMPort",
                                                        "lblSerialNo",
                                                        "lblVersion",
                                                        "lblProductID",
                                                        "lblDeviceType",
                                                        "lblCalibrationStatus",
                                                        "lblCommunicationsMode",
                                                        "lblAngle(2)",
                                                        "lblTemperature",
                                                        "Panel(1)",
                                                        "Panel(2)"};
    return QString::fromLatin1(names[static_cast<int>(label)]);
}

class RecordingView : public UpdaterView {
  public:
    struct Message {
        QString caption;
        QString text;
        MessageIcon icon;
    };
    struct Question {
        QString caption;
        QString text;
        bool noIsDefault;
    };
    struct InputRequest {
        QString title;
        QString prompt;
        QString preset;
    };

    // Answers.
    std::optional<QString> saveAnswer;  // nullopt: the operator cancels
    // This and the input answer start as nullopt, so a test that sets neither gets no file name
    // and no text.
    std::optional<QString> openAnswer;
    std::optional<QString> inputAnswer;
    bool yesAnswer = false;
    // Asked as each update step begins; false stops the update there. Empty: it goes on.
    std::function<bool(UpdateStep)> onUpdateStep;

    // What was shown and asked.
    QStringList events;  // e.g. "lblTemperature = NA", "address entry 11"
    std::map<ValueLabel, QString> texts;
    std::map<MenuMark, bool> marks;
    std::map<Command, bool> enabled;
    QStringList addressEntries;
    // Holds the text from whichever came last, a chosen list entry or a directly shown text.
    QString addressText;
    QString lastMessage;
    // Back at 0 once each busy start has had its end; negative after an end without a start.
    int busyDepth = 0;
    int repaints = 0;
    int messageRounds = 0;
    std::function<void()> onMessageRound;  // runs in every round, before the messages
    std::vector<FileDialogRequest> saveRequests;
    std::vector<FileDialogRequest> openRequests;
    std::vector<Question> questions;
    std::vector<Message> messages;
    std::vector<InputRequest> inputRequests;

    QString Text(ValueLabel label) const {
        // Looked up with find because operator[] would add the label to the map, and cannot be
        // used in a const method.
        const auto found = texts.find(label);
        return found == texts.end() ? QString() : found->second;
    }

    void ShowText(ValueLabel label, const QString& text) override {
        texts[label] = text;
        events << NameOf(label) + QStringLiteral(" = ") + text;
    }
    void ShowLastMessage(const QString& message) override { lastMessage = message; }
    void ShowLogLine(int, bool) override {}
    void ShowAddressList(const QStringList& entries) override {
        addressEntries = entries;
        events << QStringLiteral("address list of %1").arg(entries.size());
    }
    void ShowAddressEntry(int index) override {
        // value() gives an empty string for an index outside the list, such as -1, so that is no
        // error here. The entries are those of the latest ShowAddressList.
        addressText = addressEntries.value(index);
        events << QStringLiteral("address entry %1").arg(index);
    }
    void ShowAddressText(const QString& text) override {
        addressText = text;
        events << QStringLiteral("address text %1").arg(text);
    }
    void ShowCheckMark(MenuMark mark, bool checked) override { marks[mark] = checked; }
    void EnableCommand(Command command, bool on) override { enabled[command] = on; }
    void ShowBusy(bool busy) override { busyDepth += busy ? 1 : -1; }
    void RepaintNow() override { ++repaints; }
    void ProcessPendingMessages() override {
        // Counted before the hook runs, so the hook sees the number of its own round, 1 in the
        // first.
        ++messageRounds;
        if (onMessageRound) onMessageRound();
        // Timers and queued calls due now run inside the operation's own call, and may reach this
        // view again before it returns.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) override {
        messages.push_back({caption, text, icon});
    }
    bool AskYesNo(const QString& caption, const QString& text, bool noIsDefault) override {
        // noIsDefault is only recorded; the reply is yesAnswer for every question until the test
        // changes it.
        questions.push_back({caption, text, noIsDefault});
        return yesAnswer;
    }
    bool BeginUpdateStep(UpdateStep step) override {
        return onUpdateStep ? onUpdateStep(step) : true;
    }
    std::optional<QString> SaveFileName(const FileDialogRequest& request) override {
        // Recorded before the answer is given, so a cancelled request is in the list too.
        saveRequests.push_back(request);
        return saveAnswer;
    }
    std::optional<QString> OpenFileName(const FileDialogRequest& request) override {
        openRequests.push_back(request);
        return openAnswer;
    }
    std::optional<QString> InputText(const QString& title, const QString& prompt,
                                     const QString& preset) override {
        inputRequests.push_back({title, prompt, preset});
        return inputAnswer;
    }
};

}  // namespace q8::test
