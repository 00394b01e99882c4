#pragma once
// How image objects in the text flow get the pictures that pages name by
// address: the content-source manager of the reader application implements
// it and hands out the record streams of the pictures it opens.

class ImageOpener {
public:
    virtual ~ImageOpener() = default;
};
