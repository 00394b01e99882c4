/*
 * Answers scripts that look up, read, assign or call a name on a host. findMember turns a name
 * into a reference, a memberIndex for the object and a memberIdentifier for its built-in member,
 * and getValue, setValue and callMember then choose by those two numbers alone. Indexes from 320
 * up are the host's own plain members: they are shifted down and handed to ScriptPlainObject.
 * Lower indexes are built-ins whose values are made on demand and cannot be assigned here.
 */
#include "bookengine/script/ScriptHostBase.h"

#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptMath.h"
#include "bookengine/script/ScriptRunSupport.h"

#include <limits>

namespace {

// The names of the host ranges: 45-268, 296-318 and 283.
bool inHostRange(uint32_t k) {
    return (k >= 45 && k <= 268) || (k >= 296 && k <= 318) || k == kIdentifierLength;
}

// index -1 is the host itself, and so is 25, its other name window.
bool acceptedOn(uint32_t k, int32_t index) {
    // The same names resolve on the host and on its window, but not on navigator or device: 119
    // with index -1 or 25 is accepted, 119 with index 43 is not.
    if ((k == 98 || k == 108 || (k >= 119 && k <= 122) || (k >= 247 && k <= 253)) &&
        (index == -1 || index == kHostWindowIndex))
        return true;
    if (k == 104 && index == kHostNavigatorIndex)
        return true;
    if (k == 105 && (index == kHostNavigatorIndex || index == kHostDeviceIndex))
        return true;
    return k >= 123 && k <= 129 && index == kHostDeviceIndex;
}

constexpr uint32_t kAppVersion = 104;
constexpr uint32_t kLanguage = 105;
constexpr uint32_t kPlatformName = 123;
constexpr uint32_t kEncodeUri = 119;
constexpr uint32_t kDecodeUri = 120;
constexpr uint32_t kEncodeUriComponent = 121;
constexpr uint32_t kDecodeUriComponent = 122;
static_assert(kDecodeUri == kEncodeUri + 1 && kDecodeUriComponent == kEncodeUriComponent + 1,
              "each decoding follows its encoding");
constexpr uint32_t kSqlExecute = 98;
constexpr uint32_t kOpenDatabase = 108;
constexpr uint32_t kParseInt = 247;
constexpr uint32_t kIsFinite = 250;
constexpr uint32_t kNaN = 251;
constexpr uint32_t kInfinity = 252;
constexpr uint32_t kUndefined = 253;

} // namespace

ScriptHostBase::~ScriptHostBase() {
    if (store())
        store()->replaceObject(nullptr, this);
}

// Undoes the shift findMember adds, so host position 323 becomes plain position 3. It works on a
// copy, and callers first check that the index is at least 320, since a smaller one would turn
// negative.
ScriptMemberRef ScriptHostBase::plainReference(const ScriptMemberRef& reference) {
    ScriptMemberRef plain = reference;
    plain.memberIndex -= kHostPlainIndexBase;
    return plain;
}

// Works one name at a time. For navigator.appVersion the first call sets the index to navigator's
// position, and the second, given that index and name 104, sets the identifier.
void ScriptHostBase::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                ScriptMemberRef& reference, bool create) {
    const uint32_t k = name.number;
    const int32_t index = reference.memberIndex;
    if (index == -1 && reference.memberIdentifier == 0 &&
        (k == kIdentifierNavigator || k == kIdentifierDevice)) {
        // The name's number itself becomes the position, so the identifier numbers of navigator
        // and device must equal kHostNavigatorIndex and kHostDeviceIndex, which the later tests
        // compare with.
        reference.memberIndex = static_cast<int32_t>(k);
        reference.object = this;
        status = kScriptOk;
        return;
    }
    // A member of a plain member is the member's value's: the caller reads
    // the value and asks its object.
    if (index >= kHostPlainIndexBase) {
        status = kScriptMemberUnknown;
        return;
    }
    const bool subObject = index == kHostNavigatorIndex || index == kHostDeviceIndex;
    const bool host = index == -1 || index == kHostWindowIndex;
    if ((subObject || host) && inHostRange(k)) {
        if (acceptedOn(k, index)) {
            reference.memberIdentifier = k;
            reference.object = this;
            status = kScriptOk;
            return;
        }
        if (subObject) {
            status = kScriptMemberUnknown;
            return;
        }
        // On the host itself the name may still be a plain member.
    } else if (!host) {
        // Any other built-in position keeps its index and identifier; derived hosts with positions
        // of their own get their reference back unchanged here.
        reference.object = this;
        status = kScriptOk;
        return;
    }
    // A reference that already carries a built-in identifier is not looked up among the plain
    // members.
    if (reference.memberIdentifier != 0) {
        reference.object = this;
        status = kScriptOk;
        return;
    }
    // The search runs on a copy with index -1, because 25 is a host position and must not reach
    // the plain object as one of its own.
    ScriptMemberRef plain = reference;
    plain.memberIndex = -1;
    ScriptPlainObject::findMember(status, name, plain, create);
    if (status != kScriptOk)
        return; // the reference keeps its index (25 for window)
    reference = plain;
    // Plain position 3 is stored as 323, which keeps it clear of the built-in numbers below 320.
    reference.memberIndex = kHostPlainIndexBase + plain.memberIndex;
}

