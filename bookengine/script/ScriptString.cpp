/*
 * Implements the script string object, which plays one of two roles chosen by m_isConstructor: a
 * wrapper around one text, or the constructor that builds strings. A script name is first resolved
 * by findMember into a reference, which then goes to getValue for reading or to callMember for a
 * call. callMember checks the stack and passes on to callConstructor or callOnText, which read the
 * arguments in place and build the answer in a local value. That value is moved into the result
 * only on success, so a failed operation reports a status and leaves the result alone.
 */
#include "bookengine/script/ScriptString.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/base/Cp1252Mapping.h"
#include "bookengine/script/ScriptNumbers.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr uint32_t kReplace = 114;
// findMember accepts kToString to kToUpperCase as one range, so these numbers must stay
// contiguous. kReplace lies outside it and is tested by itself; kFromCharCode follows it and
// belongs to the constructor alone.
constexpr uint32_t kToString = 186;
constexpr uint32_t kCharAt = 187;
constexpr uint32_t kCharCodeAt = 188;
constexpr uint32_t kIndexOf = 189;
constexpr uint32_t kLastIndexOf = 190;
constexpr uint32_t kSlice = 191;
constexpr uint32_t kSplit = 192;
constexpr uint32_t kSubstring = 193;
constexpr uint32_t kFold = 194;
constexpr uint32_t kToLowerCase = 195;
constexpr uint32_t kToUpperCase = 196;
constexpr uint32_t kFromCharCode = 197;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The argument i of count (the first deepest).
const ScriptValue& argument(ScriptValueStack& stack, uint32_t count, uint32_t i) {
    // With count 3, argument 0 is two below the top and argument 2 is the top itself. i must be
    // less than count, or the unsigned subtraction wraps.
    return stack.valueFromTop(count - 1 - i);
}

// Whether an argument is undefined once read: a name or a member that holds
// undefined arrives as a reference to it.
bool isUndefinedArgument(ScriptValueStore& store, const ScriptValue& value) {
    if (value.tag() == ScriptValue::Undefined)
        return true;
    if (value.tag() != ScriptValue::Reference)
        return false;
    ScriptValue read;
    // The read works on a copy, so the argument on the stack stays a reference and can still be
    // converted later. A failed read counts as not undefined, which leaves it to that conversion
    // to report a status.
    store.copyValue(read, value);
    const bool undefined =
        readMemberReference(read, store) == kScriptOk && read.tag() == ScriptValue::Undefined;
    store.release(read);
    return undefined;
}

