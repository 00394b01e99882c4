#pragma once
// A display list written out as one line of item codes, for the layout
// tests to compare with what the markup should give.

#include "tests/bookengine/markup/MarkupTestSupport.h"

#include "bookengine/layout/DisplayList.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdio>
#include <string>

// Items as codes: F a paragraph format (F+ when it starts a paragraph),
// B<type>:<parameter 0>[:<parameter 1>] a break, _<width> a space,
// [text] a run, S<bits> a style (b bold, i italic, u underline, s
// strike-out), C<colour>/<set> a page attribute, TABLE, TR, TD<columns>x<rows>,
// E<width>x<height> an embedded object.
inline std::string listCodes(DisplayList& list) {
    std::string out;
    for (DisplayListMark m(&list); !m.atEnd(); m.next()) {
        std::string item;
        switch (m.currentKind()) {
        case kDisplayParagraphFormat:
            item = (m.entryOf<ParagraphFormat>()->flags & kParagraphStarts) ? "F+" : "F";
            break;
        case kDisplayPageAttribute: {
            const PageAttribute* a = m.entryOf<PageAttribute>();
            char text[32];
            std::snprintf(text, sizeof text, "C%06X/%d", a->value, a->isSet);
            item = text;
            break;
        }
        case kDisplayBreakItem: {
            const BreakItem* b = m.entryOf<BreakItem>();
            if (b->type == BreakItem::kSpace) {
                item = "_" + std::to_string(b->parameter0);
            } else {
                item = "B" + std::to_string(b->type) + ":" + std::to_string(b->parameter0);
                if (b->parameter1)
                    item += ":" + std::to_string(b->parameter1);
            }
            break;
        }
        case kDisplayTableStart:
            item = "TABLE";
            break;
        case kDisplayTableRow:
            item = "TR";
            break;
        case kDisplayTableCell: {
            const TableCell* c = m.entryOf<TableCell>();
            item = "TD" + std::to_string(c->columnSpan) + "x" + std::to_string(c->rowSpan);
            break;
        }
        case kDisplayTextRun:
            item = "[" + markuptest::printable(m.entryOf<TextRun>()->text) + "]";
            break;
        case kDisplayTextStyle: {
            const uint8_t bits = m.entryOf<TextStyle>()->styleBits;
            item = "S";
            item += (bits & kStyleBold) ? "b" : "";
            item += (bits & kStyleItalic) ? "i" : "";
            item += (bits & kStyleUnderline) ? "u" : "";
            item += (bits & kStyleStrikeOut) ? "s" : "";
            break;
        }
        case kDisplayEmbeddedItem: {
            const EmbeddedItem* e = m.entryOf<EmbeddedItem>();
            item =
                "E" + std::to_string(e->requestedWidth) + "x" + std::to_string(e->requestedHeight);
            break;
        }
        default:
            item = "?";
        }
        out += (out.empty() ? "" : " ") + item;
    }
    return out;
}
