#pragma once
// The link an A tag makes, as the link of the text it holds: the element's
// link (a book position, an address, a purchase or details link, or a
// script; see buildLinkTarget) with its TITLE as the link's title.

class HtmlTag;
class LinkTarget;

// The link of the current tag, with one reference for the caller, or null
// when the tag makes none (a FILEPOS of X characters suppresses the HREF).
LinkTarget* parseLinkOfTag(HtmlTag& tag);
