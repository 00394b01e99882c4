#pragma once

#include <QByteArray>
#include <QUrl>
#include <QVariant>

namespace PWG {
class INetworkBackend;
} // namespace PWG

namespace PwgTest {

// What one GET through a network backend ended with.
struct FetchResult {
    bool finished = false;
    // Invalid when no answer came.
    QVariant status;
    QByteArray body;
    // QNetworkReply::NetworkError.
    int error = 0;
};

// A GET of the address through the backend, waited for with the event loop.
FetchResult fetch(PWG::INetworkBackend* backend, const QUrl& url, int timeoutMs = 10000);

} // namespace PwgTest
