#pragma once
// The CUPS side of the printer calls. With $PWG_SPOOLER set to "cups",
// a printer added to the spooler store is also a queue of the CUPS server
// (the one $CUPS_SERVER names, else the system's), printing to the
// Paperwing backend's device "paperwing:/<port>" with a generic PostScript
// model ($PWG_CUPS_MODEL chooses another), and deleting the printer deletes
// the queue. Without it the store alone is the spooler, as for the hosts
// and the tests. The queues are made with lpadmin, from an argument vector.

#include "platform/base/WinTypes.h"

#include <string>

namespace pwg::spooler {

bool cupsQueuesEnabled();

// A printer name CUPS takes as a queue name: at most 127 bytes, none of
// them blank, "/", "#", "\" or a control character.
bool isCupsQueueName(const std::string& name);

// The device URI of a port: "paperwing:/" and the port, percent-escaped.
std::string cupsDeviceUri(const std::string& port);

// Add (enabled, accepting jobs, a failing job aborted without stopping the
// queue) or delete a queue; ERROR_SUCCESS or the error to report. Deleting
// a queue CUPS does not have succeeds.
DWORD cupsAddQueue(const std::string& name, const std::string& port);
DWORD cupsDeleteQueue(const std::string& name);

} // namespace pwg::spooler
