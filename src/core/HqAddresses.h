#pragma once
// The head office's addresses (BranchSetup/HQAddress): one server, or the nodes
// of a cluster separated by commas, each a host name or IP address with an
// optional port ("10.0.0.5,10.0.0.6:3307,[fe80::5]:3306"). The exchange runs try
// them in the order given.

#include "Refusal.h"

#include <QList>
#include <QString>

struct HqAddress {
    QString host;
    int port = 3306;
    QString entry; // as written in the list, for messages
};

// The addresses of the setting, every one checked before anything is sent: no
// empty entry, no blank inside one, a port from 1 to 65535, a host that resolves,
// and no server named twice (by its addresses and port). A refusal says which
// entry is wrong and why.
Refusable<QList<HqAddress>> ReadHqAddresses(const QString &setting);