void ScriptHostBase::findIndexedMember(ScriptStatus& status, uint32_t position,
                                       ScriptMemberRef& reference, ScriptMemberName& name) {
    // Positions count the plain members only, so the built-in names do not turn up when members
    // are listed. The shift is added only on success.
    ScriptPlainObject::findIndexedMember(status, position, reference, name);
    if (status == kScriptOk)
        reference.memberIndex += kHostPlainIndexBase;
}

void ScriptHostBase::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                              ScriptValueStore& store, ScriptValue& result, uint32_t hint) {
    const int32_t index = reference.memberIndex;
    const uint32_t id = reference.memberIdentifier;
    if (index >= kHostPlainIndexBase) {
        ScriptPlainObject::getValue(status, plainReference(reference), store, result, hint);
        return;
    }
    // The value is built apart and moved at the end, so a failed read leaves result as it was. The
    // status starts as a failure, which covers each index and identifier pair that no branch below
    // handles.
    ScriptValue made;
    status = kScriptCannotGet;
    if (index == -1 || index == kHostWindowIndex) {
        if (id == kNaN)
            status = store.newNumberValue(made, std::numeric_limits<double>::quiet_NaN());
        else if (id == kInfinity)
            status = store.newNumberValue(made, std::numeric_limits<double>::infinity());
        else if (id == kUndefined) {
            made = ScriptValue::undefined();
            status = kScriptOk;
        }
    } else if (index == kHostNavigatorIndex) {
        WideString text;
        if (id == kAppVersion) {
            status = GenericPlatform::versionText(text) ? store.newStringValue(made, text)
                                                        : kScriptNoMemory;
        } else if (id == kLanguage) {
            languageCodeText(text, 1033);
            status = store.newStringValue(made, text);
        }
    } else if (index == kHostDeviceIndex) {
        if (id == kLanguage) {
            WideString text;
            languageCodeText(text, 0);
            status = store.newStringValue(made, text);
        } else if (id == kPlatformName) {
            status = store.newStringValue(made, WideString(u"GenericPlatform"));
        } else if (id == 124 || id == 125) {
            // Members 124 to 128 have fixed values. 129 is accepted by findMember but has no value
            // here, so reading it ends with kScriptCannotGet.
            status = store.newIntegerValue(made, 0);
        } else if (id >= 126 && id <= 128) {
            status = store.newBooleanValue(made, false);
        }
    } else if (index >= 38 && index <= 41) {
        // Chosen by position alone, without the identifier: index 40 takes entry 2 and reads as 5.
        static const int32_t kTypes[4] = {0, 6, 5, 2};
        status = store.newIntegerValue(made, kTypes[index - 38]);
    }
    if (status == kScriptOk)
        store.moveValue(result, made);
}

void ScriptHostBase::setValue(ScriptStatus& status, const ScriptMemberRef& reference,
                              ScriptValueStore& store, const ScriptValue& value) {
    // A derived host that lets scripts assign to a built-in must handle it before calling this, as
    // it is refused here.
    if (reference.memberIndex < kHostPlainIndexBase) {
        status = kScriptCannotSet;
        return;
    }
    ScriptPlainObject::setValue(status, plainReference(reference), store, value);
}

void ScriptHostBase::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                                uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    // The store of the running stack comes first; the host's own is the fallback.
    ScriptValueStore* store = stack.store() ? stack.store() : this->store();
    if (!store) {
        status = kScriptUnreachableState;
        return;
    }
    // The old result is released before it is overwritten, so the caller must pass a valid value.
    // From here on a call that sets nothing gives undefined.
    store->release(result);
    result = ScriptValue::undefined();
    const int32_t index = reference.memberIndex;
    const uint32_t id = reference.memberIdentifier;
    if (index >= kHostPlainIndexBase) {
        ScriptPlainObject::callMember(status, plainReference(reference), count, stack, result);
        return;
    }
    if (index == kHostDeviceIndex) {
        status = kScriptBadParameterCount;
        return;
    }
    if (index != -1 && index != kHostWindowIndex) {
        status = kScriptMemberUnknown;
        return;
    }
    if (id >= kParseInt && id <= kIsFinite) {
        // Computed as the Math object does, by a Math object of the call's own.
        ScriptMath math;
        ScriptMemberRef function;
        // The Math object expects the function's number as its index, not as its identifier.
        function.object = &math;
        function.memberIndex = static_cast<int32_t>(id);
        math.callMember(status, function, count, stack, result);
        return;
    }
    if (id == kSqlExecute || id == kOpenDatabase) {
        status = kScriptBadParameterCount;
        return;
    }
    // Past this test the identifier is one of the four URI functions, 119 to 122.
    if (id < kEncodeUri || id > kDecodeUriComponent) {
        status = kScriptMemberUnknown;
        return;
    }
    if (count != 1 || stack.valueCount() < 1) {
        status = kScriptBadParameterCount;
        return;
    }
    WideString text;
    status = store->toText(stack.valueFromTop(0), text, false);
    if (status != kScriptOk)
        return;
    // The two flags cover the four functions: 121 gives encode and component both true, 120 gives
    // both false.
    const bool encode = id == kEncodeUri || id == kEncodeUriComponent;
    const bool component = id == kEncodeUriComponent || id == kDecodeUriComponent;
    // Text that cannot be converted ends the call with a script exception, and result stays
    // undefined.
    if (!text.urlEscape(encode, component)) {
        status = kScriptException;
        return;
    }
    ScriptValue made;
    status = store->newStringValue(made, text);
    if (status == kScriptOk)
        store->moveValue(result, made);
}
