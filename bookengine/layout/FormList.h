#pragma once
// The forms of the page being laid out, as element handling builds them: the
// reading session's form list implements it, so layout makes the form
// fields of a page without knowing the forms layer.

class FormList {
public:
    virtual ~FormList() = default;
};
