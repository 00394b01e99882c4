#pragma once
// The Date object: the Date constructor of a script context and the date
// instances it makes. A date is a time value, milliseconds since
// 1970-01-01 00:00:00 UTC as a double, NaN when invalid. Local time and the
// locale texts come from the engine's clock (bookengine/base/ScriptClock.h).

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptObject.h"

#include <cstdint>

// NaN for NaN, an infinity or a magnitude of 8.64e15 or more; otherwise x
// rounded toward minus infinity.
double timeClip(double x);

// The day number (days since 1970-01-01) of a year, a month (0 January;
// months outside 0-11 move the year) and a day of the month; NaN when the
// date lies too far out. There is no year 0: year -1 is the year before 1.
double scriptDayNumber(double year, double month, double date);

// A time value broken into its calendar fields.
struct ScriptDateFields {
    int32_t year = 0; // as shown: the year before 1 is -1
    int32_t month = 0;
    int32_t date = 0;
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t milliseconds = 0;
    int32_t weekday = 0; // 0 Sunday
};

// Fields of t taken as it stands (a UTC time, or a local one already
// converted); false for NaN or an infinity.
bool splitScriptTime(double t, ScriptDateFields& fields);

// The texts a date writes: style 0 local ("Sun Jan 5 10:20:30 UTC+0100
// 2025", or its date or time part alone), style 1 UTC ("Sun, 5 Jan 2025
// 09:20:30 UTC"), style 2 the locale's long date and time. "NaN" for a NaN
// time. False when the text cannot be made.
bool writeScriptDate(double time, int32_t style, bool withDate, bool withTime, WideString& out);

// Reads the written forms (styles 0 and 1, as writeScriptDate makes them)
// and the numeric form M/D/Y [H:MM[:SS] [AM|PM]], taken as UTC, of at least
// 10 characters; a first number of 13 to 31 before a second of at most 12
// is the day. The clipped time value; false when the text is none of them.
bool parseScriptDate(const WideString& text, double& time);

class ScriptDate : public ScriptObject {
public:
    explicit ScriptDate(double time);
    // The Date constructor object.
    static ScriptDate* newConstructor();

    // A fresh reference binds to the object and a member number: on the
    // constructor parse, UTC and construction, on a date toString and the
    // date members; anything else status 4.
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    // The object itself: its time value for a number, else its toString
    // text; a member is status 7.
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    // The members by number; on the constructor also the call as a function
    // (the current time as text) and construction (a new date).
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    // Event 1: the object deletes itself.
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    double time() const { return m_time; }
    bool isConstructor() const { return m_isConstructor; }

private:
    ScriptStatus construct(uint32_t count, ScriptValueStack& stack, ScriptValue& result);
    ScriptStatus setFields(uint32_t member, uint32_t count, ScriptValueStack& stack);

    bool m_isConstructor = false;
    double m_time;
};
