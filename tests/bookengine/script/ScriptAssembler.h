/*
 * Builds a ScriptCode unit through chained calls that append instructions in postfix order:
 * operands first, then the operator that uses them. Jump operands are code positions, not labels,
 * so a forward jump is emitted with a placeholder and patched once here() gives its target. A
 * function works the same way, with its range opened by begin() and closed by end().
 */
#pragma once
// Script units written by hand, as the compiler would emit them, for the
// machine and host tests.

#include "bookengine/base/RefPtr.h"
#include "bookengine/script/ScriptCode.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

#include <cstdint>
#include <vector>

namespace scripttest {

// Writes units by hand, as the compiler would emit them.
class Assembler {
public:
    Assembler() : m_unit(new ScriptCode()) {}
    ScriptCode* unit() { return m_unit.get(); }
    uint32_t here() const { return m_unit->codeLength(); }

    Assembler& name(const char* text) {
        m_unit->emitInstruction(kOpPushName, constant(text));
        m_unit->emitInstruction(kOpResolve);
        return *this;
    }
    // Unlike name(), this does not resolve the text: operator 24 takes it as a member name of the
    // value pushed before.
    Assembler& member(const char* text) {
        m_unit->emitInstruction(kOpPushName, constant(text));
        return op(24);
    }
    Assembler& string(const char* text) {
        m_unit->emitInstruction(kOpPushString, constant(text));
        return *this;
    }
    Assembler& integer(int32_t n) {
        m_unit->emitInstruction(kOpPushInteger, static_cast<uint32_t>(n));
        return *this;
    }
    Assembler& number(double x) {
        // The header is written by hand with a count of two, since a double fills two 32-bit
        // words.
        m_unit->emitOperand(scriptInstruction(kOpPushNumber, 2));
        m_unit->emitNumber(x);
        return *this;
    }
    Assembler& boolean(bool b) {
        m_unit->emitInstruction(kOpPushBoolean, b ? 1 : 0);
        return *this;
    }
    Assembler& identifier(uint32_t n) {
        m_unit->emitInstruction(kOpPushIdentifier, n);
        m_unit->emitInstruction(kOpResolve);
        return *this;
    }
    Assembler& op(uint32_t token) {
        m_unit->emitInstruction(kOpOperate, token);
        return *this;
    }
    // The callee and then its n arguments must already be pushed.
    Assembler& call(uint32_t n) {
        m_unit->emitInstruction(kOpOperate, 28, n);
        return *this;
    }
    Assembler& construct(uint32_t n) {
        m_unit->emitInstruction(kOpOperate, 71, n);
        return *this;
    }
    Assembler& result() {
        m_unit->emitInstruction(kOpPopResult, 1);
        return *this;
    }
    Assembler& ret(bool value) {
        m_unit->emitInstruction(kOpReturn, value ? 1 : 0);
        return *this;
    }
    Assembler& line(uint32_t n) {
        m_unit->emitInstruction(kOpLine, n);
        return *this;
    }
    // A jump whose target is patched later; its operand's position.
    uint32_t jump(uint32_t opcode, uint32_t target = 0) {
        m_unit->emitInstruction(opcode, target);
        // The operand is the last word written: a jump at position 0 takes words 0 and 1, and 1 is
        // returned.
        return here() - 1;
    }
    void patch(uint32_t at, uint32_t target) { m_unit->setWord(at, target); }
    void raw(uint32_t word) { m_unit->emitOperand(word); }

    // Function declarations: begin() before the body, end() after it.
    int32_t begin(const char* functionName, std::vector<const char*> parameters) {
        const int32_t index = static_cast<int32_t>(m_unit->functionCount());
        // The end stays 0 as a placeholder until end() sets it.
        m_unit->appendFunction({static_cast<int32_t>(here()), 0});
        m_unit->appendSymbol({-1, kSymbolFunction, constant(functionName), index});
        for (const char* p : parameters)
            m_unit->appendSymbol({index, kSymbolParameter, constant(p), 0});
        return index;
    }
    void end(int32_t index) {
        // This is a copy, so it must be written back. The end is the position after the body's
        // last word.
        ScriptFunctionRange range = m_unit->function(static_cast<uint32_t>(index));
        range.end = static_cast<int32_t>(here());
        m_unit->setFunction(static_cast<uint32_t>(index), range);
    }
    // Owner -1 declares the variable at top level; otherwise it is the index begin() returned.
    void variable(const char* text, int32_t owner = -1) {
        m_unit->appendSymbol({owner, kSymbolVariable, constant(text), 0});
    }
    int32_t constant(const char* text) { return m_unit->internString(wide(text), true, false); }

private:
    RefPtr<ScriptCode> m_unit;
};

} // namespace scripttest
