#pragma once

#include <QByteArray>
#include <QString>

// What a build is configured with for the remote configuration and the update check.
struct RemoteSettings {
    QString encipheredAddress; // the configuration address, enciphered at 128 bits (hexadecimal)
    QString addressKey; // the key it was enciphered with
    QByteArray updatePublicKey; // Ed25519 public key (PEM body) that new programs are signed for

    // A build without an address never contacts anything.
    bool configured() const { return !encipheredAddress.isEmpty(); }
};

// The settings this program was built with (CMake cache variables MORVELLO_CONFIG_ADDRESS, MORVELLO_CONFIG_KEY,
// MORVELLO_UPDATE_PUBLIC_KEY).
RemoteSettings remoteBuildSettings();
