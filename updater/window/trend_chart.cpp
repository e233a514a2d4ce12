#include "window/trend_chart.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/stored_settings.h"

namespace q8 {

namespace {

const std::array<QString, kTrendQuantities> kNames{
    QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("Temperature")};
const std::array<QColor, kTrendQuantities> kColours{QColor(200, 40, 40), QColor(40, 140, 40),
                                                    QColor(40, 80, 200), QColor(150, 100, 20)};
constexpr int kTemperature = 3;

struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void Take(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Some room above and below; a flat line gets a band of its own.
    std::pair<double, double> Padded(double band) const {
        if (!(low <= high)) return {-band, band};
        const double room = std::max((high - low) * 0.1, band / 10);
        return {low - room, high + room};
    }
};

}  // namespace

TrendChart::TrendChart(Prompts prompts, QWidget* parent)
    : QWidget(parent), prompts_(std::move(prompts)) {
    setObjectName(QStringLiteral("trend"));
    chart_ = new QChart;
    chart_->setObjectName(QStringLiteral("trendChart"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    timeAxis_ = new QValueAxis(chart_);
    timeAxis_->setTitleText(QStringLiteral("s"));
    timeAxis_->setLabelFormat(QStringLiteral("%d"));
    angleAxis_ = new QValueAxis(chart_);
    angleAxis_->setTitleText(QStringLiteral("\u00B0"));
    temperatureAxis_ = new QValueAxis(chart_);
    temperatureAxis_->setTitleText(QStringLiteral("\u00B0C"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(angleAxis_, Qt::AlignLeft);
    chart_->addAxis(temperatureAxis_, Qt::AlignRight);
    // The first series of each line stands in the legend.
    for (int q = 0; q < kTrendQuantities; ++q) SeriesFor(q, 0);
    BuildControls();
    SetMinutes(5);

    redraw_.setInterval(kRedrawIntervalMs);
    connect(&redraw_, &QTimer::timeout, this, [this] {
        if (dirty_) Redraw();
    });
}

TrendChart::~TrendChart() = default;

void TrendChart::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QChartView(chart_, this);  // owns the chart
    view->setObjectName(QStringLiteral("trendView"));
    view->setRenderHint(QPainter::Antialiasing, false);
    view->setMinimumHeight(180);
    layout->addWidget(view, 1);

    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    row->addWidget(new QLabel(QStringLiteral("Minutes shown"), this));
    minutes_ = new QSpinBox(this);
    minutes_->setObjectName(QStringLiteral("trendMinutes"));
    minutes_->setRange(kFewestTrendMinutes, kMostTrendMinutes);
    row->addWidget(minutes_);
    auto* pause = new QPushButton(QStringLiteral("Pause"), this);
    pause->setObjectName(QStringLiteral("trendPause"));
    pause->setCheckable(true);
    pause_ = pause;
    row->addWidget(pause);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("trendClear"));
    row->addWidget(clear);
    auto* exportCsv = new QPushButton(QStringLiteral("Export CSV..."), this);
    exportCsv->setObjectName(QStringLiteral("trendExport"));
    row->addWidget(exportCsv);
    row->addStretch(1);

    connect(minutes_, &QSpinBox::valueChanged, this, [this](int minutes) {
        ring_.SetSpanMinutes(minutes);
        dirty_ = true;
        emit minutesChanged(minutes);
    });
    connect(pause, &QAbstractButton::toggled, this, [this](bool on) { SetPaused(on); });
    connect(clear, &QAbstractButton::clicked, this, [this] { Clear(); });
    connect(exportCsv, &QAbstractButton::clicked, this, [this] { ExportCsv(); });
}

QLineSeries* TrendChart::SeriesFor(int quantity, std::size_t run) {
    auto& made = series_[static_cast<std::size_t>(quantity)];
    while (made.size() <= run) {
        auto* series = new QLineSeries(chart_);
        series->setName(kNames[static_cast<std::size_t>(quantity)]);
        series->setColor(kColours[static_cast<std::size_t>(quantity)]);
        chart_->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(quantity == kTemperature ? temperatureAxis_ : angleAxis_);
        if (!made.empty()) {
            for (QLegendMarker* marker : chart_->legend()->markers(series)) {
                marker->setVisible(false);
            }
        }
        made.push_back(series);
    }
    return made[run];
}

void TrendChart::TakeReading(const LiveReading& reading) {
    if (paused_) return;
    ring_.Add(reading);
    dirty_ = true;
}

void TrendChart::SetMinutes(int minutes) {
    minutes_->setValue(std::clamp(minutes, kFewestTrendMinutes, kMostTrendMinutes));
    ring_.SetSpanMinutes(minutes_->value());
    dirty_ = true;
}

int TrendChart::Minutes() const {
    return minutes_->value();
}

void TrendChart::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // What was not taken while paused is not drawn over.
    if (!paused) ring_.AddGap(QDateTime::currentMSecsSinceEpoch());
    if (pause_->isChecked() != paused) pause_->setChecked(paused);
}

void TrendChart::Clear() {
    ring_.Clear();
    dirty_ = true;
    Redraw();
}

std::vector<QLineSeries*> TrendChart::SeriesOf(int quantity) const {
    const auto& made = series_.at(static_cast<std::size_t>(quantity));
    return {made.begin(),
            made.begin() + static_cast<std::ptrdiff_t>(used_[static_cast<std::size_t>(quantity)])};
}

void TrendChart::Redraw() {
    dirty_ = false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::vector<TrendRun> runs = ring_.Runs(now, kMostDrawnPoints);
    for (int q = 0; q < kTrendQuantities; ++q) {
        const auto index = static_cast<std::size_t>(q);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(runs[r].size()));
            for (const TrendPoint& p : runs[r]) points.append({p.secondsAgo, p.values[index]});
            SeriesFor(q, r)->replace(points);
        }
        for (std::size_t r = runs.size(); r < used_[index]; ++r) series_[index][r]->clear();
        used_[index] = runs.size();
    }
    FitAxes(runs);
}

void TrendChart::FitAxes(const std::vector<TrendRun>& runs) {
    timeAxis_->setRange(-static_cast<double>(ring_.SpanMs()) / 1000.0, 0.0);
    Range angles;
    Range temperature;
    for (const TrendRun& run : runs) {
        for (const TrendPoint& p : run) {
            for (int q = 0; q < kTemperature; ++q)
                angles.Take(p.values[static_cast<std::size_t>(q)]);
            temperature.Take(p.values[kTemperature]);
        }
    }
    const auto [aLow, aHigh] = angles.Padded(1.0);
    angleAxis_->setRange(aLow, aHigh);
    const auto [tLow, tHigh] = temperature.Padded(1.0);
    temperatureAxis_->setRange(tLow, tHigh);
}

void TrendChart::ExportCsv() {
    const QString csv = ring_.Csv(QDateTime::currentMSecsSinceEpoch());
    if (!prompts_.saveFileName) return;
    const FileDialogRequest request{QStringLiteral("Export Trend"), QStringLiteral("trend.csv"),
                                    QString(), QStringLiteral("CSV Files (*.csv)|*.csv"), 1};
    const std::optional<QString> chosen = prompts_.saveFileName(request);
    if (!chosen) return;
    QSaveFile file(*chosen);
    const QByteArray bytes = csv.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (prompts_.showFailure) {
            prompts_.showFailure(QStringLiteral("The trend was not saved to %1: %2")
                                     .arg(*chosen, file.errorString()));
        }
    }
}

void TrendChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    redraw_.start();
    Redraw();
}

void TrendChart::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    redraw_.stop();
}

}  // namespace q8
