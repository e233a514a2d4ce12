// The live trend of the device panel: the last minutes of the three angles and the temperature
// in a Qt chart, with the span (minutes), pause, clear and a CSV export of what is shown. A failed
// reading splits each line: the chart draws a run of readings per line series, never a value for
// the gap. Readings arrive with every tick; the chart is redrawn at most four times a second, and
// only while it is visible.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/updater_view.h"
#include "window/trend_ring.h"

class QAbstractButton;
class QChart;
class QLineSeries;
class QSpinBox;
class QValueAxis;

namespace q8 {

class TrendChart : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRedrawIntervalMs = 250;
    static constexpr std::size_t kMostDrawnPoints = 1200;  // a line, all its runs together

    // The file dialog of the export and the message when it fails.
    struct Prompts {
        std::function<std::optional<QString>(const FileDialogRequest&)> saveFileName;
        std::function<void(const QString& text)> showFailure;
    };

    TrendChart(Prompts prompts, QWidget* parent = nullptr);
    ~TrendChart() override;

    void TakeReading(const LiveReading& reading);
    void SetMinutes(int minutes);
    int Minutes() const;
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    void Clear();
    void ExportCsv();

    const TrendRing& Ring() const { return ring_; }
    QChart* Chart() const { return chart_; }
    // The line series that draw one quantity (0..2 the angles, 3 the temperature) now: one for
    // each run shown, oldest first.
    std::vector<QLineSeries*> SeriesOf(int quantity) const;
    // Draws what the ring holds now (the timer does this while visible).
    void Redraw();

  signals:
    void minutesChanged(int minutes);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void BuildControls();
    QLineSeries* SeriesFor(int quantity, std::size_t run);
    void FitAxes(const std::vector<TrendRun>& runs);

    Prompts prompts_;
    TrendRing ring_;
    bool paused_ = false;
    bool dirty_ = false;
    QTimer redraw_;
    QChart* chart_ = nullptr;
    QValueAxis* timeAxis_ = nullptr;
    QValueAxis* angleAxis_ = nullptr;
    QValueAxis* temperatureAxis_ = nullptr;
    QSpinBox* minutes_ = nullptr;
    QAbstractButton* pause_ = nullptr;
    // Every series made so far, per quantity; those beyond the runs shown are kept empty.
    std::array<std::vector<QLineSeries*>, kTrendQuantities> series_;
    std::array<std::size_t, kTrendQuantities> used_{};
};

}  // namespace q8
