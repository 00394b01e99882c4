/*
 * Works out the target of a relative jump through a book, in double arithmetic and held between
 * the book's two ends.
 */
#include "bookengine/reader/IDocument.h"

BookPosition movePositionByFraction(const BookPosition& position, float fraction,
                                    int64_t bookLength) {
    // Written so that NaN, which fails every comparison, is refused too.
    if (!position.isValid() || !(fraction >= -1.0f && fraction <= 1.0f))
        return BookPosition();
    const int64_t length = bookLength > 0 ? bookLength : 0;
    const double moved =
        static_cast<double>(position.value()) + static_cast<double>(fraction) * length;
    if (moved <= 0)
        return BookPosition(0);
    if (moved >= static_cast<double>(length))
        return BookPosition(length);
    // The cast drops the fraction: position 10 moved by 0.25 in a book of 101 gives 35.25, so 35.
    return BookPosition(static_cast<int64_t>(moved));
}
