#pragma once

// The kind of handler a to-do item needs, from its action, type and title.
enum TodoHandlerType {
    // GET, NAMS, title exactly "Deregister".
    HandlerRemoteDeregister = 1,
    // GET, NAMS, any other title.
    HandlerUpdateCredentials = 2,
    // GET, WIRL.
    HandlerUpdate = 3,
    // SND, CMND.
    HandlerUploadMetrics = 4,
    // Every other item.
    HandlerDefault = 5,
};
