// The updater's own connect to a port behind a serial server: what it finds against a real
// ser2net (telnet and raw accepters), a server that refuses the COM port option or hangs up, and
// a port nobody listens on; the answer it reads from a telnet server's bytes; the TLS verdicts;
// and how the port checks, the names and the journals treat a COM entry that holds a URL.
#include <QDir>
#include <QFile>
#include <QSslError>
#include <QTest>
#include <filesystem>
#include <memory>

#include "core/code_texts.h"
#include "device/network_port_check.h"
#include "device/network_tls.h"
#include "device/port_access.h"
#include "device/port_diagnosis.h"
#include "device/port_display_name.h"
#include "device/telnet_option_reply.h"
#include "network_test_server.h"
#include "ser2net_server.h"
#include "sim_line.h"
#include "test_ca.h"
#include "update/journal_match.h"

using namespace q8;
using q8::test::ScriptedServer;
using q8::test::WritePortEntry;

// The three enums become column types of the data tables below. The macro has to stand outside any
// namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(q8::NetworkCheck::Kind)
Q_DECLARE_METATYPE(q8::NetworkCheck::Negotiation)
Q_DECLARE_METATYPE(q8::PortVerdict)

namespace {

QString Where(std::uint16_t port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// Shared by the row that checks the bare connect and the row that checks the diagnosis, so both
// expect the very same sentence.
QString RefusedText(std::uint16_t port) {
    return QStringLiteral(
               "cannot connect to %1: the connection was refused (is the serial server "
               "running, and listening on that port?)")
        .arg(Where(port));
}

QString UrlOf(const q8test::Ser2net& server) {
    return QString::fromStdString(server.url());
}

q8test::Ser2netOptions RawAccepter() {
    q8test::Ser2netOptions options;
    options.accepter = q8test::Ser2netOptions::Accepter::Raw;
    return options;
}

// Sets the key and the certificate and leaves the accepter at its default. That is why the TLS
// rows that succeed also expect the COM port option to be accepted.
q8test::Ser2netOptions TlsAccepter(const q8test::CertificateFiles& files) {
    q8test::Ser2netOptions options;
    options.keyFile = files.key;
    options.certFile = files.cert;
    return options;
}

// A silent device line behind a telnet (COM port option) and a raw ser2net, each on a line of
// its own, TLS servers with each kind of certificate, and the two scripted servers.
struct Servers {
    // The order of the members matters. They are built from top to bottom, so the lines exist
    // before the servers that take their paths, and the CA before the servers that take its files;
    // they are destroyed the other way round, each server before its line.
    q8test::SimLine telnetLine{std::vector<q8sim::DeviceConfig>{}};
    q8test::SimLine rawLine{std::vector<q8sim::DeviceConfig>{}};
    q8test::SimLine tlsLine{std::vector<q8sim::DeviceConfig>{}};
    q8test::Ser2net telnet{telnetLine.portPath()};
    q8test::Ser2net raw{rawLine.portPath(), RawAccepter()};
    q8test::TestCa ca;
    q8test::Ser2net tls{tlsLine.portPath(), TlsAccepter(ca.server())};
    // These servers share tlsLine and differ from tls only in their certificate, so a different
    // verdict can come from nothing else.
    q8test::Ser2net expired{tlsLine.portPath(), TlsAccepter(ca.expired())};
    q8test::Ser2net notYetValid{tlsLine.portPath(), TlsAccepter(ca.notYetValid())};
    q8test::Ser2net otherHost{tlsLine.portPath(), TlsAccepter(ca.otherHost())};
    q8test::Ser2net otherCa{tlsLine.portPath(), TlsAccepter(ca.otherCa())};
    ScriptedServer refuser{ScriptedServer::Script::RefuseComPort};
    ScriptedServer hangUp{ScriptedServer::Script::CloseAtOnce};
    // A number and not a server: the rows that use it count on nothing listening there during the
    // whole run.
    std::uint16_t nobody = q8::test::FreeLoopbackPort();
};

// Takes ints because 0xFF in a braced list of char would be a narrowing error where char is
// signed. Appending one char at a time also keeps zero bytes, which the greeting below contains.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values) bytes.append(static_cast<char>(value));
    return bytes;
}

}  // namespace

