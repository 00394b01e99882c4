#pragma once

#include <QMetaType>
#include <QString>

// One of the user's reading devices as the product service lists it. The selection flag is the
// user's choice and never comes from the service.
struct OwnedDevice {
    QString deviceName;
    QString deviceSerialNumber;
    bool isPdfCapable = false;
    bool isWifiCapable = false;
    bool isWanCapable = false;
    bool isSelected = false;
};

Q_DECLARE_METATYPE(OwnedDevice)
