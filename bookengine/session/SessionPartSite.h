#pragma once
// What every part of a reading session is given by the session it works
// for: the book window's setup, the session's events and the document
// shown. Each part's own site adds what that part uses besides.

#include "bookengine/session/SessionSetup.h"

class SessionDocument;
class SessionEvents;

class SessionPartSite {
public:
    virtual ~SessionPartSite() = default;

    virtual const SessionSetup& setup() const = 0;
    virtual SessionEvents& events() = 0;
    virtual SessionDocument& document() = 0;
};
