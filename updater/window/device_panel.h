// The device panel beside the main form (View > Device Panel): the connected device's identity,
// its link, its configuration and whether an unfinished update waits for it; the three angles on
// polygon dials with the temperature; the live trend. It shows what the core's connection holds
// and the readings the refresh tick hands over; changing a setting goes through the window's
// own menu commands.
#pragma once

#include <QDockWidget>
#include <QMap>
#include <array>

#include "core/updater_core.h"
#include "window/device_panel_texts.h"
#include "window/trend_chart.h"

class QAbstractButton;
class QAction;
class QLabel;
class QFormLayout;

namespace W5Controls {
class PolygonDial;
}

namespace q8 {

struct MainWindowControls;

class DevicePanel : public QDockWidget {
    Q_OBJECT

  public:
    // menus: the window's menu commands the panel's buttons trigger.
    DevicePanel(UpdaterCore& core, const MainWindowControls& menus, TrendChart::Prompts prompts,
                QWidget* parent);
    ~DevicePanel() override;

    // Everything shown from the connection again (while the panel is visible).
    void ShowDevice();
    void TakeReading(const LiveReading& reading);

    TrendChart& Trend() const { return *trend_; }
    W5Controls::PolygonDial* Dial(int axis) const {
        return dials_.at(static_cast<std::size_t>(axis));
    }
    // The label of a row by its key ("SerialNo", "MultiDropDelay", ...); null for none.
    QLabel* Value(const QString& key) const { return values_.value(key, nullptr); }

  signals:
    void closedByOperator();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* BuildDevicePage();
    QWidget* BuildDials();
    QWidget* BuildCommands(const MainWindowControls& menus);
    void AddRows(QFormLayout* form, const std::vector<PanelRow>& rows);
    void ShowRows(const std::vector<PanelRow>& rows);

    UpdaterCore& core_;
    QMap<QString, QLabel*> values_;
    std::array<W5Controls::PolygonDial*, 3> dials_{};
    std::array<QLabel*, 3> dialTexts_{};
    QLabel* temperature_ = nullptr;
    QAbstractButton* restore_ = nullptr;
    TrendChart* trend_ = nullptr;
};

}  // namespace q8
