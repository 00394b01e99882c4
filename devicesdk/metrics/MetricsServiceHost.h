#pragma once

// The host of the device-event (metrics) service when the dynamic configuration names
// none ("host.muv"). A build may point it elsewhere with -DTDF_MUV_DEFAULT_HOST=...
#ifndef TDF_MUV_DEFAULT_HOST
#define TDF_MUV_DEFAULT_HOST "device-events.tarvel.com"
#endif
