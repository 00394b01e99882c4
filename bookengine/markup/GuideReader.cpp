/*
 * Reads the special places, title and language out of the head of a book's HTML and settles where
 * reading starts. parseGuideReferences walks the tokens from position 0 up to the body, fills the
 * caller's list in source order and adds the start_reading reference last, so that this step can
 * search what the walk found. When only a table of contents is known, inferStartReading goes on
 * with the same tokenizer, moved to that place. detectHtmlText stands apart and opens a tokenizer
 * of its own.
 */
#include "bookengine/markup/GuideReader.h"

#include "bookengine/base/LanguageTable.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/LinkOfTag.h"

#include <climits>
#include <memory>
#include <new>

namespace {

constexpr int32_t kInferenceWindow = 2048;

bool typeIs(const BookLocation& reference, const char16_t* type) {
    return reference.name.compareText(type, wideTextLength(type), false) == 0;
}

// False when the list is full or the append yields a negative index. The token walk stops on
// false; the start_reading additions after it ignore the result.
bool appendReference(TypedSegmentedArray<BookLocation>& references, const BookLocation& reference) {
    if (references.count() >= kMaxGuideReferences)
        return false;
    return references.append(reference) >= 0;
}

BookLocation makeReference(const char16_t* type, const char16_t* title, int32_t target) {
    BookLocation reference;
    reference.kind = BookLocation::kGuideReference;
    reference.name = WideString(type);
    if (title)
        reference.value = WideString(title);
    reference.position = target;
    return reference;
}

// The start-reading place from the links after the table of contents at t:
// the first link to a position before the middle of the text that lies
// after t, or anywhere when the table of contents is in the second half.
void inferStartReading(HtmlTokenizer& tokenizer, BookSource& source, int32_t t,
                       TypedSegmentedArray<BookLocation>& references) {
    int64_t length = source.textLength();
    if (length < 0) {
        // A source still being produced: gather all of it to know its length.
        TextChunk chunk;
        if (source.textChunkAt(INT32_MAX, &chunk, 0, 0))
            source.releaseTextChunk(chunk.number);
        length = source.textLength();
        if (length < 0)
            return;
    }
    // With a length of 10000, half is 5000. A table of contents at 1000 accepts link positions
    // 1001 to 4999; one at 6000 accepts 1 to 4999, since a place after it could never lie in the
    // first half.
    const int64_t half = length / 2;
    const bool tocInSecondHalf = t > half;
    // For t above 0 the seek puts html and body on the tokenizer's stack, so tags met here are
    // checked as children of body instead of being dropped for having no open parent.
    tokenizer.seek(t, false);
    for (;;) {
        int32_t position = 0;
        // Asked before nextToken, because it tells where the token about to be read starts; asked
        // afterwards it would belong to the following one.
        if (!tokenizer.sourcePosition(&position))
            return;
        const int32_t kind = tokenizer.nextToken();
        // A token starting exactly at t + 2048 is still examined. The sum is made in 64 bits
        // because t near INT32_MAX would overflow.
        if (kind == kHtmlTokenEnd || position < t ||
            static_cast<int64_t>(position) > static_cast<int64_t>(t) + kInferenceWindow)
            return;
        if (kind != kHtmlTokenTag)
            continue;
        bool end = false;
        const uint32_t id = tokenizer.tagKind(&end, nullptr);
        if (id == kHtmlBody && end)
            return;
        if (id != kHtmlA || end)
            continue;
        LinkTarget* link = parseLinkOfTag(tokenizer);
        if (!link)
            continue;
        // Everything needed from the link is read before release(), after which the pointer must
        // not be used.
        const int32_t b = link->position;
        const bool taken = link->kind == LinkTarget::kBookPosition && b != 0 && b != -1 &&
                           b < half && (tocInSecondHalf || b > t);
        link->release();
        if (taken) {
            appendReference(references, makeReference(u"start_reading", nullptr, b));
            return;
        }
    }
}

} // namespace

