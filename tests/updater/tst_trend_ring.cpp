// The live trend's memory on its own: a failed reading splits the runs and never becomes a value,
// the ring stays within its capacity however long it runs, a long span keeps fewer readings, the
// drawn points are thinned to a limit, and the CSV of the shown span.
#include <QTest>

#include "window/trend_ring.h"

using namespace q8;

namespace {

constexpr qint64 kStart = 1'700'000'000'000;

LiveReading Reading(qint64 at, double x) {
    return {at, true, {x, x + 1, x + 2}, 20.0 + x};
}

LiveReading Failed(qint64 at) {
    return {at, false, {}, 0.0};
}

}  // namespace

class TestTrendRing : public QObject {
    Q_OBJECT

  private slots:
    void failedReadingSplitsTheRuns() {
        TrendRing ring;
        qint64 t = kStart;
        for (int i = 0; i < 5; ++i) ring.Add(Reading(t += 100, 1.0 + i));
        ring.Add(Failed(t += 100));
        ring.Add(Failed(t += 100));  // one gap however many fail
        for (int i = 0; i < 3; ++i) ring.Add(Reading(t += 100, 10.0 + i));
        QCOMPARE(ring.Size(), std::size_t{9});

        const std::vector<TrendRun> runs = ring.Runs(t, 1000);
        QCOMPARE(runs.size(), std::size_t{2});
        QCOMPARE(runs[0].size(), std::size_t{5});
        QCOMPARE(runs[1].size(), std::size_t{3});
        QCOMPARE(runs[0].back().values[0], 5.0);
        QCOMPARE(runs[1].front().values[0], 10.0);
        QCOMPARE(runs[1].back().secondsAgo, 0.0);
        QCOMPARE(runs[0].front().secondsAgo, -0.9);

        const QStringList csv = ring.Csv(t).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(csv.size(), 10);
        QCOMPARE(csv[0], QStringLiteral("time,x,y,z,temperature"));
        QVERIFY2(csv[1].endsWith(QStringLiteral(",1.0000,2.0000,3.0000,21.0000")),
                 qPrintable(csv[1]));
        QVERIFY2(csv[6].endsWith(QStringLiteral(".600,,,,")), qPrintable(csv[6]));
    }

    // A day of 100 ms ticks at the longest span, readings failing now and then: the ring never
    // holds more than its capacity, and the shown span is what the last minutes left.
    void ringStaysBoundedAndThinsALongSpan() {
        TrendRing ring(600);
        ring.SetSpanMinutes(60);  // one reading kept every 6 s
        qint64 t = kStart;
        for (int i = 0; i < 24 * 36000; ++i) {
            ring.Add(i % 5000 == 4999 ? Failed(t) : Reading(t, i % 360));
            QVERIFY(ring.Size() <= ring.Capacity());
            t += 100;
        }
        QCOMPARE(ring.Size(), ring.Capacity());
        const std::vector<TrendSample> shown = ring.Shown(t);
        QVERIFY(shown.size() >= 590 && shown.size() <= 600);
        QVERIFY(shown.front().msecsSinceEpoch >= t - 60 * 60 * 1000);

        ring.Clear();
        QCOMPARE(ring.Size(), std::size_t{0});
        QVERIFY(ring.Runs(t, 100).empty());
    }

    void drawnPointsAreThinnedToTheLimit() {
        TrendRing ring;
        qint64 t = kStart;
        for (int i = 0; i < 2000; ++i) ring.Add(Reading(t += 100, i));
        const std::vector<TrendRun> runs = ring.Runs(t, 300);
        QCOMPARE(runs.size(), std::size_t{1});
        QVERIFY(runs[0].size() <= 301);
        QCOMPARE(runs[0].back().values[0], 1999.0);  // the newest always drawn
        // Outside the span: nothing shown.
        QVERIFY(ring.Runs(t + 6 * 60 * 1000, 300).empty());
    }
};

QTEST_GUILESS_MAIN(TestTrendRing)
#include "tst_trend_ring.moc"
