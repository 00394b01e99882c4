// Feeds arbitrary bytes, in arbitrary chunks and under several statuses, to the three
// product-service response parsers, and reads everything a parsed answer holds.
#include <cstddef>
#include <cstdint>

#include <QtGlobal>

#include "app/services/GetDevicesResponseParser.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/PaperwingResponseParser.h"
#include "devicesdk/common/WebResponseHeaders.h"

using TarvelDevice::Common::WebResponseHeaders;
using TarvelDevice::Common::WebResponseParser;

namespace {

void feed(WebResponseParser& parser, const uint8_t* data, size_t size, size_t chunk,
          uint32_t status) {
    WebResponseHeaders headers;
    headers.setStatusCode(status);
    headers.addHeader("Content-Type", "application/json");
    parser.beginParse(headers);
    for (size_t offset = 0; offset < size && parser.shouldParseBody(); offset += chunk) {
        const size_t length = size - offset < chunk ? size - offset : chunk;
        parser.parseBodyChunk(reinterpret_cast<const char*>(data + offset),
                              static_cast<uint32_t>(length));
    }
    parser.endParse();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every answer that does not parse is logged; the log would cost more than the parse.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the chunk size and the status: mostly 200, sometimes 403 or 400.
    const size_t chunk = (data[0] & 0x3f) + 1;
    static const uint32_t kStatuses[] = {200, 403, 400, 200};
    const uint32_t status = kStatuses[data[0] >> 6];
    ++data;
    --size;

    volatile size_t sink = 0;
    PWG::GetDevicesResponseParser devices;
    feed(devices, data, size, chunk, status);
    if (const PWG::GetDevicesResponse* response = devices.getResponse()) {
        for (const OwnedDevice& device : response->getOwnedDevices()) {
            sink = sink + device.deviceName.size() + device.deviceSerialNumber.size() +
                   device.isPdfCapable + device.isWifiCapable + device.isWanCapable;
        }
        sink = sink + static_cast<size_t>(response->getStatusCode());
    }

    PWG::GetUploadUrlResponseParser upload;
    feed(upload, data, size, chunk, status);
    if (const PWG::GetUploadUrlResponse* response = upload.getResponse()) {
        sink = sink + response->getUploadUrl().size() + response->getToken().size() +
               static_cast<size_t>(response->getExpiryTime());
    }

    PWG::PaperwingResponseParser delivery;
    feed(delivery, data, size, chunk, status);
    if (const PWG::PaperwingResponse* response = delivery.getResponse()) {
        sink = sink + response->getSuccess() + static_cast<size_t>(response->getStatusCode());
    }
    (void)sink;
    return 0;
}
