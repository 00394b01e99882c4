#pragma once
// The link an A tag makes: a book position (FILEPOS), an address (HREF:
// a purchase link for the id "buy", a details link for "details"), or a
// script (ONCLICK, whatever else the tag has).

class HtmlTag;
class LinkTarget;

// The link of the current tag, with one reference for the caller, or null
// when the tag makes none (a FILEPOS of X characters suppresses the HREF).
LinkTarget* parseLinkOfTag(HtmlTag& tag);
