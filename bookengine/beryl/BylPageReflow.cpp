// How the page model enters the reflow of a column. The column layout is
// not part of the library yet, so nothing is placed: the slots keep their
// place in the classes and their answers (a line break or link marker is
// never placed as an item).

#include "bookengine/beryl/BylPageModel.h"

namespace BylReader {

void Word::reflow(ColumnLayout&) {}

void Word::placeJoined(ColumnLayout&) {}

void LineBreak::reflow(ColumnLayout&) {}

bool LineBreak::beginPlacement(ColumnLayout&) { return false; }

void Link::reflow(ColumnLayout&) {}

bool Link::beginPlacement(ColumnLayout&) { return false; }

void Image::reflow(ColumnLayout&) {}

void Container::Draw(ColumnLayout&) {}

} // namespace BylReader
