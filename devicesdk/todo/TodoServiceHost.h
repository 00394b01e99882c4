#pragma once

// The host of the device to-do service when the dynamic configuration names none
// ("host.todo"). A build may point it elsewhere with -DTDF_TODO_DEFAULT_HOST=...
#ifndef TDF_TODO_DEFAULT_HOST
#define TDF_TODO_DEFAULT_HOST "todo.device.tarvel.com"
#endif
