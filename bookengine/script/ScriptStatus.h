#pragma once
// The status every script operation writes or answers: 0 success, else the
// first failure of the operation. A run keeps only its first failure.

#include <cstdint>

using ScriptStatus = int32_t;

constexpr ScriptStatus kScriptOk = 0;
constexpr ScriptStatus kScriptNoMemory = 1;
constexpr ScriptStatus kScriptCannotResolve = 2;
constexpr ScriptStatus kScriptObjectUnknown = 3;
constexpr ScriptStatus kScriptMemberUnknown = 4;
constexpr ScriptStatus kScriptNotAssignable = 5;
constexpr ScriptStatus kScriptCannotSet = 6;
constexpr ScriptStatus kScriptCannotGet = 7;
constexpr ScriptStatus kScriptNoMathLibrary = 8;
constexpr ScriptStatus kScriptInvalidType = 9;
constexpr ScriptStatus kScriptBadEval = 10;
constexpr ScriptStatus kScriptCannotParse = 11;
constexpr ScriptStatus kScriptConversionFailed = 12;
constexpr ScriptStatus kScriptBadParameterCount = 13;
constexpr ScriptStatus kScriptNoResources = 14;
constexpr ScriptStatus kScriptNotImplemented = 15;
constexpr ScriptStatus kScriptCannotLoad = 16;
constexpr ScriptStatus kScriptFormatTooNew = 17;
constexpr ScriptStatus kScriptCorrupted = 18;
constexpr ScriptStatus kScriptSqlSyntax = 19;
constexpr ScriptStatus kScriptSqlUnknownObject = 20;
constexpr ScriptStatus kScriptBadOperator = 21;
constexpr ScriptStatus kScriptStackUnderflow = 22;
constexpr ScriptStatus kScriptBadOpcode = 23;
constexpr ScriptStatus kScriptBadLiteralNumber = 24;
constexpr ScriptStatus kScriptBadMemberCode = 25;
constexpr ScriptStatus kScriptCannotConvert = 26; // the store cannot make the conversion
constexpr ScriptStatus kScriptUnreachableState = 27;
constexpr ScriptStatus kScriptException = 28; // also how a host stops a running script

constexpr ScriptStatus kScriptStatusCount = 29;

// The message of a status ("No Error", "Error: Not Enough Memory", ...);
// the empty text for a code outside 0-28.
const char16_t* scriptStatusText(ScriptStatus status);