class TestNetworkPortCheck : public QObject {
    Q_OBJECT

  private slots:
    // The check comes before the servers are built, as they cannot start without the program. A
    // skip here skips all the tests of the class, so the data functions may use servers_ without
    // asking whether it is set.
    void initTestCase() {
        if (!q8test::Ser2net::Available()) QSKIP("ser2net is not installed");
        servers_ = std::make_unique<Servers>();
    }

    void optionReply_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("reply");
        // The replies travel through the table as plain ints, so this enum needs no metatype of
        // its own.
        const auto none = static_cast<int>(ComPortReply::None);
        const auto accepted = static_cast<int>(ComPortReply::Accepted);
        const auto refused = static_cast<int>(ComPortReply::Refused);
        // Seven commands of three bytes: WILL 3, DO 3, WILL 1, DONT 1, DO 0, WILL 0 and at last DO
        // 44 (0x2C), the COM port option. The first six, a DONT among them, must be stepped over
        // without being taken for the answer.
        QTest::newRow("ser2net's greeting")
            << Bytes({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
                      0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C})
            << accepted;
        // Two data bytes come first, so the reader may not expect a command at the start. DONT 44
        // is the refusal.
        QTest::newRow("refusal after data") << Bytes({0x41, 0x42, 0xFF, 0xFE, 0x2C}) << refused;
        // The option byte has not arrived yet. The reader must neither look beyond the end nor
        // guess: with the option unknown there is no answer so far.
        QTest::newRow("answer cut after its command") << Bytes({0xFF, 0xFD}) << none;
        // 0x2B is option 43, one below the COM port option. A refusal counts only for option 44.
        QTest::newRow("another option refused") << Bytes({0xFF, 0xFE, 0x2B}) << none;
        // IAC IAC is a data byte 255: the DO 44 after it is data too.
        QTest::newRow("escaped data byte") << Bytes({0xFF, 0xFF, 0xFD, 0x2C}) << none;
        // FF FA opens the subnegotiation, FF FF in it is one data byte 255, and FF F0 ends it. The
        // bytes FF FD 2C do occur in a row, so a plain search for them would wrongly find an
        // acceptance.
        QTest::newRow("inside a subnegotiation")
            << Bytes({0xFF, 0xFA, 0x2C, 0xFF, 0xFF, 0xFD, 0x2C, 0xFF, 0xF0}) << none;
        // The subnegotiation is itself about option 44 but is no answer; the DONT 44 behind its
        // end is. The reader has to pick up again exactly after FF F0.
        QTest::newRow("after a subnegotiation")
            << Bytes({0xFF, 0xFA, 0x2C, 0x65, 0xFF, 0xF0, 0xFF, 0xFE, 0x2C}) << refused;
    }
    void optionReply() {
        QFETCH(QByteArray, received);
        QFETCH(int, reply);
        QCOMPARE(static_cast<int>(ComPortOptionReply(received)), reply);
    }

    void check_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("caFile");  // the caller's, for a URL without ca=
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<NetworkCheck::Kind>("kind");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<NetworkCheck::Negotiation>("negotiation");
        QTest::addColumn<QString>("text");  // ending in '*': the text's start
        using Kind = NetworkCheck::Kind;
        using Negotiation = NetworkCheck::Negotiation;
        // Qt Test calls the data functions after initTestCase, so the servers are running and
        // their ports are known when the rows are put together.
        const Servers& s = *servers_;
        // The default time-out is an upper limit here: the server answers, so the row does not
        // wait it out.
        QTest::newRow("ser2net telnet")
            << UrlOf(s.telnet) << QString() << kNetworkCheckTimeoutMs << Kind::Reachable << true
            << Negotiation::Accepted << QStringLiteral("reachable, COM port option accepted");
        // A raw port has no options to agree on, so the check ends with the connect and says
        // nothing about the COM port option.
        QTest::newRow("ser2net raw")
            << UrlOf(s.raw) << QString() << kNetworkCheckTimeoutMs << Kind::Reachable << true
            << Negotiation::NotTried << QStringLiteral("reachable");
        // The connect succeeds, so connected is true, but a raw port gives no telnet answer and
        // the line behind it is silent. The check has to wait out its full time, hence the short
        // 300 ms.
        QTest::newRow("raw server named rfc2217")
            << QStringLiteral("rfc2217://127.0.0.1:%1").arg(s.raw.port()) << QString() << 300
            << Kind::TimedOut << true << Negotiation::NoAnswer
            << QStringLiteral(
                   "%1 took the connection but did not answer the COM port option "
                   "within 300 ms (a raw TCP port? its URL begins tcp://)")
                   .arg(Where(s.raw.port()));
        // The caller allows 100 ms and the URL adds a latency of 200, so the text must speak of
        // 300 ms. With the time-out alone it would say 100.
        QTest::newRow("latency added to the time-out")
            << QStringLiteral("rfc2217://127.0.0.1:%1?latency=200").arg(s.raw.port()) << QString()
            << 100 << Kind::TimedOut << true << Negotiation::NoAnswer
            << QStringLiteral(
                   "%1 took the connection but did not answer the COM port option "
                   "within 300 ms*")
                   .arg(Where(s.raw.port()));
        QTest::newRow("option refused")
            << s.refuser.Url() << QString() << kNetworkCheckTimeoutMs << Kind::OptionRefused << true
            << Negotiation::Refused
            << QStringLiteral(
                   "%1 refused the COM port option (a raw TCP port? its URL begins "
                   "tcp://)")
                   .arg(Where(s.refuser.port()));
        // The same kind as a port nobody listens on, yet connected is true: the server took the
        // connection before it closed it. The flag and the text tell the two apart.
        QTest::newRow("hung up") << s.hangUp.Url() << QString() << kNetworkCheckTimeoutMs
                                 << Kind::Refused << true << Negotiation::NoAnswer
                                 << QStringLiteral(
                                        "%1 took the connection and closed it again "
                                        "(is another client using that port?)")
                                        .arg(Where(s.hangUp.port()));
        QTest::newRow("nobody listening")
            << QStringLiteral("tcp://127.0.0.1:%1").arg(s.nobody) << QString()
            << kNetworkCheckTimeoutMs << Kind::Refused << false << Negotiation::NotTried
            << RefusedText(s.nobody);
        // Names under ".invalid" are reserved and do not resolve. The words after the colon are
        // left out of the comparison, as they are not the program's own.
        QTest::newRow("no such host")
            << QStringLiteral("rfc2217://no-such-host.invalid:4001") << QString()
            << kNetworkCheckTimeoutMs << Kind::NoSuchHost << false << Negotiation::NotTried
            << QStringLiteral("cannot connect to no-such-host.invalid:4001: *");
        const QString ca = QString::fromStdString(s.ca.caFile());
        // Gives the CA in the URL itself; the server's URL must not have a query part yet, since
        // this begins one.
        const auto tlsUrl = [&](const q8test::Ser2net& server) {
            return UrlOf(server) + QStringLiteral("?ca=") + ca;
        };
        QTest::newRow("TLS, the URL's CA")
            << tlsUrl(s.tls) << QString() << kNetworkCheckTimeoutMs << Kind::Reachable << true
            << Negotiation::Accepted << QStringLiteral("reachable, COM port option accepted");
        // The CA file comes from the caller's options this time. Both ways must lead to the same
        // result as the row above.
        QTest::newRow("TLS, the caller's CA")
            << UrlOf(s.tls) << ca << kNetworkCheckTimeoutMs << Kind::Reachable << true
            << Negotiation::Accepted << QStringLiteral("reachable, COM port option accepted");
        // With no CA named in the URL or by the caller, the system's store decides, and it does
        // not know a CA made for the test. The advice to use --ca is part of the text.
        QTest::newRow("TLS, the system's store")
            << UrlOf(s.tls) << QString() << kNetworkCheckTimeoutMs << Kind::TlsUnknownCa << false
            << Negotiation::NotTried
            << QStringLiteral(
                   "the certificate of %1 is not signed by a trusted CA (give its CA "
                   "with --ca FILE)")
                   .arg(Where(s.tls.port()));
        // A CA is given, but it is not the one that signed this server's certificate, so naming
        // some CA is not enough.
        QTest::newRow("TLS, another CA")
            << tlsUrl(s.otherCa) << QString() << kNetworkCheckTimeoutMs << Kind::TlsUnknownCa
            << false << Negotiation::NotTried
            << QStringLiteral("the certificate of %1 is not signed by a trusted CA*")
                   .arg(Where(s.otherCa.port()));
        // The test's CA is given here too. Without it the missing trust would be reported first
        // and hide the expiry.
        QTest::newRow("TLS, expired")
            << tlsUrl(s.expired) << QString() << kNetworkCheckTimeoutMs << Kind::TlsExpired << false
            << Negotiation::NotTried
            << QStringLiteral("the certificate of %1 has expired").arg(Where(s.expired.port()));
        // Also a matter of the validity dates, but not expiry: it has no kind of its own and falls
        // under TlsOther, so only the text tells the user.
        QTest::newRow("TLS, not yet valid")
            << tlsUrl(s.notYetValid) << QString() << kNetworkCheckTimeoutMs << Kind::TlsOther
            << false << Negotiation::NotTried
            << QStringLiteral("the certificate of %1 is not valid yet*")
                   .arg(Where(s.notYetValid.port()));
        // The text lists the names the certificate does hold, a host name and an address, beside
        // the one that was asked for, so the user can see which side is wrong.
        QTest::newRow("TLS, another host's")
            << tlsUrl(s.otherHost) << QString() << kNetworkCheckTimeoutMs << Kind::TlsWrongHost
            << false << Negotiation::NotTried
            << QStringLiteral(
                   "the certificate of %1 is for other.example, 192.0.2.7, not for "
                   "the name 127.0.0.1")
                   .arg(Where(s.otherHost.port()));
        // The telnet server does not speak TLS, so the handshake itself fails before there is a
        // certificate to judge. Only the start of the text is fixed; the rest is the reason given
        // for the failure.
        QTest::newRow("TLS against a telnet port")
            << QStringLiteral("rfc2217+tls://127.0.0.1:%1").arg(s.telnet.port()) << QString()
            << kNetworkCheckTimeoutMs << Kind::TlsOther << false << Negotiation::NotTried
            << QStringLiteral("the TLS handshake with %1 failed: *").arg(Where(s.telnet.port()));
        // Nobody listens on this port, yet the complaint is about the CA file. The file must
        // therefore be read before the connect, or the row would end as Refused.
        QTest::newRow("unreadable CA file")
            << QStringLiteral("tcp+tls://127.0.0.1:%1?ca=/nonexistent/ca.pem").arg(s.nobody)
            << QString() << kNetworkCheckTimeoutMs << Kind::TlsOther << false
            << Negotiation::NotTried
            << QStringLiteral(
                   "cannot check the certificate of %1: cannot read the CA file "
                   "/nonexistent/ca.pem")
                   .arg(Where(s.nobody));
        // Found while the URL is read, before any connect: without a port there is nothing to
        // connect to.
        QTest::newRow("bad URL") << QStringLiteral("rfc2217://plant-gw") << QString()
                                 << kNetworkCheckTimeoutMs << Kind::BadUrl << false
                                 << Negotiation::NotTried
                                 << QStringLiteral("no port in 'rfc2217://plant-gw'");
    }
    void check() {
        QFETCH(QString, url);
        QFETCH(QString, caFile);
        QFETCH(int, timeoutMs);
        QFETCH(NetworkCheck::Kind, kind);
        QFETCH(bool, connected);
        QFETCH(NetworkCheck::Negotiation, negotiation);
        QFETCH(QString, text);
        NetworkCheckOptions options;
        // Empty in all rows but one, which leaves the choice to the URL's ca= or to the system's
        // store.
        options.caFile = caFile;
        options.timeoutMs = timeoutMs;
        const NetworkCheck result = CheckNetworkPort(url, options);
        QCOMPARE(result.kind, kind);
        QCOMPARE(result.connected, connected);
        QCOMPARE(result.negotiation, negotiation);
        // The star is only a mark of the table: chopped(1) takes it off and the rest must be the
        // start of the text. Rows without a star are compared in full.
        if (text.endsWith('*')) {
            QVERIFY2(result.text.startsWith(text.chopped(1)), qPrintable(result.text));
        } else {
            QCOMPARE(result.text, text);
        }
    }

    // Of several handshake errors, the trust problem is said first, then the expiry, then the
    // name.
    void tlsVerdicts_data() {
        QTest::addColumn<QList<QSslError>>("errors");
        QTest::addColumn<NetworkCheck::Kind>("kind");
        QTest::addColumn<QString>("text");
        using Kind = NetworkCheck::Kind;
        // The errors are made by hand, with no handshake and no certificate attached, so the
        // judgement can be tested without a server.
        const QSslError expired(QSslError::CertificateExpired);
        const QSslError unknownCa(QSslError::UnableToGetLocalIssuerCertificate);
        const QSslError wrongName(QSslError::HostNameMismatch);
        QTest::newRow("expired") << QList<QSslError>{expired} << Kind::TlsExpired
                                 << QStringLiteral("the certificate of plant-gw:4001 has expired");
        // The trust problem stands last in the list and is still the one reported, so the order of
        // the list cannot be what decides.
        QTest::newRow("expired, wrong name, unknown CA")
            << QList<QSslError>{expired, wrongName, unknownCa} << Kind::TlsUnknownCa
            << QStringLiteral(
                   "the certificate of plant-gw:4001 is not signed by a trusted CA "
                   "(give its CA with --ca FILE)");
        // Here the name comes before the expiry in the list, and the expiry wins.
        QTest::newRow("wrong name, expired")
            << QList<QSslError>{wrongName, expired} << Kind::TlsExpired
            << QStringLiteral("the certificate of plant-gw:4001 has expired");
        // There is no certificate behind the error, so the text cannot say whom it is for and
        // falls back to naming only the host that was asked for.
        QTest::newRow("wrong name") << QList<QSslError>{wrongName} << Kind::TlsWrongHost
                                    << QStringLiteral(
                                           "the certificate of plant-gw:4001 is not "
                                           "for the name plant-gw");
    }
    void tlsVerdicts() {
        QFETCH(QList<QSslError>, errors);
        QFETCH(NetworkCheck::Kind, kind);
        QFETCH(QString, text);
        // The address with its port is used to name the server, the bare host to say which name
        // did not match. caAdvice is taken from default options, which is where "(give its CA with
        // --ca FILE)" comes from.
        const TlsVerdict verdict =
            JudgeTlsErrors(errors, QStringLiteral("plant-gw:4001"), QStringLiteral("plant-gw"),
                           NetworkCheckOptions{}.caAdvice);
        QCOMPARE(verdict.kind, kind);
        QCOMPARE(verdict.text, text);
    }

    // A COM entry holding a URL is a network port: not missing, not a free device; a port the
    // library could not open is judged by a connect to its server.
    void findingsOfUrlEntries_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<PortVerdict>("verdict");
        QTest::addColumn<QString>("text");
        const Servers& s = *servers_;
        const QString nobody = QStringLiteral("rfc2217://127.0.0.1:%1").arg(s.nobody);
        // The entry has a latency option, but the expected line shows the URL without it. The
        // two-value arg() fills in both places in one pass, so a percent sign in the first value
        // is not taken for a place.
        QTest::newRow("server down")
            << nobody + QStringLiteral("?latency=10") << false << PortVerdict::Unreachable
            << QStringLiteral("COM40 (%1): %2.").arg(nobody, RefusedText(s.nobody));
        // The server answers the updater's own connect, so the fault is put on the library's open,
        // and the text of its status is added.
        QTest::newRow("server up, library refused")
            << UrlOf(s.telnet) << false << PortVerdict::NotUsable
            << QStringLiteral(
                   "COM40 (%1): reachable, COM port option accepted, but the device "
                   "library could not open it (%2).")
                   .arg(UrlOf(s.telnet), StatusText(129));
        // A port that was opened needs no verdict about its server; the line is about the silent
        // device and where to look next.
        QTest::newRow("opened, silent")
            << UrlOf(s.telnet) << true << PortVerdict::Silent
            << QStringLiteral(
                   "COM40: opened %1, but not a byte came back at any setting tried: "
                   "check the power, the wiring and the address.")
                   .arg(UrlOf(s.telnet));
    }
    void findingsOfUrlEntries() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        QFETCH(PortVerdict, verdict);
        QFETCH(QString, text);
        // The folder has to live until the end of the test: the calls below are given only the
        // number 40 and find the URL through the entry written here.
        const q8test::PortDir folder;
        WritePortEntry(folder.path(), 40, url);
        const PortAccess access = CheckPortAccess(40);
        QCOMPARE(access.kind, PortAccess::Kind::Network);
        QCOMPARE(access.url, url);
        // Stands for what a probe would have found, so nothing is opened through the device
        // library. The status matches StatusText(129) in the table; the opened row carries it too,
        // and its text does not mention it.
        ProbeEvidence evidence;
        evidence.opened = opened;
        evidence.openStatus = 129;
        // Collects the lines as they are reported. Each finding must be reported once, with the
        // same text as in the returned list.
        std::vector<std::pair<std::uint16_t, QString>> reported;
        // A scan of every port keeps a network port's line: it is not a number without a device.
        const auto findings = DiagnosePorts(
            {{40, evidence}}, true, OpenAndLockDevice,
            [&](std::uint16_t key, const QString& line) { reported.emplace_back(key, line); });
        // Comes before front() is used, which is undefined on an empty vector; a failure here
        // returns from the test.
        QCOMPARE(findings.size(), std::size_t{1});
        QCOMPARE(findings.front().verdict, verdict);
        QCOMPARE(findings.front().text, text);
        QCOMPARE(reported.size(), std::size_t{1});
        QCOMPARE(reported.front().second, text);
    }

    // The name shown beside a number, and journals matched by the port a URL names, whatever
    // number or options it comes with.
    void namesAndJournals() {
        const q8test::PortDir folder;
        const q8test::SimLine device(folder, {}, 1);
        // Entries 40 and 41 lead to the same server and differ only in an option; 42 has the same
        // host and port under another scheme. The comparisons below rest on these three. Nobody
        // has to answer there, as only names are compared.
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(servers_->nobody);
        WritePortEntry(folder.path(), 40, url + QStringLiteral("?latency=20"));
        WritePortEntry(folder.path(), 41, url);
        WritePortEntry(folder.path(), 42,
                       QStringLiteral("tcp://127.0.0.1:%1").arg(servers_->nobody));
        // canonical() follows the COM1 entry to the device file behind it and throws if there is
        // none, so the simulated line must have been made first.
        const QString pty =
            QString::fromStdString(std::filesystem::canonical(folder.path() / "COM1").string());
        const QString comOne = QString::fromStdString((folder.path() / "COM1").string());

        // A network port is shown as its entry holds it, options included; it is for journals that
        // they are dropped.
        QCOMPARE(PortDisplayName(40), url + QStringLiteral("?latency=20"));
        // The folder of stable names does not exist, so the name falls back to the device file
        // itself.
        QCOMPARE(PortDisplayName(1, QStringLiteral("/nonexistent")), pty);
        const QTemporaryDir byId;
        const QString stable = byId.filePath(QStringLiteral("usb-Q8_Sensor_4711-if00-port0"));
        // The link leads to the same device file, and now the stable name is preferred to it.
        QVERIFY(QFile::link(pty, stable));
        QCOMPARE(PortDisplayName(1, byId.path()), stable);
        // There is no entry 7, which gives an empty name and not an error.
        QCOMPARE(PortDisplayName(7), QString());

        // Both the options and the slash before them go, so one port has one name in the journals
        // however its URL was written.
        QCOMPARE(JournalPortName(url + QStringLiteral("/?latency=5")), url);
        QVERIFY(SamePort(QStringLiteral("COM40"), url));
        // Two numbers are one port when their entries name the same server: the latency on 40 does
        // not count, nor do the small letters in "com41".
        QVERIFY(SamePort(QStringLiteral("COM40"), QStringLiteral("com41")));
        QVERIFY(!SamePort(QStringLiteral("COM40"), QStringLiteral("COM42")));
        QVERIFY(!SamePort(QStringLiteral("COM40"), QStringLiteral("COM1")));
        // A local port matches by number and by the path of its entry alike.
        QVERIFY(SamePort(QStringLiteral("COM1"), comOne));
    }

  private:
    // A pointer, because the servers may be started only once initTestCase has found ser2net;
    // until then, and after a skip, it is null.
    std::unique_ptr<Servers> servers_;
};

QTEST_GUILESS_MAIN(TestNetworkPortCheck)
#include "tst_network_port_check.moc"