bool parseGuideReferences(BookSource& source, TypedSegmentedArray<BookLocation>& references,
                          WideString* title, uint16_t* language, bool infer) {
    // Returns before the title is emptied, so for other text kinds the caller's title, language
    // and list stay untouched.
    if (source.textKind() != 2)
        return true;
    std::unique_ptr<HtmlTokenizer> tokenizer(new (std::nothrow) HtmlTokenizer());
    if (!tokenizer)
        return false;
    tokenizer->open(&source, 0);
    tokenizer->seek(0, false);
    if (title)
        title->setEmpty();
    bool inGuide = false;
    bool inTitle = false;
    bool inLanguage = false;
    bool languageDone = false;
    for (bool walking = true; walking;) {
        const int32_t kind = tokenizer->nextToken();
        switch (kind) {
        case kHtmlTokenEnd:
            walking = false;
            break;
        case kHtmlTokenTag: {
            bool end = false;
            const uint32_t id = tokenizer->tagKind(&end, nullptr);
            if (id == kHtmlBody || (id == kHtmlHead && end)) {
                walking = false;
            } else if (id == kHtmlGuide) {
                inGuide = !end;
            } else if (id == kHtmlReference && !end && inGuide) {
                BookLocation reference;
                reference.kind = BookLocation::kGuideReference;
                tokenizer->attributeText(kHtmlTitle, reference.value);
                tokenizer->attributeText(kHtmlType, reference.name);
                int32_t target = 0;
                // A filepos that is missing or can't be parsed leads to the address branch, where
                // a negative position tells which attribute filled further.
                if (tokenizer->attributeValue(kHtmlFilepos, &target)) {
                    reference.position = target;
                } else {
                    reference.position = -1;
                    tokenizer->attributeText(kHtmlHref, reference.further);
                    // attributeText empties its output when the attribute is absent, so a missing
                    // href and an empty one both fall through to onclick.
                    if (reference.further.isEmpty() &&
                        tokenizer->attributeText(kHtmlOnclick, reference.further))
                        reference.position = -2;
                    // Leaves the switch only; the walk goes on with the next token.
                    if (reference.further.isEmpty())
                        break; // neither a target nor an address: dropped
                }
                if (!appendReference(references, reference))
                    walking = false;
            } else if (id == kHtmlMetadata && !end) {
                WideString href;
                int32_t target = 0;
                // The href only has to be present: its text is discarded and the filepos becomes
                // the target.
                if (tokenizer->attributeText(kHtmlHref, href) &&
                    tokenizer->attributeValue(kHtmlFilepos, &target) &&
                    !appendReference(references,
                                     makeReference(u"eBook Info", u"eBook Info", target)))
                    walking = false;
            } else if (id == kHtmlDcTitle) {
                inTitle = !end;
            } else if (id == kHtmlDcLanguage) {
                inLanguage = !end;
            }
            break;
        }
        case kHtmlTokenText:
        case kHtmlTokenBreakText: {
            const WideString& text = tokenizer->tokenText();
            // A piece that would pass the limit is left out whole, not cut. At 1000 units a piece
            // of 30 is skipped, while a later one of 24 still fits and makes 1024.
            if (inTitle && title && title->length() + text.length() <= kMaxGuideTitleLength)
                title->append(text);
            // Only the first text token inside the element is looked up; later pieces don't
            // replace its result.
            if (inLanguage && language && !languageDone) {
                *language = languageIdForCode(text.data(), text.length());
                languageDone = true;
            }
            break;
        }
        case kHtmlTokenSpace:
            // A whitespace run of whatever length becomes one space in the title.
            if (inTitle && title && title->length() < kMaxGuideTitleLength)
                title->append(u" ", 1);
            break;
        default:
            break;
        }
    }

    const int32_t named = source.startReadingPosition();
    if (named != -1) {
        appendReference(references, makeReference(u"start_reading", nullptr, named));
    } else if (infer) {
        int32_t start = -1;
        int32_t firstPage = -1;
        int32_t toc = -1;
        // Later entries overwrite earlier ones, so the last reference of each type counts. Those
        // at -1 or -2 hold an address instead of a text position and can't serve as a start.
        for (uint32_t i = 0; i < references.count(); ++i) {
            const BookLocation& r = references.at(i);
            if (r.position == -1 || r.position == -2)
                continue;
            if (typeIs(r, u"start"))
                start = static_cast<int32_t>(i);
            else if (typeIs(r, u"other.ms-firstpage"))
                firstPage = static_cast<int32_t>(i);
            else if (typeIs(r, u"toc"))
                toc = static_cast<int32_t>(i);
        }
        // "start" wins over "other.ms-firstpage" wherever the two stand in the list.
        const int32_t chosen = start >= 0 ? start : firstPage;
        if (chosen >= 0) {
            // The found reference stays in the list; its copy keeps the position but gets the new
            // type and no title.
            BookLocation copy = references.at(static_cast<uint32_t>(chosen));
            copy.name = WideString(u"start_reading");
            copy.value.clear();
            appendReference(references, copy);
        } else if (toc >= 0) {
            inferStartReading(*tokenizer, source,
                              references.at(static_cast<uint32_t>(toc)).position, references);
        }
    }
    // The rewind drops the text and attributes of the last token. close() by itself keeps the
    // attributes while that token is a tag.
    tokenizer->seek(0, false);
    tokenizer->close();
    return true;
}

bool detectHtmlText(BookSource& source, bool* isHtml) {
    std::unique_ptr<HtmlTokenizer> tokenizer(new (std::nothrow) HtmlTokenizer());
    if (!tokenizer)
        return false;
    bool html = false;
    tokenizer->open(&source, 0);
    tokenizer->seek(0, false);
    for (;;) {
        const int32_t kind = tokenizer->nextToken();
        // The first tag reported decides. Whitespace and tags the nesting check drops come back as
        // other kinds and are passed over, while text or the end of input leaves the answer false.
        if (kind == kHtmlTokenTag) {
            html = tokenizer->tagKind(nullptr, nullptr) == kHtmlHtml;
            break;
        }
        if (kind == kHtmlTokenEnd || kind == kHtmlTokenText || kind == kHtmlTokenBreakText)
            break;
    }
    tokenizer->close();
    if (isHtml)
        *isHtml = html;
    return true;
}
