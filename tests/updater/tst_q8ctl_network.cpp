// q8ctl with ports behind a serial server: the ports list with network entries, info through a
// real ser2net in front of a simulated device (and with the server stopped), the link
// remembered by URL, and the --port URL and --ca values.
#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <filesystem>
#include <map>

#include "network_test_server.h"
#include "q8ctl_process.h"
#include "ser2net_server.h"
#include "test_ca.h"

using q8::test::CalibratedDevice;
using q8::test::JsonLines;
using q8::test::Q8ctlHome;
using q8::test::Q8ctlRun;
using q8::test::WritePortEntry;

namespace {

QString UrlOf(const q8test::Ser2net& server) {
    return QString::fromStdString(server.url());
}

QString Refused(std::uint16_t port, const QString& host = QStringLiteral("127.0.0.1")) {
    return QStringLiteral(
               "cannot connect to %1:%2: the connection was refused (is the "
               "serial server running, and listening on that port?)")
        .arg(host)
        .arg(port);
}

QString Canonical(const std::filesystem::path& path) {
    return QString::fromStdString(std::filesystem::canonical(path).string());
}

QString FreeUrl() {
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(q8::test::FreeLoopbackPort());
}

bool HasIpv6Loopback() {
    const q8::test::Descriptor probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return probe.get() >= 0 &&
           ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The link of the Standard device at 9600 without parity that ser2net's line carries.
const QStringList kStandardLink{"--protocol", "standard", "--baud",    "9600",
                                "--parity",   "none",     "--address", "17"};

}  // namespace

class TestQ8ctlNetwork : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        if (!q8test::Ser2net::Available()) QSKIP("ser2net is not installed");
    }

    // A device entry keeps its line; a URL entry shows its URL, no stable name and what a
    // connect to its server found, in text and in JSON.
    void portsListsNetworkEntries() {
        q8test::SimLine behind(std::vector<q8sim::DeviceConfig>{});
        q8test::Ser2net server(behind.portPath());
        q8test::PortDir folder;
        q8test::SimLine device(folder, {}, 1);
        const std::uint16_t nobody = q8::test::FreeLoopbackPort();
        const QString deadUrl = QStringLiteral("rfc2217://127.0.0.1:%1?latency=5").arg(nobody);
        WritePortEntry(folder.path(), 5, UrlOf(server));
        WritePortEntry(folder.path(), 6, deadUrl);
        const Q8ctlHome home;

        const Q8ctlRun text = home.Run(device, {"ports"});
        QCOMPARE(text.exitCode, 0);
        QCOMPARE(text.out, QStringLiteral("COM1\t%1\t-\tfree\n"
                                          "COM5\t%2\t-\treachable, COM port option accepted\n"
                                          "COM6\t%3\t-\t%4\n")
                               .arg(Canonical(folder.path() / "COM1"), UrlOf(server), deadUrl,
                                    Refused(nobody)));

        const Q8ctlRun json = home.Run(device, {"ports", "--json"});
        QCOMPARE(json.exitCode, 0);
        const std::vector<QJsonObject> events = JsonLines(json.out);
        QCOMPARE(events.size(), std::size_t{4});
        QCOMPARE(events[0].value("device").toString(), Canonical(folder.path() / "COM1"));
        QCOMPARE(events[0].value("access").toString(), QStringLiteral("free"));
        QVERIFY(!events[0].contains("network"));
        const std::map<int, std::tuple<QString, QString, QString, QString>> network{
            {1,
             {UrlOf(server), "ok", "accepted",
              QStringLiteral("reachable, COM port option accepted")}},
            {2, {deadUrl, "refused", "not tried", Refused(nobody)}},
        };
        for (const auto& [index, expected] : network) {
            const auto& [url, connect, negotiation, words] = expected;
            const QJsonObject& event = events[static_cast<std::size_t>(index)];
            QCOMPARE(event.value("event").toString(), QStringLiteral("port"));
            QCOMPARE(event.value("port").toString(), index == 1 ? "COM5" : "COM6");
            QCOMPARE(event.value("device").toString(), url);
            QVERIFY(event.value("stable_name").isNull());
            QCOMPARE(event.value("text").toString(), words);
            const QJsonObject check = event.value("network").toObject();
            QCOMPARE(check.value("connect").toString(), connect);
            QCOMPARE(check.value("negotiation").toString(), negotiation);
            QCOMPARE(check.value("text").toString(), words);
        }
        QCOMPARE(events[3].value("ports").toInt(), 3);
    }

    // info --port URL reads the device behind the server: every value its own; the link is
    // remembered under the URL. With the server stopped: the plain words and a link fault. A raw
    // server keeps its own line: the device there is at the rate the first link tried names (the
    // stored settings' 115200), so that the rate printed is the device's. A server on the IPv6
    // loopback is reached by its bracketed address, and one on 127.0.0.1 by "localhost" (which
    // resolves to ::1 first on some systems: every address is tried in turn).
    void infoThroughSerialServer_data() {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QString>("listenOn");
        QTest::addColumn<QString>("urlHost");
        QTest::addColumn<QString>("downHost");  // as the refusal names it
        const struct {
            const char* name;
            bool raw;
            const char* listenOn;
            const char* urlHost;
            const char* downHost;
        } rows[] = {
            {"rfc2217", false, "127.0.0.1", "", "127.0.0.1"},
            {"tcp", true, "127.0.0.1", "", "127.0.0.1"},
            {"rfc2217 on ::1", false, "::1", "", "[::1]"},
            {"localhost, server on 127.0.0.1", false, "127.0.0.1", "localhost", "localhost"},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.name) << row.raw << QString(row.listenOn) << QString(row.urlHost)
                                    << QString(row.downHost);
        }
    }
    void infoThroughSerialServer() {
        QFETCH(bool, raw);
        QFETCH(QString, listenOn);
        QFETCH(QString, urlHost);
        QFETCH(QString, downHost);
        if (listenOn == "::1" && !HasIpv6Loopback()) QSKIP("no IPv6 loopback here");
        const QString baud = raw ? QStringLiteral("115200") : QStringLiteral("9600");
        q8test::SimLine behind(CalibratedDevice(17, 0, raw ? 0 : 4, 0));
        q8test::Ser2netOptions options;
        options.listenOn = listenOn.toStdString();
        options.urlHost = urlHost.toStdString();
        if (raw) {
            options.accepter = q8test::Ser2netOptions::Accepter::Raw;
            options.line = "115200n81";
        }
        q8test::Ser2net server(behind.portPath(), options);
        const QString url = UrlOf(server);
        const QStringList link{"--port", url,        "--protocol", "standard",  "--baud",
                               baud,     "--parity", "none",       "--address", "17"};
        const Q8ctlHome home;

        const Q8ctlRun info = home.Run(behind, QStringList{"info"} + link);
        QVERIFY2(info.exitCode == 0, qPrintable(info.err));
        for (const QString& expected :
             {QStringLiteral("port: COM1 (%1)\n").arg(url), QStringLiteral("device: %1\n").arg(url),
              QStringLiteral("address: 17\n"), QStringLiteral("protocol: Standard\n"),
              QStringLiteral("baud: %1\n").arg(baud), QStringLiteral("parity: none\n"),
              QStringLiteral("serial number: 4711\n"), QStringLiteral("version: 1.10\n"),
              QStringLiteral("angle offsets: 1.500 -2.250 0.125\n"),
              QStringLiteral("directions: 1 0 1\n"), QStringLiteral("damping: 250\n"),
              QStringLiteral("output range: 2\n")}) {
            QVERIFY2(info.out.contains(expected), qPrintable(expected + " in:\n" + info.out));
        }
        QFile links(home.Path() + QStringLiteral("/state/q8/links"));
        QVERIFY(links.open(QIODevice::ReadOnly));
        QVERIFY2(links.readAll().contains((url + "\t17\tstandard\t" + baud + "\tnone\n").toUtf8()),
                 qPrintable(url));

        const std::uint16_t port = server.port();
        server.Stop();
        const Q8ctlRun down = home.Run(behind, QStringList{"info"} + link);
        QCOMPARE(down.exitCode, 5);
        QVERIFY2((down.out + down.err)
                     .contains(QStringLiteral("COM1 (%1): %2.").arg(url, Refused(port, downHost))),
                 qPrintable(down.out + down.err));
    }

    // A +tls port's server is checked against --ca when its URL names no CA: with it the device
    // is read; without it, the certificate's problem in plain words and a link fault.
    void tlsPortWithTheCaGiven() {
        const q8test::TestCa ca;
        q8test::SimLine behind(CalibratedDevice(17, 0, 4, 0));
        q8test::Ser2netOptions options;
        options.keyFile = ca.server().key;
        options.certFile = ca.server().cert;
        q8test::Ser2net server(behind.portPath(), options);
        const QString url = UrlOf(server);
        QVERIFY(url.startsWith("rfc2217+tls://"));
        const Q8ctlHome home;

        const Q8ctlRun info = home.Run(behind, QStringList{"info", "--port", url, "--ca",
                                                           QString::fromStdString(ca.caFile())} +
                                                   kStandardLink);
        QVERIFY2(info.exitCode == 0, qPrintable(info.err));
        QVERIFY2(info.out.contains(QStringLiteral("port: COM1 (%1)\n").arg(url)),
                 qPrintable(info.out));
        QVERIFY(info.out.contains("serial number: 4711\n"));
        QVERIFY(info.out.contains("damping: 250\n"));

        const Q8ctlRun untrusted =
            home.Run(behind, QStringList{"info", "--port", url} + kStandardLink);
        QCOMPARE(untrusted.exitCode, 5);
        const QString reason =
            QStringLiteral(
                "COM1 (%1): the certificate of 127.0.0.1:%2 is not signed by a trusted "
                "CA (give its CA with --ca FILE).")
                .arg(url)
                .arg(server.port());
        QVERIFY2((untrusted.out + untrusted.err).contains(reason),
                 qPrintable(untrusted.out + untrusted.err));
    }

    // A URL named twice (with other options) is one port; a COM entry holding it keeps its
    // number; another URL gets a number of its own; a malformed one or a missing CA file is a
    // usage error with the reason.
    void portValues() {
        q8test::PortDir folder;
        q8test::SimLine device(folder, {}, 1);
        const QString kept = FreeUrl();
        const QString other = FreeUrl();
        WritePortEntry(folder.path(), 7, kept);
        const Q8ctlHome home;

        const Q8ctlRun diagnose =
            home.Run(device, QStringList{"diagnose", "--port", kept, "--port",
                                         kept + QStringLiteral("/?latency=5"), "--port", other} +
                                 kStandardLink);
        QCOMPARE(diagnose.exitCode, 3);
        const QStringList lines = diagnose.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("COM7 (%1): cannot connect").arg(kept)),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QStringLiteral("COM1 (%1): cannot connect").arg(other)),
                 qPrintable(lines[1]));

        const Q8ctlRun malformed = home.Run(device, {"info", "--port", "rfc2217://plant-gw"});
        QCOMPARE(malformed.exitCode, 2);
        QVERIFY2(malformed.err.contains("no port in 'rfc2217://plant-gw'"),
                 qPrintable(malformed.err));
        const Q8ctlRun noCa = home.Run(
            device, {"info", "--port", "rfc2217+tls://127.0.0.1:4001", "--ca", "/nonexistent.pem"});
        QCOMPARE(noCa.exitCode, 2);
        QVERIFY2(noCa.err.contains("no such CA file: '/nonexistent.pem'"), qPrintable(noCa.err));
    }
};

QTEST_GUILESS_MAIN(TestQ8ctlNetwork)
#include "tst_q8ctl_network.moc"
