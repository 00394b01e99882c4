// The index view's typing, searches and lookups.

#include "bookengine/session/IndexView.h"

#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/script/Wildcard.h"

void IndexView::typedWide(WideString& out) const {
    out.setEmpty();
    if (m_current)
        out.assign(m_current->typedText);
}

void IndexView::clearTypedText() {
    if (m_current) {
        m_current->typedText.clear();
        m_current->typedText.setCodePage(65002);
    }
    m_keyCount = 0;
    m_searchCount = 0;
}

bool IndexView::usesTypedLine(int32_t source) const {
    const bool one = sourceCount() == 1;
    const bool last = isLastSource(source);
    if ((m_options & kNoTypedLineBeforeLast) && (!last || one))
        return false;
    if ((m_options & kNoTypedLineAtLast) && (last || one))
        return false;
    return true;
}

bool IndexView::hidesEntriesUntilTyped(int32_t source) const {
    const bool one = sourceCount() == 1;
    const bool last = isLastSource(source);
    return ((m_options & kHiddenUntilTypedBeforeLast) && (!last || one)) ||
           ((m_options & kHiddenUntilTypedAtLast) && (last || one));
}

bool IndexView::handleKeyEvent(uint32_t, uint32_t, uint32_t) {
    return false;
}

bool IndexView::buildWildcardQuery(const WideString& text, int32_t tableId,
                                   const WideString& queryText, WideString& out) {
    out.setEmpty();
    WideString pattern;
    for (uint32_t i = 0; i < text.length(); ++i) {
        char16_t c = text.data()[i];
        if (c == u'?' || c == 0xFF1F)
            c = u'_';
        else if (c == u'*' || c == 0xFF0A)
            c = u'%';
        pattern.append(&c, 1);
    }
    WideString literal;
    if (!sqlQuoteLiteral(pattern, literal))
        return false;
    if (queryText.isEmpty()) {
        out = WideString(u"SELECT * FROM '$tableid=");
        out.appendInt(tableId);
        out.append(WideString(u"' AS tab WHERE tab LIKE "));
    } else {
        out = queryText;
        out.append(WideString(u" AND orth LIKE "));
    }
    out.append(literal);
    return true;
}
