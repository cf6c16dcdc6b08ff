// One side of a relay as the user writes it, read into a connection type and the texts of its
// settings slots, which the type's endpoint opens with:
//   HOST:PORT, [IPv6]:PORT       a TCP client            tls://HOST:PORT    a TLS client
//   listen:[HOST:]PORT           a TCP server (one client) tls-listen:[HOST:]PORT  a TLS server
//   udp://HOST:PORT[@OWNPORT]    UDP to HOST:PORT         /dev/ttyX[:BAUD]    a serial line
// What the text does not say (TLS files and checks, the serial frame, UDP options) comes from a
// document's settings of the type.
#pragma once

#include "platform/qnwin.h"

#include <QString>
#include <QStringList>

class CQnDoc;

class CRelayAddress
{
public:
    // How a side comes to have its peer.
    enum class Role {
        Listen,   // waits for a client
        Connect,  // connects to its peer
        Always,   // open is enough: a datagram socket or a line
    };

    ConnectionType type = TYPE_TCP_CLIENT;
    Role role = Role::Connect;
    QStringList settings;  // the texts of the type's endpoint slots
    QString text;          // as written

    // Reads `text`; `defaults` (may be null: a new document's) gives what the text does not say.
    // False with the reason in `error` (Japanese, for the user).
    static bool Parse(const QString &text, const CQnDoc *defaults, CRelayAddress *out, QString *error);
    // "host:port" into its parts (brackets of an IPv6 host removed); false without a port number.
    static bool SplitHostPort(const QString &text, QString *host, QString *port);
    // The forms of a side, for messages.
    static QString FormsText();
};