// Whether s occurs in t at position p.
bool occursAt(const WideString& t, const WideString& s, uint32_t p) {
    // Testing p first keeps the subtraction from wrapping below zero.
    if (p > t.length() || s.length() > t.length() - p)
        return false;
    const char16_t* a = t.data() + p;
    const char16_t* b = s.data();
    for (uint32_t i = 0; i < s.length(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The first occurrence of s at or after from, or t's length when none.
uint32_t nextOccurrence(const WideString& t, const WideString& s, uint32_t from) {
    // The length can stand for "none" because a non-empty s never starts there. In "abcabc",
    // searching "c" from 3 gives 5, and searching "x" gives 6.
    for (uint32_t p = from; p + s.length() <= t.length(); ++p)
        if (s.isEmpty() || occursAt(t, s, p))
            return p;
    return t.length();
}

// A position argument as slice and substring read it: NaN as 0, negative
// values from the end (slice) or as 0 (substring), at most length.
uint32_t clampPosition(double x, uint32_t length, bool fromEnd) {
    // For length 5, slice reads -2 as 3 and -9 as -4, which the second test raises to 0; substring
    // reads both as 0. Fractions are cut only at the end, so 2.7 gives 2. The upper limit is
    // applied before the cast, since converting a double outside the range of uint32_t is
    // undefined.
    if (std::isnan(x))
        x = 0;
    if (x < 0)
        x = fromEnd ? length + x : 0;
    if (x < 0)
        return 0;
    return x > length ? length : static_cast<uint32_t>(x);
}

// Case and folding through the engine's 256-entry character table, whose
// forms are Windows-1252 codes. Only folding first reduces a unit above
// 255 to its single-byte form; casing keeps a unit that has no entry.
char16_t mapUnit(char16_t unit, uint32_t member) {
    uint8_t byte = 0;
    if (member == kFold) {
        char16_t reduced = unit;
        // A unit above 255 that has no single-byte form is returned unchanged. The others go to
        // their base character and then to its lower case, and a base of 0 means the byte is its
        // own base.
        if (unit > 255 && !foldCharToCp1252(reduced))
            return unit;
        byte = static_cast<uint8_t>(reduced);
        const CharProperty& p = charPropertyOfByte(byte);
        const uint8_t base = static_cast<uint8_t>(p.base ? p.base : byte);
        return fromCp1252Byte(static_cast<uint8_t>(charPropertyOfByte(base).lower));
    }
    // Units 0x80 to 0x9F are control codes in Unicode but mostly printable characters in
    // Windows-1252, so looking them up as bytes would change the wrong characters. From 0xA0 to
    // 0xFF the two agree.
    if (unit > 255 || (unit >= 0x80 && unit < 0xA0))
        return unit;
    byte = static_cast<uint8_t>(unit);
    const CharProperty& p = charPropertyOfByte(byte);
    const uint16_t form = member == kToLowerCase ? p.lower : p.upper;
    // A form of 0 means no entry. Other forms are converted back to Unicode because the codes
    // differ in places: byte 0x9F, for example, is U+0178.
    return form ? fromCp1252Byte(static_cast<uint8_t>(form)) : unit;
}

} // namespace

ScriptString::ScriptString(const WideString& text) : m_text(text) {}

// Answers null when memory runs out. The flag decides which members findMember accepts, where
// callMember sends a call and how onStoreEvent disposes of the object.
ScriptString* ScriptString::newConstructor() {
    auto* object = new (std::nothrow) ScriptString(WideString());
    if (object)
        object->m_isConstructor = true;
    return object;
}

void ScriptString::findMember(ScriptStatus& status, const ScriptMemberName& name,
                              ScriptMemberRef& reference, bool) {
    const uint32_t k = name.number;
    const bool known = m_isConstructor ? (k == kFromCharCode || k == kIdentifierCallMember)
                                       : ((k >= kToString && k <= kToUpperCase) || k == kReplace ||
                                          k == kIdentifierLength);
    // Only a reference that names no member yet (index -1, identifier 0) can be resolved. On
    // refusal it is left as it came.
    if (!known || reference.memberIndex != -1 || reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    reference = ScriptMemberRef();
    reference.object = this;
    reference.memberIdentifier = k;
    status = kScriptOk;
}

void ScriptString::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                            ScriptValueStore& store, ScriptValue& result, uint32_t) {
    ScriptValue made;
    // A reference without a member stands for the string itself and reads as its text.
    if (reference.memberIndex == -1 && reference.memberIdentifier == 0)
        status = store.newStringValue(made, m_text);
    else if (reference.memberIdentifier == kIdentifierLength)
        status = store.newNumberValue(made, m_text.length());
    else
        status = kScriptCannotGet;
    if (status == kScriptOk)
        store.moveValue(result, made);
}

void ScriptString::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                              uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    // These checks must come first: the two call methods dereference the store without testing it,
    // and argument() relies on at least count values being on the stack.
    if (!stack.store()) {
        status = kScriptUnreachableState;
        return;
    }
    if (stack.valueCount() < count) {
        status = kScriptStackUnderflow;
        return;
    }
    const uint32_t member = reference.memberIdentifier;
    if (m_isConstructor)
        callConstructor(status, member, count, stack, result);
    else
        callOnText(status, member, count, stack, result);
}

void ScriptString::callConstructor(ScriptStatus& status, uint32_t member, uint32_t count,
                                   ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore& store = *stack.store();
    WideString text;
    if (member == kFromCharCode) {
        if (count > kMaxScriptTextUnits || !text.reserve(count)) {
            status = kScriptNoMemory;
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            double x = 0;
            status = store.toNumber(argument(stack, count, i), x);
            if (status != kScriptOk)
                return;
            // Only the low 16 bits count: 65601 is 65536 + 65 and gives "A", while -1 gives
            // 0xFFFF.
            const char16_t unit = static_cast<char16_t>(toInt32(x) & 0xFFFF);
            if (!text.append(&unit, 1)) {
                status = kScriptNoMemory;
                return;
            }
        }
    } else if (member == kIdentifierCallMember || member == 0) {
        // Only the last argument is converted; without arguments the text stays empty.
        if (count > 0) {
            status = store.toText(argument(stack, count, count - 1), text, false);
            if (status != kScriptOk)
                return;
        }
    } else {
        status = kScriptInvalidType;
        return;
    }
    ScriptValue made;
    status = store.newStringValue(made, text);
    // A member of 0 skips this step and answers the plain string value.
    if (status == kScriptOk && member == kIdentifierCallMember)
        status = store.toObject(made); // new String gives an object
    if (status == kScriptOk)
        store.moveValue(result, made);
    else
        store.release(made);
}

void ScriptString::callOnText(ScriptStatus& status, uint32_t member, uint32_t count,
                              ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore& store = *stack.store();
    const WideString& t = m_text;
    const uint32_t length = t.length();
    // The switch below fills either number or text, and numeric tells the end of the method which
    // one to turn into the result.
    double number = kNaN;
    bool numeric = false;
    WideString text;
    // The members that take texts and numbers, with their argument counts.
    uint32_t fewest = 0;
    uint32_t most = UINT32_MAX;
    switch (member) {
    case kIndexOf:
    case kLastIndexOf:
        fewest = 1;
        most = 2;
        break;
    case kSlice:
    case kSubstring:
        most = 2;
        break;
    case kReplace:
        fewest = 2;
        most = 3;
        break;
    default:
        break;
    }
    // Members not listed above keep the range 0 to UINT32_MAX and so accept any count.
    if (count < fewest || count > most) {
        status = kScriptNoMemory;
        return;
    }
    double x[3] = {kNaN, kNaN, kNaN};
    // Converts argument i into x[i] and leaves any failure in status, so a caller can simply
    // return on false.
    auto numberAt = [&](uint32_t i) -> bool {
        status = store.toNumber(argument(stack, count, i), x[i]);
        return status == kScriptOk;
    };
    status = kScriptOk;
    switch (member) {
    case kToString:
        text = t;
        break;
    case kCharAt:
    case kCharCodeAt: {
        // The position is the last argument, however many come before it.
        int32_t i = 0;
        if (count > 0) {
            double at = kNaN;
            status = store.toNumber(argument(stack, count, count - 1), at);
            if (status != kScriptOk)
                return;
            i = toInt32(at);
        }
        numeric = member == kCharCodeAt;
        // A position outside the text is not an error: charAt then answers the empty text and
        // charCodeAt NaN.
        if (i >= 0 && static_cast<uint32_t>(i) < length) {
            if (numeric)
                number = t.data()[i];
            else
                t.substring(text, static_cast<uint32_t>(i), 1);
        }
        break;
    }
    case kIndexOf:
    case kLastIndexOf: {
        numeric = true;
        WideString s;
        status = store.toText(argument(stack, count, 0), s, false);
        if (status != kScriptOk)
            return;
        if (member == kIndexOf) {
            int64_t from = 0;
            if (count > 1) {
                if (!numberAt(1))
                    return;
                from = toInt32(x[1]);
            }
            // from is 64 bits wide so that a negative position and an unsigned length compare
            // correctly.
            from = from < 0 ? 0 : from > length ? length : from;
            if (s.isEmpty()) {
                // An empty search text is found at from itself, except at the very end: in "abc"
                // position 2 gives 2 and position 3 gives -1.
                number = from == length ? -1 : static_cast<double>(from);
            } else {
                const uint32_t p = nextOccurrence(t, s, static_cast<uint32_t>(from));
                number = p == length ? -1.0 : static_cast<double>(p);
            }
        } else {
            double from = static_cast<double>(length) - 1;
            if (count > 1) {
                if (!numberAt(1))
                    return;
                // NaN keeps the default, the last index; other positions are limited to the range
                // from 0 to that index.
                if (!std::isnan(x[1]))
                    from = x[1] < 0 ? 0 : x[1] > from ? from : std::floor(x[1]);
            }
            number = -1;
            if (from >= 0 && s.length() <= length) {
                int64_t p = static_cast<int64_t>(from);
                // The search starts no later than the last place where s fits. For "bc" in
                // "abcabc" from is 5, p drops to 4 and matches there; with position 3 it walks
                // down to 1. p is signed so that the loop can end below 0.
                if (p > static_cast<int64_t>(length - s.length()))
                    p = static_cast<int64_t>(length - s.length());
                for (; p >= 0; --p) {
                    if (occursAt(t, s, static_cast<uint32_t>(p))) {
                        number = static_cast<double>(p);
                        break;
                    }
                }
            }
        }
        break;
    }
    case kSlice:
    case kSubstring: {
        if (count == 0) {
            text = t;
            break;
        }
        // An end that is undefined counts as absent.
        const bool hasEnd = count > 1 && !isUndefinedArgument(store, argument(stack, count, 1));
        if (!numberAt(0) || (hasEnd && !numberAt(1)))
            return;
        const bool fromEnd = member == kSlice;
        uint32_t start = clampPosition(x[0], length, fromEnd);
        uint32_t end = hasEnd ? clampPosition(x[1], length, fromEnd) : length;
        // Only substring exchanges its ends: on "abcdef", substring(4, 1) gives "bcd", while
        // slice(4, 1) gives the empty text.
        if (!fromEnd && end < start) {
            const uint32_t swap = start;
            start = end;
            end = swap;
        }
        if (start < end)
            t.substring(text, start, end - start);
        break;
    }
    case kSplit:
        // split has no behaviour of its own.
        status = kScriptNoMemory;
        return;
    case kFold:
    case kToLowerCase:
    case kToUpperCase: {
        // Each unit maps to exactly one unit, so the result has the length of the source.
        if (!text.reserve(length)) {
            status = kScriptNoMemory;
            return;
        }
        for (uint32_t i = 0; i < length; ++i) {
            const char16_t unit = mapUnit(t.data()[i], member);
            if (!text.append(&unit, 1)) {
                status = kScriptNoMemory;
                return;
            }
        }
        break;
    }
    case kReplace: {
        WideString s;
        WideString r;
        status = store.toText(argument(stack, count, 0), s, false);
        if (status == kScriptOk)
            status = store.toText(argument(stack, count, 1), r, false);
        if (status != kScriptOk)
            return;
        double times = 1;
        if (count > 2) {
            if (!numberAt(2))
                return;
            // Without a third argument, or with NaN, one occurrence is replaced.
            if (!std::isnan(x[2]))
                times = x[2];
        }
        // An empty search text finds nothing; a count above length + 1
        // could never be used up.
        if (times > static_cast<double>(length) + 1)
            times = static_cast<double>(length) + 1;
        // The limit above keeps this cast in range. Counts below 1, such as 0.5 or -3, replace
        // nothing, and the loop then copies the whole text in one step.
        uint64_t left = times >= 1 && !s.isEmpty() ? static_cast<uint64_t>(times) : 0;
        uint32_t from = 0;
        // Each round copies the stretch before a match, appends r and continues behind the match,
        // so inserted text is never searched again. Replacing "X" by "--" once in "aXbXc" copies
        // "a", adds "--", then finds left at 0 and copies "bXc", giving "a--bXc".
        while (from < length) {
            const uint32_t p = left > 0 ? nextOccurrence(t, s, from) : length;
            const uint32_t upTo = p;
            if (!text.appendRange(upTo - from, t, from)) {
                status = kScriptNoMemory;
                return;
            }
            if (p == length)
                break;
            if (!text.append(r)) {
                status = kScriptNoMemory;
                return;
            }
            // Checked in each round so that many long replacements stop early; the check after the
            // loop covers the rest copied after the last match.
            if (text.length() > kMaxScriptTextUnits) {
                status = kScriptNoMemory;
                return;
            }
            from = p + s.length();
            --left;
        }
        if (text.length() > kMaxScriptTextUnits) {
            status = kScriptNoMemory;
            return;
        }
        break;
    }
    case kIdentifierLength:
        numeric = true;
        break;
    default:
        status = kScriptInvalidType;
        return;
    }
    ScriptValue made;
    status = numeric ? store.newNumberValue(made, number) : store.newStringValue(made, text);
    if (status == kScriptOk)
        store.moveValue(result, made);
}

void ScriptString::onStoreEvent(int32_t event, ScriptValueStore* store) {
    if (event != kStoreEventReleased)
        return;
    // Deleting itself requires that the object was made with new and that nothing uses it
    // afterwards. An ordinary wrapper is instead emptied and handed to the store, which the
    // constructor object must never be, as its flag stays set.
    if (!store || m_isConstructor) {
        delete this;
        return;
    }
    m_text.clear();
    store->keepStringWrapper(this);
}
