// A view that shows nothing, lets waiting messages through as a window would and declines every
// prompt: for programs that run the core without anyone watching (benchmarks, soaks, probes).
// Derive from it to watch only what matters to you.
#pragma once

#include <QCoreApplication>

#include "core/updater_view.h"

namespace q8 {

class QuietView : public UpdaterView {
  public:
    void ShowText(ValueLabel, const QString&) override {}
    void ShowLastMessage(const QString&) override {}
    void ShowLogLine(int, bool) override {}
    void ShowAddressList(const QStringList&) override {}
    void ShowAddressEntry(int) override {}
    void ShowAddressText(const QString&) override {}
    void ShowCheckMark(MenuMark, bool) override {}
    void EnableCommand(Command, bool) override {}
    void ShowBusy(bool) override {}
    void RepaintNow() override {}
    void ProcessPendingMessages() override { QCoreApplication::processEvents(); }
    void ShowMessage(const QString&, const QString&, MessageIcon) override {}
    bool AskYesNo(const QString&, const QString&, bool) override { return false; }
    std::optional<QString> SaveFileName(const FileDialogRequest&) override { return {}; }
    std::optional<QString> OpenFileName(const FileDialogRequest&) override { return {}; }
    std::optional<QString> InputText(const QString&, const QString&, const QString&) override {
        return {};
    }
};

}  // namespace q8
