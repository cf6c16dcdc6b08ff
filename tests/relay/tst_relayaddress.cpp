// A relay side as written: which type it opens, how it gets its peer, and its settings.
#include "document/cqndoc.h"
#include "relay/crelayaddress.h"

#include <QTest>

class TestRelayAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsEachForm_data();
    void readsEachForm();
    void tlsListenNeedsTheDocumentsCertificate();
};

void TestRelayAddress::readsEachForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("role");
    QTest::addColumn<QStringList>("settingsStart");  // the first texts of the endpoint's slots
    const int listen = int(CRelayAddress::Role::Listen);
    const int connect = int(CRelayAddress::Role::Connect);
    const int always = int(CRelayAddress::Role::Always);
    QTest::newRow("tcp client") << "127.0.0.1:502" << true << int(TYPE_TCP_CLIENT) << connect << QStringList{"127.0.0.1", "502", "0", "0"};
    QTest::newRow("tcp client ipv6") << "[::1]:7000" << true << int(TYPE_TCP_CLIENT) << connect << QStringList{"::1", "7000"};
    QTest::newRow("tls client") << "tls://localhost:443" << true << int(TYPE_TCP_CLIENT) << connect << QStringList{"localhost", "443", "0", "1"};
    QTest::newRow("listen port") << "listen:7000" << true << int(TYPE_TCP_SERVER) << listen << QStringList{"7000", "1", "0"};
    QTest::newRow("listen wildcard host") << "listen:0.0.0.0:7000" << true << int(TYPE_TCP_SERVER) << listen << QStringList{"7000"};
    QTest::newRow("listen ipv6 wildcard") << "listen:[::]:0" << true << int(TYPE_TCP_SERVER) << listen << QStringList{"0"};
    QTest::newRow("udp") << "udp://127.0.0.1:9000" << true << int(TYPE_UDP) << always << QStringList{"127.0.0.1", "9000", "0"};
    QTest::newRow("udp own port") << "udp://127.0.0.1:9000@9001" << true << int(TYPE_UDP) << always << QStringList{"127.0.0.1", "9000", "9001"};
    QTest::newRow("serial with baud") << "/dev/ttyUSB0:115200" << true << int(TYPE_SERIAL) << always << QStringList{"/dev/ttyUSB0", "115200"};
    QTest::newRow("serial without baud") << "/dev/ttyS0" << true << int(TYPE_SERIAL) << always << QStringList{"/dev/ttyS0"};
    QTest::newRow("listen on one host: refused") << "listen:127.0.0.1:7000" << false << 0 << 0 << QStringList();
    QTest::newRow("listen without port") << "listen:" << false << 0 << 0 << QStringList();
    QTest::newRow("port out of range") << "127.0.0.1:65536" << false << 0 << 0 << QStringList();
    QTest::newRow("client port 0") << "127.0.0.1:0" << false << 0 << 0 << QStringList();
    QTest::newRow("no port") << "example" << false << 0 << 0 << QStringList();
    QTest::newRow("signed port") << "127.0.0.1:+80" << false << 0 << 0 << QStringList();
    QTest::newRow("udp bad own port") << "udp://127.0.0.1:9000@x" << false << 0 << 0 << QStringList();
    QTest::newRow("serial bad baud") << "/dev/ttyS0:fast" << false << 0 << 0 << QStringList();
}

void TestRelayAddress::readsEachForm()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, type);
    QFETCH(int, role);
    QFETCH(QStringList, settingsStart);
    CRelayAddress address;
    QString error;
    QCOMPARE(CRelayAddress::Parse(text, nullptr, &address, &error), ok);
    if (!ok) {
        QVERIFY(error.endsWith(text));
        return;
    }
    QCOMPARE(int(address.type), type);
    QCOMPARE(int(address.role), role);
    QCOMPARE(address.settings.mid(0, settingsStart.size()), settingsStart);
}

void TestRelayAddress::tlsListenNeedsTheDocumentsCertificate()
{
    CRelayAddress address;
    QString error;
    QVERIFY(!CRelayAddress::Parse(QStringLiteral("tls-listen:0"), nullptr, &address, &error));
    CQnDoc doc;
    doc.SetSlotString(CQnDoc::SLOT_SERVER_TLS_FIRST + 1, QStringLiteral("/tmp/cert.pem"));
    doc.SetSlotString(CQnDoc::SLOT_SERVER_TLS_FIRST + 2, QStringLiteral("/tmp/key.pem"));
    QVERIFY2(CRelayAddress::Parse(QStringLiteral("tls-listen:0"), &doc, &address, &error), qPrintable(error));
    QCOMPARE(address.settings.value(2), QStringLiteral("1"));  // TLS on, after the port and the client limit
    QCOMPARE(address.settings.value(3), QStringLiteral("/tmp/cert.pem"));
}

QTEST_GUILESS_MAIN(TestRelayAddress)
#include "tst_relayaddress.moc"
