#pragma once
// The guide of a book's HTML head: the references naming special places
// ("toc", "start", ...), the title and language of the head, and the place
// where reading starts (named by the book, or inferred). And the test
// whether a text is HTML at all.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/reader/BookSource.h"

#include <cstdint>

class WideString;

// The most references one walk keeps, and the longest title it gathers.
constexpr uint32_t kMaxGuideReferences = 4096;
constexpr uint32_t kMaxGuideTitleLength = 1024;

// Reads the guide of the source's HTML into the list (each reference a
// location of kind 2: name = type, value = title, further = href, position =
// target; -1 with only an href, -2 with the second target attribute), the
// head's title into *title and its language into *language (each when
// given). Appends the "start_reading" reference: the book's own, else, when
// infer is set, one taken from "start"/"other.ms-firstpage" or inferred from
// the links after the table of contents. Does nothing for a source whose
// text is not HTML. False only when the tokenizer can't be made.
bool parseGuideReferences(BookSource& source, TypedSegmentedArray<BookLocation>& references,
                          WideString* title, uint16_t* language, bool infer);

// Whether the source's first tag, before any text, is "html". False only
// when the tokenizer can't be made.
bool detectHtmlText(BookSource& source, bool* isHtml);
